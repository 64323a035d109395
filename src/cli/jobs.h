// The single-site jobs of tpx download, upload, speed-dial and station-names, run on a link
// that is open already, so that one call carries several of them (tpx backup, tpx restore).
// Each logs in itself, as TpxAdmin's commands do, and leaves the switch idle (MON) when it
// ends; the link stays open for the caller to close. The label of the progress line is the
// caller's (ls.host.progressLabel).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "cli/command.h"
#include "tpxadmin/transfer/transfer.h"

namespace tpx::cli {

class LinkedShell;

struct TransferResult {
    std::string system;   // the header's model name ("TPX560")
    std::string version;  // the header's software version
    std::uint32_t basicBytes = 0;
    std::uint32_t extBytes = 0;
    std::uint64_t basicSent = 0;  // what the transfer stored of each part (the LCR area's bytes
    std::uint64_t extSent = 0;    // for a partial upload)
    int retries = 0;
    double seconds = 0;
    bool removedExtension = false;  // a download removed an older extension file of the name
    double verifySeconds = -1;      // an upload read back and found equal, in this time (-1: not read back)
};

// Why `file` cannot be uploaded (its header, its size, its extension file), found before
// the link opens; empty when it can.
std::string uploadFileProblem(const std::filesystem::path& file);

// A database download into `file` (FILE.usr and, with extension memory, FILE.exp) or an
// upload of it. `partial`: the LCR area only.
// An upload of `file` whose database is then read back and compared with the file (the
// fields an upload never writes left out): a difference is exit 1 naming the ranges. The
// restart question comes after the comparison.
Failure uploadVerified(LinkedShell& ls, const std::filesystem::path& file, TransferResult* result);

Failure transferOnLink(LinkedShell& ls, admin::Direction direction, const std::filesystem::path& file, bool partial,
                       TransferResult* result);

enum class TableKind { SpeedDial, StationNames };

struct TableResult {
    int rows = 0;  // bins or stations read (download) or stored (upload)
    double seconds = 0;
};

// Why `file` cannot be used for a table download or upload, found before the link opens (for
// an upload, the first line that fails and why).
std::string tableFileProblem(const std::filesystem::path& file, bool upload, TableKind kind);

// A table download into `file`, or an upload that stores the rows of `file` that differ.
Failure tableOnLink(LinkedShell& ls, TableKind kind, bool upload, const std::filesystem::path& file,
                    TableResult* result);

// What a backup reads of a switch, over one call, into `folder`: database.usr (and
// database.exp with extension memory), speed-dial.spd and station-names.snm.
Failure readWholeSwitch(LinkedShell& ls, const std::filesystem::path& folder);

}  // namespace tpx::cli
