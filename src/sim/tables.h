// The simulated switch's system speed-dial table and station names, and its side of the
// table transfer: after 0xF9 0x0A, the request 0xF7 (speed dial) or 0xF5 (station names)
// starts the program. The switch sends every record of the table, each once the PC has
// acknowledged the one before (0x06; 0x15 has it sent again), then 0xF2. It then stores
// what the PC sends (0xF6 and a 46-byte bin, or 0xF6, a bin and 0xFF 0xFF to empty one;
// 0xF4 and a 10-byte station record), answering each with 0x06, or 0x15 for a bin outside
// its range or a station it does not have. MON (key code 51) ends the program.
// Written from the protocol description, independent of the programs' engines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/clock.h"

namespace tpx::sim {

struct TableFaults {
    int badRecord = 0;      // the k-th record of a download goes out unreadable...
    int badTimes = 1;       // ...this many times before it goes out right
    int stallRecord = 0;    // the k-th record stops half way (once)
    int fillerRecord = 0;   // a filler byte 0x50 goes out just before the k-th record (once)
    int wrongRecord = 0;    // the k-th station record names station 9997 instead (once), as
                            // noise on the line would leave it
    bool split = false;     // every record leaves in two parts 200 ms apart, cut at a varying place
    int splitRecord = 0;    // only the k-th record does
    bool silent = false;    // a table request gets no answer
    int nakStore = 0;       // the k-th store is refused with 0x15 (once, or from there on)
    bool nakEvery = false;
    int errorStore = 0;     // the k-th store is answered with 0x3F
    int silentStore = 0;    // the k-th store gets no answer
    int flipRecord = 0;     // the k-th record goes out with one character of its number or
    bool flipEvery = false; // name changed, on the first read only (or on every read, each
                            // time otherwise), as noise on the line would leave it
    int wrongStore = 0;     // the k-th store is acknowledged and kept with one character
                            // changed, as a byte lost on the line would leave it
    int noTextStore = 0;    // the k-th store is acknowledged and kept with the first byte of
                            // its name 0x90, no text, as a bit flipped on the line leaves it
};

struct TablesConfig {
    int model = 2;
    std::uint32_t seed = 1;
    int speedFill = 40;      // percent of the bins that hold a number
    TableFaults faults;
    std::string storeLog;    // every store appended as a hex line with its answer (empty: none)
};

class SimTables {
public:
    using Send = std::function<void(ByteView)>;
    static constexpr std::size_t kBinRecord = 46;
    static constexpr std::size_t kStationRecord = 10;
    static constexpr int kStationSlots = 192;

    SimTables(EventLoop& loop, TablesConfig config, Send send);
    ~SimTables();

    // The byte after 0xF9 0x0A: true when it starts a table program.
    bool start(std::uint8_t request);
    // The bytes while a program runs; false for the byte that ends it (MON).
    bool receive(std::uint8_t b);
    // The line went away.
    void stop() { mode_ = Mode::Off; }
    bool active() const { return mode_ != Mode::Off; }
    // The injected faults end.
    void clearFaults() { cfg_.faults = {}; }

    // The switch's bins: firstBin()..lastBin(), one 46-byte record each.
    int firstBin() const { return first_; }
    int lastBin() const { return last_; }
    const Bytes& bin(int bin) const { return bins_.at(static_cast<std::size_t>(bin - first_)); }
    // The 192 station slots, 10 bytes each (station 0xFFFF: an unused slot).
    const std::vector<Bytes>& stations() const { return stations_; }
    // The name of `station` as the table holds it (nullopt: no such station).
    std::optional<std::string> stationName(int station) const;
    // Puts a name stored another way (the Station Name program) into the station's record:
    // the first 7 characters, NUL-padded. False when the switch has no such station.
    bool setStationName(int station, std::string_view name);
    // Told of every name a table store put into a station's record.
    std::function<void(int station, const std::string& name)> onStationStored;

    int stores() const { return stores_; }
    int storesRefused() const { return refused_; }
    int recordsSent() const { return recordsSent_; }
    int naksReceived() const { return naks_; }
    // Writes speeddial.txt and stations.txt into `dir`.
    bool dump(const std::string& dir) const;

private:
    enum class Mode { Off, Silent, Serving, Storing, Store };
    void sendRecord();
    void completeStore();
    Bytes currentRecord() const;
    Bytes* stationRecord(int station);

    EventLoop& loop_;
    TablesConfig cfg_;
    Send send_;
    int first_ = 200;
    int last_ = 999;
    std::vector<Bytes> bins_;
    std::vector<Bytes> stations_;
    std::FILE* log_ = nullptr;

    Mode mode_ = Mode::Off;
    bool speed_ = true;     // the program running: speed dial or station names
    std::size_t index_ = 0; // the record being sent
    int sendsOfRecord_ = 0;
    Bytes store_;
    int storeNumber_ = 0;

    int stores_ = 0;
    int refused_ = 0;
    int recordsSent_ = 0;
    bool wrongRecordSent_ = false;
    int reads_ = 0;  // table downloads served
    bool flippedThisRead_ = false;
    int naks_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tpx::sim
