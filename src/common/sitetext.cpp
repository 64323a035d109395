/*
 * Converts between the bytes of site files and UTF-8. Windows-1252 bytes map through a 32-entry
 * table for 0x80..0x9F and stand for their own code points otherwise; appendUtf8 encodes one code
 * point, and utf8SequenceLength checks one sequence at a time for isValidUtf8. siteTextToUtf8
 * either passes the text on unchanged or decodes every byte, and utf8ToWindows1252 goes the other
 * way by searching the same table.
 */
#include "common/sitetext.h"

#include <array>

namespace tpx {

namespace {

// 0x80..0x9F of Windows-1252; the rest of the page is ISO 8859-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

}  // namespace

char32_t windows1252ToUnicode(unsigned char byte) {
    // Only the 32 bytes 0x80..0x9F differ from Latin-1; every other byte is its own code point, so
    // 0xE9 gives U+00E9.
    if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
    return byte;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Two bytes carry 11 bits: U+00E9 gives 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return 1;
    std::size_t more;
    char32_t c;
    // 0xC0 and 0xC1 are left out because they could only start an overlong two-byte form; a lead
    // byte above 0xF4 would give more than U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) more = 1, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) more = 2, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) more = 3, c = b & 0x07;
    else return 0;
    for (std::size_t k = 1; k <= more; ++k) {
        if (i + k >= s.size()) return 0;
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return 0;
        c = (c << 6) | (cb & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, code points past U+10FFFF and surrogates; E0 80
    // 80 decodes to 0 and gives length 0.
    if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return more + 1;
}

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8SequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8ToWindows1252(std::string_view utf8, bool* lossless) {
    if (lossless) *lossless = true;
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The length comes from the lead byte alone; a stray continuation byte is taken as a
        // one-byte character.
        int more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t c = more == 0 ? b : b & (0x3F >> more);
        for (int k = 1; k <= more && i + k < utf8.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(more) + 1;
        char byte = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            byte = static_cast<char>(c);
        } else {
            for (std::size_t k = 0; k < kHigh.size(); ++k)
                if (kHigh[k] == c && c != 0xFFFD) byte = static_cast<char>(0x80 + k);
            if (byte == '?' && lossless) *lossless = false;
        }
        out.push_back(byte);
    }
    return out;
}

std::string siteTextToUtf8(std::string_view bytes) {
    // A single invalid sequence sends the whole text through Windows-1252, not just the bad bytes.
    if (isValidUtf8(bytes)) return std::string(bytes);
    return windows1252ToUtf8(bytes);
}

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) appendUtf8(out, windows1252ToUnicode(static_cast<unsigned char>(ch)));
    return out;
}

}  // namespace tpx
