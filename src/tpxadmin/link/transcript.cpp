#include "tpxadmin/link/transcript.h"

#include <string>

namespace tpx::admin {

bool Transcript::open(const std::filesystem::path& path) {
    close();
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
}

void Transcript::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    flushDue_ = false;
}

void Transcript::flush() {
    flushDue_ = false;
    if (file_) std::fflush(file_);
}

void Transcript::line(std::string_view side, std::string_view arrow, std::string_view text, bool now) {
    if (!file_) return;
    std::string l = timeStamp(loop_);
    l.append(" ").append(side).append(" ").append(arrow).append(" ").append(text).append("\n");
    std::fwrite(l.data(), 1, l.size(), file_);
    if (now) {
        flush();
    } else if (!flushDue_) {
        flushDue_ = true;
        loop_.postAfter(kReceivedMs, [weak = std::weak_ptr<Transcript*>(self_)] {
            if (auto self = weak.lock()) (*self)->flush();
        });
    }
}

void Transcript::note(std::string_view side, std::string_view text) { line(side, ":", text); }
void Transcript::sent(std::string_view side, ByteView bytes) { line(side, "<-", hexList(bytes)); }
void Transcript::received(std::string_view side, ByteView bytes) { line(side, "->", hexList(bytes), false); }

}  // namespace tpx::admin
