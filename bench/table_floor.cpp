// The floor of the table transfer bench: the least any client can do on the same rig. It
// speaks just enough of the administration port to log in and move the speed-dial table,
// on a raw descriptor in one poll loop, with no engine, thread, timer or check beyond
// counting records, and prints the time of the same stretch tpx reports:
//
//   bench_table_floor DEVICE download   two reads of the table, each from its request to the
//                                       end of the table, with a login before each (no
//                                       checksum guards a record: a table is taken as read
//                                       when two reads agree); prints "N S", S their sum
//   bench_table_floor DEVICE upload     one read, then first store to the last answer of
//                                       bins 200 to 999
//
// The password is 1234 (tpxsim's default). Anything unexpected ends the run with status 1.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int fd = -1;

void put(std::initializer_list<unsigned char> bytes) {
    const std::string b(bytes.begin(), bytes.end());
    if (write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) std::exit(1);
}

// The next chunk the switch sends, waiting at most 10 s.
std::string take() {
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    if (poll(&p, 1, 10000) != 1) std::exit(1);
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) std::exit(1);
    return std::string(buf, static_cast<std::size_t>(n));
}

void waitFor(const std::string& text) {
    std::string seen;
    while (seen.find(text) == std::string::npos) seen += take();
}

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void login() {
    put({0x0D});  // wake the console, answer "WORD: " with 1234 as key codes
    waitFor("WORD: ");
    put({1, 2, 3, 4});
    put({0x0D});
    waitFor("\xF2");
}

// One read of the table: its records, and the seconds from the request to its end.
int readTable(double* seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    int records = 0;
    put({0xF9, 0x0A});
    put({0xF7});
    std::size_t inRecord = 0;
    bool first = true, done = false;
    while (!done) {
        const std::string chunk = take();
        for (std::size_t i = first && chunk[0] == '\xF3' ? 1 : 0; i < chunk.size() && !done; ++i) {
            const auto b = static_cast<unsigned char>(chunk[i]);
            if (inRecord == 0 && (b == 0x50 || b == 0xFF)) break;  // filler: the rest of the chunk
            if (inRecord == 0 && b == 0xF2) done = true;
            else if (++inRecord == 46) inRecord = 0, ++records, put({0x06});
        }
        first = false;
    }
    *seconds = since(t0);
    return records;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) return 1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);

    // The table program starts with a download, as in tpx: an upload stores into it.
    login();
    double seconds = 0;
    int records = readTable(&seconds);
    if (std::strcmp(argv[2], "download") == 0) {
        put({51});  // MON, then the second read as the first
        login();
        double again = 0;
        if (readTable(&again) != records) return 1;
        seconds += again;
    } else if (std::strcmp(argv[2], "upload") == 0) {
        const auto t0 = std::chrono::steady_clock::now();
        records = 0;
        for (int bin = 200; bin <= 999; ++bin) {
            unsigned char store[47] = {0xF6, static_cast<unsigned char>(bin >> 8), static_cast<unsigned char>(bin), 0,
                                       0x20};
            std::snprintf(reinterpret_cast<char*>(store + 5), 24, "0301%03d", bin);
            std::memcpy(store + 30, "FLOOR", 5);
            if (write(fd, store, sizeof store) != sizeof store) return 1;
            if (take() != "\x06") return 1;
            ++records;
        }
        seconds = since(t0);
    }
    std::printf("%d %.3f\n", records, seconds);
    put({51});  // MON: leave the table program
    return 0;
}
