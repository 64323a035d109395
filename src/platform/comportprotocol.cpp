/*
 * Implements the RFC 2217 client engine: the escaping helpers, option negotiation, subnegotiation
 * parsing and request encoding. receive() reads one byte at a time, and its place in the stream
 * (state_, verb_, sb_) carries over between calls. It hands option verbs to negotiate() and each
 * finished subnegotiation to subnegotiation(). encode() records every awaited request in pending_,
 * and subnegotiation() checks the server's command+100 answer against that record, reporting any
 * difference through fail(). settingName() and valueText() turn a command and its value into text
 * for those messages and for firstAwaited().
 */
#include "platform/comportprotocol.h"

#include <algorithm>

namespace tpx::telnet {

namespace {

// SetControl carries flow control, DTR and RTS under one command, so the first value byte picks
// the name; a command byte outside the enum gets the generic name.
const char* settingName(std::uint8_t command, std::uint8_t value) {
    switch (static_cast<ComCommand>(command)) {
        case ComCommand::SetBaudrate: return "baud rate";
        case ComCommand::SetDatasize: return "data size";
        case ComCommand::SetParity: return "parity";
        case ComCommand::SetStopsize: return "stop bits";
        case ComCommand::SetControl:
            if (value == kDtrOn || value == kDtrOff) return "DTR";
            if (value == kRtsOn || value == kRtsOff) return "RTS";
            return "flow control";
        case ComCommand::SetLinestateMask: return "line state mask";
        case ComCommand::SetModemstateMask: return "modem state mask";
        case ComCommand::PurgeData: return "purge";
    }
    return "COM-PORT-OPTION command";
}

std::string valueText(std::uint8_t command, ByteView value) {
    // An empty value reads as "nothing"; apart from the baud rate, each command is described by
    // its first byte only.
    if (value.empty()) return "nothing";
    const std::uint8_t v = value[0];
    switch (static_cast<ComCommand>(command)) {
        case ComCommand::SetBaudrate:
            // The baud rate must be exactly four big-endian bytes; for example 00 00 25 80 gives
            // "9600", and three or five bytes give "a malformed value".
            if (auto baud = readBe32(value, 0); baud && value.size() == 4) return std::to_string(*baud);
            return "a malformed value";
        case ComCommand::SetParity: {
            // Code 0 is the "none given" entry, codes 1..5 match what lineRequests() sends, and
            // codes from 6 up print as plain numbers.
            static const char* names[] = {"(none given)", "none", "odd", "even", "mark", "space"};
            return v < 6 ? names[v] : std::to_string(v);
        }
        // Code 3 means 1.5 stop bits, which is how lineRequests() encodes any stop size other than
        // one or two.
        case ComCommand::SetStopsize: return v == 1 ? "1" : v == 2 ? "2" : v == 3 ? "1.5" : std::to_string(v);
        case ComCommand::SetControl: {
            switch (v) {
                case kFlowNone: return "none";
                case kFlowXonXoff: return "XON/XOFF";
                case kFlowHardware: return "RTS/CTS";
                case kDtrOn:
                case kRtsOn: return "on";
                case kDtrOff:
                case kRtsOff: return "off";
                default: return std::to_string(v);
            }
        }
        default: return std::to_string(v);
    }
}

}  // namespace

// The extra 8 bytes leave room for a few doubled bytes without growing; for example {0x41, 0xFF}
// becomes {0x41, 0xFF, 0xFF}.
Bytes escape(ByteView data) {
    Bytes out;
    out.reserve(data.size() + 8);
    for (std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
    }
    return out;
}

// Walks the escaped length byte by byte and stops at the first data byte that did not fit whole.
// For example, {0x41, 0xFF, 0x42} escapes to four bytes; with sent = 2 the 0xFF would need raw =
// 3, so the result is 1 and a half-sent IAC pair is not counted.
std::size_t dataBytesSent(ByteView data, std::size_t sent) {
    std::size_t raw = 0, whole = 0;
    for (std::uint8_t b : data) {
        raw += b == kIac ? 2 : 1;
        if (raw > sent) break;
        ++whole;
    }
    return whole;
}

Bytes ComPortClient::greeting() {
    // These options are set to WantYes, so the server's agreeing WILL or DO is taken as the answer
    // and negotiate() sends no acknowledgement back.
    us_[kOptBinary] = us_[kOptComPort] = Opt::WantYes;
    him_[kOptBinary] = Opt::WantYes;
    return {kIac, kWill, kOptBinary, kIac, kDo, kOptBinary, kIac, kWill, kOptComPort};
}

// SGA plays no part here; only the three options asked for in greeting() must have reached Yes.
bool ComPortClient::ready() const {
    return us_[kOptComPort] == Opt::Yes && us_[kOptBinary] == Opt::Yes && him_[kOptBinary] == Opt::Yes;
}

void ComPortClient::fail(std::string why) {
    // The first problem is kept; later ones are often its consequences.
    if (problem_.empty()) problem_ = std::move(why);
}

void ComPortClient::receive(ByteView in, Bytes& data, Bytes& reply) {
    for (std::uint8_t b : in) {
        switch (state_) {
            case State::Data:
                // An IAC split across two calls is remembered in state_, so the next call resumes
                // at the command byte.
                if (b == kIac) state_ = State::Iac;
                else data.push_back(b);
                break;
            case State::Iac:
                if (b == kIac) {
                    data.push_back(kIac);
                    state_ = State::Data;
                } else if (b >= kWill && b <= kDont) {
                    verb_ = b;
                    state_ = State::Verb;
                } else if (b == kSb) {
                    // Each new subnegotiation starts with an empty buffer and a cleared overflow
                    // flag.
                    sb_.clear();
                    sbOverflow_ = false;
                    state_ = State::Sb;
                } else {
                    state_ = State::Data;  // NOP, GA, AYT and the like carry nothing for us
                }
                break;
            case State::Verb:
                negotiate(verb_, b, reply);
                state_ = State::Data;
                break;
            case State::Sb:
                // Payload beyond kMaxSubnegotiation is discarded, but parsing continues to the
                // closing IAC so the stream stays in step; the whole subnegotiation is then
                // dropped.
                if (b == kIac) state_ = State::SbIac;
                else if (sb_.size() < kMaxSubnegotiation) sb_.push_back(b);
                else sbOverflow_ = true;
                break;
            case State::SbIac:
                if (b == kIac) {  // a doubled 0xFF inside the subnegotiation
                    if (sb_.size() < kMaxSubnegotiation) sb_.push_back(kIac);
                    else sbOverflow_ = true;
                    state_ = State::Sb;
                } else {
                    // IAC SE ends it; any other command after IAC ends it as well (RFC 854
                    // leaves that to the receiver), and that command is read as such.
                    if (sbOverflow_) fail("the serial server sent a subnegotiation longer than " +
                                          std::to_string(kMaxSubnegotiation) + " bytes");
                    else subnegotiation();
                    // A byte other than SE after IAC is fed back through receive() in State::Iac
                    // and handled as a command; for example, IAC WILL ends the subnegotiation and
                    // starts a negotiation. The replayed byte never reaches this branch again, so
                    // the recursion is one level deep.
                    state_ = State::Data;
                    if (b != kSe) {
                        state_ = State::Iac;
                        const std::uint8_t again[] = {b};
                        receive(again, data, reply);
                    }
                }
                break;
        }
    }
}

void ComPortClient::negotiate(std::uint8_t verb, std::uint8_t option, Bytes& reply) {
    // DO and DONT refer to our side (us_), WILL and WONT to the server's (him_); on our side only
    // BINARY, COM-PORT and SGA are accepted, on the server's only BINARY and SGA.
    const bool ours = verb == kDo || verb == kDont;  // about our side
    Opt& st = ours ? us_[option] : him_[option];
    const bool wanted = ours ? option == kOptBinary || option == kOptComPort || option == kOptSga
                             : option == kOptBinary || option == kOptSga;
    const bool yes = verb == kDo || verb == kWill;
    auto send = [&](std::uint8_t v) { reply.insert(reply.end(), {kIac, v, option}); };
    if (yes) {
        // An option already at Yes gets no reply, so two peers that agree never echo each other.
        if (st == Opt::Yes) return;
        if (!wanted) return send(ours ? kWont : kDont);  // refused; our state stays No
        // From No, the agreement is acknowledged; from WantYes, the server's verb is itself the
        // answer to greeting(), so nothing is sent.
        if (st == Opt::No) send(ours ? kWill : kDo);     // a WantYes is answered by this
        st = Opt::Yes;
        return;
    }
    // A negative verb for an option at No is ignored; one at Yes is acknowledged; one at WantYes
    // is the server refusing our request, so it drops to No without a reply.
    if (st == Opt::No) return;
    if (st == Opt::Yes) send(ours ? kWont : kDont);
    st = Opt::No;
    // Only losing COM-PORT or BINARY is reported; other options simply fall to No.
    if (option == kOptComPort) fail("the serial server refuses COM-PORT-OPTION: it is no RFC 2217 server");
    else if (option == kOptBinary) fail("the serial server refuses binary transmission");
}

void ComPortClient::subnegotiation() {
    // Subnegotiations of other options are ignored.
    if (sb_.size() < 2 || sb_[0] != kOptComPort) return;  // not ours: nothing to do
    const std::uint8_t command = sb_[1];
    const ByteView value = ByteView(sb_).subspan(2);
    if (command == kNotifyModemstate) {
        // An empty notification leaves the last modem state unchanged.
        if (!value.empty()) modemState_ = value[0];
        return;
    }
    // Only commands 101 through 112 pass this test; an answer in that range that matches no
    // request stops at the search below.
    if (command <= kServerOffset || command > kServerOffset + static_cast<std::uint8_t>(ComCommand::PurgeData))
        return;  // line state, flow control, signature: nothing the client acts on
    const std::uint8_t asked = command - kServerOffset;
    // The oldest pending entry with the same command is taken, so repeated requests of one kind
    // are matched in the order they were sent.
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.command == asked; });
    if (it == pending_.end()) return;  // an answer to nothing we asked: the server's own report
    const Pending p = *it;
    pending_.erase(it);
    // An exact echo of the value asked for is success: the entry is removed and nothing is
    // reported.
    if (std::equal(p.value.begin(), p.value.end(), value.begin(), value.end())) return;
    const std::string name = settingName(asked, p.value.empty() ? 0 : p.value[0]);
    const std::string want = valueText(asked, p.value);
    // An empty or all-zero answer counts as a refusal; for example, asking parity 3 and getting 0
    // reports "refused parity even".
    const bool refused = std::all_of(value.begin(), value.end(), [](std::uint8_t b) { return b == 0; });
    if (refused)
        fail("the serial server refused " + name + " " + want);
    else
        fail("the serial server set " + name + " " + valueText(asked, value) + " where " + want + " was asked");
}

// Only the value needs escaping, since every command byte is below 255; pending_ keeps the
// unescaped value, which is what sb_ holds once the answer has been un-doubled.
Bytes ComPortClient::encode(std::uint8_t command, ByteView value, bool await) {
    Bytes out{kIac, kSb, kOptComPort, command};
    const Bytes escaped = escape(value);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.insert(out.end(), {kIac, kSe});
    if (await) pending_.push_back({command, Bytes(value.begin(), value.end())});
    return out;
}

Bytes ComPortClient::request(ComCommand command, std::uint8_t value, bool await) {
    const std::uint8_t v[] = {value};
    return encode(static_cast<std::uint8_t>(command), v, await);
}

Bytes ComPortClient::lineRequests(const SerialParams& p) {
    Bytes out;
    auto add = [&out](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    Bytes baud;
    appendBe32(baud, static_cast<std::uint32_t>(p.baud));
    add(encode(static_cast<std::uint8_t>(ComCommand::SetBaudrate), baud, true));
    add(request(ComCommand::SetDatasize, static_cast<std::uint8_t>(p.dataBits)));
    // Indexed by the parity enum's underlying value; for example, index 2 sends code 3, which
    // valueText() shows as "even".
    static constexpr std::uint8_t kParity[] = {1, 2, 3, 4, 5};  // none, odd, even, mark, space
    add(request(ComCommand::SetParity, kParity[static_cast<int>(p.parity)]));
    // Any stop size other than One or Two is sent as code 3 (1.5 stop bits).
    const std::uint8_t stop = p.stopBits == StopBits::One ? 1 : p.stopBits == StopBits::Two ? 2 : 3;
    add(request(ComCommand::SetStopsize, stop));
    // When both are set, RTS/CTS takes precedence over XON/XOFF.
    add(request(ComCommand::SetControl, p.rtsCts ? kFlowHardware : p.xonXoff ? kFlowXonXoff : kFlowNone));
    // The modem-state mask is not awaited, because its answer comes as a NOTIFY-MODEMSTATE.
    add(request(ComCommand::SetModemstateMask, kModemWatched, false));
    return out;
}

std::string ComPortClient::firstAwaited() const {
    // Returns an empty string when nothing is awaited.
    if (pending_.empty()) return {};
    const Pending& p = pending_.front();
    return std::string(settingName(p.command, p.value.empty() ? 0 : p.value[0])) + " " + valueText(p.command, p.value);
}

}  // namespace tpx::telnet
