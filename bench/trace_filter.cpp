// How fast board trace lines pass the terminal's decoding filter, against what a serial line
// can bring: a 115200-baud line carries at most 11 520 characters a second.
//
//   bench_trace_filter [seconds per figure]
//
// The lines are the simulated switch's trace (every board group, about 30 characters each),
// fed in pieces of 8 characters as a serial reader hands them over: through the filter
// alone, and through the whole terminal path (line rules, the filter, the view's text) with
// decoding off and on.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/virtualloop.h"
#include "sim/boardtrace.h"
#include "tpxadmin/shell/adminshell.h"
#include "tpxadmin/trace/decoder.h"

using namespace tpx;
using namespace tpx::admin;

namespace {

struct NullHost : AdminHost {
    void showText(const std::string&) override {}
    void showFileError(const SysStatus&) override {}
    void setStatusText(const std::string&) override {}
    void setTitle(const std::string&) override {}
    void beep() override {}
    void terminalEdited(const TerminalEdit&) override {}
    bool startProgram(const std::string&) override { return false; }
    bool askYesNo(const std::string&) override { return false; }
    std::optional<std::string> askPassword() override { return std::nullopt; }
    void setWaitCursor(bool) override {}
    std::optional<std::filesystem::path> askUserFile(const std::filesystem::path&, bool) override { return {}; }
    void transferDialogOpened(const TransferView&) override {}
    void transferViewChanged(const TransferView&) override {}
    void transferDialogClosed() override {}
    std::optional<std::string> askPhoneNumber(const std::string&) override { return {}; }
    bool openCommandTree(bool) override { return false; }
};

struct NoDevices : DeviceOpener {
    std::unique_ptr<ByteDevice> open(int, SysStatus*) override { return nullptr; }
};

using Clock = std::chrono::steady_clock;

// Runs `pass` (one pass over the trace) until `seconds` have gone; returns passes a second.
template <typename Pass>
double passesPerSecond(double seconds, Pass pass) {
    const auto start = Clock::now();
    long passes = 0;
    double elapsed = 0;
    do {
        pass();
        ++passes;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return passes / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;

    // A TPX560 with a board of every decoded kind, and its trace.
    Bytes header(kBasicHeaderSize, 0xFF);
    header[0] = 2;
    const std::uint8_t boards[][2] = {{3, 1}, {4, 1}, {5, 1}, {7, 1}, {7, 12}, {12, 1}, {2, 1}, {8, 1}};
    for (std::size_t e = 0; e < std::size(boards); ++e) {
        header[10 + e * 4] = boards[e][0];
        header[11 + e * 4] = boards[e][1];
    }
    const BoardTable table = boardTableFromHeader(header);
    sim::BoardTraceScript script(sim::traceBoards(2, header), 7);
    constexpr int kLines = 4000;
    std::string trace;
    for (int i = 0; i < kLines; ++i) trace += script.nextLine();
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < trace.size(); at += 8) pieces.push_back(trace.substr(at, 8));
    const double charsPerLine = static_cast<double>(trace.size()) / kLines;

    std::size_t decoded = 0;
    TraceFilter filter;
    const double filterRate = passesPerSecond(seconds, [&] {
        for (const std::string& p : pieces) decoded += filter.filter(p, table).size();
    });

    VirtualLoop loop;
    NoDevices opener;
    NullHost host;
    const std::filesystem::path nowhere = "/dev/null";
    AdminShell shell(loop, opener, host, nowhere, nowhere);
    auto terminalRate = [&] {
        return passesPerSecond(seconds, [&] {
            for (const std::string& p : pieces) shell.appendText(p);
        });
    };
    const double plainRate = terminalRate();
    shell.acceptBoardTable(table);
    const double decodingRate = terminalRate();
    const std::string& shown = shell.terminal().text();
    const bool described = shown.find(" < ") != std::string::npos;

    const double lineRate = 11520.0 / charsPerLine;  // lines a second a 115200-baud line brings
    std::printf("trace: %d lines of %.1f characters on average, fed in pieces of 8\n", kLines, charsPerLine);
    std::printf("filter alone:                %9.0f lines/s  (%5.0fx the %.0f lines/s of a 115200-baud line)\n",
                filterRate * kLines, filterRate * kLines / lineRate, lineRate);
    std::printf("terminal path, decoding off: %9.0f lines/s\n", plainRate * kLines);
    std::printf("terminal path, decoding on:  %9.0f lines/s  (%5.0fx the line's)\n", decodingRate * kLines,
                decodingRate * kLines / lineRate);
    if (!described || decoded == 0) {
        std::fprintf(stderr, "bench_trace_filter: nothing was decoded\n");
        return 1;
    }
    return 0;
}
