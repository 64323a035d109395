// Site files (message, phrase, command, help, keydlg, diagnostic command files) come from
// existing installations and are often written in a Windows 8-bit code page. Engines keep
// their bytes as they are (lengths and positions count bytes); text shown to a person is
// decoded here: valid UTF-8 stays as it is, anything else is read as Windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace tpx {

// The length of the well-formed UTF-8 sequence that starts at s[i] (1 to 4), or 0 when
// none starts there. i < s.size().
std::size_t utf8SequenceLength(std::string_view s, std::size_t i);

// Appends code point `c` (at most U+10FFFF, no surrogate) as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// `bytes` as UTF-8: unchanged when valid UTF-8, else each byte decoded as Windows-1252
// (the five bytes that code page leaves undefined become U+FFFD).
std::string siteTextToUtf8(std::string_view bytes);

// Every byte of `bytes` decoded as Windows-1252, as UTF-8.
std::string windows1252ToUtf8(std::string_view bytes);

// UTF-8 text (valid, as a window hands it back) in Windows-1252, for writing it into a site
// file of that code page, or for the switch; characters the page lacks become "?" (and
// `lossless`, when given, is set false).
std::string utf8ToWindows1252(std::string_view utf8, bool* lossless = nullptr);

// One byte of Windows-1252 as a Unicode code point (undefined bytes give U+FFFD).
char32_t windows1252ToUnicode(unsigned char byte);

}  // namespace tpx
