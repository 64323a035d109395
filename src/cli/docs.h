// What tpx's option tables say, as plain values, and what is made of them besides --help:
// the bash and zsh completion and the man pages (tpx(1) and one page per subcommand). They
// are made when tpx is built (tpxdocs), so a subcommand declared through Command gets its
// completion and its page without further work, and they cannot drift from --help.
#pragma once

#include <string>
#include <vector>

namespace tpx::cli::docs {

// What an option's value is, for completion.
enum class ValueKind {
    None,    // a flag
    Text,    // free text: nothing to offer
    File,    // a file name
    Device,  // a serial device (or a file)
    Choice,  // one of `values`
};

struct OptionDoc {
    std::vector<std::string> names;  // "-y", "--yes"
    std::string valueName;           // "FILE"; empty for a flag
    std::string help;
    std::string group;  // empty: the command's own options
    ValueKind kind = ValueKind::None;
    std::vector<std::string> values;  // the choices of ValueKind::Choice
    bool repeatable = false;
};

struct PositionalDoc {
    std::string name;  // "FILE.usr"
    std::string help;
    int min = 0;
    int max = 0;  // -1: any number
};

// A word the first argument may be ("download", "upload"), with its line of help.
struct ActionDoc {
    std::string word;
    std::string help;
};

struct CommandDoc {
    std::string name;
    std::string summary;
    std::string details;
    std::string exitStatus;  // the exit status text of its help
    std::vector<ActionDoc> actions;
    std::vector<OptionDoc> options;
    std::vector<PositionalDoc> positionals;
};

struct ProgramDoc {
    std::string version;
    std::string summary;
    std::string exitStatus;              // the table every command shares
    std::vector<OptionDoc> options;      // tpx's own (--help, --version)
    std::vector<CommandDoc> commands;    // the subcommands, in the order of tpx --help
    std::vector<OptionDoc> linkOptions;  // what every command that reaches a switch shares
};

// The tables of this tpx.
ProgramDoc describeTpx();

// A bash completion script (for /usr/share/bash-completion/completions/tpx).
std::string bashCompletion(const ProgramDoc& tpx);
// A zsh completion function (the file _tpx).
std::string zshCompletion(const ProgramDoc& tpx);
// The man pages: tpx(1), and tpx-<command>(1) for one command.
std::string manPage(const ProgramDoc& tpx);
std::string manPage(const ProgramDoc& tpx, const CommandDoc& command);

}  // namespace tpx::cli::docs
