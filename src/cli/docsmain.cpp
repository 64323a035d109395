// tpxdocs FOLDER: writes what the build makes of tpx's option tables into FOLDER: the bash
// completion (tpx), the zsh completion (_tpx) and the man pages (man/tpx.1, man/tpx-*.1).
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/docs.h"
#include "common/files.h"

int main(int argc, char** argv) {
    // A FOLDER that starts with '-' is an option someone tried (--help), not a place to write.
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: tpxdocs FOLDER\n");
        return 2;
    }
    namespace docs = tpx::cli::docs;
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder / "man", ec);
    const docs::ProgramDoc tpx = docs::describeTpx();
    auto write = [](const std::filesystem::path& path, const std::string& text) {
        const tpx::SysStatus st = tpx::writeFileAtomically(path, text);
        if (!st) std::fprintf(stderr, "tpxdocs: %s\n", st.message().c_str());
        return st.ok();
    };
    bool ok = write(folder / "tpx", docs::bashCompletion(tpx)) && write(folder / "_tpx", docs::zshCompletion(tpx)) &&
              write(folder / "man" / "tpx.1", docs::manPage(tpx));
    for (const docs::CommandDoc& c : tpx.commands)
        ok = ok && write(folder / "man" / ("tpx-" + c.name + ".1"), docs::manPage(tpx, c));
    return ok ? 0 : 1;
}
