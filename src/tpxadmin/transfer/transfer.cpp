#include "tpxadmin/transfer/transfer.h"

#include <algorithm>
#include <cstdio>

#include "common/files.h"
#include "tpxadmin/session/models.h"

namespace tpx::admin {

namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::size_t kIdentLength = 13;
constexpr std::uint8_t kMaxAttempts = 10;  // the tenth send is refused
constexpr std::size_t kPacketData = 100;
constexpr std::size_t kRunMax = 240;
constexpr std::uint8_t kKeyMon = 51;

std::string format(const char* fmt, int n) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

// After the answer to a packet sent again after a time-out, how long the late answer to its
// earlier send is waited for before the next packet goes.
constexpr int kDrainMs = 2000;
// After the second basic header, the frame behind it is let pass until the line is this
// quiet.
constexpr int kQuietMs = 1000;
// How much later than its line time an answer may come and still show that an early one
// before it was noise (the switch's own time to take the packet).
constexpr int kAnswerGraceMs = 100;

// A version text as it shows in a message: its five bytes, anything unprintable escaped.
std::string shownVersion(std::string_view v) {
    std::string out;
    for (unsigned char c : v) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The header (address, total) of the extension file beside `userFile`, opened in `file`;
// nullopt when there is none.
std::optional<Bytes> extensionHeader(FileWindow& file, const std::filesystem::path& userFile) {
    return file.open(extensionPathFor(userFile)) ? file.read(kPrefixSize, kExtHeaderSize) : std::nullopt;
}

std::string modelText(int model) {
    auto name = headerModelName(static_cast<std::uint8_t>(model));
    return std::string(name.value_or("model")) + " (code " + std::to_string(model) + ")";
}

}  // namespace

std::string TransferEngine::Identity::text() const {
    char nationText[16];
    std::snprintf(nationText, sizeof nationText, "%04X", nation);
    return modelText(model) + " " + shownVersion(version) + (extension ? ", extension memory" : "") + ", nation " +
           nationText;
}

std::string uploadWarningText(int switchModel, std::string_view switchVersion, int fileModel,
                              std::string_view fileVersion, bool* mustAsk) {
    const bool unknown = switchModel == 2 && switchVersion == "4.0Aa";
    std::string text = "Warning: Current TPX is \"" + std::string(unknown ? "Unknown" : switchVersion) +
                       "\" and the version of file is \"" + std::string(fileVersion) + "\"\r\n";
    *mustAsk = true;
    if (!unknown) {
        if (compareVersions(switchVersion, fileVersion, 3) != 0 || switchModel != fileModel) {
            return text + "If major version does not match, TPX might suffer serious problem\r\n" +
                   "Are you sure to update?\r\n";
        }
        if (switchVersion == fileVersion) {
            *mustAsk = false;
            return text;
        }
    }
    return text + "Please check your TPX system and version\r\n" +
           "If major version(first 3 position) does not match,\r\n" + "there are big trouble in your system\r\n" +
           "If you don't know the version, please contact your dealer \r\n" +
           "On \"Unknown\" System, don't support Remote Update.\r\n" + "\r\n" + "Are you sure to update?\r\n";
}

std::string uploadCompleteText(int retries) {
    return format("UpLoad Complete!! (Retry:%d)\r\n", retries) + "TPX should to be restarted for proper operation";
}

void restartAfterUpload(CCommLink& link) {
    link.sendByte(kKeyMon);
    link.sendBlock(asBytes("\rwumbat\rr tpx\r"));
}

TransferEngine::TransferEngine(EventLoop& loop, CCommLink& link, TransferHost& host, TransferSetup setup)
    : loop_(loop),
      link_(link),
      host_(host),
      setup_(std::move(setup)),
      kind_(checksumKindFor(setup_.sessionModel, setup_.sessionVersion)) {
    view_.fileName = setup_.userFile.string();
}

TransferEngine::~TransferEngine() {
    if (!closed_) loop_.killTimer(kTimer);
}

// --- common -------------------------------------------------------------------------------

void TransferEngine::arm(int ms) {
    loop_.setTimer(kTimer, ms, [this] { onTimer(); });
}

void TransferEngine::stopTimer() { loop_.killTimer(kTimer); }

void TransferEngine::show(const char* status) {
    if (status) view_.status = status;
    view_.attempts = attempts_;
    view_.retries = retries_;
    host_.transferViewChanged(view_);
}

bool TransferEngine::sendPacket(ByteView packet, bool upload) {
    if (++attempts_ >= kMaxAttempts) return false;
    stopTimer();
    // The TPX-RVII takes an upload at 9600 baud or more only byte by byte, with a pause
    // before every byte at an odd offset.
    const bool byteWise = upload && (headerModel_ & 0x0F) == 3 && setup_.baudRate >= 9600;
    if (byteWise) {
        for (std::size_t i = 0; i < packet.size(); ++i) {
            if (i % 2 == 1) loop_.pause(1);
            link_.sendByte(packet[i]);
        }
    } else {
        link_.sendBlock(packet);
    }
    if (upload) {
        answerPending_ = true;
        ++unanswered_;
        // Bytes still to be handled in this batch were on the line before the packet left.
        sentInBatch_ = inReceive_;
        sentAtMs_ = loop_.monotonicMs();
        // The switch answers once the packet's last byte has crossed the line.
        const std::size_t crossing = byteWise ? 1 : packet.size();
        earliestAnswerMs_ = sentAtMs_;
        if (setup_.lineBitsPerSecond > 0)
            earliestAnswerMs_ += static_cast<std::int64_t>(crossing * 10 * 1000 / static_cast<std::size_t>(setup_.lineBitsPerSecond));
        held_.reset();
    }
    arm(kAnswerTimeoutMs);
    return true;
}

void TransferEngine::failWith(const std::string& text) {
    state_ = kFinished;
    stopTimer();
    host_.showText(text);
    cancelled_ = setup_.direction == Direction::Download;
    close(TransferOutcome::Failed);
}

void TransferEngine::fail(const SysStatus& error) {
    host_.showFileError(error);
    cancelled_ = setup_.direction == Direction::Download;
    close(TransferOutcome::Failed);
}

void TransferEngine::close(TransferOutcome outcome) {
    if (closed_) return;
    closed_ = true;
    state_ = kFinished;
    stopTimer();
    if (outcome_ == TransferOutcome::Running) outcome_ = outcome;
    // A download that did not complete leaves nothing behind; a user file that was there
    // before stays as it was.
    if (setup_.direction == Direction::Download && outcome_ != TransferOutcome::Completed) {
        extFile_.abandon();
        if (phase_ == 1 && basicComplete_ && !extReceived_ && basicFile_.isOpen()) keepBasicPart();
        basicFile_.abandon();
    }
    file_.close();
    link_.sendByte(kKeyMon);
    host_.transferClosed();
}

void TransferEngine::keepBasicPart() {
    // The extension part brought nothing. The complete basic part is kept where it
    // replaces nothing; a user file or an extension file that was there stays as it was,
    // as a pair that belongs together.
    std::error_code ec;
    const fs::path ext = extensionPathFor(setup_.userFile);
    if (fs::exists(fs::symlink_status(setup_.userFile, ec)) || fs::exists(fs::symlink_status(ext, ec))) return;
    if (SysStatus st = basicFile_.commitAsNew(); !st) {
        if (st.code() != EEXIST) host_.showFileError(st);
        return;
    }
    keptBasicOnly_ = true;
    host_.showText("basic part kept in " + setup_.userFile.string() + "; the extension part is missing");
}

std::string TransferEngine::switchStateText() const {
    if (setup_.direction != Direction::Upload || outcome_ == TransferOutcome::Completed) return {};
    if (packetsAcknowledged_ == 0 && !answerPending_) return "The upload stopped before the switch stored anything.";
    const bool ext = inExtension();
    const int at = ext ? TransferView::percent(view_.extDone, view_.extTotal)
                       : TransferView::percent(view_.basicDone, view_.basicTotal);
    return "The upload stopped at " + std::to_string(at) + " % of the " + (ext ? "extension" : "basic") +
           " part: the switch's database may be incomplete. Upload the file again before the switch is used.";
}

void TransferEngine::lineLost() {
    if (closed_) return;
    stopTimer();
    if (setup_.direction == Direction::Download) cancelled_ = true;
    close(TransferOutcome::LineLost);
}

void TransferEngine::closeFromFrame() {
    cancelled_ = setup_.direction == Direction::Download;
    close(TransferOutcome::Cancelled);
}

void TransferEngine::cancel() {
    if (closed_) return;
    stopTimer();
    cancelled_ = true;
    userCancel_ = true;
    arm(1000);
}

// --- opening ------------------------------------------------------------------------------

void TransferEngine::open() {
    if (setup_.sessionExtension) {
        Identity login;
        login.model = static_cast<std::int8_t>(setup_.sessionModel);
        login.version = setup_.sessionVersion;
        login.extension = *setup_.sessionExtension;
        login.nation = setup_.nation;
        identity_ = login;
    }
    const bool ok = setup_.direction == Direction::Upload ? openUpload() : openDownload();
    if (!ok) return;
    show(nullptr);
    arm(kByteTimeoutMs);
    state_ = kIdentify;
    link_.sendByte(0xFD);
}

bool TransferEngine::openUpload() {
    // The files must hold what their headers announce before anything reaches the switch
    // or the user is asked to convert.
    UploadFileCheck check = checkUploadFiles(setup_.userFile);
    if (!check.ok) {
        if (!check.error.ok()) {
            fail(check.error);
        } else {
            host_.showText(check.problem);
            close(TransferOutcome::Failed);
        }
        return false;
    }
    if (check.oldFormat) {
        if (!host_.askYesNo(std::string("Note : The data file is old format.\r\n") +
                            "       Conversion will overwrite the file.\r\n" +
                            "       It takes about 30 sec to convert.\r\n" +
                            "       Are you sure to convert and continue?")) {
            close(TransferOutcome::Declined);
            return false;
        }
        host_.setWaitCursor(true);
        ConversionResult r = convertOldFiles(setup_.userFile, setup_.nation);
        host_.setWaitCursor(false);
        if (!r.ok) {
            if (!r.problem.empty()) host_.showText(r.problem);
            else host_.showFileError(r.error);
            close(TransferOutcome::Failed);
            return false;
        }
    }
    if (SysStatus st = file_.open(setup_.userFile); !st) {
        fail(st);
        return false;
    }
    auto header = file_.read(kPrefixSize, kBasicHeaderSize);
    auto parsed = header ? parseBasicHeader(*header) : std::nullopt;
    if (!parsed) {
        host_.showText("The file " + setup_.userFile.string() + " is too short to be a user file.");
        close(TransferOutcome::Failed);
        return false;
    }
    headerModel_ = parsed->model;
    headerVersion_ = parsed->version;
    view_.version = parsed->version;
    if (!versionCheck(*parsed)) {
        close(TransferOutcome::Declined);
        return false;
    }
    view_.title = "Upload to TPX";
    return true;
}

bool TransferEngine::versionCheck(const BasicHeader& header) {
    bool ask = false;
    std::string text = uploadWarningText(setup_.sessionModel, setup_.sessionVersion, header.model,
                                         header.version, &ask);
    return !ask || host_.askYesNo(text);
}

bool TransferEngine::openDownload() {
    SysStatus st = basicFile_.open(setup_.userFile);
    if (!st) {
        host_.showFileError(st);
        close(TransferOutcome::Failed);
        return false;
    }
    view_.title = "DownLoad from TPX";
    return true;
}

// --- identification (state 5) -------------------------------------------------------------

void TransferEngine::identifyByte(std::uint8_t b) {
    arm(kByteTimeoutMs);
    ident_.push_back(b);
    if (ident_.size() < kIdentLength) return;
    // No checksum guards the reply: where the login's identification came too, the two must
    // agree, or a byte changed on the line (an extension part left out, say).
    Identity said;
    said.model = static_cast<std::int8_t>(ident_[0]);
    said.version.assign(ident_.begin() + 1, ident_.begin() + 6);
    if (said.model == 2 && compareVersions(said.version, "4.0Di", 5) == 0) said.model = 18;
    said.extension = std::string(ident_.begin() + 7, ident_.begin() + 11) == "MEMU";
    said.nation = static_cast<std::uint16_t>(ident_[11] << 8 | ident_[12]);
    if (identity_ && !(said == *identity_)) {
        return failWith(std::string(setup_.direction == Direction::Download ? "DownLoad" : "UpLoad") +
                        " Fail!! The switch identified itself as " + said.text() + " where the login's identification said " +
                        identity_->text() + ": the line changed a byte");
    }
    identity_ = said;
    extension_ = said.extension;
    startTransfer();
}

void TransferEngine::startTransfer() {
    const std::uint8_t start[2] = {0xF9, 0x0A};
    link_.sendBlock(start);
    phase_ = 0;
    silent_ = false;
    if (setup_.direction == Direction::Download) downloadStart();
    else uploadStart();
}

// --- the timer ----------------------------------------------------------------------------

void TransferEngine::onTimer() {
    switch (state_) {
        case kHeaderAgain:
            // The switch that sent every part does not send its header again: the line went.
            if (cancelled_) return close(TransferOutcome::Cancelled);
            silent_ = true;
            host_.showMessage(27);
            cancelled_ = true;
            close(TransferOutcome::Failed);
            return;
        case kAfterHeaderAgain:
            if (cancelled_) return close(TransferOutcome::Cancelled);
            return commitDownload();
        case kIdentify:
            // A cancelled transfer does not start (it would write to the switch).
            if (cancelled_) return close(TransferOutcome::Cancelled);
            // No identification: the session's tells whether there is extension memory.
            // Where neither does, an extension file beside the user file could not be
            // told to belong to the new user file or not: the download does not start.
            extension_ = setup_.sessionExtension.value_or(false);
            if (!setup_.sessionExtension && setup_.direction == Direction::Download) {
                std::error_code ec;
                const fs::path ext = extensionPathFor(setup_.userFile);
                if (fs::exists(fs::symlink_status(ext, ec))) {
                    host_.showText("DownLoad Fail!! The switch did not identify itself: whether it has extension "
                                   "memory is unknown, and " + ext.string() + " would no longer belong to " +
                                   setup_.userFile.string());
                    cancelled_ = true;
                    close(TransferOutcome::Failed);
                    return;
                }
            }
            startTransfer();
            return;
        case kUploadPending:
            if (cancelled_) return close(TransferOutcome::Cancelled);
            uploadProceed();
            return;
        case kUploadWait:
            if (cancelled_) return close(TransferOutcome::Cancelled);
            if (draining_) {
                // The late answer did not come: it was lost on the line.
                draining_ = false;
                owed_ = 0;
                return sendNextPacket();
            }
            if (held_) {
                // Nothing followed the early answer: the line is faster than its settings.
                const std::uint8_t b = *held_;
                held_.reset();
                return takeAnswer(b);
            }
            show("TR_NAK");
            ++retries_;
            if (!sendPacket(packet_, true)) {
                state_ = kFinished;
                silent_ = true;
                host_.showText(format("UpLoad Fail Time-out!! (Retry:%d)", retries_));
                close(TransferOutcome::Failed);
            }
            return;
        case kLength:
        case kBody:
            if (cancelled_) return close(TransferOutcome::Cancelled);
            if (frameGot_ == 0 && acked_) ++silentAfterAck_;
            if (attempts_ >= 9 && silentAfterAck_ >= 9 && frameTaken_ && done() < total()) {
                // Nothing at all came after an ACK, through every NAK: the switch has sent
                // all it has, short of what its header announced, or the line is gone.
                // Asked for the part again, a switch that is there sends the header once
                // more, and its total tells which.
                show("NS_NAK");
                state_ = kProbe;
                frame_.clear();
                frameGot_ = 0;
                const Bytes request = phase_ == 0 ? Bytes{0xFB, 0x45} : Bytes{0xF8, 0x45};
                link_.sendBlock(request);
                arm(kAnswerTimeoutMs);
                return;
            }
            if (attempts_++ < 9) {
                if (frameGot_ == 0 && acked_) {
                    ++repeatsDue_;
                    newSinceNak_ = 0;
                    repeatSinceNak_ = false;
                }
                frame_.clear();
                frameGot_ = 0;
                ++retries_;
                show("TS_NAK");
                link_.sendByte(kNak);
                arm(kByteTimeoutMs);
                state_ = kLength;
            } else {
                show("NS_NAK");
                silent_ = true;
                host_.showMessage(27);
                cancelled_ = true;
                close(TransferOutcome::Failed);
            }
            return;
        default: {  // 0 (no header) and 255
            const bool byUser = cancelled_;
            silent_ = true;
            host_.showMessage(27);
            if (setup_.direction == Direction::Download) cancelled_ = true;
            close(byUser ? TransferOutcome::Cancelled : TransferOutcome::Failed);
            return;
        }
    }
}

// --- receiving ----------------------------------------------------------------------------

void TransferEngine::receive(ByteView chunk) {
    // A paced send waits inside the handler, and the wait delivers link data: bytes that
    // arrive then queue behind the ones being handled, so the order is kept.
    pending_.insert(pending_.end(), chunk.begin(), chunk.end());
    if (inReceive_) return;
    inReceive_ = true;
    while (!pending_.empty() && !closed_) {
        Bytes bytes;
        bytes.swap(pending_);
        sentInBatch_ = false;
        for (std::uint8_t b : bytes) {
            if (closed_ || cancelled_) break;
            switch (state_) {
                case kIdentify: identifyByte(b); break;
                case kHeader:
                case kLength:
                case kBody: downloadByte(b); break;
                case kUploadWait: uploadByte(b); break;
                case kProbe: probeByte(b); break;
                case kHeaderAgain:
                case kAfterHeaderAgain: headerAgainByte(b); break;
                default: break;  // 3 and 255 take nothing
            }
        }
        if (closed_ || cancelled_) pending_.clear();
    }
    inReceive_ = false;
    // Within a block nothing is answered before its last byte, and a block is at least its
    // length, checksum and end byte: the rest may come in one read.
    if (closed_ || cancelled_) return;
    if (state_ == kBody && frameGot_ < frameLength_) link_.awaitBytes(frameLength_ - frameGot_);
    else if (state_ == kLength && frameGot_ < kMinBlock && done() < total()) link_.awaitBytes(kMinBlock - frameGot_);
}

// --- download -----------------------------------------------------------------------------

void TransferEngine::downloadStart() {
    Bytes request;
    if (phase_ == 1) {
        SysStatus st = extFile_.open(extensionPathFor(setup_.userFile));
        if (!st) return fail(st);
        request = {0xF8, 0x45};
    } else {
        request = {0xFB, 0x45};
    }
    attempts_ = 0;
    frame_.clear();
    frameGot_ = 0;
    state_ = kHeader;
    sendPacket(request, false);
}

void TransferEngine::downloadByte(std::uint8_t b) {
    stopTimer();
    silentAfterAck_ = 0;
    if (phase_ == 1) extReceived_ = true;
    if (state_ != kHeader && !frameTaken_ && retries_ == headerRetries_ && afterHeader_.size() < kHeaderProbe)
        afterHeader_.push_back(b);
    if (state_ == kHeader) {
        frame_.push_back(b);
        arm(kByteTimeoutMs);
        if (frame_.size() == (phase_ == 0 ? kBasicHeaderSize : kExtHeaderSize)) headerComplete();
        return;
    }
    // Only what fits the packet buffer is kept; a longer frame is counted to its end and
    // then refused like a bad block, so the link stays in step and nothing overflows.
    if (frame_.size() < kPacketBuffer) frame_.push_back(b);
    ++frameGot_;
    if (state_ == kLength) {
        if (frameGot_ == 2) {
            frameLength_ = static_cast<std::size_t>((frame_[0] << 8) | frame_[1]) + 5;
            state_ = kBody;
        }
        arm(kByteTimeoutMs);
        return;
    }
    if (frameGot_ < frameLength_) {
        arm(kByteTimeoutMs);
        return;
    }
    frameComplete();
}

void TransferEngine::probeByte(std::uint8_t b) {
    frame_.push_back(b);
    arm(kByteTimeoutMs);
    if (frame_.size() < (phase_ == 0 ? kBasicHeaderSize : kExtHeaderSize)) return;
    const std::uint32_t again = *readBe32(frame_, phase_ == 0 ? 6 : 4);
    char text[200];
    if (again == done()) {
        std::snprintf(text, sizeof text,
                      "DownLoad Fail!! The frames add up to %u bytes where the header announced %u: the header was "
                      "damaged on the line (Retry:%d)",
                      done(), total(), retries_);
    } else {
        std::snprintf(text, sizeof text,
                      "DownLoad Fail!! The switch stopped sending after %u of the %u bytes its header announced "
                      "(Retry:%d)",
                      done(), total(), retries_);
    }
    failWith(text);
}

namespace {
// Whether `first` (the bytes that followed the header) began inside `frame` (the first
// frame, intact on its repeat) while the header ends with the frame's first bytes: the
// header took them in place of its own last ones, which the line lost. (Bytes the header
// gained cannot be told from stray bytes before the frame, which the repeat rides out.)
bool headerTookFrameBytes(const Bytes& header, const Bytes& first, const Bytes& frame) {
    constexpr std::size_t kMatch = 4;
    for (std::size_t k = 1; k + kMatch <= frame.size() && k <= header.size(); ++k) {
        const std::size_t n = std::min(first.size(), frame.size() - k);
        if (n >= kMatch && std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(n),
                                      frame.begin() + static_cast<std::ptrdiff_t>(k)) &&
            std::equal(header.end() - static_cast<std::ptrdiff_t>(k), header.end(), frame.begin()))
            return true;
    }
    return false;
}
}  // namespace

void TransferEngine::headerComplete() {
    Bytes header = frame_;
    frame_.clear();
    frameGot_ = 0;
    if (phase_ == 0) basicHeader_ = header;
    if (phase_ == 0 && readBe32(header, 6).value_or(0) == 0) {
        // A switch's basic database is never empty: these bytes were no header (a late
        // answer to the identification, say), and an empty file must not pass for the
        // switch's database.
        host_.showText("DownLoad Fail!! The header announces no database");
        cancelled_ = true;
        close(TransferOutcome::Failed);
        return;
    }
    // No checksum guards a header: what the switch said of itself must hold for it.
    if (phase_ == 0 && identity_) {
        const std::string version(header.begin() + 1, header.begin() + 6);
        int model = static_cast<std::int8_t>(header[0]);
        if (model == 2 && compareVersions(version, "4.0Di", 5) == 0) model = 18;
        if (model != identity_->model || version != identity_->version)
            return failWith("DownLoad Fail!! The header names " + modelText(model) + " " + shownVersion(version) +
                            " where the switch identified itself as " + modelText(identity_->model) + " " +
                            shownVersion(identity_->version) + ": the header was damaged on the line");
    }
    if (phase_ == 1) {
        if (std::string p = extensionHeaderProblem(*readBe32(header, 0), *readBe32(header, 4)); !p.empty())
            return failWith("DownLoad Fail!! The extension header " + p + ": it was damaged on the line");
    }
    if (phase_ == 0) {
        view_.system = std::string(headerModelName(header[0]).value_or("UNKNOWN"));
        view_.version.assign(header.begin() + 1, header.begin() + 6);
        if (header[0] == 2 && compareVersions(view_.version, "4.0Di", 5) == 0) header[0] = 18;
        if (setup_.boardTable) *setup_.boardTable = boardTableFromHeader(header);
        total() = *readBe32(header, 6);
        // The switch tells the extension part's size only in that part's own header.
        view_.extensionSizeUnknown = extension_;
    } else {
        total() = *readBe32(header, 4);
        view_.extensionSizeUnknown = false;
    }
    done() = 0;
    lastFrame_.clear();
    repeatsDue_ = 0;
    acked_ = false;
    afterHeader_.clear();
    frameTaken_ = false;
    headerRetries_ = retries_;
    header_ = header;
    Bytes start = makePrefix(setup_.nation);
    start.insert(start.end(), header.begin(), header.end());
    if (SysStatus st = currentFile().write(start); !st) return fail(st);
    state_ = kLength;
    show(nullptr);
    if (total() == 0) partDownloaded();  // nothing follows an empty part
}

void TransferEngine::frameComplete() {
    const bool fits = frameLength_ <= kPacketBuffer;
    bool intact = false;
    Bytes decoded;
    if (fits) {
        const std::size_t covered = frameLength_ - 3;
        intact = checksumIntact(ByteView(frame_).first(covered), frame_[covered], frame_[covered + 1], kind_);
        if (intact) decoded = decodeRunLength(ByteView(frame_).subspan(2, covered - 2));
    }
    const bool aligned =
        frameTaken_ || !intact || retries_ == headerRetries_ || !headerTookFrameBytes(header_, afterHeader_, frame_);
    const bool repeat = intact && repeatsDue_ > 0 && frame_ == lastFrame_;
    if (intact && !repeat) {
        lastFrame_ = frame_;
        if (newSinceNak_++ > 0 || repeatSinceNak_) repeatsDue_ = 0;
    }
    acked_ = intact;
    frame_.clear();
    frameGot_ = 0;
    if (repeat) {
        --repeatsDue_;
        repeatSinceNak_ = true;
        attempts_ = 0;
        show("S_ACK");
        link_.sendByte(kAck);
        state_ = kLength;
        arm(kByteTimeoutMs);
        return;
    }
    if (intact && done() + decoded.size() > total()) {
        // More data than the header announces: a frame was taken twice, or the frames
        // are not this part's. The file would not be the switch's.
        state_ = kFinished;
        host_.showText(format("DownLoad Fail!! The frames hold more than the header announces (Retry:%d)", retries_));
        cancelled_ = true;
        close(TransferOutcome::Failed);
        return;
    }
    if (!aligned) {
        // The first frame, repeated after a NAK, does not begin where the header ended: the
        // header took bytes that were not its own, and the file would start with them.
        state_ = kFinished;
        host_.showText(format("DownLoad Fail!! The header was damaged on the line (Retry:%d)", retries_));
        cancelled_ = true;
        close(TransferOutcome::Failed);
        return;
    }
    if (intact) {
        frameTaken_ = true;
        done() += static_cast<std::uint32_t>(decoded.size());
        attempts_ = 0;
        if (SysStatus st = currentFile().write(decoded); !st) return fail(st);
        show("S_ACK");
        link_.sendByte(kAck);
        if (done() == total()) {
            partDownloaded();
            if (closed_ || state_ == kHeader || state_ == kHeaderAgain) return;
        }
    } else {
        if (attempts_++ >= 9) {
            state_ = kFinished;
            show("RS_NAK");
            host_.showText(format("DownLoad Fail!! (Retry:%d)", retries_));
            cancelled_ = true;
            close(TransferOutcome::Failed);
            return;
        }
        ++retries_;
        show("CS_NAK");
        link_.sendByte(kNak);
    }
    state_ = kLength;
    arm(kByteTimeoutMs);
}

void TransferEngine::partDownloaded() {
    if (phase_ == 0 && extension_) {
        if (SysStatus st = basicFile_.finish(); !st) return fail(st);
        basicComplete_ = true;
        phase_ = 1;
        downloadStart();
        return;
    }
    // Every part is in: the basic header once more (above) before the files take their names.
    frame_.clear();
    state_ = kHeaderAgain;
    link_.sendBlock(Bytes{0xFB, 0x45});
    arm(kAnswerTimeoutMs);
}

void TransferEngine::headerAgainByte(std::uint8_t b) {
    stopTimer();
    frame_.push_back(b);
    if (state_ == kHeaderAgain) {
        // Repeats of the last frame that NAKs still had on their way come first.
        while (repeatsDue_ > 0 && !lastFrame_.empty()) {
            const std::size_t n = std::min(frame_.size(), lastFrame_.size());
            if (!std::equal(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(n), lastFrame_.begin())) break;
            if (n < lastFrame_.size()) return arm(kByteTimeoutMs);
            frame_.erase(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(n));
            --repeatsDue_;
        }
        if (frame_.size() < kBasicHeaderSize) return arm(kByteTimeoutMs);
        const auto differs = std::mismatch(frame_.begin(), frame_.end(), basicHeader_.begin());
        if (differs.first != frame_.end()) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "DownLoad Fail!! The header came different when asked for again (byte %d): it was "
                          "damaged on the line (Retry:%d)",
                          static_cast<int>(differs.first - frame_.begin()) + 1, retries_);
            return failWith(text);
        }
        frame_.clear();
        state_ = kAfterHeaderAgain;
        return arm(kQuietMs);
    }
    // The frame behind it: taken to its end (as its length says) or until the line is quiet,
    // so none of it reaches the terminal after the transfer.
    const std::size_t length = frame_.size() >= 2 ? static_cast<std::size_t>((frame_[0] << 8) | frame_[1]) + 5 : 0;
    if (frame_.size() >= 2 && frame_.size() >= length) return commitDownload();
    arm(kQuietMs);
}

void TransferEngine::commitDownload() {
    // Complete: both files take their names now.
    stopTimer();
    state_ = kFinished;
    // The user file and its extension file take their names together, or neither does.
    // Without an extension part, an extension file an earlier download left goes in the same
    // step: it belonged to the user file this one replaces, never to this switch.
    SysStatus st;
    if (extFile_.isOpen()) {
        st = StagedFile::commitTogether({&basicFile_, &extFile_});
    } else {
        std::error_code ec;
        const fs::path ext = extensionPathFor(setup_.userFile);
        const bool stale = fs::exists(fs::symlink_status(ext, ec));
        st = stale ? StagedFile::commitTogether({&basicFile_}, {ext}) : basicFile_.commit();
        removedExtension_ = stale && st.ok();
    }
    if (!st) return fail(st);
    outcome_ = TransferOutcome::Completed;
    show(nullptr);
    host_.showText(format("DownLoad Complete !!! (Retry:%d)", retries_));
    close(TransferOutcome::Completed);
}

// --- upload -------------------------------------------------------------------------------

std::string TransferEngine::noLcrRangeText() const {
    return "The partial upload table has no usable range for " + view_.system + ": nothing was uploaded.";
}

void TransferEngine::uploadStart() {
    arm(1000);
    state_ = kUploadPending;
}

void TransferEngine::uploadProceed() {
    stopTimer();
    if (phase_ == 1) {
        auto header = extensionHeader(file_, setup_.userFile);
        if (!header) return uploadComplete();  // no extension file: the basic part was all
        address_ = *readBe32(*header, 0);
        pos_ = kExtDataOffset;
        total() = *readBe32(*header, 4);
    } else {
        auto read = file_.read(kPrefixSize, kBasicHeaderSize);
        if (!read) return fail(file_.error());
        const Bytes header = *read;
        auto name = headerModelName(header[0]);
        view_.system = std::string(name.value_or("UNKNOWN"));
        auto base = name ? baseAddress(*name) : std::nullopt;
        if (!base) {
            // No base address: the data would land nowhere known. Refuse.
            host_.showText("The user file is for an unknown system (" + view_.system + "): nothing was uploaded.");
            close(TransferOutcome::Failed);
            return;
        }
        address_ = *base;
        if (setup_.boardTable) *setup_.boardTable = boardTableFromHeader(header);
        pos_ = kBasicDataOffset;
        total() = *readBe32(header, 6);
        // The extension part's size is in its file already: the upload has one total from
        // its start.
        FileWindow ext;
        if (extension_)
            if (auto extHeader = extensionHeader(ext, setup_.userFile)) view_.extTotal = *readBe32(*extHeader, 4);
        protected_.emplace(headerModel_, headerVersion_);
    }
    done() = 0;
    // Exactly the data the header announces (the file was checked to hold no more, no less).
    end_ = std::min<std::uint64_t>(file_.size(), pos_ + total());
    if (setup_.partial) {
        const PartialEntry* entry = setup_.partial->entryFor(view_.system);
        std::optional<UploadRange> r;
        if (entry) {
            r = phase_ == 0 ? partialRange(address_, entry->basicStart, entry->basicLength)
                            : partialRange(address_, entry->extStart, entry->extLength);
        }
        if (!r) {
            // The table's range starts below this part's memory: it does not belong here.
            host_.showText(phase_ == 0 ? noLcrRangeText()
                                       : "The extension range of the partial upload table lies outside the "
                                         "extension file: only the basic range was uploaded.");
            close(TransferOutcome::Failed);
            return;
        }
        const std::uint64_t base = pos_;
        address_ = r->address;
        pos_ = std::min<std::uint64_t>(base + r->skip, end_);
        end_ = std::min<std::uint64_t>(base + r->end, end_);
    }
    show(nullptr);
    sendNextPacket();
}

void TransferEngine::sendNextPacket() {
    auto packet = buildPacket();
    if (readFailed_) return fail(file_.error());
    if (!packet) {
        if (phase_ == 0 && extension_) {
            view_.basicDone = view_.basicTotal;
            phase_ = 1;
            uploadStart();
            return;
        }
        uploadComplete();
        return;
    }
    packet_ = std::move(*packet);
    state_ = kUploadWait;
    sendPacket(packet_, true);
}

std::optional<Bytes> TransferEngine::buildPacket() {
    if (pos_ >= end_) return std::nullopt;
    attempts_ = 0;
    Bytes p = {0xFC, 0, 0, 0, 0, 0, 0};
    writeBe32(p, 1, address_);
    const std::uint64_t limit = std::min<std::uint64_t>(kPacketData, end_ - pos_);
    std::size_t coded = 0;
    packetData_ = 0;
    auto advance = [&](std::uint64_t n) {
        n = std::min(n, end_ - pos_);
        address_ += static_cast<std::uint32_t>(n);
        pos_ += n;
        done() += static_cast<std::uint32_t>(n);
    };
    // The file byte at `at`, or -1 when it cannot be read (the upload then fails).
    auto byteAt = [&](std::uint64_t at) -> int {
        auto b = file_.at(at);
        if (!b) readFailed_ = true;
        return b ? *b : -1;
    };
    auto fieldAt = [&]() -> std::optional<std::uint32_t> {
        return protected_ ? protected_->fieldEnd(address_) : std::nullopt;
    };
    while (coded < limit && pos_ < end_) {
        if (auto fieldEnd = fieldAt()) {
            advance(*fieldEnd - address_);  // never written: skipped to the field's end
            if (coded > 0) break;
            writeBe32(p, 1, address_);
            continue;
        }
        const int read = byteAt(pos_);
        if (read < 0) return std::nullopt;
        const auto b = static_cast<std::uint8_t>(read);
        p.push_back(b);
        ++coded;
        ++packetData_;
        advance(1);
        if (b != 0x00 && b != 0xFF) continue;
        std::size_t run = 1;
        while (run < kRunMax && pos_ < end_ && !fieldAt() && byteAt(pos_) == b) {
            advance(1);
            ++run;
            ++packetData_;
        }
        if (readFailed_) return std::nullopt;
        // The count covers every byte of the run, also when a protected field cut it short.
        p.push_back(static_cast<std::uint8_t>(run));
        ++coded;
        if (pos_ < end_ && fieldAt()) {
            advance(*fieldAt() - address_);
            break;
        }
    }
    writeBe16(p, 5, static_cast<std::uint16_t>(coded));
    appendChecksum(p, p, kind_);
    p.push_back(0x45);
    return p;
}

void TransferEngine::uploadByte(std::uint8_t b) {
    if (b != kAck && b != kNak) return;
    // Received before the packet out was sent: no answer to it (a doubled answer).
    if (sentInBatch_) return;
    if (draining_) {
        // The late answer to an earlier send of the packet just acknowledged.
        if (--owed_ > 0) return;
        stopTimer();
        draining_ = false;
        return sendNextPacket();
    }
    const std::int64_t now = loop_.monotonicMs();
    if (now < earliestAnswerMs_) {
        // Sooner than the packet could cross the line: held, and dropped as noise when the
        // real answer follows.
        held_ = b;
        arm(static_cast<int>(earliestAnswerMs_ + kAnswerGraceMs - now));
        return;
    }
    held_.reset();
    takeAnswer(b);
}

void TransferEngine::takeAnswer(std::uint8_t b) {
    stopTimer();
    answerPending_ = false;
    if (unanswered_ > 0) --unanswered_;
    if (b == kAck) {
        ++packetsAcknowledged_;
        sent_[phase_] += packetData_;
        packetData_ = 0;
        show("R_ACK");
        if (unanswered_ > 0) {
            // Sent again after a time-out: the other send's answer may still come.
            owed_ = unanswered_;
            unanswered_ = 0;
            draining_ = true;
            arm(kDrainMs);
            return;
        }
        sendNextPacket();
        return;
    }
    show("R_NAK");
    ++retries_;
    if (!sendPacket(packet_, true)) {
        state_ = kFinished;
        host_.showText(format("UpLoad Fail R_NAK!! (Retry:%d)", retries_));
        close(TransferOutcome::Failed);
    }
}

void TransferEngine::uploadComplete() {
    state_ = kFinished;
    stopTimer();
    if (setup_.partial && packetsAcknowledged_ == 0) {
        // Nothing of the file fell into the table's ranges: that is no upload.
        host_.showText(noLcrRangeText());
        close(TransferOutcome::Failed);
        return;
    }
    done() = total();
    show("R_ACK");
    outcome_ = TransferOutcome::Completed;
    if (setup_.restartQuestion && host_.askYesNo(uploadCompleteText(retries_))) restartAfterUpload(link_);
    close(TransferOutcome::Completed);
}

}  // namespace tpx::admin
