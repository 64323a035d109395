// tpx programs: the administration programs of a switch as the command tree shows them, and
// starting one by keyset to see what the switch's display says.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/linkedshell.h"
#include "cli/programlookup.h"
#include "common/files.h"
#include "common/sitetext.h"
#include "tpxadmin/programming/commandfile.h"
#include "tpxadmin/programming/panels.h"
#include "tpxadmin/session/models.h"

namespace tpx::cli {

namespace {

// Filled by definePrograms' parser; model switches to the offline listing, and the check refuses
// start alongside it.
struct ProgramsOptions {
    LinkOptions link;
    std::optional<std::string> password;
    OutputOptions output;
    std::optional<int> model;
    std::optional<std::string> version;
    std::optional<std::string> nation;
    std::optional<std::string> start;
    bool json = false;
};

// Prints one line per node, indented two blanks per level with a record's code after "#", or a
// JSON array of one object per record.
void printTree(const admin::CommandTable& table, bool json) {
    const auto nodes = admin::buildCommandTree(table);
    std::vector<int> depth(nodes.size(), 0);
    if (json) std::printf("[");
    bool first = true;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // A node's depth is its parent's plus one, read from depth already filled in, so this
        // relies on each parent coming before its children in nodes; a node without a parent stays
        // at 0.
        if (nodes[i].parent >= 0) depth[i] = depth[static_cast<std::size_t>(nodes[i].parent)] + 1;
        const admin::CommandRecord* r =
            nodes[i].record >= 0 ? &table.records[static_cast<std::size_t>(nodes[i].record)] : nullptr;
        const std::string code = r ? r->programText() : std::string();
        if (json) {
            if (!r) continue;  // the root "Command" is the array itself
            // The comma goes before every object but the first, and skipped nodes never clear
            // first, so no stray comma is left.
            std::printf("%s\n  {\"depth\": %d, \"text\": %s, \"code\": %s, \"step\": %s}", first ? "" : ",",
                        depth[i], jsonQuote(siteTextToUtf8(nodes[i].text)).c_str(), jsonQuote(code).c_str(),
                        r->isStep() ? "true" : "false");
            first = false;
        } else {
            // Width 2*depth over an empty string makes the indent: a node at depth 2 starts after
            // four blanks.
            std::printf("%*s%s%s%s\n", 2 * depth[i], "", siteTextToUtf8(nodes[i].text).c_str(), code.empty() ? "" : "  #",
                        code.c_str());
        }
    }
    if (json) std::printf("\n]\n");
}

// Lists a model's programs from the command files of the program folder alone, with no link
// opened.
int listOffline(const ProgramsOptions& o) {
    if (!admin::findModel(*o.model))
        return fail(kExitUsage, "unknown model code " + std::to_string(*o.model) +
                                    " (1 TPX300, 2 TPX560, 3 TPX-RVII, 4 TPX-LYRA, 5 TPX-WLYRA; +16 Hotel)");
    // 0xFFFF, which the help text calls every nation, stays when --nation is not given.
    std::uint16_t code = 0xFFFF;
    if (o.nation) {
        try {
            std::size_t used = 0;
            code = static_cast<std::uint16_t>(std::stoul(*o.nation, &used, 16));
            // stoul stops at the first non-hex character, so used short of the length means
            // trailing text, and more than four digits would not fit the 16-bit code: "82FF" gives
            // 0x82FF, "82FFF" is refused.
            if (used != o.nation->size() || o.nation->size() > 4) throw std::invalid_argument("nation");
        } catch (const std::exception&) {
            return fail(kExitUsage, "--nation takes up to four hex digits (e.g. 82FF)");
        }
    }
    const fs::path home = tpxHome();
    seedHome(home, shippedDataDir());
    admin::CommandTable table;
    admin::loadCommandTable(home, *o.model, o.version.value_or(""), code, table, [](int) {});
    if (table.records.empty())
        return fail(kExitUsage, "no command file for model " + std::to_string(*o.model) + " in " + home.string());
    printTree(table, o.json);
    return kExitOk;
}

// Without --model it logs in, loads the switch's own table and either lists it or starts the
// --start program by keyset.
int runPrograms(const ProgramsOptions& o) {
    if (o.model) return listOffline(o);

    LinkedShell ls(o.link, o.password, {}, o.output);
    if (Failure f = ls.open()) return report(f);
    if (Failure f = ls.login()) {
        ls.finish();
        return report(f);
    }
    admin::AdminShell& shell = *ls.shell;
    shell.loadCommandTable();
    const admin::CommandTable& table = shell.commandTable();
    if (table.records.empty()) {
        ls.finish();
        return report(missingCommandFile(shell.home(), shell.session(), ls.where()));
    }
    if (!o.start) {
        printTree(table, o.json);
        ls.finish();
        return report(ls.interruption());
    }
    const bool keysetStyle = table.keysetStyle;
    Failure notFound;
    const int at = findSwitchProgram(table, shell.home(), shell.session(), ls.where(), *o.start, notFound);
    if (at < 0) {
        ls.finish();
        return report(notFound);
    }
    const admin::CommandRecord& r = table.records[static_cast<std::size_t>(at)];
    admin::KeysetEmulation& keys = shell.keyset();
    // Keyset mode and the display are set up before the first key, so the display follows every
    // answer to the keys that come after.
    shell.link().setReceiveMode(admin::kModeKeyset);
    keys.display().start();
    keys.sendKey(admin::kKeyTransPgm);
    if (keysetStyle) {
        // Down the menus: the flexible key of each level's record.
        for (int i : admin::programPath(table, at)) {
            const int key = table.records[static_cast<std::size_t>(i)].keyNumber;
            if (key >= 1 && key <= 24) keys.sendFlexKey(key);
        }
    } else {
        // A classic table has no menus to walk: the program code is typed, then the record's own
        // flexible key if it is in 1 to 24.
        keys.sendProgramCode(r.programText());
        if (r.keyNumber >= 1 && r.keyNumber <= 24) keys.sendFlexKey(r.keyNumber);
    }
    // One second for the switch to answer before its display is read.
    ls.loop.pause(1000);  // the switch's answer
    std::printf("display:\n%s\n", siteTextToUtf8(admin::displayLines(keys.display())).c_str());
    ls.finish();
    return report(ls.interruption());
}

}  // namespace

void definePrograms(Command& c) {
    auto o = std::make_shared<ProgramsOptions>();
    c.describe("list the switch's administration programs; start one by keyset",
                 "Lists the programs of the switch's command file as a tree, filtered by the switch's\n"
                 "nation and software version (a program's code after \"#\"). With --start it enters\n"
                 "programming by keyset, starts the program with that text (case does not matter)\n"
                 "and prints the switch's display. With --model no switch is asked.")
        .link(o->link)
        .password(o->password)
        .output(o->output)
        .text("--start", o->start, "the program to enter")
        .flag("--json", o->json, "print the tree as a JSON array")
        .group("Without a switch")
        .number("--model", o->model, 1, 21, "model code: 1 TPX300, 2 TPX560, 3 TPX-RVII, 4 TPX-LYRA, 5 TPX-WLYRA "
                                            "(+16 Hotel)", "CODE")
        .text("--version", o->version, "software version (five characters)")
        .text("--nation", o->nation, "nation code in hex (default FFFF: every nation)", "HEX")
        .check([o] {
            if (o->model && o->start) return std::string("--start needs a switch: leave out --model");
            return std::string();
        })
        .run([o] { return runPrograms(*o); });
}

}  // namespace tpx::cli
