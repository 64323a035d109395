// One database transfer between the switch and a user file (the work of dialog 143).
//
//   state 5  identification: 0xFD, 13 bytes (or 4 s of silence), then 0xF9 0x0A
//   download 0 header (78 / 8 bytes) -> 1 block length (2) -> 2 block body, checksum, end
//            byte -> ACK 0x06 or NAK 0x15 -> 1 ... ; basic part (0xFB 0x45) then, with
//            extension memory, the extension part (0xF8 0x45)
//   upload   3 start after 1 s -> 4 packet 0xFC addr(4) n(2) data(n) checksum(2) 0x45,
//            waiting for ACK/NAK -> 4 ... ; basic part then extension part
//   255      finished
//
// Timer 5121 guards every state (4 s between download bytes, 10 s for an answer to a
// packet). A packet is sent at most 9 times; 9 bad download blocks in a row end the
// download. Run-length coding: 0x00 and 0xFF are followed by a count (runs of 1..240).
//
// The engine runs on the protocol thread: received chunks, the timer and Cancel all arrive
// there, so the state needs no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/files.h"
#include "tpxadmin/link/commlink.h"
#include "tpxadmin/transfer/codec.h"
#include "tpxadmin/transfer/userfile.h"

namespace tpx::admin {

enum class Direction { Upload = 0, Download = 1 };

// What dialog 143 shows.
struct TransferView {
    std::string title;
    std::string fileName;
    std::string system;
    std::string version;
    std::string status;
    int attempts = 0;  // sends of the current packet (the dialog's "Retry")
    int retries = 0;   // resends of the whole transfer so far (0 on a clean run)
    std::uint32_t basicTotal = 0, basicDone = 0, extTotal = 0, extDone = 0;
    // An extension part is still to come whose size only its own header will tell (a
    // download from a switch with extension memory, until that header arrives): the totals
    // are not yet the whole transfer's.
    bool extensionSizeUnknown = false;
    static int percent(std::uint32_t done, std::uint32_t total) {
        return total == 0 ? 0 : static_cast<int>(std::uint64_t{done} * 100 / total);
    }
    // Both parts as one figure: the percentage of the whole transfer. None before the first
    // header, and none while the extension's size is unknown: a figure of the bytes known so
    // far would reach 100 % at the end of the basic part and fall back when the extension
    // joined the total. Once it is given, the total stays and the figure only grows.
    std::optional<int> wholePercent() const {
        const std::uint64_t total = std::uint64_t{basicTotal} + extTotal;
        if (total == 0 || extensionSizeUnknown) return std::nullopt;
        return static_cast<int>((std::uint64_t{basicDone} + extDone) * 100 / total);
    }
};

// LineLost: the device reported the line gone (a hang-up, an unplugged adapter, a cleared
// ISDN call); the transfer ended at once.
enum class TransferOutcome { Running, Completed, Failed, Cancelled, Declined, LineLost };

class TransferHost {
public:
    virtual ~TransferHost() = default;
    virtual void showText(const std::string& text) = 0;
    virtual void showMessage(int n) = 0;
    virtual bool askYesNo(const std::string& text) = 0;
    virtual void showFileError(const SysStatus& error) = 0;
    virtual void setWaitCursor(bool on) = 0;
    virtual void transferViewChanged(const TransferView& view) = 0;
    // The transfer has ended and cleaned up; the dialog closes.
    virtual void transferClosed() = 0;
};

struct TransferSetup {
    Direction direction = Direction::Download;
    std::filesystem::path userFile;
    // The switch as the admin session identified it: the checksum kind and the upload's
    // version check follow these, never the file.
    int sessionModel = 2;
    std::string sessionVersion;
    std::uint16_t nation = 0xFFFF;
    // Whether the switch has extension memory as the session's identification told; unset
    // when the switch did not answer it (then sessionModel, sessionVersion and nation are
    // defaults, not the switch's word). The transfer's own identification decides; this
    // stands in when that one goes unanswered (its request may be lost on the line).
    std::optional<bool> sessionExtension;
    int baudRate = 9600;
    // The rate at which the line really carries bytes towards the switch, in bits per
    // second (0: unknown, as over a pseudo-terminal or a raw TCP server). An answer the
    // switch could not have sent yet at this rate is not taken as the packet's.
    int lineBitsPerSecond = 0;
    // An LCR upload: the partial upload table to take the ranges from.
    std::optional<PartialTable> partial;
    // Whether a completed upload asks to restart the switch. A caller that reads the database
    // back first asks afterwards itself (uploadCompleteText, restartAfterUpload).
    bool restartQuestion = true;
    // The main frame's board configuration table, rebuilt from each basic header.
    BoardTable* boardTable = nullptr;
};

class TransferEngine {
public:
    TransferEngine(EventLoop& loop, CCommLink& link, TransferHost& host, TransferSetup setup);
    ~TransferEngine();

    // Dialog initialisation: opens the file, checks it, asks, starts. May end at once.
    void open();
    // Receive mode 3: the bytes from the switch.
    void receive(ByteView chunk);
    // The "Cancel" button.
    void cancel();
    // The main frame closes while the transfer runs: a download is abandoned (its files
    // deleted), an upload just stops.
    void closeFromFrame();
    // The line is gone (the link has closed): the transfer ends now, as a cancelled one
    // would, with the outcome LineLost. Its owner tells the user why.
    void lineLost();

    const TransferView& view() const { return view_; }
    TransferOutcome outcome() const { return outcome_; }
    // The transfer failed because the switch fell silent (message 27, an upload's time-out),
    // not because it refused something: the cause, whatever text the message file holds.
    bool endedSilent() const { return silent_; }
    bool closed() const { return closed_; }
    // Ended by cancel() (the user), not by a retry limit, a lost line or the frame closing.
    bool cancelledByUser() const { return userCancel_; }
    Direction direction() const { return setup_.direction; }
    int retries() const { return retries_; }
    int state() const { return state_; }
    // A download whose extension part failed before any of it arrived keeps the complete
    // basic part as the user file, when that replaces nothing: neither a user file nor an
    // extension file was there. A file that was there always stays as it was.
    bool keptBasicOnly() const { return keptBasicOnly_; }
    // A completed download from a switch without extension memory removed the extension file
    // an earlier download had left beside the user file (the pair is one switch's).
    bool removedExtension() const { return removedExtension_; }
    // The data bytes an upload stored in the switch, per part (acknowledged packets only).
    std::uint64_t basicSent() const { return sent_[0]; }
    std::uint64_t extSent() const { return sent_[1]; }
    // What an upload that did not complete may have left in the switch: the packets it
    // acknowledged, and whether the last packet sent got no answer (it may have been stored).
    int packetsAcknowledged() const { return packetsAcknowledged_; }
    bool packetUnanswered() const { return answerPending_; }
    // For an upload that ended before completing: where it stopped and what that leaves in
    // the switch, for the user ("The upload stopped at 24 % of the basic part: the switch's
    // database may be incomplete. Upload ..."); empty otherwise
    // (a download changes nothing in the switch).
    std::string switchStateText() const;
    // Whether the extension part is the one being moved (after the basic part).
    bool inExtension() const { return phase_ == 1; }

    static constexpr int kTimer = kTimerTransfer;
    static constexpr std::size_t kPacketBuffer = 514;
    // The shortest download block: its length, no data, its checksum and its end byte.
    static constexpr std::size_t kMinBlock = 5;
    static constexpr int kByteTimeoutMs = 4000;
    static constexpr int kAnswerTimeoutMs = 10000;

private:
    enum State : int {
        kHeader = 0, kLength = 1, kBody = 2, kUploadPending = 3, kUploadWait = 4, kIdentify = 5,
        kProbe = 6, kHeaderAgain = 7, kAfterHeaderAgain = 8, kFinished = 255
    };

    bool openUpload();
    bool openDownload();
    bool versionCheck(const BasicHeader& header);
    void startTransfer();
    void onTimer();
    void arm(int ms);
    void stopTimer();
    bool sendPacket(ByteView packet, bool upload);
    void show(const char* status);
    void close(TransferOutcome outcome);
    void fail(const SysStatus& error);

    void identifyByte(std::uint8_t b);
    // Ends the transfer as failed with `text` (a download leaves every file as it was).
    void failWith(const std::string& text);
    void probeByte(std::uint8_t b);
    void downloadStart();
    void downloadByte(std::uint8_t b);
    void headerComplete();
    void frameComplete();
    void partDownloaded();
    void headerAgainByte(std::uint8_t b);
    void commitDownload();
    void keepBasicPart();
    StagedFile& currentFile() { return phase_ == 0 ? basicFile_ : extFile_; }

    void uploadStart();
    void uploadProceed();
    void uploadByte(std::uint8_t b);
    void sendNextPacket();
    void takeAnswer(std::uint8_t b);
    void uploadComplete();
    std::optional<Bytes> buildPacket();
    std::string noLcrRangeText() const;
    std::uint32_t& done() { return phase_ == 0 ? view_.basicDone : view_.extDone; }
    std::uint32_t& total() { return phase_ == 0 ? view_.basicTotal : view_.extTotal; }

    EventLoop& loop_;
    CCommLink& link_;
    TransferHost& host_;
    TransferSetup setup_;
    TransferView view_;
    TransferOutcome outcome_ = TransferOutcome::Running;
    bool silent_ = false;
    ChecksumKind kind_;

    int state_ = kIdentify;
    int phase_ = 0;
    bool extension_ = false;
    bool cancelled_ = false;
    bool userCancel_ = false;
    bool closed_ = false;
    std::uint8_t attempts_ = 0;
    std::uint16_t retries_ = 0;

    Bytes ident_;
    // What the switch said it is: the transfer's own identification where it answered,
    // else the session's where that one did; unset when neither did.
    struct Identity {
        int model = 0;
        std::string version;
        bool extension = false;
        std::uint16_t nation = 0xFFFF;
        bool operator==(const Identity&) const = default;
        std::string text() const;
    };
    std::optional<Identity> identity_;
    Bytes pending_;
    bool inReceive_ = false;
    // Download. The staged files take their names only when the download completes; an
    // engine destroyed before that leaves the files as they were.
    StagedFile basicFile_;
    StagedFile extFile_;
    bool basicComplete_ = false;
    bool extReceived_ = false;  // a byte of the extension part arrived
    bool keptBasicOnly_ = false;
    bool removedExtension_ = false;
    // Time-outs in a row with nothing received since the last ACK. When the NAKs run out
    // that way, the part is asked for again: its header says whether the first one
    // announced more than the switch holds.
    int silentAfterAck_ = 0;
    Bytes frame_;              // header or frame being received (at most kPacketBuffer kept)
    std::size_t frameLength_ = 0;
    // The header, the first bytes that followed it, and whether a frame of the part was
    // taken: when the first frame is refused, its intact repeat must not show that the
    // header (which carries no checksum) lost bytes on the line and took the frame's.
    static constexpr std::size_t kHeaderProbe = 12;
    Bytes header_;
    // The basic header as it came. No checksum guards its board data, so with every part in,
    // the basic part is asked for once more and its header must come the same; the frame
    // that follows it is let pass, and the switch is left as Cancel leaves it.
    Bytes basicHeader_;
    Bytes afterHeader_;
    bool frameTaken_ = false;
    int headerRetries_ = 0;  // the retries when the header was complete
    std::size_t frameGot_ = 0;
    // Frames carry no number. A NAK sent because nothing came after an ACK makes the switch
    // send one frame more: the one the ACK asked for, when the ACK arrived late, or the
    // one taken already, when the ACK was lost. Such a NAK is counted; while one is, a frame
    // equal to the one taken last is its repeat and is acknowledged without being kept.
    // The line keeps the order: when the ACK was lost, the repeats are of the frame taken and
    // come before the next new one; when it arrived, the new frame comes first and its repeats
    // before the answer to its ACK. Either way a new frame after them ends what is due.
    Bytes lastFrame_;
    int repeatsDue_ = 0;
    int newSinceNak_ = 0;
    bool repeatSinceNak_ = false;
    bool acked_ = false;  // the last answer to a frame was an ACK
    // Upload.
    FileWindow file_;          // the open file, read as the packets take it
    bool readFailed_ = false;  // the file could not be read on (changed since its check)
    std::uint8_t headerModel_ = 0;
    std::string headerVersion_;
    std::optional<ProtectedFields> protected_;
    std::uint32_t address_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t end_ = 0;
    Bytes packet_;
    std::uint64_t packetData_ = 0;  // data bytes the packet out stores
    // Answers and packets carry no number, so each answer is matched to a send. Every send
    // gets one answer at most, in order. A packet sent again after a time-out may get two:
    // the late one and the new one. The second answer to a packet already answered must not
    // pass for the next packet's; it is waited for a moment (the drain) before the next packet
    // goes, and taken when it comes later. An answer that arrives before the packet could
    // have crossed the line is held: when another one follows within the packet's answer
    // time it was noise; otherwise it is taken.
    int unanswered_ = 0;            // sends of the current packet without an answer yet
    int owed_ = 0;                  // late answers still due to packets already answered
    bool draining_ = false;         // waiting for them before the next packet goes
    std::int64_t sentAtMs_ = 0;     // when the last send of the packet left
    std::int64_t earliestAnswerMs_ = 0;  // when its answer can come at the line's rate
    std::optional<std::uint8_t> held_;   // an answer that came too early
    bool sentInBatch_ = false;      // the packet out left while this batch of bytes was handled
    std::uint64_t sent_[2] = {0, 0};
    int packetsAcknowledged_ = 0;
    bool answerPending_ = false;
};

// The question after a completed upload ("UpLoad Complete!! (Retry:n)" ... restarted).
std::string uploadCompleteText(int retries);
// What a Yes to it sends: MON, then the reset text.
void restartAfterUpload(CCommLink& link);

// The texts of the upload's version warning, exactly as the dialog asks them.
std::string uploadWarningText(int switchModel, std::string_view switchVersion, int fileModel,
                              std::string_view fileVersion, bool* mustAsk);

}  // namespace tpx::admin
