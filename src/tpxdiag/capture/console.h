// The capture document and the console's drawing state, without a window: everything the
// switch sent since the last clear (the capture), the chunk received last (the pending
// chunk, which the prompt recognition reads), the laid-out screen text, the view mode, the
// automatic save above 32000 pixels of lines, and Open and Save of capture files.
//
// Runs on the program's protocol thread: the link's reader thread hands each chunk over to
// it, so the texts and the drawing state have a single user and need no locks.
#pragma once

#include <filesystem>
#include <vector>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/syserror.h"
#include "tpxdiag/capture/screentext.h"

namespace tpx::diag {

// 0 empty until a link opens or a file is opened; 1 live while the switch's text is shown;
// 2 file while an opened capture file is shown.
enum class ViewMode { Empty = 0, Live = 1, File = 2 };

class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    // The screen was emptied: repaint all of it.
    virtual void screenCleared() = 0;
    // Text was laid out from line `fromLine` (0-based) to the current line.
    virtual void screenAppended(int fromLine) = 0;
    // A file operation failed.
    virtual void showFileError(const SysStatus& error) = 0;
    // The automatic save to `path` failed: the capture is kept in memory. Told once until
    // an automatic save succeeds or the capture is cleared.
    virtual void autoSaveFailed(const std::filesystem::path& /*path*/, const SysStatus& error) { showFileError(error); }
    // An automatic save put the text so far into `path` and cleared the screen.
    virtual void autoSaved(const std::filesystem::path& /*path*/) {}
    // The user reads back (the view holds its place): the automatic save waits, so that the
    // text being read stays where it is.
    virtual bool readingBack() const { return false; }
};

class CaptureConsole {
public:
    // Automatic saves go to `startDir`, named by `clock`'s local time.
    CaptureConsole(ConsoleHost& host, const Clock& clock, std::filesystem::path startDir);

    // Pixels per line: the console font's height plus its external leading, measured when the
    // view is first shown (20 until then).
    void setLineHeight(int pixels);
    int lineHeight() const { return lineHeight_; }

    // A received chunk: appended to the capture, made the pending chunk and laid out after
    // the current line. NUL bytes are dropped.
    void append(ByteView chunk);
    // The size check after a chunk: outside file mode, once the ended lines take more than
    // 32000 pixels the capture is saved as "T<yyyymmdd>T<hhmmss>.dat" in the start
    // directory (never over an existing file: "-1", "-2" ... are added) and the screen is
    // cleared. A save that fails keeps the capture and the screen; the next try comes when
    // as much again has been added. While the user reads back, it waits.
    void sizeCheck();
    // Clear: both texts emptied, the drawing position back to the top, the screen repainted.
    void clear();

    // Writes the capture to `path` in the capture-file format; it then counts as saved. The
    // text that automatic saves took off the screen since the last clear comes first, read
    // back from their files, so that the file holds the whole session; a file of theirs that
    // cannot be read fails the save (nothing is written) and names it.
    SysStatus save(const std::filesystem::path& path);
    // The automatic saves of the session since the last clear, whose text the screen no
    // longer holds.
    const std::vector<std::filesystem::path>& autoSaves() const { return autoSaves_; }
    // The capture holds text that was not saved (received since the last save, the last
    // clear, or the file opened).
    bool unsaved() const { return capture().size() > savedLength_; }
    // Reads a capture file; on success the screen is cleared and shows the file (view mode
    // file). On failure nothing changes. A file that ends before its string does shows what
    // it holds, with `missing` set to the bytes it lacks (0 for a whole file).
    SysStatus open(const std::filesystem::path& path, std::uint64_t* missing = nullptr);
    // The automatic save's file name for the current local time (before "-1" ... is added).
    std::filesystem::path autoSavePath() const;
    // Where the last automatic save went.
    const std::filesystem::path& lastAutoSave() const { return lastAutoSave_; }

    // The capture is the screen text's bytes: it is kept once.
    const std::string& capture() const { return screen_.bytes(); }
    std::string_view pending() const { return std::string_view(screen_.bytes()).substr(pendingFrom_); }
    const ScreenText& screen() const { return screen_; }
    ViewMode viewMode() const { return mode_; }
    void setViewMode(ViewMode mode) { mode_ = mode; }
    const std::filesystem::path& startDir() const { return startDir_; }

    static constexpr int kAutoSavePixels = 32000;

private:
    ConsoleHost& host_;
    const Clock& clock_;
    std::filesystem::path startDir_;
    ScreenText screen_;
    std::size_t pendingFrom_ = 0;  // where the pending chunk starts in the capture
    ViewMode mode_ = ViewMode::Empty;
    int lineHeight_ = 20;
    std::size_t savedLength_ = 0;
    // After a failed automatic save: the pixels of lines it failed at (the next try waits
    // for as much again), and whether the user has been told.
    long long failedAt_ = -1;
    std::filesystem::path lastAutoSave_;
    std::vector<std::filesystem::path> autoSaves_;
    void clearScreen();
};

}  // namespace tpx::diag
