// tpxdiag: TpxDiag, the remote diagnostic tool. Its files (CmdConf.txt, the automatic
// captures) are in the start directory, the folder it is started from. An optional argument
// names a capture file to open.
#include <QApplication>
#include <filesystem>

#include "platform/ui/messagebox.h"
#include "tpxdiag/ui/mainframe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("TPX PC Applications");
    QCoreApplication::setApplicationName("TpxDiag");

    std::error_code ec;
    const std::filesystem::path startDir = std::filesystem::current_path(ec);
    tpx::diag::CMainFrame frame(startDir);
    if (!frame.create()) return 1;
    if (argc > 1 && !frame.openFile(QString::fromLocal8Bit(argv[1]))) return 1;
    frame.show();
    return app.exec();
}
