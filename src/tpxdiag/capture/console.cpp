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
    if (static_cast<long long>(screen_.lineCount()) * lineHeight_ <= kAutoSavePixels) return;
    const SysStatus saved = save(autoSavePath());
    // Cleared first: a message box about a failed save must not meet the same full screen
    // again while more text arrives behind it.
    clear();
    if (!saved) host_.showFileError(saved);
}

void CaptureConsole::clear() {
    capture_.clear();
    pending_.clear();
    screen_.clear();
    host_.screenCleared();
}

SysStatus CaptureConsole::save(const std::filesystem::path& path) const {
    return saveCaptureFile(path, capture_);
}

SysStatus CaptureConsole::open(const std::filesystem::path& path) {
    SysStatus error;
    auto text = loadCaptureFile(path, &error);
    if (!text) return error;
    clear();
    capture_ = *text;
    pending_ = std::move(*text);
    // The file is loaded: it is shown as a file and laid out as a whole.
    mode_ = ViewMode::File;
    screen_.feed(pending_);
    host_.screenAppended(0);
    return {};
}

std::filesystem::path CaptureConsole::autoSavePath() const {
    const LocalTime t = clock_.localTime();
    char name[16];
    std::snprintf(name, sizeof name, "T%02d%02d%02d.dat", t.hour, t.minute, t.second);
    return startDir_ / name;
}

}  // namespace tpx::diag
