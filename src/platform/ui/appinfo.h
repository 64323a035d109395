// What every windowed program of the suite shares at start: its icon (the SVG the desktop
// entry names, rendered at the usual sizes) and the answers to --help and --version, given
// before any window exists (so they work without a display, for scripts and man pages).
#pragma once

#include <QIcon>
#include <QString>

namespace tpx {

// The icon of `program` ("tpxadmin", "tpxdiag", "remotelyra", "locallyra").
QIcon appIcon(const QString& program);

struct ProgramInfo {
    const char* program;  // "tpxadmin"
    const char* title;    // "TpxAdmin"
    const char* summary;  // one line: what the program is
    const char* usage;    // the arguments after the name ("" or "[FILE.dat]")
    const char* details;  // further paragraphs of the help, may be empty
};

// Answers -h/--help and -V/--version on stdout and returns 0; an unknown option gets one
// line on stderr and 2; otherwise -1 (start the program).
int answerInfoOptions(int argc, char** argv, const ProgramInfo& info);

}  // namespace tpx
