/*
 * Simulates the switch's database memory and its side of the transfer. The constructor fills basic
 * and extension memory with run-heavy pseudo-random bytes and builds the 78-byte basic header.
 * receive drives a small mode machine one byte at a time, and serve and sendBlock hand out a part
 * in coded blocks that the PC acknowledges one by one. Upload packets are gathered in packetByte,
 * checked, decoded and copied into memory, while watchPacket drops a packet whose bytes stop
 * coming. The firmware version picks CRC or byte-sum checks for both directions, and
 * TransferFaults injects scripted line and switch misbehaviour by block or packet number.
 */
#include "sim/database.h"

#include <cctype>
#include <fstream>

#include "common/checksum.h"

namespace tpx::sim {

namespace {

// Worst case: 240 lone 0x00 or 0xFF bytes each code to two bytes.
constexpr std::size_t kBlockRaw = 240;   // raw bytes per block: at most 480 coded
// The longest run that one count byte holds in encode, so a count always fits in a byte.
constexpr std::size_t kRun = 240;

// The switch's firmware decides the checksum by its own version: CRC from these releases on.
bool crcFirmware(int model, const std::string& version) {
    const char* from = nullptr;
    switch (model) {
        case 1: case 17: from = "3.5A"; break;
        case 2: case 18: from = "5.5A"; break;
        case 3: case 19: from = "1.5A"; break;
        default: return false;
    }
    auto key = [](std::string v) {
        v.resize(4, '\0');
        if (v[0] >= 'A' && v[0] <= 'Z') v[0] = v[0] <= 'I' ? static_cast<char>('1' + v[0] - 'A') : '1';
        for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return v;
    };
    return key(version) >= key(from);
}

// Xorshift step: updates the state in place and returns it.
std::uint32_t next(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Database-like contents: long zero and 0xFF stretches between short runs of values.
Bytes fill(std::size_t n, std::uint32_t seed) {
    Bytes out;
    out.reserve(n);
    std::uint32_t s = seed * 2654435761u + 1;
    while (out.size() < n) {
        std::uint32_t r = next(s);
        // Each run is 4 to 63 bytes long: two draws in five give zeros, one gives 0xFF, and two
        // give random top bytes.
        std::size_t len = 4 + (r >> 8) % 60;
        switch (r % 5) {
            case 0:
            case 1: out.insert(out.end(), len, 0x00); break;
            case 2: out.insert(out.end(), len, 0xFF); break;
            default:
                for (std::size_t i = 0; i < len; ++i) out.push_back(static_cast<std::uint8_t>(next(s) >> 24));
        }
    }
    // The last run may overshoot, so the result is cut to exactly n bytes.
    out.resize(n);
    return out;
}

}  // namespace

std::uint32_t simBaseAddress(int model) {
    // Only the low nibble of the model counts, so models 17 to 19 share the maps of 1 to 3.
    switch (model & 0x0F) {
        case 4: return 0x11A000;
        case 5: return 0x200804;
        default: return 0x200000;
    }
}

// Bytes other than 0x00 and 0xFF pass unchanged; a run of either becomes the value and its length,
// split at 240. For example, 41 00 00 00 FF gives 41 00 03 FF 01.
Bytes SimDatabase::encode(ByteView raw) {
    Bytes out;
    for (std::size_t i = 0; i < raw.size();) {
        const std::uint8_t b = raw[i];
        if (b != 0x00 && b != 0xFF) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < raw.size() && raw[j] == b && j - i < kRun) ++j;
        out.push_back(b);
        out.push_back(static_cast<std::uint8_t>(j - i));
        i = j;
    }
    return out;
}

// Reverses encode: each 0x00 or 0xFF takes the next byte as its repeat count. A marker at the very
// end has no count, so it sets *ok false and is dropped.
Bytes SimDatabase::decode(ByteView coded, bool* ok) {
    Bytes out;
    *ok = true;
    for (std::size_t i = 0; i < coded.size(); ++i) {
        const std::uint8_t b = coded[i];
        if (b != 0x00 && b != 0xFF) {
            out.push_back(b);
        } else if (i + 1 < coded.size()) {
            out.insert(out.end(), coded[i + 1], b);
            ++i;
        } else {
            *ok = false;
        }
    }
    return out;
}

SimDatabase::SimDatabase(EventLoop& loop, DatabaseConfig config, Send send)
    : loop_(loop), cfg_(std::move(config)), send_(std::move(send)) {
    crc_ = crcFirmware(cfg_.model, cfg_.version);
    base_ = simBaseAddress(cfg_.model);
    basic_ = fill(cfg_.basicSize, cfg_.seed);
    // The extension gets a different seed so that its contents differ from the basic part's.
    if (cfg_.extension) ext_ = fill(cfg_.extSize, cfg_.seed + 7919);
    // Header layout: byte 0 is the model, bytes 1 to 5 the version cut or padded with spaces, and
    // bytes 6 to 9 the basic size big-endian, followed by 17 four-byte board entries that end
    // exactly at byte 78.
    basicHeader_.assign(78, 0);
    basicHeader_[0] = static_cast<std::uint8_t>(cfg_.model);
    std::string v = cfg_.version;
    v.resize(5, ' ');
    std::copy(v.begin(), v.end(), basicHeader_.begin() + 1);
    writeBe32(basicHeader_, 6, static_cast<std::uint32_t>(basic_.size()));
    // Board data: 17 slots of type, kind, version (major and minor nibble), letter.
    static constexpr std::uint8_t kTypes[] = {4, 3, 5, 7, 12, 2, 0xFF};
    for (std::size_t slot = 0; slot < 17; ++slot) {
        // Types rotate with the seed. 0xFF marks an empty slot whose bytes are all 0xFF, and
        // traceBoards leaves it out.
        const std::uint8_t type = kTypes[(slot + cfg_.seed) % std::size(kTypes)];
        std::uint8_t* p = &basicHeader_[10 + slot * 4];
        p[0] = type;
        // Line boards of three kinds: analogue (COB), ISDN basic rate (BRIB), primary rate (PRIB).
        static constexpr std::uint8_t kLineKinds[] = {1, 12, 11};
        // Line boards take their kind from the slot's group of seven: slots 0 to 6 get kind 1,
        // slots 7 to 13 kind 12, and slots 14 to 16 kind 11, the kinds traceBoards gives the ISDN
        // script.
        p[1] = type == 0xFF ? 0xFF : type == 7 ? kLineKinds[(slot / 7) % 3] : 1;
        p[2] = type == 0xFF ? 0xFF : static_cast<std::uint8_t>(0x10 | (slot % 10));
        p[3] = type == 0xFF ? 0xFF : 'A';
    }
}

// Timer callbacks share alive_; clearing it lets a callback that fires after destruction return
// without touching the object.
SimDatabase::~SimDatabase() { *alive_ = false; }

void SimDatabase::appendSum(Bytes& frame) const {
    // The CRC goes out low byte first and the byte sum high byte first; sumOk reads the two bytes
    // the same ways.
    if (crc_) appendLe16(frame, crc16Arc(frame));
    else appendBe16(frame, byteSum16(frame));
}

bool SimDatabase::sumOk(ByteView covered, std::uint8_t a, std::uint8_t b) const {
    if (crc_) return crc16Arc(covered) == static_cast<std::uint16_t>(a | (b << 8));
    return byteSum16(covered) == static_cast<std::uint16_t>((a << 8) | b);
}

bool SimDatabase::receive(std::uint8_t b) {
    switch (mode_) {
        case Mode::Dead:
            // Dead swallows every byte except 51, which ends the transfer and is handed back to
            // the switch by returning false.
            return b != 51 || (active_ = false, false);
        case Mode::Idle:
            // 0xFB asks for the basic part and 0xF8 for the extension; the request is served only
            // if the next byte is 0x45.
            if (b == 0xFB || b == 0xF8) {
                requestByte_ = b;
                mode_ = Mode::Request;
            } else if (b == 0xFC) {
                packet_ = {b};
                mode_ = Mode::Packet;
                lastPacketByteMs_ = loop_.monotonicMs();
                // Each packet gets a new number, so a timer left over from an earlier packet sees
                // that a newer one has started and does nothing.
                watchPacket(++packetStarts_, kPacketGapMs);
            } else if (b == 51 || b == 0x0D) {
                // MON: administration goes on without the transfer; a CR: somebody at the
                // console (a new session after a transfer that was broken off).
                active_ = false;
                return false;
            }
            return true;
        case Mode::Request:
            // Whatever the second byte is, the mode returns to Idle first; serve may then move it
            // on to Serving.
            mode_ = Mode::Idle;
            if (b == 0x45) serve(requestByte_ == 0xF8);
            return true;
        case Mode::Serving:
            if (b == 0x06) {
                // An ACK moves past the raw bytes of the block just sent, and the part ends once
                // the offset reaches its size.
                offset_ += blockRaw_;
                sendsOfBlock_ = 0;
                if (offset_ >= serving_->size()) {
                    mode_ = Mode::Idle;
                } else {
                    ++blockNumber_;
                    sendBlock();
                }
            } else if (b == 0x15) {
                ++naksReceived_;
                // A NAK resends the same block: offset_ is unchanged, so the block's bytes come
                // out the same and only sendsOfBlock_ grows.
                sendBlock();
            } else if (b == 51 || b == 0x0D) {
                // MON, or a CR: a new session after a download that was broken off.
                mode_ = Mode::Idle;
                active_ = false;
                return false;
            } else if (b == 0xFB || b == 0xF8) {
                requestByte_ = b;  // the PC gave up on this part and asks again
                mode_ = Mode::Request;
            }
            return true;
        case Mode::Packet:
            packetByte(b);
            return true;
    }
    return true;
}

void SimDatabase::serve(bool extension) {
    Bytes header;
    if (extension) {
        if (!cfg_.extension) return;  // no extension memory: no answer
        // Address, then size, each a 32-bit big-endian value written as two 16-bit halves: 8 bytes
        // in all.
        appendBe16(header, static_cast<std::uint16_t>(cfg_.extAddress >> 16));
        appendBe16(header, static_cast<std::uint16_t>(cfg_.extAddress));
        appendBe16(header, static_cast<std::uint16_t>(ext_.size() >> 16));
        appendBe16(header, static_cast<std::uint16_t>(ext_.size()));
        serving_ = &ext_;
    } else {
        header = basicHeader_;
        serving_ = &basic_;
    }
    send_(header);
    offset_ = 0;
    sendsOfBlock_ = 0;
    mode_ = Mode::Serving;
    // Block numbers run over the whole session, so TransferFaults' block numbers count basic and
    // extension blocks together.
    ++blockNumber_;
    // An empty part ends with its header alone.
    if (serving_->empty()) {
        mode_ = Mode::Idle;
        return;
    }
    sendBlock();
}

void SimDatabase::sendBlock() {
    const TransferFaults& f = cfg_.faults;
    ++sendsOfBlock_;
    // When the line is lost, the switch stops before this block goes out, and Dead then swallows
    // the PC's bytes.
    if (f.lostAt && blockNumber_ == f.lostAt) {
        mode_ = Mode::Dead;
        return;
    }
    // The last block of a part may be short: with 500 bytes, the blocks carry 240, 240 and 20.
    blockRaw_ = std::min(kBlockRaw, serving_->size() - offset_);
    Bytes coded = encode(ByteView(*serving_).subspan(offset_, blockRaw_));
    // Frame: big-endian coded length, the coded bytes, two checksum bytes over length and data,
    // then 0x03.
    Bytes frame;
    appendBe16(frame, static_cast<std::uint16_t>(coded.size()));
    frame.insert(frame.end(), coded.begin(), coded.end());
    appendSum(frame);
    frame.push_back(0x03);
    // Flipping the byte before 0x03 spoils the second checksum byte and leaves the rest of the
    // frame intact.
    if (f.badBlock == blockNumber_ && (f.badEvery || sendsOfBlock_ == 1)) frame[frame.size() - 2] ^= 0x5A;
    if (f.garbageBlock == blockNumber_ && sendsOfBlock_ == 1) send_(Bytes{0x7F, 0xF0, 0x55});
    // Half a frame leaves the PC waiting for bytes that never come.
    if (f.stallBlock == blockNumber_ && (f.stallEvery || sendsOfBlock_ == 1)) frame.resize(frame.size() / 2);
    ++blocksSent_;
    send_(frame);
}

void SimDatabase::watchPacket(int packet, std::int64_t delayMs) {
    loop_.postAfter(delayMs, [this, alive = alive_, packet] {
        if (!*alive || mode_ != Mode::Packet || packet != packetStarts_) return;
        const std::int64_t quiet = loop_.monotonicMs() - lastPacketByteMs_;
        // The timer restarts for what remains of the gap. If the last byte came 1500 ms before the
        // timer fires, it waits 2500 ms more, so a packet is dropped only after 4000 ms with no
        // byte.
        if (quiet < kPacketGapMs) return watchPacket(packet, kPacketGapMs - quiet);
        // The rest never came (the PC gave up half way): the switch forgets the packet.
        packet_.clear();
        ++packetsDropped_;
        mode_ = Mode::Idle;
    });
}

void SimDatabase::packetByte(std::uint8_t b) {
    lastPacketByteMs_ = loop_.monotonicMs();
    packet_.push_back(b);
    // Layout: 0xFC, four address bytes, two length bytes n, n coded bytes, two checksum bytes,
    // then 0x45. The whole packet is 10 + n bytes, for example 13 for n = 3.
    if (packet_.size() < 7) return;
    const std::size_t n = static_cast<std::size_t>((packet_[5] << 8) | packet_[6]);
    if (packet_.size() < 10 + n) return;
    // A complete packet returns the mode to Idle before any check, so a refused packet has to come
    // again from its 0xFC.
    mode_ = Mode::Idle;
    ++packetNumber_;
    const TransferFaults& f = cfg_.faults;
    if (f.lostAt && packetNumber_ >= f.lostAt) {
        mode_ = Mode::Dead;
        return;
    }
    auto refuse = [&] {
        ++naksReceived_;
        send_(Bytes{0x15});
        --packetNumber_;  // the same packet comes again
    };
    // nakOfPacket_ is never reset, so without nakEvery this refusal happens only once in the
    // session.
    if (f.nakPacket == packetNumber_ && (f.nakEvery || nakOfPacket_++ == 0)) return refuse();
    // The checksum covers the first 7 + n bytes: 0xFC, address, length and coded data.
    const bool intact = packet_[9 + n] == 0x45 &&
                        sumOk(ByteView(packet_).first(7 + n), packet_[7 + n], packet_[8 + n]);
    bool ok = false;
    Bytes data = decode(ByteView(packet_).subspan(7, n), &ok);
    const std::uint32_t address = *readBe32(packet_, 1);
    Bytes* target = nullptr;
    std::size_t at = 0;
    // The decoded data must fit wholly inside basic memory, addressed from base_, or inside
    // extension memory; a packet that fits neither is refused.
    if (address >= base_ && address - base_ + data.size() <= basic_.size()) {
        target = &basic_;
        at = address - base_;
    } else if (cfg_.extension && address >= cfg_.extAddress && address - cfg_.extAddress + data.size() <= ext_.size()) {
        target = &ext_;
        at = address - cfg_.extAddress;
    }
    if (!intact || !ok || !target) return refuse();
    // The change is made after every check and is still acknowledged, so only comparing memory
    // shows it.
    if (f.wrongPacket == packetNumber_ && !data.empty()) data[0] ^= 0x01;
    std::copy(data.begin(), data.end(), target->begin() + static_cast<std::ptrdiff_t>(at));
    ++packetsStored_;
    send_(Bytes{0x06});
}

bool SimDatabase::dump(const std::string& dir) const {
    std::ofstream basic(dir + "/basic.bin", std::ios::binary);
    basic.write(reinterpret_cast<const char*>(basicHeader_.data()), static_cast<std::streamsize>(basicHeader_.size()));
    basic.write(reinterpret_cast<const char*>(basic_.data()), static_cast<std::streamsize>(basic_.size()));
    // The stream is checked once, after both writes, because a failed write leaves it failed.
    if (!basic) return false;
    if (!cfg_.extension) return true;
    std::ofstream ext(dir + "/ext.bin", std::ios::binary);
    ext.write(reinterpret_cast<const char*>(ext_.data()), static_cast<std::streamsize>(ext_.size()));
    return static_cast<bool>(ext);
}

}  // namespace tpx::sim
