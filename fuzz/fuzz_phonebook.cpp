// The phone book file on arbitrary bytes: a book read and left alone writes back the very
// text it came from; after edits chosen by the input (sites removed, numbers changed, sites
// added, with texts the file can hold) what is written reads back as exactly the sites the
// book holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>

#include "tpxadmin/shell/phonebook.h"

namespace {
bool bySite(const tpx::admin::Site& a, const tpx::admin::Site& b) {
    return std::tie(a.name, a.number, a.remark) < std::tie(b.name, b.number, b.remark);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tpx::admin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PhoneBook book = readPhoneBook(text);
    if (writePhoneBook(book) != text || phoneBookChanged(book)) std::abort();
    if (parsePhoneBook(text) != book.sites) std::abort();

    // Edits: each input byte past the first few picks one; texts are slices of the input.
    auto slice = [&](std::size_t at, std::size_t n) {
        return std::string(text.substr(std::min(at, size), n));
    };
    for (std::size_t i = 0; i < size && i < 24; ++i) {
        const std::uint8_t b = data[i];
        const std::size_t site = book.sites.empty() ? 0 : b % book.sites.size();
        switch (b % 4) {
            case 0:
                if (!book.sites.empty()) book.sites.erase(book.sites.begin() + static_cast<std::ptrdiff_t>(site));
                break;
            case 1:
                if (!book.sites.empty()) {
                    const std::string number = slice(i, b % 7);
                    if (phoneBookFieldStorable(number)) book.sites[site].number = number;
                }
                break;
            case 2: {
                Site s{slice(i + 1, b % 5), slice(i, 3), slice(b, b % 9)};
                if (phoneBookFieldStorable(s.name) && phoneBookFieldStorable(s.number) &&
                    phoneBookFieldStorable(s.remark))
                    book.sites.push_back(s);
                break;
            }
            default:
                break;
        }
    }
    const std::string out = writePhoneBook(book);
    std::vector<Site> back = parsePhoneBook(out);
    std::vector<Site> want = book.sites;
    std::sort(back.begin(), back.end(), bySite);
    std::sort(want.begin(), want.end(), bySite);
    if (back != want) std::abort();
    return 0;
}
