// LocalLyra: the local software upgrade wizard.
#include "locallyra/ui/localwizard.h"

int main(int argc, char** argv) {
    return tpx::upgrade::runWizardProgram(argc, argv, "locallyra", "LocalLyra", [](auto home, auto start) {
        return std::make_unique<tpx::local::CLocalWizard>(std::move(home), std::move(start));
    });
}
