// TpxDiag's session under arbitrary chunks from the switch: the capture keeps every byte
// but NULs, the prompt counters stay inside their patterns, and every password prompt
// that is answered puts the password on the line. The capture file reader and the
// console's text take the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/virtualloop.h"
#include "tpxdiag/capture/capturefile.h"
#include "tpxdiag/capture/screentext.h"
#include "tpxdiag/session/shellsession.h"

namespace {
using namespace tpx;
using namespace tpx::diag;

struct Host : SessionHost, ConsoleHost {
    Answer message(const std::string&, const std::string&, Icon, Buttons) override { return Answer::Ok; }
    std::optional<std::string> askPassword() override {
        ++asked;
        return std::string("pw");
    }
    std::optional<std::string> askArgument(const std::string&) override { return std::nullopt; }
    std::optional<std::pair<std::string, std::string>> askArguments(const std::string&) override {
        return std::nullopt;
    }
    void screenCleared() override {}
    void screenAppended(int) override {}
    void showFileError(const SysStatus&) override {}
    int asked = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VirtualLoop loop;
    Host host;
    CaptureConsole console(host, loop, "/nonexistent");
    DiagCommandTable table;
    ShellSession session(loop, host, console, table, [] {});
    session.setAutoSave(false);
    std::string sent;
    session.serialOpened([&](ByteView b) { sent.append(b.begin(), b.end()); });
    std::string expected;
    for (std::size_t off = 0; off < size;) {
        std::size_t n = 1 + data[off] % 32;
        if (off + 1 + n > size) n = size - off - 1;
        const ByteView chunk(data + off + 1, n);
        for (std::uint8_t b : chunk)
            if (b) expected.push_back(static_cast<char>(b));
        session.received(chunk);
        for (Prompt p : {Prompt::Utility, Prompt::Password, Prompt::Maint, Prompt::Mon, Prompt::Canceled})
            if (session.scanner().counter(p) < 0 ||
                session.scanner().counter(p) >= static_cast<int>(PromptScanner::pattern(p).size()))
                std::abort();
        off += 1 + n;
    }
    if (console.capture() != expected) std::abort();
    std::size_t passwords = 0;
    for (std::size_t at = 0; (at = sent.find("pw\r", at)) != std::string::npos; at += 3) ++passwords;
    if (passwords != static_cast<std::size_t>(host.asked)) std::abort();
    (void)decodeCapture(ByteView(data, size));
    (void)consoleText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
