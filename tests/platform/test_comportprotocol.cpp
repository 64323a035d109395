// The Telnet COM Port Control client as an engine: what it sends, what it makes of every
// server sequence however the stream is split, and how it checks the server's answers.
#include <gtest/gtest.h>

#include "platform/comportprotocol.h"

using namespace tpx;
using namespace tpx::telnet;

namespace {

// Builds a COM-PORT-OPTION subnegotiation in the order IAC SB, option, command, value, IAC SE, so
// that tests can write server answers the way the client's own requests are written.
Bytes sb(std::uint8_t command, Bytes value) {
    Bytes out{kIac, kSb, kOptComPort, command};
    for (std::uint8_t b : value) {
        out.push_back(b);
        // A value byte equal to IAC is doubled, or the reader would take it as the start of a
        // command; sb(105, {0xFF}) therefore carries FF FF inside.
        if (b == kIac) out.push_back(kIac);
    }
    out.insert(out.end(), {kIac, kSe});
    return out;
}
// Joins the parts in the given order, so that several answers can form one server stream.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// What ser2net sends on its own when a client connects to a telnet(rfc2217) port.
const Bytes kServerHello{kIac, kWill, 3, kIac, kDo, 3, kIac, kWill, 1, kIac, kDont, 1,
                         kIac, kDo, 0, kIac, kWill, 0, kIac, kDo, 44};
// Its answers to the settings 115200 8N1, no flow control.
const Bytes kAnswers8N1 = cat({sb(101, {0x00, 0x01, 0xC2, 0x00}), sb(102, {8}), sb(103, {1}), sb(104, {1}), sb(105, {1})});

// What one client made of a whole stream: the data bytes it passed on, the bytes it wants sent
// back, its problem text, and its ready, awaiting and modem state once the stream ends.
struct Outcome {
    Bytes data, reply;
    std::string problem;
    bool ready = false, awaiting = false;
    std::optional<std::uint8_t> modem;
};

// A client that has greeted and asked for 115200 8N1, fed `in` in pieces of `piece` bytes
// (0: whole).
Outcome feed(const Bytes& in, std::size_t piece) {
    ComPortClient c;
    c.greeting();
    c.lineRequests({115200, 8, Parity::None, StopBits::One});
    Outcome o;
    // Piece 0 means the whole input in one call; the max with 1 keeps the step above zero when the
    // input is empty.
    const std::size_t step = piece == 0 ? std::max<std::size_t>(in.size(), 1) : piece;
    for (std::size_t at = 0; at < in.size(); at += step)
        c.receive(ByteView(in).subspan(at, std::min(step, in.size() - at)), o.data, o.reply);
    o.problem = c.problem();
    o.ready = c.ready();
    o.awaiting = c.awaiting();
    o.modem = c.modemState();
    return o;
}

}  // namespace

// dataBytesSent counts only data bytes whose escaped form has gone out whole: of 01 FF FF 02,
// escaped to six bytes, four sent are 01, FF FF and one FF, which is 2 whole bytes.
TEST(ComPortProtocol, EscapesEveryIacAndCountsWhatWentOutWhole) {
    struct Case {
        Bytes data, escaped;
        std::size_t sent, whole;
    } cases[] = {
        {{}, {}, 0, 0},
        {{0x41, 0x42}, {0x41, 0x42}, 1, 1},
        {{0xFF}, {0xFF, 0xFF}, 1, 0},  // half of a doubled byte is not the byte
        {{0xFF}, {0xFF, 0xFF}, 2, 1},
        {{0x01, 0xFF, 0xFF, 0x02}, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, 4, 2},
        {{0x01, 0xFF, 0xFF, 0x02}, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, 6, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape(c.data), c.escaped);
        EXPECT_EQ(dataBytesSent(c.data, c.sent), c.whole) << c.sent;
    }
}

TEST(ComPortProtocol, GreetsAndAsksForTheLineSettings) {
    ComPortClient c;
    EXPECT_EQ(c.greeting(), (Bytes{kIac, kWill, 0, kIac, kDo, 0, kIac, kWill, 44}));
    // The baud rate goes out as four big-endian bytes (9600 is 00 00 25 80), and each of the two
    // calls ends with command 11 carrying 0xAA.
    EXPECT_EQ(c.lineRequests({9600, 7, Parity::Even, StopBits::Two, false, true}),
              cat({sb(1, {0x00, 0x00, 0x25, 0x80}), sb(2, {7}), sb(3, {3}), sb(4, {2}), sb(5, {2}), sb(11, {0xAA})}));
    // Names the first request that still awaits its answer, so a stalled negotiation can be
    // reported by what is missing.
    EXPECT_EQ(c.firstAwaited(), "baud rate 9600");
    EXPECT_EQ(c.request(ComCommand::PurgeData, kPurgeBoth), sb(12, {3}));
    EXPECT_EQ(c.lineRequests({57600, 8, Parity::Mark, StopBits::OnePointFive, true}),
              cat({sb(1, {0x00, 0x00, 0xE1, 0x00}), sb(2, {8}), sb(3, {4}), sb(4, {3}), sb(5, {3}), sb(11, {0xAA})}));
}

// Each server stream gives the same outcome whole, byte by byte and in pieces of 2, 3 and 5.
TEST(ComPortProtocol, ReadsServerStreamsHoweverTheyAreSplit) {
    // The server answers use the request's command number plus 100 (101 for the baud rate), as
    // kAnswers8N1 shows for the five line settings.
    struct Case {
        const char* what;
        Bytes in;
        Bytes data, reply;
        std::string problem;
        bool ready, awaiting;
        std::optional<std::uint8_t> modem;
    } cases[] = {
        {"data alone", {0x41, 0x0D, 0x00}, {0x41, 0x0D, 0x00}, {}, "", false, true, {}},
        {"a doubled IAC is one data byte", {0x41, kIac, kIac, 0x42}, {0x41, 0xFF, 0x42}, {}, "", false, true, {}},
        {"the server's hello: SGA agreed both ways, ECHO refused, binary and the option agreed without a reply",
         kServerHello, {}, {kIac, kDo, 3, kIac, kWill, 3, kIac, kDont, 1}, "", true, true, {}},
        {"answers equal to the requests", cat({kServerHello, kAnswers8N1}), {},
         {kIac, kDo, 3, kIac, kWill, 3, kIac, kDont, 1}, "", true, false, {}},
        {"data around a notification", cat({{0x31}, sb(107, {0x80}), {0x32}}), {0x31, 0x32}, {}, "", false, true, 0x80},
        {"IAC NOP and an unknown subnegotiation carry nothing", cat({{kIac, 241, 0x31}, {kIac, kSb, 24, 1, kIac, kSe}}),
         {0x31}, {}, "", false, true, {}},
        {"an option asked for again is not answered again",
         {kIac, kDo, 0, kIac, kDo, 0, kIac, kWill, 0, kIac, kWill, 0}, {}, {}, "", false, true, {}},
        {"an unknown option is refused each time it is asked", {kIac, kDo, 24, kIac, kWill, 31, kIac, kDo, 24},
         {}, {kIac, kWont, 24, kIac, kDont, 31, kIac, kWont, 24}, "", false, true, {}},
        {"COM-PORT-OPTION refused", {kIac, kDont, 44}, {}, {}, "the serial server refuses COM-PORT-OPTION: it is no RFC 2217 server",
         false, true, {}},
        {"binary withdrawn after it was agreed", {kIac, kWill, 0, kIac, kWont, 0}, {}, {kIac, kDont, 0},
         "the serial server refuses binary transmission", false, true, {}},
        {"a baud rate changed", sb(101, {0x00, 0x00, 0x25, 0x80}), {}, {},
         "the serial server set baud rate 9600 where 115200 was asked", false, true, {}},
        {"a baud rate refused", sb(101, {0, 0, 0, 0}), {}, {}, "the serial server refused baud rate 115200", false, true, {}},
        {"parity changed", cat({sb(101, {0x00, 0x01, 0xC2, 0x00}), sb(102, {8}), sb(103, {3})}), {}, {},
         "the serial server set parity even where none was asked", false, true, {}},
        {"data size changed", cat({sb(101, {0x00, 0x01, 0xC2, 0x00}), sb(102, {7})}), {}, {},
         "the serial server set data size 7 where 8 was asked", false, true, {}},
        {"flow control changed", sb(105, {3}), {}, {}, "the serial server set flow control RTS/CTS where none was asked", false,
         true, {}},
        {"a subnegotiation that ends with another command", cat({{kIac, kSb, 44, 107, 0x20, kIac, 241}, {0x33}}), {0x33}, {},
         "", false, true, 0x20},
    };
    for (const Case& c : cases) {
        // Pieces of 1, 2, 3 and 5 split the sequences at different places, for example between IAC
        // and SE, and every split must give the outcome that the whole stream gives.
        for (std::size_t piece : {0, 1, 2, 3, 5}) {
            const Outcome o = feed(c.in, piece);
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(o.data, c.data);
            EXPECT_EQ(o.reply, c.reply);
            EXPECT_EQ(o.problem, c.problem);
            EXPECT_EQ(o.ready, c.ready);
            EXPECT_EQ(o.awaiting, c.awaiting);
            EXPECT_EQ(o.modem, c.modem);
        }
    }
}

// The client has not greeted here; only the one SetControl request is awaited, and its answer is
// matched after the doubled 0xFF is read back as a single byte.
TEST(ComPortProtocol, UndoublesIacInsideAnAnswerAndLimitsItsLength) {
    ComPortClient c;
    Bytes data, reply;
    c.request(ComCommand::SetControl, 0xFF);  // a value with the IAC byte in it
    c.receive(sb(105, {0xFF}), data, reply);
    EXPECT_EQ(c.problem(), "");
    EXPECT_FALSE(c.awaiting());

    Bytes longOne{kIac, kSb, 44, 107};
    // The command byte plus kMaxSubnegotiation value bytes is more than the limit allows, so the
    // notification is dropped with a problem, while the 0x34 after IAC SE still arrives as data
    // and no modem state is taken.
    longOne.insert(longOne.end(), ComPortClient::kMaxSubnegotiation, 0x00);
    longOne.insert(longOne.end(), {kIac, kSe, 0x34});
    c.receive(longOne, data, reply);
    EXPECT_EQ(c.problem(), "the serial server sent a subnegotiation longer than 64 bytes");
    EXPECT_EQ(data, Bytes{0x34});
    EXPECT_FALSE(c.modemState());
}
