// The completion scripts and man pages, written from the option tables (docs.h). Nothing
// here knows a particular command: what a command declares through Command is what its
// completion offers and what its page says.
#include "cli/docs.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tpx::cli::docs {

namespace {

// `between` goes only between items: {"a","b","c"} with "|" gives "a|b|c", and an empty list gives
// "".
std::string join(const std::vector<std::string>& items, const std::string& between) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? between : "") + items[i];
    return out;
}

// Splits on '\n' with getline. A trailing newline adds no empty last line, and a CR before the
// newline stays in the line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Byte-wise ASCII uppercasing through toupper; the cast to unsigned char keeps bytes above 127
// defined.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The arguments after the options, as a usage line shows them: "download|upload FILE",
// "FILE", "[FILE...]", "IMAGES...".
std::string argumentsLine(const CommandDoc& c) {
    // Only the first positional is reshaped when the command has actions: its first slot becomes
    // the action words and the rest are shown as FILE. Tracing min 2, max 2 with actions download
    // and upload: the words give "download|upload", min and max drop to 1, and "FILE" follows.
    // With max 1 the positional is only the action word and is skipped. An unbounded max (-1)
    // stays unbounded, giving "FILE..." or "[FILE...]".
    std::vector<std::string> parts;
    bool actionsShown = false;
    for (const PositionalDoc& p : c.positionals) {
        int min = p.min, max = p.max;
        std::string name = upper(p.name);
        if (!c.actions.empty() && !actionsShown) {
            std::vector<std::string> words;
            for (const ActionDoc& a : c.actions) words.push_back(a.word);
            parts.push_back(join(words, "|"));
            actionsShown = true;
            name = "FILE";
            min = std::max(0, min - 1);
            if (max > 0) --max;
            if (max == 0) continue;
        }
        const bool many = max < 0 || max > 1;
        std::string shown = name + (many ? "..." : "");
        parts.push_back(min == 0 ? "[" + shown + "]" : shown);
    }
    return join(parts, " ");
}

// Counts positional slots, with an unbounded one counted as 2. One slot is subtracted for the
// action word. For example, actions plus max 2 gives 2 > 1, so files are offered, while actions
// plus max 1 gives 1 > 1, so they are not.
bool takesFiles(const CommandDoc& c) {
    int slots = 0;
    for (const PositionalDoc& p : c.positionals) slots += p.max < 0 ? 2 : p.max;
    return slots > (c.actions.empty() ? 0 : 1);
}

// ---- bash ----

std::string bashWords(const std::vector<std::string>& words) { return "\"" + join(words, " ") + "\""; }

// Builds one arm of the `case $cmd` in the bash script. It sets options, values, actions and files
// for the generic code after the case, and a `case $prev` that completes an option's value.
std::string bashCommandCase(const CommandDoc& c) {
    std::ostringstream out;
    std::vector<std::string> all, withValue, files, devices, texts;
    std::vector<const OptionDoc*> choices;
    for (const OptionDoc& o : c.options) {
        all.insert(all.end(), o.names.begin(), o.names.end());
        if (o.valueName.empty()) continue;
        withValue.insert(withValue.end(), o.names.begin(), o.names.end());
        // Choice options land in `choices` instead; `into` is only filled for the other kinds.
        auto& into = o.kind == ValueKind::File     ? files
                     : o.kind == ValueKind::Device ? devices
                                                   : texts;
        if (o.kind == ValueKind::Choice) choices.push_back(&o);
        else into.insert(into.end(), o.names.begin(), o.names.end());
    }
    out << "        " << c.name << ")\n";
    out << "            options=" << bashWords(all) << "\n";
    // The names are wrapped in bars ("|--port|-p|") so the script's *"|word|"* match hits whole
    // option names only.
    if (!withValue.empty()) out << "            values=\"|" << join(withValue, "|") << "|\"\n";
    if (!c.actions.empty()) {
        std::vector<std::string> words;
        for (const ActionDoc& a : c.actions) words.push_back(a.word);
        out << "            actions=" << bashWords(words) << "\n";
    }
    out << "            files=" << (takesFiles(c) ? "1" : "0") << "\n";
    if (!withValue.empty()) {
        out << "            case $prev in\n";
        // The values in the order the option gives them (baud rates rising), not sorted as text.
        for (const OptionDoc* o : choices)
            out << "                " << join(o->names, "|")
                << ") compopt -o nosort 2>/dev/null; COMPREPLY=($(compgen -W " << bashWords(o->values)
                << " -- \"$cur\")); return ;;\n";
        // Choices come first in the case, then devices, then files, then plain text. An option's
        // value is completed by the first pattern that names it.
        if (!devices.empty())
            out << "                " << join(devices, "|") << ") _tpx_devices; return ;;\n";
        if (!files.empty()) out << "                " << join(files, "|") << ") _filedir; return ;;\n";
        // Free-text values return with no completion, so they are not completed as file names.
        if (!texts.empty()) out << "                " << join(texts, "|") << ") return ;;\n";
        out << "            esac\n";
    }
    out << "            ;;\n";
    return out.str();
}

// ---- zsh ----

// Inside '...' of a zsh word.
std::string zshQuoted(const std::string& s) {
    // A quote is written as '\'' (close the quote, an escaped quote, reopen), which lets any text
    // sit inside '...'.
    std::string out;
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out;
}

// The [description] of an _arguments item.
std::string zshDescription(const std::string& s) {
    // Brackets and backslashes are escaped before quoting so the help cannot end the [description]
    // early. For example, "[x]" becomes "\[x\]".
    std::string out;
    for (char c : s) {
        if (c == '[' || c == ']' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return zshQuoted(out);
}

// The message of an _arguments item, where a colon ends it.
std::string zshMessage(const std::string& s) {
    // Colons separate the fields of an _arguments item, so they are escaped along with
    // backslashes.
    std::string out;
    for (char c : s) {
        if (c == ':' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return zshQuoted(out);
}

// Builds one _arguments spec: a [description], then, for options with a value, ":MESSAGE:ACTION".
// Choice values go through _tpx_in_order, files through _files and devices through _tpx_devices.
// Other values get a lone-space action with no completer.
std::string zshOptionItem(const OptionDoc& o) {
    std::string value;
    std::vector<std::string> names = o.names;
    if (!o.valueName.empty()) {
        std::string action = " ";
        switch (o.kind) {
            // In the order the option gives them, as bash offers them.
            case ValueKind::Choice:
                action = " _tpx_in_order \"" + o.valueName + "\" " + join(o.values, " ");
                break;
            case ValueKind::File: action = "_files"; break;
            case ValueKind::Device: action = "_tpx_devices"; break;
            default: break;
        }
        value = ":" + zshMessage(o.valueName) + ":" + zshQuoted(action);
        // A long option's value in the same word too: --port=COM1 as well as --port COM1.
        for (std::string& n : names)
            if (n.rfind("--", 0) == 0) n += "=";
    }
    const std::string description = "[" + zshDescription(o.help) + "]";
    // With a single name the spec is quoted whole, and "*" in front makes a repeatable option
    // offerable again.
    if (names.size() == 1) return "'" + std::string(o.repeatable ? "*" : "") + names[0] + description + value + "'";
    // Several names share one tail through brace expansion, {-p,--port=}. The exclusion list uses
    // the original names, without "=", so once one is given the others are not offered. Repeatable
    // options use "*" instead of an exclusion.
    const std::string exclusion = o.repeatable ? "*" : "(" + join(o.names, " ") + ")";
    return "'" + exclusion + "'{" + join(names, ",") + "}'" + description + value + "'";
}

// When the command has actions, the first positional's first slot becomes an ':action:(...)' item
// and every positional is then called "file". An unbounded positional gives one '*:' item, and a
// bounded one gives one item per slot.
std::vector<std::string> zshArgumentItems(const CommandDoc& c) {
    std::vector<std::string> items;
    bool actionsShown = false;
    for (const PositionalDoc& p : c.positionals) {
        int max = p.max;
        if (!c.actions.empty() && !actionsShown) {
            std::vector<std::string> words;
            for (const ActionDoc& a : c.actions) words.push_back(a.word);
            items.push_back("':action:(" + join(words, " ") + ")'");
            actionsShown = true;
            if (max > 0) --max;
        }
        const std::string name = zshMessage(c.actions.empty() ? p.name : std::string("file"));
        if (max < 0) items.push_back("'*:" + name + ":_files'");
        for (int i = 0; i < max; ++i) items.push_back("':" + name + ":_files'");
    }
    return items;
}

// ---- roff ----

// Text for a roff line: backslashes and hyphens escaped, a leading dot or quote defused.
std::string roff(const std::string& s) {
    // Backslash becomes \e and hyphen becomes \- (a real minus in man output). A line starting
    // with '.' or '\'' gets \& in front so roff does not read it as a request.
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out.push_back(c);
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// A block of help text: paragraphs of plain prose are filled, the rest (aligned columns,
// indented continuations) keeps its lines.
std::string roffBlock(const std::string& text) {
    // Lines of only spaces end a paragraph, and runs of them do not make empty paragraphs.
    // Checking l[0] is defined because every line kept is non-blank.
    std::ostringstream out;
    std::vector<std::vector<std::string>> paragraphs(1);
    for (const std::string& line : lines(text)) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
        } else {
            paragraphs.back().push_back(line);
        }
    }
    bool first = true;
    for (const auto& p : paragraphs) {
        if (p.empty()) continue;
        // One indented line or one double space anywhere puts the whole paragraph in no-fill mode
        // (.nf/.fi), keeping its line breaks. Other paragraphs are filled by roff.
        const bool aligned = std::any_of(p.begin(), p.end(), [](const std::string& l) {
            return l[0] == ' ' || l.find("  ") != std::string::npos;
        });
        if (!first) out << ".PP\n";
        first = false;
        if (aligned) out << ".nf\n";
        for (const std::string& l : p) out << roff(l) << "\n";
        if (aligned) out << ".fi\n";
    }
    return out.str();
}

// A .TP tagged paragraph: each name in bold, joined by ", ", then the value name in italics, with
// the help as the body.
std::string roffOption(const OptionDoc& o) {
    std::vector<std::string> names;
    for (const std::string& n : o.names) names.push_back("\\fB" + roff(n) + "\\fR");
    std::string head = join(names, ", ");
    if (!o.valueName.empty()) head += " \\fI" + roff(o.valueName) + "\\fR";
    return ".TP\n" + head + "\n" + roff(o.help) + (o.repeatable ? " (repeatable)" : "") + "\n";
}

std::string roffOptions(const std::vector<OptionDoc>& options) {
    std::ostringstream out;
    // Groups are listed in the order they first appear. The ungrouped "" group is put first and
    // printed without a .SS heading.
    std::vector<std::string> groups{""};
    for (const OptionDoc& o : options)
        if (std::find(groups.begin(), groups.end(), o.group) == groups.end()) groups.push_back(o.group);
    for (const std::string& g : groups) {
        std::ostringstream entries;
        for (const OptionDoc& o : options)
            if (o.group == g) entries << roffOption(o);
        // Skips a group with no options, which is the case for "" when every option has a group.
        if (entries.str().empty()) continue;
        if (!g.empty()) out << ".SS " << roff(g) << "\n";
        out << entries.str();
    }
    return out.str();
}

// The exit status text of a help ("Exit status:" and its lines) as its own section: a table of
// "  N  meaning" lines (with indented continuations) becomes a list, prose stays prose.
std::string roffExitStatus(const std::string& text) {
    // Lines are classified as follows. An indented line starting with digits followed by a space
    // opens an entry. Any other indented line after an entry continues it. Anything else (an
    // unindented line, or indented text before the first entry) makes the text prose. For example,
    // "  0  the same" becomes entry ("0", "the same"), and "     that fails its manifest)" is
    // appended to the entry before it.
    std::string body = text;
    const std::string heading = "Exit status:";
    if (body.rfind(heading, 0) == 0) body = body.substr(heading.size());
    std::vector<std::pair<std::string, std::string>> entries;
    bool table = true;
    for (const std::string& line : lines(body)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        const std::size_t end = line.find_first_not_of("0123456789", start);
        if (start > 0 && end != start && end != std::string::npos && line[end] == ' ') {
            entries.emplace_back(line.substr(start, end - start), line.substr(line.find_first_not_of(' ', end)));
        } else if (start > 0 && !entries.empty()) {
            entries.back().second += " " + line.substr(start);
        } else {
            table = false;
        }
    }
    std::string out = ".SH EXIT STATUS\n";
    // Prose is written from its first character that is not a space or newline. std::min keeps
    // npos from overrunning when the body is empty or blank.
    if (!table || entries.empty())
        return out + roffBlock(body.substr(std::min(body.size(), body.find_first_not_of(" \n"))));
    // Status numbers are written in bold without roff escaping, since they are only digits.
    for (const auto& [status, meaning] : entries) out += ".TP\n\\fB" + status + "\\fR\n" + roff(meaning) + "\n";
    return out;
}

// Starts with a roff comment line, then .TH NAME 1 with an empty date field, "tpx VERSION" and the
// manual's title. Uppercasing after escaping leaves \- unchanged, so "tpx-diff" becomes
// "TPX\-DIFF".
std::string roffHeader(const std::string& name, const std::string& version) {
    return ".\\\" Made from tpx's option tables when tpx is built.\n.TH " + upper(roff(name)) + " 1 \"\" \"tpx " +
           version + "\" \"TPX PC Tools\"\n";
}

// One .TP entry of a man-page section: a term and the text that describes it.
struct Topic {
    const char* term;
    const char* text;
};

// What tpx(1) says beyond the tables.
constexpr Topic kEnvironment[] = {
    {"TPX_HOME", "The TPX home folder (default ~/.local/share/tpx, or $XDG_DATA_HOME/tpx): the link settings "
                 "DATA/cfgcomm.DAT, the message and command files under DATA/, the user files under user/ and the "
                 "link transcript trace.txt. A new home is filled from the shipped data at first use."},
    {"TPX_COM1 .. TPX_COM5, TPX_TELNET",
     "The device behind a COM port (a path such as /dev/ttyUSB0 or ./com1, host:port of a TCP serial server, or "
     "rfc2217://host:port of a terminal server that takes the line settings), before the port map of ports.conf."},
    {"TPX_PASSWORD", "The administration password when neither --password nor --password-file is given (an "
                     "empty value counts as none); a run of tpx backup --sites takes its passwords from the sites "
                     "file only."},
    {"TPX_SHELL_PASSWORD", "The maintenance shell's password for tpx shell when neither --password nor "
                           "--password-file is given."},
    {"TPX_LOCK_DIR", "The folder of the UUCP lock files LCK..<device> that serial programs honour (default "
                     "/run/lock)."},
    {"XDG_CONFIG_HOME", "Where the profile folder \"TPX PC Applications\" is (default ~/.config): ports.conf with the "
                        "port map, TpxDiag.conf with TpxDiag's serial settings for tpx shell."},
    {"TPX_DATA_DIR", "The shipped data a new TPX home is filled from (default share/tpx-pc-tools/data under the "
                     "installed prefix)."},
    {"HOME", "~/.capi20rc names the remote CAPI server for --isdn."},
};

// Terms here are paths, so roffTopics writes them in italics. The ENVIRONMENT terms are written in
// bold.
constexpr Topic kFiles[] = {
    {"$TPX_HOME/DATA/cfgcomm.DAT", "TpxAdmin's link settings: the link used when no link option is given."},
    {"$TPX_HOME/trace.txt", "The link transcript, emptied at every start, its owner's only (--transcript "
                            "elsewhere); while another run writes it, trace-PID.txt beside it (--verbose names it). "
                            "Password bytes show as **; at 32 MB it is kept as trace.txt.1 and a new one begins."},
    {"$XDG_CONFIG_HOME/TPX PC Applications/ports.conf",
     "The port map: the device behind each of COM1..COM5 and TELNET."},
    {"FILE.usr, FILE.exp", "A switch's database: the user file and, for switches with extension memory, its extension "
                           "file beside it."},
};

// Each term is a command line, written in constant width by manPage; the text is its description.
constexpr Topic kExamples[] = {
    {"tpx identify --port COM1 --password 1234", "Log in on the switch at COM1; print its model, version and nation."},
    {"tpx download --port COM1 --password 1234 site.usr", "Read the switch's database into site.usr (and site.exp)."},
    {"tpx upload --port COM1 --password 1234 --yes site.usr", "Write it back, answering Yes to every question."},
    {"tpx speed-dial download --device /dev/ttyUSB0 --password 1234 site.spd",
     "Read the system speed-dial table through a USB serial adapter."},
    {"TPX_COM1=/tmp/com1 tpx ports", "List the serial devices and the port map, with COM1 pointed at a tpxsim "
                                     "pseudo-terminal."},
};

// Each topic becomes a .TP entry, with the term in bold when literalTerms is set and in italics
// otherwise. Both term and text pass through roff.
std::string roffTopics(const char* section, const Topic* begin, const Topic* end, bool literalTerms) {
    std::string out = std::string(".SH ") + section + "\n";
    for (const Topic* t = begin; t != end; ++t) {
        out += std::string(".TP\n") + (literalTerms ? "\\fB" : "\\fI") + roff(t->term) + "\\fR\n";
        out += roff(t->text) + "\n";
    }
    return out;
}

}  // namespace

// The script takes the first word that does not start with a dash as the command. Before one
// exists it offers the commands, "help" and the top-level options. After it, the command's arm
// sets the variables that the shared tail uses to offer options, action words and files.
std::string bashCompletion(const ProgramDoc& tpx) {
    std::vector<std::string> commands;
    for (const CommandDoc& c : tpx.commands) commands.push_back(c.name);
    commands.push_back("help");
    std::vector<std::string> own;
    for (const OptionDoc& o : tpx.options) own.insert(own.end(), o.names.begin(), o.names.end());

    std::ostringstream out;
    out << "# bash completion for tpx " << tpx.version
        << ", made from tpx's own option tables when it was built.\n\n"
           "_tpx_devices() {\n"
           "    local d devices=()\n"
           "    for d in /dev/ttyS[0-9]* /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do\n"
           "        [ -e \"$d\" ] && devices+=(\"$d\")\n"
           "    done\n"
           "    COMPREPLY=($(compgen -W \"${devices[*]}\" -- \"$cur\"))\n"
           "    [ ${#COMPREPLY[@]} -eq 0 ] && _filedir\n"
           "}\n\n"
           "_tpx() {\n"
           "    local cur prev words cword split\n"
           "    # -s: --port=C is completed as --port C is.\n"
           "    _init_completion -s || return\n"
           "    local i cmd=\"\" at=0\n"
           "    for ((i = 1; i < cword; i++)); do\n"
           "        case ${words[i]} in\n"
           "            -*) ;;\n"
           "            *) cmd=${words[i]}; at=$i; break ;;\n"
           "        esac\n"
           "    done\n"
           "    local commands="
        << bashWords(commands)
        << "\n"
           "    if [ -z \"$cmd\" ]; then\n"
           "        COMPREPLY=($(compgen -W \"$commands "
        << join(own, " ")
        << "\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    local options=\"\" values=\"\" actions=\"\" files=0\n"
           "    case $cmd in\n"
           "        help)\n"
           "            [ $((cword - at)) -eq 1 ] && COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
           "            return ;;\n";
    // Command arms go between the help arm and the final "*) return", so an unknown command
    // completes nothing.
    for (const CommandDoc& c : tpx.commands) out << bashCommandCase(c);
    out << "        *) return ;;\n"
           "    esac\n"
           "    # The value of an --option= that offers none.\n"
           "    [ \"$split\" = true ] && return\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    # The arguments so far, options and their values left out.\n"
           "    local n=0\n"
           "    for ((i = at + 1; i < cword; i++)); do\n"
           "        case ${words[i]} in\n"
           "            -*) [[ $values == *\"|${words[i]}|\"* ]] && i=$((i + 1)) ;;\n"
           "            *) n=$((n + 1)) ;;\n"
           "        esac\n"
           "    done\n"
           "    if [ -n \"$actions\" ] && [ $n -eq 0 ]; then\n"
           "        COMPREPLY=($(compgen -W \"$actions\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    [ $files -eq 1 ] && _filedir\n"
           "}\n"
           "complete -F _tpx tpx\n";
    return out.str();
}

// Top-level options carry '(- *)', so after one nothing else is offered. '*::argument' narrows
// $words to the words from the command on, which is why the inner case can test $words[1] for the
// command name.
std::string zshCompletion(const ProgramDoc& tpx) {
    std::ostringstream out;
    out << "#compdef tpx\n# zsh completion for tpx " << tpx.version
        << ", made from tpx's own option tables when it was built.\n\n"
           "_tpx_devices() {\n"
           "    local -a devices\n"
           "    devices=(/dev/ttyS<->(N) /dev/ttyUSB*(N) /dev/ttyACM*(N) /dev/serial/by-id/*(N))\n"
           "    _alternative 'devices:serial device:compadd -a devices' 'files:file:_files'\n"
           "}\n\n"
           "# DESCRIPTION WORD...: the words offered in the order given (baud rates rising).\n"
           "_tpx_in_order() {\n"
           "    local expl\n"
           "    _wanted -V values expl \"$1\" compadd -- \"${@[2,-1]}\"\n"
           "}\n\n"
           "_tpx() {\n"
           "    local curcontext=$curcontext state state_descr line ret=1\n"
           "    typeset -A opt_args\n"
           "    _arguments -C \\\n";
    for (const OptionDoc& o : tpx.options) {
        out << "        '(- *)'{" << join(o.names, ",") << "}'[" << zshDescription(o.help) << "]' \\\n";
    }
    out << "        '1:command:->command' \\\n"
           "        '*::argument:->argument' && return 0\n"
           "    case $state in\n"
           "        command)\n"
           "            local -a commands\n"
           "            commands=(\n";
    for (const CommandDoc& c : tpx.commands)
        out << "                '" << zshQuoted(c.name) << ":" << zshQuoted(c.summary) << "'\n";
    out << "                'help:describe a command'\n"
           "            )\n"
           "            _describe -t commands 'tpx command' commands && ret=0 ;;\n"
           "        argument)\n"
           "            curcontext=${curcontext%:*:*}:tpx-$words[1]:\n"
           "            case $words[1] in\n"
           "                help)\n"
           "                    _arguments '1:command:(";
    // The help arm offers every command name, separated by spaces inside the parentheses.
    for (const CommandDoc& c : tpx.commands) out << c.name << " ";
    out << ")' && ret=0 ;;\n";
    for (const CommandDoc& c : tpx.commands) {
        // Each command gets its own _arguments call, built from its option items and then its
        // positional items. -S stops options from being completed after "--".
        out << "                " << c.name << ")\n                    _arguments -S";
        for (const OptionDoc& o : c.options) out << " \\\n                        " << zshOptionItem(o);
        for (const std::string& item : zshArgumentItems(c)) out << " \\\n                        " << item;
        out << " && ret=0 ;;\n";
    }
    out << "            esac ;;\n"
           "    esac\n"
           "    return ret\n"
           "}\n\n"
           "_tpx \"$@\"\n";
    return out.str();
}

// Sections come in a fixed order: NAME, SYNOPSIS, DESCRIPTION, a COMMANDS list pointing at each
// tpx-NAME(1) page, LINK OPTIONS, ENVIRONMENT, FILES, EXIT STATUS, EXAMPLES in constant width
// (\f(CR), and SEE ALSO.
std::string manPage(const ProgramDoc& tpx) {
    std::ostringstream out;
    out << roffHeader("tpx", tpx.version) << ".SH NAME\ntpx \\- TpxAdmin's engines on the command line for TPX "
        << "telephone switches\n.SH SYNOPSIS\n\\fBtpx\\fR \\fICOMMAND\\fR [\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]\n.br\n"
        << "\\fBtpx help\\fR [\\fICOMMAND\\fR]\n.SH DESCRIPTION\n"
        << roff("tpx runs the engines of TpxAdmin, TpxDiag, LocalLyra and RemoteLyra without a window, for scripted "
                "and batch work on TPX telephone switches: one switch at a time, over a serial cable, a TCP serial "
                "server, a Hayes modem or an ISDN data call.")
        << "\n.PP\n"
        << roff("Every command shares the same habits: the link options below, one line on standard error naming "
                "what failed, progress on standard error (a live line on a terminal, a plain line every five "
                "seconds in a log, none with --quiet), questions answered by --yes or --no (else asked on a "
                "terminal; without one the command stops with status 2), and Ctrl-C that cancels as a dialog's "
                "Cancel does: the switch returns to idle and a file being written is removed.")
        << "\n.SH COMMANDS\n";
    for (const CommandDoc& c : tpx.commands)
        out << ".TP\n\\fBtpx\\-" << roff(c.name) << "\\fR(1)\n" << roff(c.summary) << "\n";
    out << ".SH LINK OPTIONS\n"
        << roff("Without a link option the link of the settings file DATA/cfgcomm.DAT in the TPX home is used (the "
                "one TpxAdmin's Communication Settings dialog writes). Values are checked before anything is opened.")
        << "\n";
    for (const OptionDoc& o : tpx.linkOptions) out << roffOption(o);
    out << roffTopics("ENVIRONMENT", std::begin(kEnvironment), std::end(kEnvironment), true)
        << roffTopics("FILES", std::begin(kFiles), std::end(kFiles), false);
    out << roffExitStatus(tpx.exitStatus)
        << ".PP\nupgrade\\-local and upgrade\\-remote end with their session's result code (4 and above) when the "
           "session fails; decode\\-trace has a table of its own (see their pages).\n"
        << ".SH EXAMPLES\n";
    for (const Topic& t : kExamples) out << ".TP\n\\f(CR" << roff(t.term) << "\\fR\n" << roff(t.text) << "\n";
    out << ".SH SEE ALSO\n";
    std::vector<std::string> pages;
    for (const CommandDoc& c : tpx.commands) pages.push_back("\\fBtpx\\-" + roff(c.name) + "\\fR(1)");
    for (const char* p : {"tpxsim", "tpxadmin", "tpxdiag", "locallyra", "remotelyra"})
        pages.push_back(std::string("\\fB") + p + "\\fR(1)");
    out << join(pages, ",\n") << "\n";
    return out.str();
}

std::string manPage(const ProgramDoc& tpx, const CommandDoc& c) {
    std::ostringstream out;
    out << roffHeader("tpx-" + c.name, tpx.version) << ".SH NAME\ntpx\\-" << roff(c.name) << " \\- " << roff(c.summary)
        << "\n.SH SYNOPSIS\n\\fBtpx " << roff(c.name) << "\\fR [\\fIOPTIONS\\fR]";
    const std::string args = argumentsLine(c);
    if (!args.empty()) out << " \\fI" << roff(args) << "\\fR";
    std::string sentence = c.summary;
    // The summary becomes a sentence: its first letter is capitalized and a period is added. For
    // example, "compare two backups" becomes "Compare two backups.".
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    out << "\n.SH DESCRIPTION\n" << roff(sentence) << ".\n";
    if (!c.details.empty()) out << ".PP\n" << roffBlock(c.details);
    if (!c.actions.empty()) {
        out << ".SH ACTIONS\n";
        for (const ActionDoc& a : c.actions) out << ".TP\n\\fB" << roff(a.word) << "\\fR\n" << roff(a.help) << "\n";
    }
    if (!c.positionals.empty()) {
        out << ".SH ARGUMENTS\n";
        for (const PositionalDoc& p : c.positionals) {
            // The positional that holds the action is shown as the usage line shows it.
            const std::string name = c.actions.empty() ? upper(p.name) : argumentsLine(c);
            out << ".TP\n\\fI" << roff(name) << "\\fR\n" << roff(p.help) << "\n";
        }
    }
    // Options are grouped by roffOptions. The exit status comes from the command's own help text,
    // so a command without one gets a section built from empty text.
    out << ".SH OPTIONS\n" << roffOptions(c.options) << roffExitStatus(c.exitStatus);
    out << ".SH SEE ALSO\n\\fBtpx\\fR(1)\n";
    return out.str();
}

}  // namespace tpx::cli::docs
