/*
 * Holds the simulated switch's speed-dial bins and station records, built from the seed the same
 * way on every run, and plays the switch side of the table transfer. start() picks the table and
 * sends its first record. receive() then moves on with 0x06, sends the same record again on 0x15,
 * and after the last record sends 0xF2 and waits for stores. A store begins with 0xF6 or 0xF4; its
 * bytes are gathered in store_ and applied by completeStore(). Faults from cfg_.faults change
 * outgoing copies in sendRecord() and answers in completeStore(), keyed by 1-based record number
 * (k) or store number (n). The destructor clears alive_ so that a delayed split half is never
 * sent.
 */
#include "sim/tables.h"

#include <array>
#include <fstream>

namespace tpx::sim {

namespace {

// The state is advanced in place and returned. The three shift-and-xor steps map a state of zero
// to zero.
std::uint32_t next(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// The switch's own bin ranges.
void binRange(int model, int& first, int& last) {
    first = 200;
    last = 999;
    switch (model) {
        case 1: case 3: last = 399; break;
        case 4: case 5: first = 21; last = 99; break;
        case 17: case 19: last = 249; break;
        case 18: last = 299; break;
        default: break;
    }
}

// The low bits are masked here, so code 18 has 160 stations like code 2.
int stationsEquipped(int model) {
    switch (model & 0x0F) {
        case 1: return 96;
        case 4: case 5: return 48;
        default: return 160;
    }
}

constexpr std::array<const char*, 12> kBinNames = {"ALICE",      "BOB",         "CAROL HOME", "DENTIST",
                                                   "PIZZA EXPRESS", "TAXI",     "HOTEL DESK", "FIRE DEPT.",
                                                   "BANK",       "ST. MARY",    "MUELLER-LANG", "OFFICE, 2"};
constexpr std::array<const char*, 10> kStationNames = {"RECEPT", "SALES", "ANNA",  "BOSS",    "LOBBY",
                                                       "ROOM 12", "FAX",  "KITCHEN", "IT DESK", "GARAGE"};

// Writes without a bounds check. The caller must keep at + text.size() within the record.
void put(Bytes& rec, std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) rec[at + i] = static_cast<std::uint8_t>(text[i]);
}

// Reading stops at NUL, 0xFF or size bytes, so a field starting with 0xFF reads as "".
std::string fieldText(const Bytes& rec, std::size_t at, std::size_t size) {
    std::string s;
    for (std::size_t i = at; i < at + size && rec[i] != 0 && rec[i] != 0xFF; ++i) s.push_back(static_cast<char>(rec[i]));
    return s;
}

}  // namespace

SimTables::SimTables(EventLoop& loop, TablesConfig config, Send send)
    : loop_(loop), cfg_(std::move(config)), send_(std::move(send)) {
    // Bins are stored in order, so bin b lives at bins_[b - first_].
    binRange(cfg_.model, first_, last_);
    const bool lyra = cfg_.model == 4 || cfg_.model == 5;
    std::uint32_t s = cfg_.seed * 2654435761u + 7;
    for (int bin = first_; bin <= last_; ++bin) {
        Bytes rec(kBinRecord, 0);
        rec[0] = static_cast<std::uint8_t>(bin >> 8);
        rec[1] = static_cast<std::uint8_t>(bin);
        // A draw of 0..99 at or above speedFill leaves the bin empty (0xFF 0xFF at bytes 2..3). So
        // speedFill 0 empties every bin, and 100 fills every bin.
        if (static_cast<int>(next(s) % 100) >= cfg_.speedFill) {
            rec[2] = rec[3] = 0xFF;  // empty
            bins_.push_back(std::move(rec));
            continue;
        }
        // Byte 3 holds the route and byte 2 a group or line. All draws come from one stream in a
        // fixed order, so changing any draw shifts every later record for the same seed.
        const std::uint32_t kind = next(s) % 4;
        if (lyra) {
            if (kind == 0) {
                rec[2] = rec[3] = 0;  // LOOP
            } else {
                rec[2] = static_cast<std::uint8_t>(1 + next(s) % 8);
                rec[3] = 1;
            }
        } else if (kind == 0) {
            rec[2] = static_cast<std::uint8_t>(1 + next(s) % 9);  // group
            rec[3] = 0x1F;
        } else if (kind == 1) {
            rec[2] = 0xFF;  // group, none chosen
            rec[3] = 0x1F;
        } else {
            rec[2] = static_cast<std::uint8_t>(next(s) % 16);  // line - 1
            rec[3] = 0x20;
        }
        std::string phone;
        // Numbers are 3..16 characters long, with a "9P" prefix counted in that length, plus an
        // optional '#'. So at most 17 bytes land at offset 4.
        const std::size_t length = 3 + next(s) % 14;
        if (next(s) % 5 == 0) phone = "9P";
        while (phone.size() < length) phone.push_back(static_cast<char>('0' + next(s) % 10));
        if (next(s) % 7 == 0) phone.push_back('#');
        put(rec, 4, phone);
        if (!lyra && next(s) % 5 != 0) put(rec, 29, kBinNames[next(s) % kBinNames.size()]);
        bins_.push_back(std::move(rec));
    }
    // Stations numbered from 100; every tenth slot among them is unused.
    const int equipped = stationsEquipped(cfg_.model);
    // With 160 stations equipped, slots 0..8 hold 100..108 and slot 9 is unused. Stations 100..259
    // fill 160 of the 173 slots not ending in 9, and the last 13 slots stay unused.
    int station = 100;
    for (int slot = 0; slot < kStationSlots; ++slot) {
        Bytes rec(kStationRecord, 0);
        if (slot % 10 == 9 || station >= 100 + equipped) {
            rec[0] = rec[1] = 0xFF;
        } else {
            rec[0] = static_cast<std::uint8_t>(station >> 8);
            rec[1] = static_cast<std::uint8_t>(station);
            ++station;
            // Draws 0..3 give a name, 4 marks the name with 0xFF, and 5 leaves it all zeros.
            const std::uint32_t r = next(s) % 6;
            if (r < 4) put(rec, 2, kStationNames[next(s) % kStationNames.size()]);
            else if (r == 4) rec[2] = 0xFF;  // no name, as some releases mark it
        }
        stations_.push_back(std::move(rec));
    }
    if (!cfg_.storeLog.empty()) log_ = std::fopen(cfg_.storeLog.c_str(), "a");
}

SimTables::~SimTables() {
    *alive_ = false;
    if (log_) std::fclose(log_);
}

// Each call counts a read, including silent ones. It resets the per-read flip flag and starts
// again at the first record.
bool SimTables::start(std::uint8_t request) {
    if (request != 0xF7 && request != 0xF5) return false;
    speed_ = request == 0xF7;
    ++reads_;
    flippedThisRead_ = false;
    index_ = 0;
    sendsOfRecord_ = 0;
    if (cfg_.faults.silent) {
        mode_ = Mode::Silent;
        return true;
    }
    mode_ = Mode::Serving;
    sendRecord();
    return true;
}

// A copy is returned, so faults applied in sendRecord() never alter the stored table.
Bytes SimTables::currentRecord() const { return speed_ ? bins_[index_] : stations_[index_]; }

void SimTables::sendRecord() {
    const TableFaults& f = cfg_.faults;
    const int k = static_cast<int>(index_) + 1;
    ++sendsOfRecord_;
    Bytes rec = currentRecord();
    // The record goes out corrupted on its first badTimes sends. NAKs then bring the correct copy.
    if (f.badRecord == k && sendsOfRecord_ <= f.badTimes) {
        if (speed_) {
            rec[2] = 0;
            rec[3] = (cfg_.model == 4 || cfg_.model == 5) ? 7 : 0x20;  // a route LYRA has not
            rec[29] = 0x80;
        } else {
            if (rec[0] == 0xFF) rec[0] = 0x27, rec[1] = 0x0F;
            rec[2] = 0x80;
        }
    }
    // The stall and filler faults act only on the first send of that record, so a NAK gets a clean
    // resend.
    if (f.stallRecord == k && sendsOfRecord_ == 1) rec.resize(rec.size() / 2);
    if (f.fillerRecord == k && sendsOfRecord_ == 1) rec.insert(rec.begin(), 0x50);
    // The flip applies from record flipRecord on, at the first record with a digit or capital
    // letter in that position. The character shifts by reads_: '3' becomes '4' on the first read
    // and '5' on the second. A resend after a NAK goes out unflipped.
    if (f.flipRecord && f.flipRecord <= k && !flippedThisRead_ && (f.flipEvery || reads_ == 1)) {
        // The first digit of the number (speed dial) or letter of the name (station names) of
        // the k-th record or the first after it that has one, another one on each read.
        const std::size_t at = speed_ ? 4 : 2;
        const std::uint8_t c = rec[at];
        flippedThisRead_ = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
        if (c >= '0' && c <= '9') rec[at] = static_cast<std::uint8_t>('0' + (c - '0' + reads_) % 10);
        else if (c >= 'A' && c <= 'Z') rec[at] = static_cast<std::uint8_t>('A' + (c - 'A' + reads_) % 26);
    }
    // wrongRecordSent_ is never reset, so this happens once for the object's whole life, not once
    // per read.
    if (f.wrongRecord == k && !speed_ && !wrongRecordSent_ && rec.size() > 2) {
        rec[0] = 0x27, rec[1] = 0x0D;
        wrongRecordSent_ = true;
    }
    ++recordsSent_;
    if ((!f.split && f.splitRecord != k) || rec.size() < 2) {
        send_(rec);
        return;
    }
    // For a 46-byte record with k = 1, cut = 1 + 7 % 45 = 8. Eight bytes go now and 38 after 200
    // ms, but only if the program is still serving.
    const std::size_t cut = 1 + (static_cast<std::size_t>(k) * 7) % (rec.size() - 1);
    send_(ByteView(rec).first(cut));
    Bytes rest(rec.begin() + static_cast<std::ptrdiff_t>(cut), rec.end());
    loop_.postAfter(200, [this, alive = alive_, rest] {
        if (*alive && mode_ == Mode::Serving) send_(rest);
    });
}

bool SimTables::receive(std::uint8_t b) {
    // During a store, 51 may be a data byte, so it does not end the program there.
    if (b == 51 && mode_ != Mode::Store) {
        mode_ = Mode::Off;
        return false;
    }
    switch (mode_) {
        case Mode::Off:
        case Mode::Silent:
            return true;
        case Mode::Serving: {
            const std::size_t count = speed_ ? bins_.size() : stations_.size();
            // Bytes other than 0x06 and 0x15 are ignored while records are being sent.
            if (b == 0x06) {
                sendsOfRecord_ = 0;
                if (++index_ >= count) {
                    send_(Bytes{0xF2});
                    mode_ = Mode::Storing;
                } else {
                    sendRecord();
                }
            } else if (b == 0x15) {
                ++naks_;
                sendRecord();
            }
            return true;
        }
        case Mode::Storing:
            if (b == (speed_ ? 0xF6 : 0xF4)) {
                // The command byte stays at store_[0], so the bin or station number is in
                // store_[1..2].
                store_ = {b};
                mode_ = Mode::Store;
            }
            return true;  // keep-alive 0xF0 and anything else: nothing to do
        case Mode::Store:
            store_.push_back(b);
            if (speed_) {
                // A store that empties a bin is 5 bytes: command, number, 0xFF 0xFF. A full store
                // is 1 + 46 or 1 + 10 bytes.
                const bool clear = store_.size() == 5 && store_[3] == 0xFF && store_[4] == 0xFF;
                if (clear || store_.size() == 1 + kBinRecord) completeStore();
            } else if (store_.size() == 1 + kStationRecord) {
                completeStore();
            }
            return true;
    }
    return true;
}

void SimTables::completeStore() {
    mode_ = Mode::Storing;
    const TableFaults& f = cfg_.faults;
    const int n = ++storeNumber_;
    std::uint8_t answer = 0x06;
    const int number = (store_[1] << 8) | store_[2];
    // A copy is taken before the faults change anything, so the log shows what the PC actually
    // sent.
    const Bytes received = store_;
    if (f.wrongStore == n && store_.size() > 5) {
        // The first digit of the bin's number or the first letter of the station's name.
        std::uint8_t& c = store_[speed_ ? 5 : 3];
        if (c >= '0' && c <= '9') c = static_cast<std::uint8_t>('0' + (c - '0' + 1) % 10);
        else c = c == 'X' ? 'Y' : 'X';
    }
    if (f.noTextStore == n && store_.size() > 5) store_[speed_ ? 30 : 3] = 0x90;
    // The order is silent, then NAK, then error, then the real checks. Any faulted answer leaves
    // the table unchanged, and wrongStore and noTextStore only take effect when the store is then
    // accepted. With nakStore 2 and nakEvery, every store from the second on is refused.
    if (f.silentStore == n) {
        answer = 0;
    } else if (f.nakStore && (n == f.nakStore || (f.nakEvery && n > f.nakStore))) {
        answer = 0x15;
    } else if (f.errorStore == n) {
        answer = 0x3F;
    } else if (speed_) {
        if (number < first_ || number > last_) {
            answer = 0x15;
        } else {
            Bytes& rec = bins_[static_cast<std::size_t>(number - first_)];
            if (store_.size() == 5) {  // emptied
                rec.assign(kBinRecord, 0);
                rec[0] = store_[1];
                rec[1] = store_[2];
                rec[2] = rec[3] = 0xFF;
            } else {
                rec.assign(store_.begin() + 1, store_.end());
            }
        }
    } else {
        answer = 0x15;  // a station this switch does not have
        for (Bytes& rec : stations_) {
            // Number 0xFFFF never matches, so unused slots cannot be written. Only store_[3..9]
            // are copied into name bytes 2..8.
            if (((rec[0] << 8) | rec[1]) != number || number == 0xFFFF) continue;
            std::copy(store_.begin() + 3, store_.begin() + 10, rec.begin() + 2);
            answer = 0x06;
            if (onStationStored) onStationStored(number, fieldText(rec, 2, 7));
            break;
        }
    }
    if (log_) {
        std::fprintf(log_, "%s-> %s\n", hexList(received).c_str(),
                     answer ? hexList(ByteView(&answer, 1)).c_str() : "(none)");
        std::fflush(log_);
    }
    // With no answer, nothing is sent and no counter changes; the log shows "(none)".
    if (answer == 0) return;
    if (answer == 0x06) ++stores_;
    else ++refused_;
    send_(ByteView(&answer, 1));
}

// An unused slot (0xFFFF) can never be returned.
Bytes* SimTables::stationRecord(int station) {
    for (Bytes& rec : stations_)
        if (station != 0xFFFF && ((rec[0] << 8) | rec[1]) == station) return &rec;
    return nullptr;
}

std::optional<std::string> SimTables::stationName(int station) const {
    for (const Bytes& rec : stations_)
        if (station != 0xFFFF && ((rec[0] << 8) | rec[1]) == station) return fieldText(rec, 2, 7);
    return std::nullopt;
}

// The seven name bytes are zeroed first, so a shorter name leaves no old characters behind.
bool SimTables::setStationName(int station, std::string_view name) {
    Bytes* rec = stationRecord(station);
    if (!rec) return false;
    std::fill(rec->begin() + 2, rec->begin() + 9, 0);
    put(*rec, 2, name.substr(0, 7));
    return true;
}

// Empty bins are skipped, and every station slot gets a line. The result is false if either stream
// failed to open or write.
bool SimTables::dump(const std::string& dir) const {
    std::ofstream speed(dir + "/speeddial.txt", std::ios::binary);
    for (const Bytes& rec : bins_) {
        if (rec[2] == 0xFF && rec[3] == 0xFF) continue;
        char head[64];
        std::snprintf(head, sizeof head, "bin %d: route %02x number %d", (rec[0] << 8) | rec[1], rec[3], rec[2]);
        speed << head << " phone \"" << fieldText(rec, 4, 24) << "\" name \"" << fieldText(rec, 29, 16) << "\"\n";
    }
    std::ofstream names(dir + "/stations.txt", std::ios::binary);
    for (std::size_t slot = 0; slot < stations_.size(); ++slot) {
        const Bytes& rec = stations_[slot];
        const int station = (rec[0] << 8) | rec[1];
        names << "slot " << slot << ": ";
        if (station == 0xFFFF) names << "unused\n";
        else names << "station " << station << " name \"" << fieldText(rec, 2, 7) << "\"\n";
    }
    return static_cast<bool>(speed) && static_cast<bool>(names);
}

}  // namespace tpx::sim
