/*
 * Checks that site text becomes UTF-8 and can go back. Input that is well-formed UTF-8 stays as it
 * is, and any other input is read byte by byte as Windows-1252. Encoding back to Windows-1252
 * restores every byte the code page defines.
 */
#include <gtest/gtest.h>

#include "common/sitetext.h"

namespace tpx {
namespace {

// One input with the text it must decode to; the name is shown when the case fails.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

TEST(SiteText, DecodesUtf8AsItIsAndEverythingElseAsWindows1252) {
    const Case cases[] = {
        {"plain ASCII", "Ready\r\n", "Ready\r\n"},
        {"UTF-8 kept", "n\xC3\xA9" "cessite", "n\xC3\xA9" "cessite"},
        {"8-bit e acute", "n\xE9" "cessite une v\xE9rification", "n\xC3\xA9" "cessite une v\xC3\xA9rification"},
        {"euro and quotes from 0x80..0x9F", "\x80 \x93x\x94", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
        {"undefined 0x81", "a\x81", "a\xEF\xBF\xBD"},
        {"truncated sequence at the end", "ab\xC3", "ab\xC3\x83"},
        {"overlong slash is not UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate is not UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"four-byte form kept", "\xF0\x9F\x93\x9E", "\xF0\x9F\x93\x9E"},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(siteTextToUtf8(c.in), c.out) << c.name;
}

TEST(SiteText, EncodesBackIntoWindows1252) {
    // Every byte the code page defines survives a trip to UTF-8 and back.
    std::string all;
    // Collects each byte from 1 to 255 that the code page maps to something other than U+FFFD, so
    // undefined bytes stay out of the round trip.
    for (int b = 1; b < 256; ++b)
        if (windows1252ToUnicode(static_cast<unsigned char>(b)) != 0xFFFD) all.push_back(static_cast<char>(b));
    EXPECT_EQ(utf8ToWindows1252(siteTextToUtf8(all)), all);
    // What the page lacks becomes "?", one per character.
    EXPECT_EQ(utf8ToWindows1252("a\xE2\x96\xB2" "b\xF0\x9F\x93\x9E"), "a?b?");
}

}  // namespace
}  // namespace tpx
