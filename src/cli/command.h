// The shape every tpx subcommand shares: its options are declared through Command (a thin
// layer over CLI11 that keeps the option parser in one translation unit), it runs to an
// exit status of the one table below, and it reports a failure as exactly one line on
// stderr ("tpx: <what failed>").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tpx::cli {

namespace docs {
struct CommandDoc;
}

// The exit status table, the same for every subcommand.
enum ExitStatus : int {
    kExitOk = 0,         // success
    kExitRefused = 1,    // the switch refused, or the protocol failed
    kExitUsage = 2,      // bad option or value, missing file, a question nobody can answer
    kExitNoLink = 3,     // the link could not be opened
    kExitNoAnswer = 4,   // no answer from the switch, or the line was lost
    kExitCancelled = 5,  // cancelled by the user (No to a question, Ctrl-C)
    kExitLocal = 6,      // a file on this machine could not be written or read to the end
};

// A failure: the exit status and the one line that says what failed.
struct Failure {
    int status = kExitOk;
    std::string text;
    explicit operator bool() const { return status != kExitOk; }
};

// Prints "tpx: <text>" on stderr (once per distinct text) and returns the status.
int report(const Failure& failure);
inline int fail(int status, std::string text) { return report({status, std::move(text)}); }

// Why a file the command is to write (`path`, as given) cannot be, found out before the
// link opens: a folder, no such folder, a folder not writable. Empty when it can.
std::string outputFileProblem(const std::string& path);

// Why `path` cannot be the command's file of the kind whose extension is `expected`
// (".usr"): its extension names another kind of this suite's files (a table file given to a
// transfer, a user file to a table command), which the command would overwrite or misread.
// Empty when the extension is the expected one or names no other kind.
std::string fileKindProblem(const std::string& path, const std::string& expected);

// Flushes standard output; a failure's cause is kept for the final check (which names it
// even when the failed write came long before the end). False when it failed.
bool flushStdout();

// Standard input (for a FILE given as "-") copied whole into the new file `dest`, at most
// `limit` bytes: the commands read it as any file. Empty when done, else the error line.
std::string standardInputTo(const std::filesystem::path& dest, std::uint64_t limit);

// `text` as a JSON string literal, quotes included.
std::string jsonQuote(const std::string& text);

// Repeatable options whose order on the command line matters (`--set A=1 --next --set B=2`).
struct Step {
    std::string option;  // the option's long name without dashes ("set")
    std::string value;   // empty for options without a value
};

struct LinkOptions;
struct OutputOptions;
struct Answers;

class Command {
public:
    explicit Command(CLI::App* app);

    // The one-line summary shown by `tpx --help` and the details `tpx <name> --help` adds.
    Command& describe(const std::string& summary, const std::string& details = {});
    // The exit status text of the help, when it is not the common table.
    Command& exitHelp(const std::string& text);
    // Options added after this call are listed under `name` in the help.
    Command& group(const std::string& name);

    // `names` in CLI11's form: "--quiet" or "-q,--quiet".
    Command& flag(const std::string& names, bool& out, const std::string& help);
    Command& text(const std::string& names, std::string& out, const std::string& help,
                  const std::string& valueName = "TEXT");
    Command& text(const std::string& names, std::optional<std::string>& out, const std::string& help,
                  const std::string& valueName = "TEXT");
    Command& texts(const std::string& names, std::vector<std::string>& out, const std::string& help,
                   const std::string& valueName = "TEXT");
    Command& number(const std::string& names, std::optional<int>& out, int lo, int hi, const std::string& help,
                    const std::string& valueName = "N");
    // One of `values` (compared without regard to case); `out` is the index into `values`.
    Command& choice(const std::string& names, std::optional<int>& out, std::vector<std::string> values,
                    const std::string& help);
    // Positional arguments: at least `min`, at most `max` (-1: any number).
    Command& positional(const std::string& name, std::vector<std::string>& out, const std::string& help, int min,
                        int max);
    // The words the first positional argument may be ("download", "upload"), each with its
    // line of help: checked before the command runs, offered by completion, listed in the
    // help and the man page. After positional().
    Command& actions(std::vector<std::pair<std::string, std::string>> words);
    // A repeatable option whose uses are collected into `out` in command-line order together
    // with every other step option of this command.
    Command& step(const std::string& names, std::vector<Step>& out, bool takesValue, const std::string& help,
                  const std::string& valueName = "VALUE");

    // The option groups several subcommands share.
    Command& link(LinkOptions& out);
    // --password DIGITS, with --password-file and $TPX_PASSWORD as its other sources.
    Command& password(std::optional<std::string>& out);
    // --password-file FILE (excludes --password; "-" is standard input), then the environment
    // variable `variable` when neither option is given: each sets `out` once the command line
    // is whole, checked by `validate` (returns the problem, empty when the password is taken).
    Command& passwordFile(std::optional<std::string>& out, const char* variable,
                          std::function<std::string(const std::string&)> validate);
    Command& answers(Answers& out);
    Command& output(OutputOptions& out);

    // A check after parsing: returns the usage error's text, or empty when all is well.
    Command& check(std::function<std::string()> validate);
    // What the subcommand does; returns an exit status.
    Command& run(std::function<int()> body);

    CLI::App* app() const { return app_; }
    // The command's tables as plain values (its name, help, actions, options, arguments).
    docs::CommandDoc document() const;

private:
    friend int runCommand(int argc, char** argv);
    struct Steps;
    struct Notes;  // what the completion needs beyond CLI11's own tables
    std::shared_ptr<Notes> notes_;
    CLI::App* app_;
    std::string group_;
    std::string details_;
    std::string exitHelp_;
    void setFooter();
    std::vector<std::function<std::string()>> checks_;
    std::vector<std::function<std::string()>> lastChecks_;  // after checks_ (the environment's values)
    std::function<int()> body_;
    std::shared_ptr<Steps> steps_;
    void collectSteps();
};

// The subcommands, each declared in its own file.
struct Subcommand {
    const char* name;
    void (*define)(Command& command);
};

// Parses the command line, runs the chosen subcommand and returns its exit status.
int runTpx(int argc, char** argv);

// Checks one link option (`--key value`, key without dashes: "baud", "modem", "password")
// as the command line checks it: empty when it is taken, else the usage error's text.
std::string linkOptionProblem(const std::string& key, const std::string& value);

// The link options of a sites-file section (`--key value` each) as the command line would
// take them; nullopt with `error` set otherwise.
std::optional<LinkOptions> linkOptionsOf(const std::vector<std::pair<std::string, std::string>>& options,
                                         std::string* error);

// The text of the exit status table, for help texts.
extern const char* const kExitStatusHelp;

}  // namespace tpx::cli
