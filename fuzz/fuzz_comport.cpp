// The Telnet COM Port Control client on arbitrary server bytes: the same data, replies,
// problem and modem state whether the bytes come whole or one at a time; data never longer
// than what came; replies only ever three-byte option answers.
#include <cstdint>
#include <cstdlib>

#include "platform/comportprotocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tpx;
    using namespace tpx::telnet;
    const ByteView bytes(data, size);
    ComPortClient whole, single;
    for (ComPortClient* c : {&whole, &single}) {
        c->greeting();
        c->lineRequests({115200, 8, Parity::None, StopBits::One});
    }
    Bytes wholeData, wholeReply, singleData, singleReply;
    whole.receive(bytes, wholeData, wholeReply);
    for (std::size_t i = 0; i < bytes.size(); ++i) single.receive(bytes.subspan(i, 1), singleData, singleReply);
    if (wholeData != singleData || wholeReply != singleReply || whole.problem() != single.problem() ||
        whole.modemState() != single.modemState() || whole.awaiting() != single.awaiting())
        std::abort();
    if (wholeData.size() > size || wholeReply.size() % 3 != 0) std::abort();
    for (std::size_t i = 0; i < wholeReply.size(); i += 3)
        if (wholeReply[i] != kIac || wholeReply[i + 1] < kWill || wholeReply[i + 1] > kDont) std::abort();
    return 0;
}
