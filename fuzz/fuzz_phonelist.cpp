// TpxDiag's phone number list read from any bytes: no field holds the "]" that ends it, and
// what the program writes for the list reads back as the same list, whatever was read.
// Every number is either dialable or reported.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tpxdiag/phonelist/phonelist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tpx::diag;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<PhoneEntry> entries = parsePhoneList(text);
    for (const PhoneEntry& e : entries) {
        if (e.name.find(']') != std::string::npos || e.number.find(']') != std::string::npos) std::abort();
        const bool dialable = e.number.find_first_not_of(kDialableChars) == std::string::npos;
        if (dialable != nonDialableReport(e.number).empty()) std::abort();
    }
    if (parsePhoneList(formatPhoneList(entries)) != entries) std::abort();
    return 0;
}
