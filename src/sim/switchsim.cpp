/*
 * Simulates the switch end of the administration port. Bytes from the PC enter through receive(),
 * optionally delayed by a second PacedOutput, and reach process(), which hands each byte to the
 * console, password, admin, transfer, table or maintenance handler according to state_. Replies
 * from this class and from the database, table and keyset helpers all go through send() into the
 * one paced output out_, so they share its line rate. The port moves from Console to Password on a
 * CR, from Password to Admin when a login is accepted, and from Admin to Transfer or Table after
 * 0xF9 0x0A. It returns to Console on MON (51), or when a helper reports that its program has
 * ended. Every callback posted to the event loop holds a copy of alive_, and the destructor clears
 * it so that late callbacks do nothing.
 */
#include "sim/switchsim.h"

#include <algorithm>

namespace tpx::sim {

namespace {
constexpr const char* kStationNameProgram = "STATION NAME";
}  // namespace

std::string modelName(int model) {
    // Only the low four bits pick the name, so the Hotel code 18 names the same model as 2:
    // "TPX560".
    switch (model & 0x0F) {
        case 1: return "TPX300";
        case 2: return "TPX560";
        case 3: return "TPX-RVII";
        case 4: return "TPX-LYRA";
        case 5: return "TPX-WLYRA";
        default: return "TPX";
    }
}

SwitchSim::SwitchSim(EventLoop& loop, SimConfig config, Sink toLine)
    : loop_(loop), config_(std::move(config)), out_(loop, config_.baud, config_.bitsPerChar, std::move(toLine)) {
    DatabaseConfig db = config_.database;
    db.model = config_.model;
    db.version = config_.version;
    db.extension = config_.extensionMemory;
    db.seed = config_.seed;
    // The helper callbacks capture this, so the helpers must not outlive the SwitchSim. Each one
    // writes through send(), so its output is paced with everything else.
    db_ = std::make_unique<SimDatabase>(loop_, db, [this](ByteView b) { send(b); });
    TablesConfig tables = config_.tables;
    tables.model = config_.model;
    tables.seed = config_.seed;
    tables_ = std::make_unique<SimTables>(loop_, std::move(tables), [this](ByteView b) { send(b); });
    // The flag is true for model codes whose low bits are 4 or 5. Once keysTaken_ passes
    // keysSilentAfter, this callback drops the menu's output as well, so replies stop together
    // with input.
    keyset_ = std::make_unique<KeysetMenu>(loop_, (config_.model & 0x0F) >= 4, config_.version, [this](ByteView b) {
        if (config_.faults.keysSilentAfter > 0 && keysTaken_ > config_.faults.keysSilentAfter) return;  // stopped
        send(b);
    });
    // A station's name is one value whether the Station Name program or the station-name
    // table stores it.
    keyset_->onSaved = [this](const std::string& program, int station, const std::string& label, const std::string& value) {
        if (program == kStationNameProgram && label == "NAME") tables_->setStationName(station, value);
    };
    // setStationName never raises onStationStored, so a name written from the keyset side does not
    // come back through this callback.
    tables_->onStationStored = [this](int station, const std::string& name) {
        keyset_->remember(kStationNameProgram, station, "NAME", name);
    };
    // The log is opened for appending. If fopen fails, keyLog_ stays null and admin() logs
    // nothing.
    if (!config_.keyLog.empty()) keyLog_ = std::fopen(config_.keyLog.c_str(), "a");
    // Input is paced only when a baud rate is set; with baud 0, receive() calls process()
    // directly.
    if (config_.paceInput && config_.baud > 0)
        in_ = std::make_unique<PacedOutput>(loop_, config_.baud, config_.bitsPerChar,
                                            [this](ByteView b) { process(b); });
    if (config_.boardTrace) {
        trace_ = std::make_unique<BoardTraceScript>(traceBoards(config_.model, db_->basicHeader()), config_.seed);
        // The lambda keeps its own copy of the shared flag, so a tick that fires after destruction
        // sees false and does not touch this.
        auto alive = alive_;
        loop_.postAfter(config_.traceIntervalMs, [this, alive] {
            if (*alive) traceTick();
        });
    }
}

SwitchSim::~SwitchSim() {
    *alive_ = false;
    if (keyLog_) std::fclose(keyLog_);
}

// Trace lines go out only while the port is at the console. The tick still reschedules in every
// other state, so the trace resumes once administration ends. With traceBurst 3, the first tick
// joins three lines into one write, reports the total size and the last line cut at its CR, and
// then stops.
void SwitchSim::traceTick() {
    // Administration and transfers have the port to themselves.
    if (state_ == State::Console && !trace_->empty()) {
        if (config_.traceBurst <= 0) {
            tracePiece(trace_->nextLine(), 0);
        } else if (!burstSent_) {
            burstSent_ = true;
            std::string lines, last;
            for (int i = 0; i < config_.traceBurst; ++i) {
                last = trace_->nextLine();
                lines += last;
            }
            send(lines);
            if (config_.onTraceBurst) config_.onTraceBurst(lines.size(), last.substr(0, last.find('\r')));
        }
    }
    // After a burst no tick is posted again, so the trace ends for good.
    if (burstSent_) return;
    auto alive = alive_;
    // The 1 ms floor keeps an interval of zero or less from reposting with no delay.
    loop_.postAfter(std::max(config_.traceIntervalMs, 1), [this, alive] {
        if (*alive) traceTick();
    });
}

void SwitchSim::tracePiece(std::string line, std::size_t from) {
    // A line leaves in three pieces a few milliseconds apart, as the switch's console
    // task writes it; what is left is dropped when administration takes the port.
    if (state_ != State::Console) return;
    // For a 40-byte line the cuts are 0..13 (40/3), then 13..30 (from is below 20, so to is
    // 40*3/4), then 30..40.
    const std::size_t to = from == 0 ? line.size() / 3 : from < line.size() / 2 ? line.size() * 3 / 4 : line.size();
    send(std::string_view(line).substr(from, to - from));
    if (to >= line.size()) return;
    auto alive = alive_;
    // The line moves into the next callback, 4 ms later. If the state has left Console by then,
    // tracePiece returns at once and the rest of the line is dropped.
    loop_.postAfter(4, [this, alive, line = std::move(line), to]() mutable {
        if (*alive) tracePiece(std::move(line), to);
    });
}

void SwitchSim::setSink(Sink toLine) { out_.setSink(std::move(toLine)); }

// Queued output is discarded, and half-seen 0xF9/0x0A sequences, typed password bytes and the
// maintenance line are all forgotten.
void SwitchSim::resetPort() {
    out_.discard();
    state_ = State::Console;
    keyset_->leave();
    startByte_ = false;
    request_ = false;
    typed_.clear();
    line_.clear();
    // Feeding MON to the database ends a running transfer the same way the PC ending it would.
    if (db_->active()) db_->receive(51);  // whatever transfer ran has ended with the line
    tables_->stop();
}

// ack returns to Accept as well, so refused, busy or silent logins end too. state_ and the
// helpers' progress are not touched.
void SwitchSim::clearFaults() {
    config_.faults = {};
    config_.ack = AckMode::Accept;
    db_->clearFaults();
    tables_->clearFaults();
}

void SwitchSim::send(std::string_view text) { out_.write(asBytes(text)); }

void SwitchSim::receive(ByteView bytes) {
    if (in_) in_->write(bytes);
    else process(bytes);
}

// Bytes are recorded when they are processed, so with paced input they appear in received_ only as
// the pacer releases them. Each byte is handled under the state left by the byte before it in the
// same buffer.
void SwitchSim::process(ByteView bytes) {
    received_.insert(received_.end(), bytes.begin(), bytes.end());
    for (std::uint8_t b : bytes) {
        switch (state_) {
            case State::Console: console(b); break;
            case State::Password: password(b); break;
            case State::Admin: admin(b); break;
            case State::Transfer:
                if (!db_->receive(b)) {
                    state_ = State::Console;  // MON ended administration
                    if (b == '\r') wake();   // a new session wakes the console
                }
                break;
            case State::Table:
                if (!tables_->receive(b)) state_ = State::Console;
                break;
            case State::Maintenance: maintenance(b); break;
        }
    }
}

// noPrompt and deny are checked first and leave the port at the console. Otherwise model 2 gives
// "\r\nTPX560 ADMIN PASSWORD: ".
void SwitchSim::wake() {
    if (config_.faults.noPrompt) {
        send("\r\n");
        return;
    }
    if (config_.faults.deny) {
        send("\r\nAccess Canceled!\r\n");
        return;
    }
    send("\r\n" + modelName(config_.model) + " ADMIN PASSWORD: ");
    typed_.clear();
    state_ = State::Password;
}

// Printable ASCII is echoed, and a backspace is echoed as "\b \b" to erase on a terminal. The CR
// itself is not echoed, and every other byte is ignored.
void SwitchSim::console(std::uint8_t b) {
    if (b == '\r') {
        wake();
    } else if (b == 0x08) {
        send("\b \b");
    } else if (b >= 0x20 && b <= 0x7E) {
        const char c = static_cast<char>(b);
        send(std::string_view(&c, 1));
    }
}

// Keys map as 1..9 to 1..9, '0' to 10, '*' to 11 and '#' to 12, and other characters are skipped.
// So "1*0" gives {1, 11, 10}.
Bytes SwitchSim::expectedPassword() const {
    if (config_.password.empty()) return toBytes("tovrix");
    Bytes keys;
    for (char c : config_.password) {
        if (c >= '1' && c <= '9') keys.push_back(static_cast<std::uint8_t>(c - '0'));
        else if (c == '0') keys.push_back(10);
        else if (c == '*') keys.push_back(11);
        else if (c == '#') keys.push_back(12);
    }
    return keys;
}

// Only the first 64 bytes are kept, and nothing is echoed. When the CR arrives, the state is set
// to Console first, so every path except the two logins leaves the port at the console.
void SwitchSim::password(std::uint8_t b) {
    if (b != '\r') {
        if (typed_.size() < 64) typed_.push_back(b);
        return;
    }
    state_ = State::Console;
    // The maintenance login is checked before the ack mode, so it works even while login faults
    // are set.
    if (toString(typed_) == "wumbat") {
        state_ = State::Maintenance;  // the maintenance login takes no acknowledgement
        line_.clear();
        send("\r\nMAINT> ");
        return;
    }
    switch (config_.ack) {
        case AckMode::Silent: return;
        case AckMode::Sorry: send("\r\nSORRY, ADMIN BUSY\r\n"); return;
        case AckMode::Refuse: send(Bytes{0xF3}); return;
        case AckMode::Accept: break;
    }
    // An exact byte-by-byte match with the key codes from expectedPassword() is required.
    if (typed_ != expectedPassword()) {
        send(Bytes{0xF3});
        return;
    }
    send(Bytes{0xF2});
    ++logins_;
    state_ = State::Admin;
}

// The layout is the model byte, the version cut or padded with spaces to 5, a 0x00, then "MEMU" or
// four zeros, then the nation code from appendBe16: 13 bytes in all. The defaults give 02 '4' '.'
// '1' 'A' 'a' 00 00 00 00 00 and then the two nation bytes.
Bytes SwitchSim::identification() const {
    Bytes id;
    id.push_back(static_cast<std::uint8_t>(config_.model));
    std::string v = config_.version;
    v.resize(5, ' ');
    id.insert(id.end(), v.begin(), v.end());
    id.push_back(0x00);
    if (config_.extensionMemory) {
        for (char c : std::string_view("MEMU")) id.push_back(static_cast<std::uint8_t>(c));
    } else {
        id.insert(id.end(), 4, 0x00);
    }
    appendBe16(id, config_.nation);
    return id;
}

// Up to 80 characters are collected without echo. "r tpx" counts a restart and returns to the
// console; any other line is cleared and the prompt is shown again.
void SwitchSim::maintenance(std::uint8_t b) {
    if (b != '\r') {
        if (line_.size() < 80) line_.push_back(static_cast<char>(b));
        return;
    }
    if (line_ == "r tpx") {
        ++restarts_;
        send("\r\nTPX RESTARTING\r\n");
        state_ = State::Console;
        return;
    }
    line_.clear();
    send("\r\nMAINT> ");
}

// Every byte is logged first, including those the keyset menu takes.
void SwitchSim::admin(std::uint8_t b) {
    if (keyLog_) {
        std::fprintf(keyLog_, "%d\n", b);
        std::fflush(keyLog_);
    }
    // MON and 0xFD pass the menu, so the PC can still identify the switch or leave while
    // programming. keysTaken_ is counted only when keysSilentAfter is set, because of the &&
    // short-circuit.
    if (keyset_->active() && b != 51 && b != 0xFD) {
        // A switch that stopped in the middle of programming takes no more keys.
        if (config_.faults.keysSilentAfter > 0 && ++keysTaken_ > config_.faults.keysSilentAfter) return;
        keyset_->key(b);
        return;
    }
    // A byte that starts no table program becomes the database transfer's first input. If the
    // database rejects that byte straight away, the port returns to the console.
    if (request_) {
        request_ = false;
        if (tables_->start(b)) {
            state_ = State::Table;
            return;
        }
        db_->start();
        state_ = State::Transfer;
        if (!db_->receive(b)) state_ = State::Console;
        return;
    }
    // If 0xF9 is followed by anything but 0x0A, that byte falls through to the switch below as an
    // ordinary byte. So 0xF9 0xFD still identifies.
    if (startByte_) {
        startByte_ = false;
        if (b == 0x0A) {
            request_ = true;
            return;
        }
    }
    switch (b) {
        case 0xF9:
            startByte_ = true;
            return;
        case 0xFD: {
            ++identifications_;
            const SimFaults& f = config_.faults;
            if (f.identSilent) return;
            Bytes id = identification();
            // identModel replaces only the model byte; identShort keeps the first 7 bytes.
            if (f.identModel >= 0) id[0] = static_cast<std::uint8_t>(f.identModel);
            if (f.identShort) id.resize(7);
            // A reply shortened below 13 bytes is never split, so identShort together with
            // identSplit sends 7 bytes at once.
            if (!f.identSplit || id.size() < 13) {
                send(id);
                return;
            }
            // Three parts with a second of silence between them (under the PC's 3 s limit).
            send(ByteView(id).first(4));
            auto alive = alive_;
            loop_.postAfter(1000, [this, alive, id] {
                if (!*alive) return;
                send(ByteView(id).subspan(4, 5));
                loop_.postAfter(1000, [this, alive, id] {
                    if (*alive) send(ByteView(id).subspan(9));
                });
            });
            return;
        }
        case 51:  // MON: administration ends
            state_ = State::Console;
            keyset_->leave();
            return;
        case 56:  // TRANS/PGM: programming by keyset
            keyset_->enter();
            return;
        case '\r':
            wake();
            return;
        default:
            return;
    }
}

}  // namespace tpx::sim
