// The Hayes answer scanner on arbitrary bytes: the same answers and CONNECT line whether
// the bytes come whole or one at a time, and never a line past its limit.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/hayes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tpx;
    if (size == 0) return 0;
    const bool digits = data[0] & 1;
    const ByteView bytes(data + 1, size - 1);
    ModemAnswerScanner whole, single;
    whole.acceptDigits(digits);
    single.acceptDigits(digits);
    const std::vector<ModemAnswer> a = whole.feed(bytes);
    std::vector<ModemAnswer> b;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        for (ModemAnswer m : single.feed(bytes.subspan(i, 1))) b.push_back(m);
    if (a != b || whole.connectLine() != single.connectLine()) std::abort();
    if (whole.connectLine().size() > 80) std::abort();
    for (ModemAnswer m : a)
        if (modemAnswerText(m).empty()) std::abort();
    return 0;
}
