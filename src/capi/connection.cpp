/*
 * Drives ISDN calls through the CAPI message layer: it registers the application, keeps a fixed
 * table of eight connection entries with their PLCI, NCCI and state, and maps two slots onto those
 * entries. Connect_h, Hangup_h and SendData_h only build a request and hand it to the layer's
 * Put_CAPI_Msg; none of them waits for an answer. Answers arrive when the caller polls
 * Handle_CAPI_Msg, which fetches one message into received_ and routes it to Handle_Confirmation
 * or Handle_Indication. Those update entries through setState, which reports every change to
 * ConnectionEvents and frees the slot of a disconnected entry. RegisterCAPI must succeed first,
 * since every header carries the application id it stores; listenConfirmed, dataConfirmed,
 * lineLost and setupRefused are only ever set here, never cleared.
 */
#include "capi/connection.h"

namespace tpx::capi {

namespace {
// An Info below 0x100 counts as success in Handle_Confirmation: 0x00FF passes the check, 0x0100
// and anything above fail it.
constexpr unsigned kInfoErrorFrom = 0x100;  // 0x0001..0x00FF are informative: success
}

// Name of a state for traces; a value outside the seven enumerators gives "?".
const char* stateName(ConnState s) {
    switch (s) {
        case ConnState::Disconnected: return "Disconnected";
        case ConnState::D_ConnectPending: return "D_ConnectPending";
        case ConnState::D_Connected: return "D_Connected";
        case ConnState::B_ConnectPending: return "B_ConnectPending";
        case ConnState::Connected: return "Connected";
        case ConnState::B_DisconnectPending: return "B_DisconnectPending";
        case ConnState::D_DisconnectPending: return "D_DisconnectPending";
    }
    return "?";
}

CapiConnections::CapiConnections(CapiLayer& layer, ConnectionEvents& events, Flavour flavour)
    : layer_(layer), events_(events), flavour_(flavour) {}

// --- registration -----------------------------------------------------------------------------

unsigned CapiConnections::RegisterCAPI() {
    // Returns 0 at the first failed step: driver present, controller count read, at least one
    // controller, application registered. A failed per-controller profile read is only traced and
    // leaves that controller's B-channel count at 0.
    CapiApi& api = layer_.api();
    if (api.isInstalled() != 0) {
        layer_.Trace_Printf("\nError: ISDN-driver not installed\n");
        return 0;
    }
    Profile profile{};
    if (api.getProfile(0, profile) != 0) {
        layer_.Trace_Printf("CAPI_GET_PROFILE error \n");
        return 0;
    }
    // The profile of controller 0 is read for the number of controllers, in its first two bytes.
    controllers_ = *readLe16(profile, 0);
    if (controllers_ == 0) {
        layer_.Trace_Printf("\nError: No ISDN-controller installed\n");
        return 0;
    }
    // Counts are cleared on each registration; index 0 stays unused, since controllers are
    // numbered from 1.
    bChannels.fill(0);
    // Also bounded by the array: with its 16 elements, controllers 16 and above get no count, and
    // chooseController never picks them.
    for (unsigned c = 1; c <= controllers_ && c < bChannels.size(); ++c) {
        Profile p{};
        // Offset 2 of a controller's own profile is read as its B-channel count.
        if (api.getProfile(c, p) == 0) bChannels[c] = *readLe16(p, 2);
        else layer_.Trace_Printf("CAPI_GET_PROFILE error \n");
    }
    unsigned app = 0;
    const unsigned r = api.registerApplication(kMessageBuffer, kMaxConnections, kMaxBlocks, kBlockSize, &app);
    // An id of 0 is treated as failure even when the call itself returned 0.
    if (r != 0 || app == 0) {
        layer_.Trace_Printf("\nError: registering the application in function RegisterCAPI, ");
        layer_.Trace_Printf("code: %04X\n", r);
        return 0;
    }
    // Stored only on success; every later message header carries it.
    appId_ = app;
    return controllers_;
}

void CapiConnections::ReleaseCAPI() {
    // A failure is only traced; appId_ keeps its value.
    const unsigned r = layer_.api().release(appId_);
    if (r != 0) {
        layer_.Trace_Printf("Error: deregistering the application in function ReleaseCAPI, ");
        layer_.Trace_Printf("code: 0x%04X\n", r);
    }
}

unsigned CapiConnections::ListenAll_h(std::uint32_t cipMask) {
    // One LISTEN_REQ per controller; the first put that fails stops the loop and its code is
    // returned, while the controllers before it already have their request.
    for (unsigned c = 1; c <= controllers_; ++c) {
        CapiMessage m;
        m.header(static_cast<std::uint16_t>(appId_), kListen, kReq, 0, c);
        m.set(Param::InfoMask, 8);
        m.set(Param::CIPmask, cipMask);
        m.set(Param::CIPmask2, 0);
        if (const unsigned r = put(m)) return r;
    }
    return 0;
}

// --- the table --------------------------------------------------------------------------------

void CapiConnections::reset() {
    // Every entry goes back to its defaults (not in use, PLCI and NCCI -1), so no identifier of an
    // earlier call can match a lookup.
    for (auto& e : table_) e = Connection{};
    slots_ = {-1, -1};
}

// The first free entry wins and is reset to defaults before being marked in use, so nothing of an
// earlier call survives. Returns -1 when all eight are taken.
int CapiConnections::takeEntry() {
    for (int i = 0; i < kEntries; ++i) {
        if (table_[i].inUse) continue;
        table_[i] = Connection{};
        table_[i].inUse = true;
        return i;
    }
    return -1;
}

// Only inUse and the two numbers are cleared; PLCI, NCCI and state stay, but findByPlci and
// findByNcci skip entries not in use, and takeEntry resets them.
void CapiConnections::freeEntry(int id) {
    if (id < 0) return;
    table_[id].inUse = false;
    table_[id].calledNumber.clear();
    table_[id].callingNumber.clear();
}

// Linear search over the entries in use; -1 when none holds that PLCI.
int CapiConnections::findByPlci(std::int64_t plci) const {
    for (int i = 0; i < kEntries; ++i)
        if (table_[i].inUse && table_[i].plci == plci) return i;
    return -1;
}

// Same search by NCCI; -1 also when the NCCI was set back to -1 by a DISCONNECT_B3_IND and the
// caller passes -1 only for entries in use.
int CapiConnections::findByNcci(std::int64_t ncci) const {
    for (int i = 0; i < kEntries; ++i)
        if (table_[i].inUse && table_[i].ncci == ncci) return i;
    return -1;
}

// The id >= 0 test keeps -1 from matching a free slot, which also holds -1.
int CapiConnections::slotOf(int id) const {
    for (int s = 0; s < kSlots; ++s)
        if (slots_[s] == id && id >= 0) return s;
    return -1;
}

// Negative ids are ignored, so callers may pass a failed lookup straight in.
void CapiConnections::setState(int id, ConnState s) {
    if (id < 0) return;
    table_[id].state = s;
    // Reaching Disconnected releases the slot that holds the entry; disconnectAll's loop waits for
    // exactly this.
    if (s == ConnState::Disconnected) {
        const int sl = slotOf(id);
        if (sl >= 0) slots_[sl] = -1;
    }
    // Reported on every call, even when the state is unchanged.
    events_.stateChanged(id, s);
}

// Counts the entries in use per controller against its B-channel count. Example: controller 1 with
// 2 B-channels and two entries on it, controller 2 with 2 and none: returns 2. Connect_h calls
// this before takeEntry, so the new call is not counted yet.
int CapiConnections::chooseController() {
    for (unsigned c = 1; c <= controllers_ && c < bChannels.size(); ++c) {
        int used = 0;
        for (const auto& e : table_)
            if (e.inUse && e.controller == static_cast<int>(c)) ++used;
        if (used < bChannels[c]) return static_cast<int>(c);
    }
    // With every controller full, or no counts read, the call still goes to controller 1.
    return 1;
}

std::uint16_t CapiConnections::cipValueFor(std::uint32_t mask) {
    // 0, and any mask with bit 0 set, give 0.
    if (mask == 0 || (mask & 1)) return 0;
    std::uint16_t bit = 0;
    // Shifts until the lowest set bit reaches bit 0: mask 0x10 gives 4, mask 0x6 gives 1.
    while (!(mask & 1) && bit < 31) {
        mask >>= 1;
        ++bit;
    }
    return bit;
}

Bytes CapiConnections::calledNumberStruct(std::string_view number) {
    // No digits give an empty Bytes, which the message writes as the empty struct.
    if (number.empty()) return {};
    Bytes s;
    // The length byte counts the 0x80 octet plus the digits: "123" becomes 4, 0x80, '1', '2', '3';
    // with at most 253 digits it stays at 254 or below.
    s.push_back(static_cast<std::uint8_t>(number.size() + 1));
    s.push_back(0x80);
    s.insert(s.end(), number.begin(), number.end());
    return s;
}

unsigned CapiConnections::put(CapiMessage& m) { return layer_.Put_CAPI_Msg(m); }

// --- operations -------------------------------------------------------------------------------

unsigned CapiConnections::Connect_h(int& slot, std::string_view called, std::uint32_t serviceMask, std::uint16_t b1,
                                    std::uint16_t b2, std::uint16_t b3, ByteView b3Configuration) {
    // The caller's slot must hold -1; otherwise nothing is taken or put and kSlotInUse comes back.
    if (slot != -1) {
        layer_.Trace_Printf("Connect_h: Connection is already in use\n");
        return kSlotInUse;
    }
    if (called.size() > kMaxCalledNumber) {
        layer_.Trace_Printf("Connect_h: the called number is longer than %zu digits\n", kMaxCalledNumber);
        return kNumberTooLong;
    }
    // The controller is chosen before the entry is taken, so the count excludes this call.
    const int controller = chooseController();
    const int id = takeEntry();
    if (id < 0) {
        slot = -1;
        layer_.Trace_Printf("Error: no available connection identifiers\n");
        return kNoEntry;
    }
    // From here the slot holds the entry id; the CONNECT_REQ carries that id as its message
    // number, which Handle_Confirmation uses to find the entry before any PLCI is known.
    slot = id;
    Connection& e = table_[id];
    e.calledNumber = calledNumberStruct(called);
    CapiMessage m;
    m.header(static_cast<std::uint16_t>(appId_), kConnect, kReq, static_cast<std::uint16_t>(id),
             static_cast<std::uint32_t>(controller));
    m.set(Param::CIPValue, cipValueFor(serviceMask));
    m.setStructWire(Param::CalledPartyNumber, e.calledNumber);
    m.set(Param::B1protocol, b1);
    m.set(Param::B2protocol, b2);
    m.set(Param::B3protocol, b3);
    // B3configuration is added only when the caller gives one.
    if (!b3Configuration.empty()) m.setStruct(Param::B3configuration, b3Configuration);
    const unsigned r = put(m);
    // A failed put frees the entry and the slot again, so the caller can try once more at once.
    if (r != 0) {
        freeEntry(id);
        slot = -1;
        layer_.Trace_Printf("Connect: error in CAPI_PUT_MESSAGE\n");
    }
    return r;
}

unsigned CapiConnections::Hangup_h(int id) {
    // A negative id has nothing to clear and reports success.
    if (id < 0) return 0;
    Connection& e = table_[id];
    CapiMessage m;
    // The state picks the level to clear: with a B3 connection up or coming, DISCONNECT_B3_REQ
    // goes to the NCCI; with only the D-channel call, or the B3 level already clearing,
    // DISCONNECT_REQ goes to the PLCI. Disconnected and D_DisconnectPending send nothing and
    // return 0.
    switch (e.state) {
        case ConnState::B_ConnectPending:
        case ConnState::Connected:
            // initiator and clearing mark this side as the one clearing, so the DISCONNECT_B3_IND
            // that follows leads to clearCall and not to a lost line.
            e.initiator = true;
            e.clearing = true;
            m.header(static_cast<std::uint16_t>(appId_), kDisconnectB3, kReq, 0, static_cast<std::uint32_t>(e.ncci));
            return put(m);
        case ConnState::D_ConnectPending:
        case ConnState::D_Connected:
        case ConnState::B_DisconnectPending:
            e.initiator = true;
            e.clearing = true;
            m.header(static_cast<std::uint16_t>(appId_), kDisconnect, kReq, 0, static_cast<std::uint32_t>(e.plci));
            return put(m);
        default:
            return 0;
    }
}

unsigned CapiConnections::SendData_h(int id, ByteView data, std::uint16_t handle) {
    // An invalid id and a connection not yet (or no longer) Connected both return kSlotInUse, and
    // nothing is put.
    if (id < 0) {
        layer_.Trace_Printf("SendData_h: ConnectionID is invalid\n");
        return kSlotInUse;
    }
    if (table_[id].state != ConnState::Connected) {
        layer_.Trace_Printf("SendData_h: slot %d ID %d is not connected\n", slotOf(id), id);
        return kSlotInUse;
    }
    CapiMessage m;
    m.header(static_cast<std::uint16_t>(appId_), kDataB3, kReq, 0, static_cast<std::uint32_t>(table_[id].ncci));
    m.set(Param::DataLength, static_cast<std::uint32_t>(data.size()));
    // The handle comes back in the DATA_B3_CONF and reaches ConnectionEvents::dataConfirmed.
    m.set(Param::DataHandle, handle);
    m.set(Param::Flags, 0);
    m.data.assign(data.begin(), data.end());
    return put(m);
}

void CapiConnections::disconnectAll(const std::function<bool()>& timeUp) {
    for (int s = 0; s < kSlots; ++s) {
        // Slots whose call is already gone or being cleared at the D level are not hung up again.
        const int id = slots_[s];
        if (id >= 0 && table_[id].state != ConnState::Disconnected && table_[id].state != ConnState::D_DisconnectPending)
            Hangup_h(id);
    }
    // Each pass waits up to kPollWaitMs for one message; the loop ends when setState has freed
    // both slots, or when timeUp, asked after every pass, empty or not, returns true.
    while (slots_[0] != -1 || slots_[1] != -1) {
        Handle_CAPI_Msg();
        if (timeUp()) break;
    }
}

// --- handling ---------------------------------------------------------------------------------

void CapiConnections::Handle_CAPI_Msg(int waitMs) {
    // Waits at most waitMs; an empty queue returns quietly.
    const unsigned r = layer_.CAPI_GET_CMSG(received_, appId_, waitMs);
    if (r == kCapiQueueEmpty) return;
    if (r != 0) {
        // Other get errors are traced in the IsdnLink flavour only; either way nothing is handled.
        if (flavour_ == Flavour::IsdnLink)
            layer_.Trace_Printf("Error: CAPI_GET_CMSG returns Info != 0 in function Handle_CAPI_Msg");
        return;
    }
    if (layer_.options().verbose)
        layer_.Trace_Printf("\nGet CAPI message : %s.%s\n", Decode_Command(received_.command),
                            Decode_Sub(received_.subcommand));
    // Only confirmations and indications are expected; anything else is traced, the two flavours
    // differing only in a trailing newline.
    if (received_.subcommand == kConf) {
        Handle_Confirmation();
    } else if (received_.subcommand == kInd) {
        Handle_Indication();
    } else {
        layer_.Trace_Printf(flavour_ == Flavour::RemoteLyra ? "Error: Unknown subcommand in function Handle_CAPI_Msg\n"
                                                             : "Error: Unknown subcommand in function Handle_CAPI_Msg");
    }
}

void CapiConnections::Handle_Confirmation() {
    const CapiMessage& m = received_;
    const unsigned info = m.get(Param::Info);
    const std::uint32_t addr = m.address();
    // These two flags are set for any LISTEN_CONF or DATA_B3_CONF, whatever its Info.
    if (m.command == kListen) listenConfirmed = true;
    if (m.command == kDataB3) dataConfirmed = true;
    const bool ok = info < kInfoErrorFrom;
    if (!ok && layer_.options().verbose) {
        layer_.Trace_Printf("Error: Info value 0x%x indicates error, function Handle_Confirmation\n", info);
        layer_.Trace_Printf(" ..... %s .....\n", Decode_Info(info));
    }
    switch (m.command) {
        case kAlert:
            if (!ok) layer_.Trace_Printf("Error: Info != 0 in ALERT_CONF in function Handle_Confirmation");
            return;
        case kConnect: {
            // Matched by message number, which Connect_h set to the entry id; a number out of
            // range or naming a free entry is dropped.
            const int id = m.messageNumber < kEntries && table_[m.messageNumber].inUse ? m.messageNumber : -1;
            if (id < 0) return;
            if (ok) {
                table_[id].plci = addr;
                // The controller is the address's low byte: a PLCI of 0x0201 gives controller 1.
                table_[id].controller = static_cast<int>(addr & 0xFF);
                table_[id].initiator = true;
                setState(id, ConnState::D_ConnectPending);
            } else {
                // CAPI will not place the call: whoever waits for it learns why at once.
                setupRefused = static_cast<std::uint16_t>(info);
                // Passing through D_ConnectPending before Disconnected gives the events both
                // transitions; Disconnected frees the slot, then the entry is freed.
                setState(id, ConnState::D_ConnectPending);
                setState(id, ConnState::Disconnected);
                freeEntry(id);
            }
            return;
        }
        case kDisconnect: {
            const int id = findByPlci(addr);
            // An error Info for a known PLCI leaves the state as it was.
            if (ok && id >= 0) setState(id, ConnState::D_DisconnectPending);
            else if (id < 0) layer_.Trace_Printf("Error: invalid PLCI in DISCONNECT_CONF in function Handle_Confirmation");
            return;
        }
        case kListen:
            if (!ok) layer_.Trace_Printf("Error: Info != 0 in LISTEN_CONF in function Handle_Confirmation");
            return;
        case kInfo:
            if (!ok) layer_.Trace_Printf("Error: Info != 0 in INFO_CONF in function Handle_Confirmation");
            return;
        case kConnectB3: {
            // The low 16 bits of the NCCI are its PLCI: address 0x00010201 finds the entry of PLCI
            // 0x0201.
            const int id = findByPlci(addr & 0xFFFF);
            if (id < 0) {
                layer_.Trace_Printf("Error: invalid PLCI in CONNECT_B3_CONF in function Handle_Confirmation");
                return;
            }
            if (ok) {
                // The full address becomes the NCCI that later B3 messages and SendData_h use.
                table_[id].ncci = addr;
                setState(id, ConnState::B_ConnectPending);
            } else {
                // The B-channel was refused: clear the call itself, and say why at once.
                setupRefused = static_cast<std::uint16_t>(info);
                // The entry stays in the table until the DISCONNECT_IND for this clearing frees
                // it.
                clearCall(id);
            }
            return;
        }
        case kDisconnectB3: {
            const int id = findByNcci(addr);
            if (id < 0) {
                layer_.Trace_Printf("Error: invalid NCCI in DISCONNECT_B3_CONF in function Handle_Confirmation");
                return;
            }
            if (ok) {
                table_[id].initiator = true;
                setState(id, ConnState::B_DisconnectPending);
            } else {
                // The data channel stays as it was: clear the whole call instead of leaving
                // it up until the application is released.
                clearCall(id);
            }
            return;
        }
        case kDataB3:
            // The id is -1 when no entry holds the NCCI, and the event gets it as is, with the raw
            // Info to judge.
            events_.dataConfirmed(findByNcci(addr), static_cast<std::uint16_t>(m.get(Param::DataHandle)),
                                  static_cast<std::uint16_t>(info));
            return;
        default:
            // Unhandled confirmations are traced only when their Info signals success.
            if (ok) layer_.Trace_Printf("Error: Confirmation not handled in function Handle_Confirmation");
            return;
    }
}

// Marks the entry as clearing so a following DISCONNECT_B3_IND is not taken for a lost line; the
// put's result is not checked.
void CapiConnections::clearCall(int id) {
    Connection& e = table_[id];
    e.clearing = true;
    CapiMessage d;
    d.header(static_cast<std::uint16_t>(appId_), kDisconnect, kReq, 0, static_cast<std::uint32_t>(e.plci));
    put(d);
}

void CapiConnections::answer(std::uint8_t command, const CapiMessage& ind) {
    CapiMessage r;
    // The response repeats the message number and address of the indication it answers.
    r.header(static_cast<std::uint16_t>(appId_), command, kResp, ind.messageNumber, ind.address());
    put(r);
}

void CapiConnections::incomingCall(int id) {
    // The digits: behind the struct's length byte and its two leading octets.
    const Bytes& s = table_[id].callingNumber;
    std::string caller;
    // Needs a length byte of at least 3 and three bytes present: [5, x, y, '1', '2'] gives "12";
    // anything shorter leaves the caller empty.
    if (!s.empty() && s[0] >= 3 && s.size() >= 3) caller.assign(s.begin() + 3, s.end());
    if (flavour_ == Flavour::RemoteLyra)
        layer_.Trace_Printf("***** incoming call ,ID %d, caller: \"%s\" *****\n", id, caller.c_str());
    // The first free slot takes the call; the entry stays in D_ConnectPending.
    for (int sl = 0; sl < kSlots; ++sl) {
        if (slots_[sl] == -1) {
            slots_[sl] = id;  // kept alerting: neither program answers a call
            return;
        }
    }
    if (flavour_ == Flavour::RemoteLyra) layer_.Trace_Printf("***** no free slot available, rejecting call... *****\n");
    // With both slots taken, the call is refused with Reject 2 under received_'s message number.
    CapiMessage r;
    r.header(static_cast<std::uint16_t>(appId_), kConnect, kResp, received_.messageNumber,
             static_cast<std::uint32_t>(table_[id].plci));
    r.set(Param::Reject, 2);
    put(r);
}

void CapiConnections::Handle_Indication() {
    const CapiMessage m = received_;  // the handling below may put and get again
    const std::uint32_t addr = m.address();
    switch (m.command) {
        case kConnect: {
            // A CONNECT_IND for a PLCI already in the table reuses that entry; otherwise a new one
            // is taken and given PLCI and controller.
            int id = findByPlci(addr);
            if (id < 0) {
                id = takeEntry();
                if (id >= 0) table_[id].plci = addr, table_[id].controller = static_cast<int>(addr & 0xFF);
            }
            // With no free entry the call is refused at once and nothing is alerted.
            if (id < 0) {
                CapiMessage r;
                r.header(static_cast<std::uint16_t>(appId_), kConnect, kResp, m.messageNumber, addr);
                r.set(Param::Reject, 2);
                put(r);
                return;
            }
            table_[id].callingNumber = m.structOf(Param::CallingPartyNumber);
            CapiMessage alert;
            // Every call that got an entry is alerted before its slot is looked for; incomingCall
            // then refuses one without a slot.
            alert.header(static_cast<std::uint16_t>(appId_), kAlert, kReq, 0, addr);
            put(alert);
            setState(id, ConnState::D_ConnectPending);
            incomingCall(id);
            return;
        }
        case kConnectActive: {
            const int id = findByPlci(addr);
            // Answered even for an unknown PLCI.
            answer(kConnectActive, m);
            if (id < 0) return;
            setState(id, ConnState::D_Connected);
            // Only the calling side asks for the B3 connection; an entry taken for an incoming
            // call starts with initiator false.
            if (table_[id].initiator) {
                CapiMessage b3;
                b3.header(static_cast<std::uint16_t>(appId_), kConnectB3, kReq, 0, addr);
                put(b3);
            }
            return;
        }
        case kDisconnect: {
            const int id = findByPlci(addr);
            // Always answered; a known entry goes to Disconnected, which frees its slot, and is
            // freed.
            answer(kDisconnect, m);
            if (id >= 0) {
                setState(id, ConnState::Disconnected);
                freeEntry(id);
            }
            // Both flags are set on every DISCONNECT_IND, including one that ends a hang-up asked
            // for here, and one for an unknown PLCI.
            connected = false;
            lineLost = true;
            return;
        }
        case kInfo:
            answer(kInfo, m);
            return;
        case kConnectB3: {
            const int id = findByPlci(addr & 0xFFFF);
            if (id >= 0) table_[id].ncci = addr;
            CapiMessage r;
            r.header(static_cast<std::uint16_t>(appId_), kConnectB3, kResp, m.messageNumber, addr);
            // Every CONNECT_B3_IND is accepted with Reject 0, even for an unknown PLCI.
            r.set(Param::Reject, 0);
            put(r);
            if (id >= 0) setState(id, ConnState::B_ConnectPending);
            return;
        }
        case kConnectB3Active: {
            const int id = findByNcci(addr);
            // initiator is cleared once B3 is up; only Hangup_h or a good DISCONNECT_B3_CONF set
            // it again, and it decides whether a DISCONNECT_B3_IND leads to clearCall.
            if (id >= 0) table_[id].initiator = false;
            answer(kConnectB3Active, m);
            if (id >= 0) {
                setState(id, ConnState::Connected);
                connected = true;
            }
            return;
        }
        case kDisconnectB3: {
            const int id = findByNcci(addr);
            // The NCCI is dropped before the state falls back to D_Connected, so findByNcci no
            // longer reaches the entry.
            if (id >= 0) table_[id].ncci = -1;
            answer(kDisconnectB3, m);
            if (id >= 0) setState(id, ConnState::D_Connected);
            if (layer_.options().verbose) {
                const unsigned reason = m.get(Param::Reason_B3);
                layer_.Trace_Printf(flavour_ == Flavour::RemoteLyra ? "  Reason_B3 0x%04X: %s\n" : "Reason_B3 0x%04X: %s\n",
                                    reason, Decode_Info(reason));
            }
            if (id < 0) return;
            // Three cases: not clearing, the line is lost and the call cleared; clearing and
            // initiator, the call is cleared; clearing without initiator, nothing more is sent
            // here.
            if (!table_[id].clearing) {
                // Not asked for: the network or the switch dropped the data channel. The
                // line is lost, and the call, now of no use, is cleared at once.
                lineLost = true;
                connected = false;
                clearCall(id);
            } else if (table_[id].initiator) {
                clearCall(id);
            }
            return;
        }
        case kDataB3: {
            const int id = findByNcci(addr);
            // An empty block is not passed on, but still answered below.
            if (m.get(Param::DataLength) > 0)
                events_.dataArrived(id, m.data, static_cast<std::uint16_t>(m.get(Param::DataHandle)));
            CapiMessage r;
            r.header(static_cast<std::uint16_t>(appId_), kDataB3, kResp, m.messageNumber, addr);
            // The DATA_B3_RESP returns the indication's own data handle.
            r.set(Param::DataHandle, m.get(Param::DataHandle));
            put(r);
            return;
        }
        default:
            // Unknown indications are traced and get no response.
            layer_.Trace_Printf("Error: Indication not handled in function Handle_Indication");
            return;
    }
}

}  // namespace tpx::capi
