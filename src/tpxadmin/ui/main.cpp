/*
 * Starts the administration program: command-line options listed in the program info are answered
 * first, then the Qt application gets its icon and settings names, the home folder is seeded from
 * the shipped data directory, and the main frame runs maximized until the event loop ends.
 */
#include <QApplication>

#include "common/files.h"
#include "platform/ui/appinfo.h"
#include "platform/ui/messagebox.h"
#include "tpxadmin/ui/mainframe.h"

int main(int argc, char** argv) {
    const tpx::ProgramInfo info{"tpxadmin", "TpxAdmin",
                                "TpxAdmin, the administration terminal for TPX telephone switches", "",
                                "Logs in to a switch over a serial cable, a modem or an ISDN call; downloads and\n"
                                "uploads its database, programs it by keyset emulation, edits speed dial and\n"
                                "station names, decodes board traces and starts the software upgrade wizards.\n"
                                "Its files live in the TPX home folder; the link settings in DATA/cfgcomm.DAT."};
    // A non-negative status means the options were handled, and the program ends with that status
    // before any QApplication exists.
    if (int status = tpx::answerInfoOptions(argc, argv, info); status >= 0) return status;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(tpx::appIcon("tpxadmin"));
    QCoreApplication::setOrganizationName("TPX PC Applications");
    QCoreApplication::setApplicationName("tpxadmin");

    std::filesystem::path home = tpx::tpxHome();
    tpx::SysStatus seeded = tpx::seedHome(home, tpx::shippedDataDir());
    // A failed seeding is only a warning; the frame still opens on the home folder as it stands.
    if (!seeded)
        tpx::MessageBox::show(nullptr, "TpxAdmin", QString::fromStdString(seeded.message()),
                              tpx::MessageBox::OkOnly, tpx::MessageBox::Warning);

    tpx::admin::CMainFrame frame(home);
    frame.showMaximized();
    return app.exec();
}
