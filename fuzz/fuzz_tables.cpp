// The table dialogs' parsers and receive machine on arbitrary bytes: a speed-dial or
// station-name file is either refused whole (nothing changes) or read, and a table writes
// only files that its checks take back and that read back to the same file; received bytes
// in chunks of any size, with time passing, never overflow a record, and the dialog always
// closes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "common/virtualloop.h"
#include "tpxadmin/link/commlink.h"
#include "tpxadmin/tables/tableprogram.h"
#include "nulllink.h"

namespace {

using namespace tpx;
using namespace tpx::admin;

struct Host : TableHost {
    void showMessage(int) override {}
    void showText(const std::string&) override {}
    void showFileError(const SysStatus&) override {}
    void beep() override {}
    void setStatusText(const std::string&) override {}
    void showProgress(bool) override {}
    void setProgress(int) override {}
    void terminalText(const std::string&) override {}
    void tableClosed() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] & 1 ? kModeStationName : kModeSpeedDial;
    const int model = data[0] & 2 ? 4 : data[0] & 4 ? 18 : 2;
    const ByteView in(data + 1, size - 1);

    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    // What a table writes is read back whole; once read (letters in upper case) it writes
    // the same file again.
    auto roundTrip = [&](const TableModel& table) {
        std::string failure;
        auto written = table.fileText(&failure);
        if (!written) return;
        auto again = makeTable(mode, model);
        if (!again->readFileText(*written)) std::abort();
        auto second = again->fileText(&failure);
        if (!second) std::abort();
        auto third = makeTable(mode, model);
        if (!third->readFileText(*second)) std::abort();
        auto rewritten = third->fileText(&failure);
        if (!rewritten || *rewritten != *second) std::abort();
    };
    auto table = makeTable(mode, model);
    if (!table->readFileText(text) && table->changedCount() != 0) std::abort();  // refused whole
    roundTrip(*table);

    VirtualLoop loop;
    fuzz::NullOpener opener;
    fuzz::NullLinkHost linkHost;
    Transcript transcript(loop);
    CCommLink link(loop, opener, linkHost, transcript, std::filesystem::temp_directory_path());
    link.openSerial();
    Host host;
    TableProgram program(loop, link, host, makeTable(mode, model), true);
    program.open();
    std::size_t off = 0;
    while (off < in.size()) {
        const std::size_t n = std::min<std::size_t>(1 + in[off] % 61, in.size() - off);
        program.receive(in.subspan(off, n));
        loop.advance(in[off] % 3 * 2500);
        off += n;
    }
    loop.advance(65000);
    roundTrip(program.model());  // whatever the switch sent
    program.updateTpx();
    loop.advance(6000);
    program.cancel();
    loop.waitUntil([&] { return program.closed(); }, 60000);
    if (!program.closed()) std::abort();  // the dialog always ends
    return 0;
}
