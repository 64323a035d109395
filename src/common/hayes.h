// The PC side of a Hayes AT data modem: its answers ("result codes") found in what it
// sends. Word results (V1) stand on a line of their own ("\r\nCONNECT 9600\r\n"); digit
// results (V0) are one or two digits ended by CR. Echoed command lines and any other text
// are passed over. No device here: the link feeds what it receives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace tpx {

enum class ModemAnswer { Ok, Connect, Ring, NoCarrier, Error, NoDialtone, Busy, NoAnswer };

// "OK", "CONNECT", "NO CARRIER" ...
std::string_view modemAnswerText(ModemAnswer answer);
// An answer that ends a dial (everything but OK and RING).
bool endsDial(ModemAnswer answer);

class ModemAnswerScanner {
public:
    // The answers completed by `bytes`, in order. Lines longer than 80 characters are not
    // answers and are dropped as they come.
    std::vector<ModemAnswer> feed(ByteView bytes);
    // The whole line of the last CONNECT ("CONNECT 9600").
    const std::string& connectLine() const { return connectLine_; }
    void clear() { line_.clear(); }
    // Digit results (V0) are taken only while this is on (the default): inside a call a
    // line holding just "3" is data, not NO CARRIER.
    void acceptDigits(bool on) { digits_ = on; }

private:
    std::string line_;
    std::string connectLine_;
    bool digits_ = true;
};

}  // namespace tpx
