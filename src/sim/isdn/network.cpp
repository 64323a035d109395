/*
 * Simulates an ISDN network behind CAPI messages. fromApplication decodes each request or response
 * from an attached application, answers with a CONF, and drives the call through CONNECT_ACTIVE,
 * B3 setup, DATA_B3 and the clearing indications. Calls live in calls_ keyed by the low 16 bits of
 * their PLCI, so a PLCI and its NCCI find the same call. A configured called number gets a party
 * from cfg_.numbers; the party receives frames and can send or clear through an IsdnLine. Timers
 * and line callbacks hold the call's alive flag and look the call up again, so they do nothing
 * once the call or the network is gone.
 */
#include "sim/isdn/network.h"

namespace tpx::sim {

namespace {

constexpr std::uint8_t kAlert = 0x01, kConnect = 0x02, kConnectActive = 0x03, kDisconnect = 0x04, kListen = 0x05,
                       kInfo = 0x08, kConnectB3 = 0x82, kConnectB3Active = 0x83, kDisconnectB3 = 0x84,
                       kDataB3 = 0x86;
// Requests and responses come from the application; confirmations and indications go to it.
constexpr std::uint8_t kReq = 0x80, kConf = 0x81, kInd = 0x82, kResp = 0x83;

// Little-endian reads that give 0 when the field runs past the end, so a short message reads as
// zeros rather than out of bounds.
std::uint16_t get16(ByteView b, std::size_t o) {
    return o + 2 <= b.size() ? static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8)) : 0;
}
std::uint32_t get32(ByteView b, std::size_t o) {
    return o + 4 <= b.size() ? get16(b, o) | (std::uint32_t{get16(b, o + 2)} << 16) : 0;
}

// A CAPI message: header, address, then `rest` as it stands.
Bytes capiMessage(std::uint8_t cmd, std::uint8_t sub, std::uint16_t number, std::uint32_t address, const Bytes& rest) {
    // Layout: total length (LE16), application id, command, subcommand, message number (LE16),
    // address (LE32), then rest. The length is patched in once known; e.g. a CONF with a two-byte
    // Info is 14 bytes.
    Bytes m;
    appendLe16(m, 0);
    appendLe16(m, 0);  // the application id: the transport or the library puts its own
    m.push_back(cmd);
    m.push_back(sub);
    appendLe16(m, number);
    appendLe32(m, address);
    m.insert(m.end(), rest.begin(), rest.end());
    m[0] = static_cast<std::uint8_t>(m.size());
    m[1] = static_cast<std::uint8_t>(m.size() >> 8);
    return m;
}

}  // namespace

// One call, from CONNECT_REQ or offerCall until DISCONNECT_RESP or detach. The party exists only
// once the number has answered.
struct IsdnNetwork::Call {
    int app = -1;
    std::uint32_t plci = 0;
    std::uint32_t ncci = 0;
    // Set while the data channel is up; DATA_B3 flows only then.
    bool b3 = false;
    // Set once DISCONNECT_IND has gone out; later network clearings of the call are suppressed.
    bool clearing = false;
    int frames = 0;
    // The last DATA_B3_IND handle; the first frame gets 1.
    std::uint16_t handle = 0;
    Bytes heldConf;  // a DATA_B3_CONF held back until the answer has gone out
    std::int64_t b3ClearedAt = -1;  // when a fault dropped the data channel (loop ms)
    std::unique_ptr<IsdnParty> party;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

IsdnNetwork::IsdnNetwork(EventLoop& loop, IsdnConfig config) : loop_(loop), cfg_(std::move(config)) {}

IsdnNetwork::~IsdnNetwork() {
    // Only the alive flags are cleared; unlike detach, parties are not told.
    for (auto& [plci, c] : calls_) *c->alive = false;
}

int IsdnNetwork::attach(Deliver deliver) {
    // Application ids count up from 1 and are not reused.
    const int id = nextApp_++;
    apps_[id] = std::move(deliver);
    return id;
}

void IsdnNetwork::detach(int app) {
    apps_.erase(app);
    for (auto it = calls_.begin(); it != calls_.end();) {
        // The departed application's calls end without any CAPI message, and each answered party
        // gets disconnected().
        if (it->second->app == app) {
            *it->second->alive = false;
            if (it->second->party) it->second->party->disconnected();
            it = calls_.erase(it);
        } else {
            ++it;
        }
    }
}

void IsdnNetwork::send(int app, const Bytes& message, ByteView data) {
    auto it = apps_.find(app);
    // Messages for an unknown or detached application are dropped.
    if (it != apps_.end()) it->second(message, data);
}

IsdnNetwork::Call* IsdnNetwork::callByPlci(std::uint32_t plci) {
    // Only the low 16 bits index the call: PLCI 0x101 and its NCCI 0x10101 both map to 0x0101.
    auto it = calls_.find(plci & 0xFFFF);
    return it == calls_.end() ? nullptr : it->second.get();
}

void IsdnNetwork::conf(int app, std::uint8_t cmd, std::uint16_t number, std::uint32_t addr, std::uint16_t info) {
    Bytes rest;
    appendLe16(rest, info);
    send(app, capiMessage(cmd, kConf, number, addr, rest));
}

bool IsdnNetwork::fromApplication(int app, ByteView body) {
    // A message shorter than the 12-byte header is ignored, and the connection is kept.
    if (body.size() < 12) return true;
    // len is the header's total length; a DATA_B3_REQ's block starts right after it.
    const std::uint16_t len = get16(body, 0);
    const std::uint8_t cmd = body[4], sub = body[5];
    const std::uint16_t number = get16(body, 6);
    const std::uint32_t addr = get32(body, 8);
    const IsdnFaults& f = cfg_.faults;
    if (sub == kResp) {
        response(cmd, addr, body);
        return true;
    }
    // Only requests pass here; anything else from the application is ignored.
    if (sub != kReq) return true;
    switch (cmd) {
        case kListen:
            if (f.noListenConf) return true;
            conf(app, cmd, number, addr, 0);
            return true;
        case kAlert:
        case kInfo:
            conf(app, cmd, number, addr, 0);
            return true;
        case kConnect: {
            // Counted before any fault, so a refused or cut-off attempt still counts.
            ++callsPlaced_;
            // Returning false tells the transport to drop the application; no CONF is sent.
            if (f.closeOnConnect) return false;
            // The controller is the low 7 bits of the address, and the new PLCI puts a counter
            // above it; e.g. counter 1 on controller 1 gives 0x101.
            const std::uint32_t ctrl = addr & 0x7F;
            // A refused CONNECT_CONF carries the fault's Info with the bare controller address,
            // and no call is created.
            if (f.connectConfInfo != 0) {
                conf(app, kConnect, number, ctrl, f.connectConfInfo);
                return true;
            }
            const std::uint32_t plci = (nextPlci_++ << 8) | ctrl;
            conf(app, kConnect, number, plci, 0);
            // CIPValue (2 bytes), then the called party number [length][type][digits].
            std::string called;
            // CIPValue sits at 12 and 13 and the number's length at 14. The digits run from 16 to
            // 15 plus that length, skipping the type byte at 15, so a length of 4 gives three
            // digits at 16..18. A zero or truncated length leaves called empty.
            if (body.size() > 14 && body[14] >= 1 && body.size() >= 15u + body[14])
                called.assign(body.begin() + 16, body.begin() + 15 + body[14]);
            auto call = std::make_unique<Call>();
            call->app = app;
            call->plci = plci;
            auto alive = call->alive;
            calls_[plci & 0xFFFF] = std::move(call);
            // The answer comes after answerDelayMs, by which time the call may be cleared or
            // detached. A number not in cfg_.numbers ends in DISCONNECT_IND.
            loop_.postAfter(f.answerDelayMs, [this, plci, alive, called] {
                if (!*alive) return;
                Call* c = callByPlci(plci);
                if (!c) return;
                auto answer = cfg_.numbers.find(called);
                if (answer == cfg_.numbers.end()) {
                    indicateDisconnect(*c, 0x3481);  // unallocated (unassigned) number
                    return;
                }
                // The party is created only on answer, so a CONNECT_B3_REQ that comes earlier
                // brings B3 up with no party.
                c->party = answer->second();
                send(c->app, capiMessage(kConnectActive, kInd, 0, plci, Bytes{0, 0, 0}));
            });
            return true;
        }
        case kConnectB3: {
            Call* c = callByPlci(addr);
            if (!c) {
                // For an unknown address, only the CONF with Info 0x2002 goes out.
                conf(app, kConnectB3, number, addr, 0x2002);
                return true;
            }
            if (f.b3ConfInfo != 0) {
                conf(app, kConnectB3, number, addr, f.b3ConfInfo);
                return true;
            }
            // The NCCI is 1 in bit 16 plus the PLCI's low 16 bits, which keeps it findable through
            // callByPlci.
            c->ncci = (1u << 16) | (c->plci & 0xFFFF);
            conf(app, kConnectB3, number, c->ncci, 0);
            c->b3 = true;
            // CONNECT_B3_ACTIVE_IND follows the CONF at once, before the party learns of the line.
            send(app, capiMessage(kConnectB3Active, kInd, 0, c->ncci, Bytes{0}));
            if (c->party) {
                const std::uint32_t plci = c->plci;
                auto alive = c->alive;
                IsdnLine line;
                line.loop = &loop_;
                // Both callbacks carry the PLCI and the alive flag rather than the Call, so a
                // party that outlives its call sends and clears nothing.
                line.send = [this, plci, alive](ByteView frame) {
                    if (*alive) toCaller(plci, frame);
                };
                line.clear = [this, plci, alive](std::uint16_t reason) {
                    if (!*alive) return;
                    if (Call* call = callByPlci(plci)) indicateClear(*call, reason);
                };
                c->party->connected(std::move(line));
            }
            // The call is found again after connected() has run. With clearWhenActive it is
            // cleared, B3 first, right after the data channel comes up.
            if (f.clearWhenActive)
                if (Call* again = callByPlci(addr)) indicateClear(*again, f.clearReason);
            return true;
        }
        case kDataB3: {
            Call* c = callByPlci(addr);
            // DATA_B3_REQ fields: data pointer at 12, length at 16, handle at 18. The CONF echoes
            // the handle with Info 0, or 0x2002 when the call or its data channel is missing.
            const std::uint16_t handle = get16(body, 18);
            Bytes rest;
            appendLe16(rest, handle);
            appendLe16(rest, c && c->b3 ? 0 : 0x2002);
            // With confAfterAnswer the CONF waits in heldConf. toCaller releases it after the
            // party's next frame, or this timer does after 1000 ms, whichever comes first;
            // releaseConf empties it, so the other sends nothing.
            if (f.confAfterAnswer && c && c->b3) {
                // Held until the far end answers the frame, or for a second at most.
                c->heldConf = capiMessage(kDataB3, kConf, number, addr, rest);
                loop_.postAfter(1000, [this, addr, alive = c->alive] {
                    if (*alive)
                        if (Call* held = callByPlci(addr)) releaseConf(*held);
                });
            } else {
                send(app, capiMessage(kDataB3, kConf, number, addr, rest));
            }
            if (!c || !c->b3) return true;
            const std::uint16_t n = get16(body, 16);
            // The block is whatever follows the header length, cut to the request's length field.
            // A header length beyond the body gives an empty block.
            ByteView data = len <= body.size() ? body.subspan(len) : ByteView();
            if (data.size() > n) data = data.first(n);
            ++c->frames;
            ++framesFromCaller_;
            // The count is copied before the party runs. The faults then find the call again and
            // act at or after the k-th frame, so a k of 0 clears on the first frame.
            const int frames = c->frames;
            if (c->party) c->party->frame(data);
            if (f.clearAfterFrames >= 0 && frames >= f.clearAfterFrames)
                if (Call* again = callByPlci(addr)) indicateClear(*again, f.clearReason);
            if (f.b3ClearAfterFrames >= 0 && frames >= f.b3ClearAfterFrames)
                if (Call* again = callByPlci(addr); again && again->b3) clearDataChannel(*again, 0x3302);
            return true;
        }
        case kDisconnectB3: {
            Call* c = callByPlci(addr);
            // A refusal needs the call to exist; an unknown address gets Info 0x2002 below.
            if (c && f.refuseDisconnectB3) {
                conf(app, kDisconnectB3, number, addr, 0x2001);  // message not supported in current state
                return true;
            }
            conf(app, kDisconnectB3, number, addr, c ? 0 : 0x2002);
            // With hangUpUnanswered, the CONF is all the application gets: b3 stays set and no
            // DISCONNECT_B3_IND follows.
            if (!c || f.hangUpUnanswered) return true;
            c->b3 = false;
            Bytes rest;
            appendLe16(rest, 0);
            rest.push_back(0);
            // Reason_B3 0 and an empty NCPI byte.
            send(app, capiMessage(kDisconnectB3, kInd, 0, addr, rest));
            return true;
        }
        case kDisconnect: {
            Call* c = callByPlci(addr);
            // The note reports, once, how long the application took to hang up after
            // clearDataChannel dropped B3.
            if (c && c->b3ClearedAt >= 0 && cfg_.note) {
                cfg_.note("ISDN: DISCONNECT_REQ " + std::to_string(loop_.monotonicMs() - c->b3ClearedAt) +
                          " ms after the network dropped the data channel");
                c->b3ClearedAt = -1;
            }
            if (c && c->clearing) {
                // The network's DISCONNECT_IND crossed this request: the call is going already.
                conf(app, kDisconnect, number, addr, 0x2001);
                return true;
            }
            conf(app, kDisconnect, number, addr, c ? 0 : 0x2002);
            // The call stays in calls_ until the application's DISCONNECT_RESP reaches endCall.
            if (c && !f.noDisconnectInd) indicateDisconnect(*c, 0x3490);
            return true;
        }
        default:
            // Any other command is confirmed with Info 0x1102 and otherwise ignored.
            conf(app, cmd, number, addr, 0x1102);
            return true;
    }
}

void IsdnNetwork::endCall(std::uint32_t plci) {
    auto it = calls_.find(plci & 0xFFFF);
    if (it == calls_.end()) return;
    // The call leaves the map and its alive flag is cleared before the party's disconnected()
    // runs, so anything the party does through its line then finds nothing.
    std::unique_ptr<Call> call = std::move(it->second);
    calls_.erase(it);
    *call->alive = false;
    if (call->party) call->party->disconnected();
}

void IsdnNetwork::response(std::uint8_t cmd, std::uint32_t addr, ByteView body) {
    if (cmd == kDisconnect) {
        endCall(addr);
    } else if (cmd == kConnect && body.size() >= 14 && get16(body, 12) != 0) {
        if (Call* c = callByPlci(addr)) indicateDisconnect(*c, 0x3495);  // call rejected
    }
}

void IsdnNetwork::toCaller(std::uint32_t plci, ByteView frame) {
    Call* c = callByPlci(plci);
    // Frames from the party are dropped unless the data channel is up.
    if (!c || !c->b3) return;
    Bytes rest;
    // DATA_B3_IND fields: data pointer, length, handle and flags. The block travels beside the
    // message, not inside it.
    appendLe32(rest, 0);  // data pointer: none on the wire
    appendLe16(rest, static_cast<std::uint16_t>(frame.size()));
    appendLe16(rest, ++c->handle);
    appendLe16(rest, 0);
    send(c->app, capiMessage(kDataB3, kInd, 0, c->ncci, rest), frame);
    // Releasing after the indication puts a held DATA_B3_CONF behind the far end's answer.
    releaseConf(*c);
}

void IsdnNetwork::releaseConf(Call& c) {
    if (c.heldConf.empty()) return;
    Bytes conf;
    conf.swap(c.heldConf);
    send(c.app, conf);
}

void IsdnNetwork::indicateDisconnect(Call& c, std::uint16_t reason) {
    // Once the call is clearing, only reason 0x3490 goes out again; any other reason is dropped.
    if (c.clearing && reason != 0x3490) return;
    c.clearing = true;
    Bytes rest;
    appendLe16(rest, reason);
    send(c.app, capiMessage(kDisconnect, kInd, 0, c.plci, rest));
}

void IsdnNetwork::indicateClear(Call& c, std::uint16_t reason) {
    // Nothing is sent for a call that is already clearing.
    if (c.clearing) return;
    if (c.b3) {
        c.b3 = false;
        Bytes rest;
        appendLe16(rest, 0x3301);  // layer 1 gone
        rest.push_back(0);
        send(c.app, capiMessage(kDisconnectB3, kInd, 0, c.ncci, rest));
    }
    indicateDisconnect(c, reason);
}

void IsdnNetwork::clearDataChannel(Call& c, std::uint16_t reason) {
    c.b3 = false;
    // Recorded for the note at the application's DISCONNECT_REQ; the call itself stays up.
    c.b3ClearedAt = loop_.monotonicMs();
    Bytes rest;
    appendLe16(rest, reason);
    rest.push_back(0);
    send(c.app, capiMessage(kDisconnectB3, kInd, 0, c.ncci, rest));
    if (cfg_.note) cfg_.note("ISDN: the network dropped the data channel, the call left up");
}

void IsdnNetwork::clearAll(std::uint16_t reason) {
    // Every call, in PLCI order, gets DISCONNECT_B3_IND if B3 is up, then DISCONNECT_IND; calls
    // already clearing are skipped.
    for (auto& [plci, c] : calls_) indicateClear(*c, reason);
}

void IsdnNetwork::offerCall(const std::string& caller) {
    if (apps_.empty()) return;
    // The incoming call goes to the lowest-numbered application, on controller 1, and is not
    // counted in callsPlaced_. No party is attached, so frames from the application reach nobody.
    const int app = apps_.begin()->first;
    const std::uint32_t plci = (nextPlci_++ << 8) | 1;
    auto call = std::make_unique<Call>();
    call->app = app;
    call->plci = plci;
    calls_[plci & 0xFFFF] = std::move(call);
    Bytes rest;
    appendLe16(rest, 2);     // CIPValue: unrestricted digital information
    rest.push_back(0);  // called party number
    // This length covers the two bytes that follow plus the digits; e.g. caller "123" gives 5.
    rest.push_back(static_cast<std::uint8_t>(caller.size() + 2));
    rest.push_back(0x00);
    rest.push_back(0x80);
    rest.insert(rest.end(), caller.begin(), caller.end());
    for (int i = 0; i < 6; ++i) rest.push_back(0);  // subaddresses, BC, LLC, HLC, additional info
    send(app, capiMessage(kConnect, kInd, 0, plci, rest));
}

}  // namespace tpx::sim
