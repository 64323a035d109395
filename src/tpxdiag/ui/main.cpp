// tpxdiag: TpxDiag, the remote diagnostic tool. Its files (CmdConf.txt, the automatic
// captures) are in the start directory, the folder it is started from; without a
// CmdConf.txt there it reads the one of the TPX home's tpxdiag folder, where the shipped
// file is seeded. An optional argument names a capture file to open. --desktop (what the
// desktop entry runs) starts it in the TPX home's tpxdiag folder.
#include <QApplication>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/files.h"
#include "platform/ui/appinfo.h"
#include "platform/ui/messagebox.h"
#include "tpxdiag/ui/mainframe.h"

int main(int argc, char** argv) {
    const tpx::ProgramInfo info{
        "tpxdiag", "TpxDiag", "TpxDiag, the remote diagnostic tool for the maintenance shell of TPX switches",
        "[--desktop] [FILE.dat]",
        "Opens the switch's maintenance shell over a serial cable or a modem, sends the\n"
        "diagnostic commands of CmdConf.txt (read from the folder it is started in, else\n"
        "from the TPX home's tpxdiag folder, which holds the shipped one) and captures what\n"
        "the switch answers into that folder; FILE.dat opens a saved capture. With --desktop\n"
        "it starts in the TPX home's tpxdiag folder."};
    std::vector<char*> args;
    bool desktop = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && !std::strcmp(argv[i], "--desktop")) desktop = true;
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    if (int status = tpx::answerInfoOptions(count, args.data(), info); status >= 0) return status;
    std::error_code ec;
    const std::filesystem::path home = tpx::tpxHome();
    tpx::seedHome(home, tpx::shippedDataDir());
    const std::filesystem::path homeFolder = tpx::pathForWrite(home, "tpxdiag");
    if (desktop) {
        std::filesystem::create_directories(homeFolder, ec);
        std::filesystem::current_path(homeFolder, ec);
    }
    QApplication app(count, args.data());
    QApplication::setWindowIcon(tpx::appIcon("tpxdiag"));
    QCoreApplication::setOrganizationName("TPX PC Applications");
    QCoreApplication::setApplicationName("TpxDiag");

    const std::filesystem::path startDir = std::filesystem::current_path(ec);
    tpx::diag::CMainFrame frame(startDir);
    if (!frame.create(homeFolder)) return 1;
    if (count > 1 && !frame.openFile(QString::fromLocal8Bit(args[1]))) return 1;
    frame.show();
    return app.exec();
}
