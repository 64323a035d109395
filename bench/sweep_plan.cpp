// The fault sweep's map of a protocol: which byte positions of a clean exchange no checksum
// guards, for bench/soak --sweep.
//
//   bench_sweep_plan PROTOCOL EXCHANGE
//
// EXCHANGE is bench_line_relay's --log of a clean session. Prints one line per position to
// walk, "pc|sw POSITION WHAT" (POSITION counted from 1 per direction, as the relay counts).
//
// What is walked:
//   - every byte no checksum covers: identification replies, headers, requests, answers
//     and refusals, end bytes, table records, prompts, key codes;
//   - the length and checksum bytes of the checksummed frames, which decide the framing;
//   - of a run of like units (download blocks, upload packets, table records, image blocks
//     and their answers) the first two and the last two of each part: the units between go
//     through the same code in the same state;
//   - the login and the login's identification, which every administration protocol shares,
//     in download's plan only; the modem's dialling in shell-modem's, the shell in shell's.
// Data bytes inside a checksummed frame are left out: a change there is the checksum's case.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Run {
    bool toPc;
    long first;
    std::vector<unsigned> bytes;
};

struct Position {
    bool toPc;
    long pos;
    std::string what;
};

std::vector<Position> plan;

void walk(bool toPc, long pos, const std::string& what) { plan.push_back({toPc, pos, what}); }
void walkRun(const Run& r, const std::string& what, std::size_t from = 0, std::size_t to = std::string::npos) {
    for (std::size_t i = from; i < r.bytes.size() && i < to; ++i)
        walk(r.toPc, r.first + static_cast<long>(i), what + " byte " + std::to_string(i + 1));
}

bool starts(const Run& r, std::initializer_list<unsigned> head) {
    if (r.bytes.size() < head.size()) return false;
    std::size_t i = 0;
    for (unsigned b : head)
        if (r.bytes[i++] != b) return false;
    return true;
}

// Units 0, 1, n-2 and n-1 of n.
bool sampled(std::size_t k, std::size_t n) { return k < 2 || k + 2 >= n; }

// A unit of a part: its walked positions, added when the part is complete.
struct Units {
    bool endsOnly = false;  // the first and the last unit only
    std::vector<std::vector<Position>> units;
    void add(std::vector<Position> u) { units.push_back(std::move(u)); }
    void flush() {
        for (std::size_t k = 0; k < units.size(); ++k)
            if (endsOnly ? k == 0 || k + 1 == units.size() : sampled(k, units.size()))
                for (auto& p : units[k]) plan.push_back(p);
        units.clear();
    }
};

// The administration login: the runs before the login's identification request, then that
// request and its 13-byte reply. Returns the index of the first run after them.
std::size_t login(const std::vector<Run>& runs, bool walkIt) {
    std::size_t i = 0;
    for (; i < runs.size(); ++i) {
        if (!runs[i].toPc && runs[i].bytes.size() == 1 && runs[i].bytes[0] == 0xFD) break;
        if (walkIt) walkRun(runs[i], std::string("login ") + (runs[i].toPc ? "prompt/answer" : "password/keys"));
    }
    if (i < runs.size() && walkIt) walkRun(runs[i], "login identification request");
    ++i;
    if (i < runs.size() && runs[i].toPc) {
        if (walkIt) walkRun(runs[i], "login identification reply");
        ++i;
    }
    return i;
}

void download(const std::vector<Run>& runs, bool walkLogin) {
    std::size_t i = login(runs, walkLogin);
    if (i < runs.size() && !runs[i].toPc && runs[i].bytes == std::vector<unsigned>{0xFD}) {
        walkRun(runs[i++], "transfer identification request");
        if (i < runs.size() && runs[i].toPc) walkRun(runs[i++], "transfer identification reply");
    }
    // The switch's bytes from here on as one stream: header, blocks, the extension header after
    // the extension request; the PC's are requests and answers.
    std::vector<unsigned> in;
    std::vector<long> inPos;
    std::size_t extAt = std::string::npos;  // index in `in` where the extension part begins
    std::vector<Position> answers;          // the PC's single-byte answers, in order
    std::vector<std::size_t> answerPart;
    bool extRequested = false;
    for (; i < runs.size(); ++i) {
        const Run& r = runs[i];
        if (r.toPc) {
            if (extRequested && extAt == std::string::npos) extAt = in.size();
            for (std::size_t k = 0; k < r.bytes.size(); ++k) in.push_back(r.bytes[k]), inPos.push_back(r.first + static_cast<long>(k));
            continue;
        }
        for (std::size_t k = 0; k < r.bytes.size(); ++k) {
            const unsigned b = r.bytes[k];
            const long pos = r.first + static_cast<long>(k);
            if ((b == 0x06 || b == 0x15) && k == 0 && r.bytes.size() == 1) {
                answers.push_back({false, pos, "answer to block"});
                answerPart.push_back(extRequested ? 1 : 0);
            } else {
                if (b == 0xF8) extRequested = true;
                walk(false, pos, b == 0xF9 || b == 0x0A   ? "start of transfer"
                                 : b == 0xFB || b == 0xF8 ? "part request"
                                 : b == 0x45              ? "part request end"
                                                          : "PC's closing bytes");
            }
        }
    }
    Units blocks, acks;
    std::size_t at = 0;
    for (int part = 0; part < 2; ++part) {
        const std::size_t end = part == 0 ? std::min(extAt, in.size()) : in.size();
        if (at >= end) break;
        const std::size_t headerSize = part == 0 ? 78 : 8;
        const std::string name = part == 0 ? "basic" : "extension";
        for (std::size_t k = 0; k < headerSize && at < end; ++k, ++at)
            walk(true, inPos[at], name + " header byte " + std::to_string(k + 1));
        std::size_t n = 0;
        while (at + 1 < end) {
            const std::size_t length = (in[at] << 8) | in[at + 1];
            if (at + length + 5 > end) break;
            const std::string unit = name + " block " + std::to_string(++n);
            blocks.add({{true, inPos[at], unit + " length byte 1"},
                        {true, inPos[at + 1], unit + " length byte 2"},
                        {true, inPos[at + length + 2], unit + " checksum byte 1"},
                        {true, inPos[at + length + 3], unit + " checksum byte 2"},
                        {true, inPos[at + length + 4], unit + " end byte"}});
            at += length + 5;
        }
        blocks.flush();
        for (std::size_t k = 0, m = 0; k < answers.size(); ++k)
            if (answerPart[k] == static_cast<std::size_t>(part))
                acks.add({{false, answers[k].pos, name + " answer to block " + std::to_string(++m)}});
        acks.flush();
        for (; at < end; ++at) walk(true, inPos[at], name + " bytes after the last block");
    }
}

void upload(const std::vector<Run>& runs) {
    std::size_t i = login(runs, false);
    if (i < runs.size() && !runs[i].toPc && runs[i].bytes == std::vector<unsigned>{0xFD}) {
        walkRun(runs[i++], "transfer identification request");
        if (i < runs.size() && runs[i].toPc) walkRun(runs[i++], "transfer identification reply");
    }
    std::vector<unsigned> out;
    std::vector<long> outPos;
    std::vector<Position> answers;
    for (; i < runs.size(); ++i) {
        const Run& r = runs[i];
        if (r.toPc) {
            for (std::size_t k = 0; k < r.bytes.size(); ++k) answers.push_back({true, r.first + static_cast<long>(k), ""});
        } else {
            for (std::size_t k = 0; k < r.bytes.size(); ++k) out.push_back(r.bytes[k]), outPos.push_back(r.first + static_cast<long>(k));
        }
    }
    std::size_t at = 0;
    for (; at < out.size() && out[at] != 0xFC; ++at) walk(false, outPos[at], "start of transfer");
    Units packets, acks;
    std::size_t n = 0, answer = 0;
    int part = 0;
    auto flush = [&] {
        packets.flush();
        acks.flush();
    };
    while (at + 9 < out.size() && out[at] == 0xFC) {
        const unsigned long address = (out[at + 1] << 24) | (out[at + 2] << 16) | (out[at + 3] << 8) | out[at + 4];
        const std::size_t length = (out[at + 5] << 8) | out[at + 6];
        if (at + length + 10 > out.size()) break;
        if (part == 0 && address >= 0x300000) {
            flush();
            part = 1, n = 0;
        }
        const std::string unit = std::string(part ? "extension" : "basic") + " packet " + std::to_string(++n);
        packets.add({{false, outPos[at + 5], unit + " length byte 1"},
                     {false, outPos[at + 6], unit + " length byte 2"},
                     {false, outPos[at + length + 9], unit + " end byte"}});
        if (answer < answers.size())
            acks.add({{true, answers[answer++].pos, "answer to the " + unit}});
        at += length + 10;
    }
    flush();
    for (; at < out.size(); ++at) walk(false, outPos[at], "restart after the upload (to the switch)");
    for (; answer < answers.size(); ++answer) walk(true, answers[answer].pos, "restart after the upload (from the switch)");
}

// The table transfer: reads (request, records with their answers, the end byte), and in an
// upload the stores between them. Records go through one check whatever their contents: the
// first and the last of a read are walked, whole in a download's first read and at their bin
// number elsewhere; the first store whole, the others at their code and bin number.
void table(const std::vector<Run>& runs, std::size_t recordSize, bool upload) {
    std::size_t i = login(runs, false);
    Units records;
    records.endsOnly = true;
    int read = 0, stores = 0;
    std::size_t n = 0;
    for (; i < runs.size(); ++i) {
        const Run& r = runs[i];
        if (!r.toPc && starts(r, {0xF9, 0x0A})) {
            records.flush();
            ++read, n = 0;
            walkRun(r, "read " + std::to_string(read) + " request");
        } else if (r.toPc && r.bytes.size() == recordSize) {
            std::vector<Position> u;
            const std::string unit = "read " + std::to_string(read) + " record " + std::to_string(++n);
            const std::size_t walked = !upload && read == 1 ? r.bytes.size() : 2;
            for (std::size_t k = 0; k < walked; ++k)
                u.push_back({true, r.first + static_cast<long>(k), unit + " byte " + std::to_string(k + 1)});
            if (i + 1 < runs.size() && !runs[i + 1].toPc && runs[i + 1].bytes.size() == 1)
                u.push_back({false, runs[++i].first, "answer to " + unit});
            records.add(std::move(u));
        } else if (!r.toPc && starts(r, {0xF6})) {
            records.flush();
            ++stores;
            walkRun(r, "store " + std::to_string(stores), 0, stores == 1 ? r.bytes.size() : 3);
        } else {
            records.flush();
            walkRun(r, r.toPc ? "the switch's end, answer or prompt" : "the PC's key or answer");
        }
    }
    records.flush();
}

void program(const std::vector<Run>& runs) {
    // Key codes to the switch whole; of the display frames the framing and first bytes.
    for (std::size_t i = login(runs, false); i < runs.size(); ++i) {
        const Run& r = runs[i];
        if (!r.toPc || r.bytes.size() <= 6) {
            walkRun(r, r.toPc ? "display" : "key codes");
        } else {
            walkRun(r, "display", 0, 3);
            walkRun(r, "display", r.bytes.size() - 3);
        }
    }
}

void shell(const std::vector<Run>& runs, bool modem) {
    // The modem's commands and answers walked whole in shell-modem; the shell's own text in
    // shell: what the PC types whole, the switch's prompts whole, its longer text at both ends.
    bool dialling = modem;
    for (const Run& r : runs) {
        if (modem) {
            const bool at = !r.toPc && (starts(r, {'A', 'T'}) || starts(r, {'+', '+', '+'}));
            if (at) dialling = true;
            if (dialling) walkRun(r, r.toPc ? "modem answer" : "modem command");
            if (r.toPc && r.bytes.size() >= 4 && r.bytes.back() == '\n') {
                std::string s(r.bytes.begin(), r.bytes.end());
                if (s.find("CONNECT") != std::string::npos || s.find("NO CARRIER") != std::string::npos) dialling = false;
            }
            continue;
        }
        if (!r.toPc || r.bytes.size() <= 32) {
            walkRun(r, r.toPc ? "shell prompt" : "typed");
        } else {
            walkRun(r, "shell text", 0, 2);
            walkRun(r, "shell text", r.bytes.size() - 2);
        }
    }
}

void upgradeLocal(const std::vector<Run>& runs) {
    Units blocks;
    int file = -1;
    bool inBlocks = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        if (!r.toPc && r.bytes.size() == 268 && starts(r, {0x02, 0x13, 0x15})) {
            const unsigned long block = (r.bytes[3] << 24) | (r.bytes[4] << 16) | (r.bytes[5] << 8) | r.bytes[6];
            // A new file's blocks begin after the exchanges between the files.
            if (!inBlocks) ++file;
            inBlocks = true;
            const std::string unit = std::string(file ? "second" : "first") + " image block " + std::to_string(block);
            std::vector<Position> u = {{false, r.first + 267, unit + " end byte"}};
            if (i + 1 < runs.size() && runs[i + 1].toPc) {
                for (std::size_t k = 0; k < runs[i + 1].bytes.size(); ++k)
                    u.push_back({true, runs[i + 1].first + static_cast<long>(k), "answer to " + unit + " byte " + std::to_string(k + 1)});
                ++i;
            }
            blocks.add(std::move(u));
            continue;
        }
        blocks.flush();
        inBlocks = false;
        walkRun(r, r.toPc ? "switch's prompt or answer" : "PC's login or request");
    }
    blocks.flush();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_sweep_plan PROTOCOL EXCHANGE\n");
        return 2;
    }
    const std::string protocol = argv[1];
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "bench_sweep_plan: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<Run> runs;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string dir, hex;
        Run r;
        std::size_t count = 0;
        if (!(words >> dir >> r.first >> count >> hex) || hex.size() != 2 * count) {
            std::fprintf(stderr, "bench_sweep_plan: bad line in %s: %s\n", argv[2], line.substr(0, 60).c_str());
            return 1;
        }
        r.toPc = dir == "pc";
        for (std::size_t k = 0; k < count; ++k) r.bytes.push_back(std::stoul(hex.substr(2 * k, 2), nullptr, 16));
        runs.push_back(std::move(r));
    }
    if (protocol == "download") download(runs, true);
    else if (protocol == "upload") upload(runs);
    else if (protocol == "speed-dial-download" || protocol == "speed-dial-upload") table(runs, 46, protocol.ends_with("upload"));
    else if (protocol == "station-names-download" || protocol == "station-names-upload")
        table(runs, 10, protocol.ends_with("upload"));
    else if (protocol == "program") program(runs);
    else if (protocol == "shell") shell(runs, false);
    else if (protocol == "shell-modem") shell(runs, true);
    else if (protocol == "upgrade-local") upgradeLocal(runs);
    else {
        std::fprintf(stderr, "bench_sweep_plan: no plan for %s\n", protocol.c_str());
        return 2;
    }
    for (const Position& p : plan)
        if (std::printf("%s %ld %s\n", p.toPc ? "pc" : "sw", p.pos, p.what.c_str()) < 0) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
