// tpxdiag: TpxDiag, the remote diagnostic tool. Its files (CmdConf.txt, the automatic
// captures) are in the start directory, the folder it is started from. An optional argument
// names a capture file to open. --desktop (what the desktop entry runs) starts it in the TPX
// home's tpxdiag folder, where the shipped CmdConf.txt is seeded.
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
        "diagnostic commands of CmdConf.txt (read from the folder it is started in) and\n"
        "captures what the switch answers; FILE.dat opens a saved capture. With --desktop\n"
        "it starts in the TPX home's tpxdiag folder, which holds the shipped CmdConf.txt."};
    std::vector<char*> args;
    bool desktop = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && !std::strcmp(argv[i], "--desktop")) desktop = true;
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    if (int status = tpx::answerInfoOptions(count, args.data(), info); status >= 0) return status;
    std::error_code ec;
    if (desktop) {
        const std::filesystem::path home = tpx::tpxHome();
        tpx::seedHome(home, tpx::shippedDataDir());
        const std::filesystem::path folder = tpx::pathForWrite(home, "tpxdiag");
        std::filesystem::create_directories(folder, ec);
        std::filesystem::current_path(folder, ec);
    }
    QApplication app(count, args.data());
    QApplication::setWindowIcon(tpx::appIcon("tpxdiag"));
    QCoreApplication::setOrganizationName("TPX PC Applications");
    QCoreApplication::setApplicationName("TpxDiag");

    const std::filesystem::path startDir = std::filesystem::current_path(ec);
    tpx::diag::CMainFrame frame(startDir);
    if (!frame.create()) return 1;
    if (count > 1 && !frame.openFile(QString::fromLocal8Bit(args[1]))) return 1;
    frame.show();
    return app.exec();
}
