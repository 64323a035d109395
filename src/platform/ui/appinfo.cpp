/*
 * Start-up helpers for the windowed programs. appIcon renders a program's SVG resource into a
 * multi-size icon. answerInfoOptions reads the command line before any Qt application exists: it
 * answers help and version itself, refuses unknown long options and checks that a display can be
 * reached. main then either exits with the returned code or goes on when it gets -1.
 */
#include "platform/ui/appinfo.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef TPX_VERSION
// A build without a version define reports "0".
#define TPX_VERSION "0"
#endif

namespace tpx {

QIcon appIcon(const QString& program) {
    QSvgRenderer svg(":/icons/" + program + ".svg");
    QIcon icon;
    // A missing or unreadable SVG gives an empty icon, not a failure.
    if (!svg.isValid()) return icon;
    // Each size is rendered into its own transparent pixmap, so the icon holds a drawing made for
    // each size rather than one scaled image.
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        svg.render(&p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

int answerInfoOptions(int argc, char** argv, const ProgramInfo& info) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            // The usage arguments get a leading space only when there are some: with usage "" the
            // line reads "Usage: NAME [OPTIONS]".
            std::printf("Usage: %s [OPTIONS]%s%s\n%s.\n\n", info.program, *info.usage ? " " : "", info.usage,
                        info.summary);
            if (*info.details) std::printf("%s\n\n", info.details);
            std::printf(
                "Options:\n"
                "  -h, --help       show this help and exit\n"
                "  -V, --version    show the version and exit\n"
                "  Qt's own options (-platform, -style, ...) are understood too.\n\n"
                "Environment:\n"
                "  TPX_HOME         the TPX home folder (default ~/.local/share/tpx)\n"
                "  TPX_COM1..TPX_COM5, TPX_TELNET   devices behind the COM ports\n");
            return 0;
        }
        if (!std::strcmp(a, "-V") || !std::strcmp(a, "--version")) {
            std::printf("%s %s\n", info.program, TPX_VERSION);
            return 0;
        }
        // Qt's options and their values are Qt's; other options are unknown.
        if (a[0] == '-' && a[1] == '-' && std::strncmp(a, "--platform", 10) != 0 && std::strncmp(a, "--style", 7) != 0 &&
            std::strncmp(a, "--qwindow", 9) != 0) {
            std::fprintf(stderr, "%s: unknown option %s (see %s --help)\n", info.program, a, info.program);
            return 2;
        }
    }
    // Without a display Qt would abort with its own advice; say what is wrong instead.
    bool platformGiven = false;
    // The platform counts as given by "-platform NAME" or by any argument starting with
    // "--platform".
    for (int i = 1; i < argc; ++i)
        platformGiven = platformGiven || !std::strcmp(argv[i], "-platform") || !std::strncmp(argv[i], "--platform", 10);
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    // Any non-empty QT_QPA_PLATFORM counts, so a platform chosen through the environment skips the
    // display check.
    if (!platformGiven && !set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "%s: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): %s is a windowed "
                             "program; tpx is the command-line tool\n", info.program, info.program);
        return 1;
    }
    // -1 means nothing was answered and the caller starts the program.
    return -1;
}

}  // namespace tpx
