// The files tpx backup, restore and diff read, from any bytes: JSON, a manifest, a report,
// a sites file and two table files. What is read is written back and reads the same; a
// manifest names only a backup's own files; a sites file's sites have a usable name and one
// link.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/backupdiff.h"
#include "backup/backupreport.h"
#include "backup/backupstore.h"
#include "backup/sitesfile.h"
#include "common/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tpx;
    using namespace tpx::backup;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;

    if (auto v = JsonValue::parse(text, &error); v && v->string()) {
        auto again = JsonValue::parse(jsonString(*v->string()));
        if (!again || !again->string() || *again->string() != *v->string()) std::abort();
    }
    if (auto m = decodeManifest(text, &error)) {
        for (const ManifestFile& f : m->files)
            if (!isBackupFileName(f.name)) std::abort();
        const std::string written = encodeManifest(*m);
        auto again = decodeManifest(written, &error);
        if (!again || encodeManifest(*again) != written) std::abort();
    }
    if (auto r = decodeReport(text, &error)) {
        const std::string written = encodeReport(*r);
        auto again = decodeReport(written, &error);
        if (!again || encodeReport(*again) != written) std::abort();
    }

    // The sites file is read from a file (its mode counts): one for the whole run.
    static const struct Scratch {
        std::filesystem::path path;
        Scratch() {
            char name[] = "/tmp/fuzz_backup.XXXXXX";
            ::close(::mkstemp(name));
            path = name;
        }
        ~Scratch() { std::filesystem::remove(path); }
    } scratch;
    const std::filesystem::path& file = scratch.path;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    ::chmod(file.c_str(), 0600);
    auto accept = [](const std::string&, const std::string&) { return std::string(); };
    if (auto sites = loadSitesFile(file, accept, &error)) {
        for (const SiteEntry& s : sites->sites)
            if (!siteNameProblem(s.name).empty() || s.linkKey.empty()) std::abort();
    }

    if (!tableDiff(text, text, "bin").empty()) std::abort();
    tableDiff(text.substr(0, size / 2), text.substr(size / 2), "station");
    return 0;
}
