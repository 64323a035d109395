// Site texts (message, phrase, command files of existing installations) on the screen:
// UTF-8 when the bytes are valid UTF-8, else Windows-1252. Plain English texts of the
// programs pass unchanged.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "common/sitetext.h"

namespace tpx {

inline QString siteQString(std::string_view bytes) {
    const std::string utf8 = siteTextToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// What the user typed as the switch's single bytes (Windows-1252); nullopt when a character
// has no byte there (it would reach the switch as something else).
inline std::optional<std::string> toWindows1252(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        int found = -1;
        for (int b = 0x80; b < 0xA0 && found < 0; ++b)
            if (windows1252ToUnicode(static_cast<unsigned char>(b)) == u) found = b;
        if (found < 0) return std::nullopt;
        out.push_back(static_cast<char>(found));
    }
    return out;
}

}  // namespace tpx
