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
    pending_.clear();
    for (std::uint8_t b : chunk)
        if (b != 0) pending_.push_back(static_cast<char>(b));
    capture_ += pending_;
    const int from = screen_.lineCount();
    screen_.feed(pending_);
    host_.screenAppended(from);
}

void CaptureConsole::sizeCheck() {
    if (mode_ == ViewMode::File) return;
    const long long pixels = static_cast<long long>(screen_.lineCount()) * lineHeight_;
    if (pixels <= kAutoSavePixels || (failedAt_ >= 0 && pixels <= failedAt_ + kAutoSavePixels)) return;
    const std::filesystem::path wanted = autoSavePath();
    std::filesystem::path saved;
    const SysStatus st = saveNewCaptureFile(wanted, capture_, &saved);
    if (st) {
        lastAutoSave_ = saved;
        clear();
        return;
    }
    // The capture stays whole; the user hears of it at the first failure only (the box's
    // nested loop goes on taking chunks, which wait for the next try).
    const bool first = failedAt_ < 0;
    failedAt_ = pixels;
    if (first) host_.autoSaveFailed(wanted, st);
}

void CaptureConsole::clear() {
    savedLength_ = 0;
    failedAt_ = -1;
    capture_.clear();
    pending_.clear();
    screen_.clear();
    host_.screenCleared();
}

SysStatus CaptureConsole::save(const std::filesystem::path& path) {
    const SysStatus st = saveCaptureFile(path, capture_);
    if (st) savedLength_ = capture_.size();
    return st;
}

SysStatus CaptureConsole::open(const std::filesystem::path& path) {
    SysStatus error;
    auto text = loadCaptureFile(path, &error);
    if (!text) return error;
    clear();
    capture_ = *text;
    savedLength_ = capture_.size();
    pending_ = std::move(*text);
    // The file is loaded: it is shown as a file and laid out as a whole.
    mode_ = ViewMode::File;
    screen_.feed(pending_);
    host_.screenAppended(0);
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
