/*
 * Wraps CapiApi for CapiConnections: Put_CAPI_Msg encodes a message and puts it, CAPI_GET_CMSG
 * gets one and decodes it, and each message that went through is passed to traceMessage. Text and
 * message traces reach the sink only when one is set; message traces also need messageTraces in
 * the options.
 */
#include "capi/layer.h"

#include <cstdio>

namespace tpx::capi {

CapiLayer::CapiLayer(CapiApi& api, const Clock& clock, TraceOptions options)
    : api_(api), clock_(clock), start_(clock.monotonicMs()), options_(options) {}

void CapiLayer::Trace_Printf(const char* format, ...) {
    if (!sink_) return;
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    sink_(TraceKind::Text, text, {});
}

void CapiLayer::traceMessage(const CapiMessage& m, ByteView wire) {
    if (!sink_ || !options_.messageTraces) return;
    std::string text = traceHeader(m, elapsedMs());
    if (options_.parameterLines) text += traceParameters(m);
    sink_(TraceKind::Message, text, wire);
}

unsigned CapiLayer::Put_CAPI_Msg(const CapiMessage& m) {
    if (options_.verbose) Trace_Printf("\nPut CAPI message : %s.%s\n", Decode_Command(m.command), Decode_Sub(m.subcommand));
    Bytes wire = encode(m);
    // Only a DATA_B3_REQ hands its data block to the driver beside the message.
    const bool dataReq = m.command == kDataB3 && m.subcommand == kReq;
    const unsigned r = api_.putMessage(m.appId, wire, dataReq ? ByteView(m.data) : ByteView());
    if (r != 0) {
        if (options_.errorLines) Trace_Printf("CAPI_PUT_MESSAGE error 0x%04x\n", r);
        return r;
    }
    // The traced copy records the encoded length; m itself is left unchanged.
    CapiMessage traced = m;
    traced.length = static_cast<std::uint16_t>(wire.size());
    traceMessage(traced, wire);
    return r;
}

unsigned CapiLayer::CAPI_GET_CMSG(CapiMessage& m, unsigned appId, int waitMs) {
    Bytes wire, data;
    unsigned r = api_.getMessage(appId, wire, data, waitMs);
    if (r == kCapiQueueEmpty) return r;
    CapiMessage got;
    // Wire that does not decode counts as kCapiIllegalMessage and is handled like any other get
    // error.
    if (r == 0 && !decode(wire, data, got)) r = kCapiIllegalMessage;
    if (r != 0) {
        if (options_.errorLines) Trace_Printf("CAPI_GET_MESSAGE error 0x%04x\n", r);
        return r;
    }
    traceMessage(got, wire);
    // m is written only on success, so a failed get leaves the previous message in place.
    m = std::move(got);
    return 0;
}

// For a message trace, its wire bytes are decoded again, without data, to append the info lines.
std::string CapiLayer::sinkText(TraceKind kind, const std::string& text, ByteView message) {
    if (kind != TraceKind::Message) return text;
    CapiMessage scratch;
    decode(message, {}, scratch);
    return text + traceInfoLines(scratch);
}

}  // namespace tpx::capi
