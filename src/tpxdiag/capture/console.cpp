#include "tpxdiag/capture/console.h"

#include <cstdio>

#include "tpxdiag/capture/capturefile.h"

namespace tpx::diag {

CaptureConsole::CaptureConsole(ConsoleHost& host, const Clock& clock, std::filesystem::path startDir)
    : host_(host), clock_(clock), startDir_(std::move(startDir)) {}

void CaptureConsole::setLineHeight(int pixels) {
    if (pixels > 0) lineHeight_ = pixels;
}

void CaptureConsole::append(ByteView chunk) {
    pendingFrom_ = screen_.bytes().size();
    const int from = screen_.lineCount();
    const auto* p = reinterpret_cast<const char*>(chunk.data());
    const std::string_view bytes(p, chunk.size());
    // NULs are not kept: each run between them is added as it stands.
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t nul = bytes.find('\0', at);
        if (nul == std::string_view::npos) nul = bytes.size();
        if (nul > at) screen_.feed(bytes.substr(at, nul - at));
        at = nul + 1;
    }
    host_.screenAppended(from);
}

void CaptureConsole::sizeCheck() {
    if (mode_ == ViewMode::File || host_.readingBack()) return;
    const long long pixels = static_cast<long long>(screen_.lineCount()) * lineHeight_;
    if (pixels <= kAutoSavePixels || (failedAt_ >= 0 && pixels <= failedAt_ + kAutoSavePixels)) return;
    const std::filesystem::path wanted = autoSavePath();
    std::filesystem::path saved;
    const SysStatus st = saveNewCaptureFile(wanted, capture(), &saved);
    if (st) {
        lastAutoSave_ = saved;
        autoSaves_.push_back(saved);
        clearScreen();
        host_.autoSaved(saved);
        return;
    }
    // The capture stays whole; the user hears of it at the first failure only (the box's
    // nested loop goes on taking chunks, which wait for the next try).
    const bool first = failedAt_ < 0;
    failedAt_ = pixels;
    if (first) host_.autoSaveFailed(wanted, st);
}

void CaptureConsole::clear() {
    autoSaves_.clear();
    clearScreen();
}

void CaptureConsole::clearScreen() {
    savedLength_ = 0;
    failedAt_ = -1;
    screen_.clear();
    pendingFrom_ = 0;
    host_.screenCleared();
}

SysStatus CaptureConsole::save(const std::filesystem::path& path) {
    std::string whole;
    for (const std::filesystem::path& part : autoSaves_) {
        SysStatus error;
        auto text = loadCaptureFile(part, &error);
        if (!text) return error;
        whole += *text;
    }
    const SysStatus st = saveCaptureFile(path, autoSaves_.empty() ? capture() : whole + capture());
    if (!st) return st;
    savedLength_ = capture().size();
    return st;
}

SysStatus CaptureConsole::open(const std::filesystem::path& path, std::uint64_t* missing) {
    SysStatus error;
    std::uint64_t lacking = 0;
    auto text = loadCaptureFile(path, &error, &lacking);
    if (!text) return error;
    clear();
    // The file is loaded: it is shown as a file and laid out as a whole; the pending chunk
    // is all of it.
    screen_.assign(std::move(*text));
    pendingFrom_ = 0;
    savedLength_ = capture().size();
    mode_ = ViewMode::File;
    host_.screenAppended(0);
    if (missing) *missing = lacking;
    return {};
}

std::filesystem::path CaptureConsole::autoSavePath() const {
    const LocalTime t = clock_.localTime();
    char name[40];
    std::snprintf(name, sizeof name, "T%04d%02d%02dT%02d%02d%02d.dat", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return startDir_ / name;
}

}  // namespace tpx::diag
