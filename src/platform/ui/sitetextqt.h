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
    const QByteArray utf8 = text.toUtf8();
    bool lossless = true;
    std::string bytes = utf8ToWindows1252(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), &lossless);
    if (!lossless) return std::nullopt;
    return bytes;
}

}  // namespace tpx
