/*
 * A party object answers each ISDN call to an IsdnSwitch. It runs the framed negotiation, then
 * either relays administration bytes into the switch's shared SwitchSim or checks and stores
 * upgrade blocks in the shared UpgradeMemory. Every frame in either direction is delayed by
 * reserve, which books the B-channel's time separately per direction, and is delivered later
 * through the event loop. A shared alive flag keeps those late callbacks from touching a destroyed
 * party. The switch keeps the simulator, memory, counters and faults across calls, while the
 * service, the start state and the pacing belong to one call.
 */
#include "sim/isdn/switchparty.h"

#include <algorithm>

#include "common/checksum.h"
#include "common/files.h"

namespace tpx::sim {

namespace {
// Every frame begins with STX and ends with ETX.
constexpr std::uint8_t kStx = 0x02, kEtx = 0x03;
// The largest payload of one outgoing data frame; longer simulator output is split.
constexpr std::size_t kMaxData = 2042;
}  // namespace

class SwitchParty : public IsdnParty {
public:
    explicit SwitchParty(IsdnSwitch& sw) : sw_(sw) {}
    // Posted callbacks hold a copy of alive_ and check it, so they do nothing once the party is
    // gone.
    ~SwitchParty() override { *alive_ = false; }

    void connected(IsdnLine line) override {
        line_ = std::move(line);
        // Faults ended by endFaults are cleared only here, when a call connects, so a call already
        // in progress keeps its faults.
        sw_.applyEndOfFaults();
        // The simulator is built on the first call only and is kept by the switch, so its database
        // survives later calls.
        if (!sw_.sim_) {
            SimConfig cfg = sw_.config_;
            cfg.baud = 0;  // the frames are paced here, at the B-channel's rate
            cfg.boardTrace = false;  // the board trace goes to the serial administration port
            sw_.sim_ = std::make_unique<SwitchSim>(*line_.loop, cfg, nullptr);
        }
        // Each call points the simulator's output at its own party; disconnected removes the sink
        // again so the simulator stops calling into this party.
        sw_.sim_->setSink([this](ByteView out) { toPc(out); });
        sw_.sim_->resetPort();
        // The switch opens the negotiation unless the noNegoStart fault is set.
        if (!sw_.faults_.noNegoStart) send({kStx, 0x10, 0x10, kEtx});
    }

    void frame(ByteView f) override {
        // What the PC sent arrives after its time on the B-channel.
        Bytes copy(f.begin(), f.end());
        sw_.bytesFromPc_ += copy.size();
        // Incoming frames are booked on inFreeAt_ and outgoing ones on outFreeAt_, so the two
        // directions don't delay each other.
        const std::int64_t at = reserve(inFreeAt_, copy.size());
        auto alive = alive_;
        line_.loop->postAfter(at, [this, alive, copy] {
            if (*alive) handle(copy);
        });
    }

    void disconnected() override {
        if (sw_.sim_) sw_.sim_->setSink(nullptr);
        // The database is dumped only when a dump directory is set and some packets were stored.
        if (!sw_.dumpDir_.empty() && sw_.sim_ && sw_.sim_->database().packetsStored() > 0)
            sw_.sim_->database().dump(sw_.dumpDir_);
        // The two ROM images of the upgrade memory go to first.bin and second.bin; the results of
        // the writes are discarded.
        if (!sw_.dumpDir_.empty() && sw_.upgradeMemory_ && sw_.upgradeMemory_->blocksStored() > 0) {
            const std::filesystem::path d(sw_.dumpDir_);
            (void)writeFileAtomically(d / "first.bin", toString(sw_.upgradeMemory_->rom(0)));
            (void)writeFileAtomically(d / "second.bin", toString(sw_.upgradeMemory_->rom(1)));
        }
    }

private:
    // Delay (ms from now) until `n` more bytes have crossed a line that is free at `freeAt`.
    std::int64_t reserve(double& freeAt, std::size_t n) {
        const double now = static_cast<double>(line_.loop->monotonicMs());
        // Example at 64000 bit/s: 8 bytes per ms. A 6-byte frame on an idle line ends at now+0.75,
        // so the delay rounds to 1 ms. If the line is busy until now+10, the frame ends at
        // now+10.75 and the delay is 11. At rate 0 a frame adds no time, so only the existing
        // backlog delays it.
        const double bytesPerMs = sw_.rate_ / 8000.0;
        freeAt = std::max(freeAt, now) + (bytesPerMs > 0 ? static_cast<double>(n) / bytesPerMs : 0.0);
        return static_cast<std::int64_t>(freeAt - now + 0.5);
    }

    void send(Bytes frame) {
        sw_.bytesToPc_ += frame.size();
        const std::int64_t at = reserve(outFreeAt_, frame.size());
        auto alive = alive_;
        line_.loop->postAfter(at, [this, alive, frame] {
            // line_.send is checked too, since the line may have no sender when the frame's time
            // comes.
            if (*alive && line_.send) line_.send(frame);
        });
    }

    void toPc(ByteView out) {
        // Example: 5000 bytes go out as frames carrying 2042, 2042 and 916 bytes. Each has a
        // 5-byte header with the length big-endian in bytes 3 and 4, and a trailing ETX.
        for (std::size_t off = 0; off < out.size(); off += kMaxData) {
            const std::size_t n = std::min(kMaxData, out.size() - off);
            Bytes f = {kStx, 0x12, 0x11, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
            f.insert(f.end(), out.begin() + static_cast<std::ptrdiff_t>(off),
                     out.begin() + static_cast<std::ptrdiff_t>(off + n));
            f.push_back(kEtx);
            send(std::move(f));
        }
    }

    bool packetFail() {
        ++sw_.negotiations_;
        // negotiations_ counts the negotiation requests of all calls and is incremented first, so
        // packetFailAt 0 never matches. packetFails_ lets the fault fire only once, at the request
        // whose 1-based count equals packetFailAt.
        if (sw_.faults_.packetFailAt == sw_.negotiations_ && sw_.packetFails_++ == 0) {
            send({kStx, 0xEE, 0x10, kEtx});
            return true;
        }
        return false;
    }

    void handle(const Bytes& f) {
        const IsdnSwitchFaults& faults = sw_.faults_;
        // Frames shorter than four bytes, or not bounded by STX and ETX, are dropped without an
        // answer.
        if (f.size() < 4 || f[0] != kStx || f.back() != kEtx) return;
        if (f[1] == 0x10) {
            switch (f[2]) {
                case 0x11: {  // SERVICE_REQ
                    if (packetFail()) return;
                    if (faults.clearInNegotiation) return line_.clear(0x3490);
                    // The requested service is the byte after a length of 1. A malformed request
                    // gets service 0, which is never granted.
                    service_ = f.size() >= 6 && f[3] == 0x01 ? f[4] : 0;
                    // Service 0x12 is always grantable; 0x11 only after enableUpgrade gave the
                    // switch an upgrade memory.
                    const bool granted = service_ == 0x12 || (service_ == 0x11 && sw_.upgradeMemory_);
                    // The wrong-service fault names the other service in the answer.
                    const std::uint8_t code = faults.wrongService ? (service_ == 0x11 ? 0x12 : 0x11) : service_;
                    // Granted requests are answered with 0x12 and others with 0x13. The
                    // serviceNack fault forces 0x13, and the echoed service code comes from the
                    // wrongService rule above.
                    send({kStx, 0x10, static_cast<std::uint8_t>(granted && !faults.serviceNack ? 0x12 : 0x13), 0x01,
                          code, kEtx});
                    return;
                }
                case 0x14: {  // VERSION_REQ
                    if (packetFail()) return;
                    // With the upgrade's noVersion fault the request goes unanswered.
                    if (upgrading() && sw_.upgradeConfig_->faults.noVersion) return;
                    // During an upgrade the version comes from the upgrade config, otherwise from
                    // the simulator config. Its length is sent in one byte.
                    const std::string& v = upgrading() ? sw_.upgradeConfig_->version : sw_.config_.version;
                    Bytes r = {kStx, 0x10, 0x15, static_cast<std::uint8_t>(v.size())};
                    r.insert(r.end(), v.begin(), v.end());
                    r.push_back(kEtx);
                    send(std::move(r));
                    return;
                }
                case 0x16:  // START_REQ
                    if (packetFail()) return;
                    // Data frames of both classes are ignored until START_REQ has been handled in
                    // this call.
                    started_ = true;
                    if (upgrading()) sw_.upgradeMemory_->beginSession();
                    // The answer echoes 0x11 only for the upgrade service; any other service,
                    // including 0, answers 0x12.
                    send({kStx, 0x10, 0x17, 0x01, service_ == 0x11 ? std::uint8_t{0x11} : std::uint8_t{0x12}, kEtx});
                    return;
                default:
                    return;
            }
        }
        // Class 0x11 frames count only after start with service 0x11 and an upgrade memory.
        // Otherwise they fail the DATA_PC test below and are dropped.
        if (f[1] == 0x11 && started_ && upgrading()) return upgradeFrame(f);
        if (f[1] == 0x12 && f[2] == 0x10 && f.size() >= 6 && started_) {  // DATA_PC
            // The length is big-endian in bytes 3 and 4, and the frame must be exactly 5 header
            // bytes, n data bytes and ETX; for example, n = 3 needs 9 bytes.
            const std::size_t n = static_cast<std::size_t>((f[3] << 8) | f[4]);
            if (5 + n + 1 != f.size()) return;
            ++dataFrames_;
            // With clearAfterData k, k frames pass and frame k+1 clears the call; -1 disables the
            // fault. dataFrames_ counts per call.
            if (faults.clearAfterData >= 0 && dataFrames_ > faults.clearAfterData) return line_.clear(0x3490);
            sw_.sim_->receive(ByteView(f).subspan(5, n));
        }
    }

    // Looks only at the requested service, not at whether the request was acknowledged.
    bool upgrading() const { return service_ == 0x11 && sw_.upgradeMemory_; }

    // The software upgrade's frames (class 0x11).
    void upgradeFrame(const Bytes& f) {
        UpgradeMemory& mem = *sw_.upgradeMemory_;
        const UpgradeFaults& x = sw_.upgradeConfig_->faults;
        switch (f[2]) {
            case 0x10:  // CHECKSUM_INF
                if (f.size() != 8) return;
                if (x.clearAtChecksum) return line_.clear(0x3490);
                // Byte 4 is a ROM index and bytes 5–6 a big-endian 16-bit checksum. The answer is
                // 0x11 when the memory accepts the checksum, else 0x12, with the index echoed.
                send({kStx, 0x11, static_cast<std::uint8_t>(mem.checksum(f[4], static_cast<std::uint16_t>(f[5] << 8 | f[6])) ? 0x11 : 0x12),
                      0x01, f[4], kEtx});
                return;
            case 0x13:  // RESTART_REQ
                if (f.size() != 6) return;
                if (x.clearAtRestart) return line_.clear(0x3490);
                // The ROM index from byte 4 is passed to the memory and echoed in the answer.
                mem.restart(f[4]);
                send({kStx, 0x11, 0x14, 0x01, f[4], kEtx});
                return;
            case 0x15: {  // DATA_PC
                // A block frame is exactly 1036 bytes. Bytes 3–6 hold the big-endian block number
                // and 7–8 the length, with data from byte 9. Bytes 1033–1034 hold a 16-bit sum
                // over the first 1033 bytes, followed by ETX.
                if (f.size() != 1036) return;
                const std::uint32_t block = static_cast<std::uint32_t>(f[3]) << 24 | static_cast<std::uint32_t>(f[4]) << 16 |
                                            static_cast<std::uint32_t>(f[5]) << 8 | f[6];
                const std::size_t length = static_cast<std::size_t>(f[7] << 8 | f[8]);
                // A block is sound only if its sum matches and its length is at most 1024. An
                // unsound block is still handed to the memory, with at most 1024 bytes, so the
                // memory decides the answer.
                const bool sound = byteSum16(ByteView(f).first(1033)) == static_cast<std::uint16_t>(f[1033] << 8 | f[1034]) &&
                                   length <= 1024;
                const auto answer = mem.data(block, ByteView(f).subspan(9, std::min<std::size_t>(length, 1024)), sound);
                switch (answer) {
                    case UpgradeMemory::Answer::Dead: return line_.clear(0x3490);
                    case UpgradeMemory::Answer::Silent: return;
                    case UpgradeMemory::Answer::PacketFail: return send({kStx, 0xEE, 0x10, kEtx});
                    case UpgradeMemory::Answer::Ack:
                    case UpgradeMemory::Answer::Nack: break;
                }
                // ACK is 0x16 and NACK 0x17, each followed by the 4-byte block number.
                Bytes reply{kStx, 0x11, static_cast<std::uint8_t>(answer == UpgradeMemory::Answer::Ack ? 0x16 : 0x17), 0x04};
                appendBe32(reply, block);
                reply.push_back(kEtx);
                send(std::move(reply));
                return;
            }
            default: return;
        }
    }

    IsdnSwitch& sw_;
    IsdnLine line_;
    std::uint8_t service_ = 0;
    bool started_ = false;
    int dataFrames_ = 0;
    // Loop times, in fractional ms, at which each direction of the B-channel becomes free.
    double inFreeAt_ = 0, outFreeAt_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<IsdnParty> IsdnSwitch::answer() { return std::make_unique<SwitchParty>(*this); }

void IsdnSwitch::applyEndOfFaults() {
    // exchange clears the flag, so each endFaults call resets the faults once. The acknowledgement
    // mode also returns to Accept.
    if (!endFaults_.exchange(false)) return;
    faults_ = {};
    config_.faults = {};
    config_.ack = AckMode::Accept;
    config_.database.faults = {};
    config_.tables.faults = {};
    if (sim_) sim_->clearFaults();
    if (upgradeMemory_) {
        upgradeMemory_->faultsEnding();
        upgradeConfig_->faults = {};
    }
}

void IsdnSwitch::enableUpgrade(UpgradeConfig config) {
    upgradeConfig_ = std::make_unique<UpgradeConfig>(std::move(config));
    // The memory is built on *upgradeConfig_, which the switch owns alongside it.
    upgradeMemory_ = std::make_unique<UpgradeMemory>(*upgradeConfig_, 1024);
}

}  // namespace tpx::sim
