// Site texts (message, phrase, command files of existing installations) on the screen:
// UTF-8 when the bytes are valid UTF-8, else Windows-1252. Plain English texts of the
// programs pass unchanged.
#pragma once

#include <QString>
#include <string_view>

#include "common/sitetext.h"

namespace tpx {

inline QString siteQString(std::string_view bytes) {
    const std::string utf8 = siteTextToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace tpx
