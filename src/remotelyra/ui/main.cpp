// RemoteLyra: the remote software upgrade wizard.
#include "remotelyra/ui/remotewizard.h"

int main(int argc, char** argv) {
    // Passes the shared wizard program a factory that builds the remote wizard from its home and
    // start folders.
    return tpx::upgrade::runWizardProgram(argc, argv, "remotelyra", "RemoteLyra", [](auto home, auto start) {
        return std::make_unique<tpx::remote::CRemoteWizard>(std::move(home), std::move(start));
    });
}
