/*
 * Builds the two marks that frame a lost line in a session transcript. Each is wrapped in CRLF so
 * it stands on its own line.
 */
#include "common/linegap.h"

#include <cstdio>

namespace tpx {

std::string lineLostMark(const Clock& clock, const std::string& why, const std::string& where) {
    return "\r\n--- line lost at " + timeStamp(clock) + " (" + why + "); waiting for " + where + " ---\r\n";
}

std::string lineBackMark(const Clock& clock, std::int64_t lostAtMs) {
    char away[32];
    // The elapsed monotonic milliseconds are shown in seconds with one decimal, so 4200 ms gives
    // "4.2 s".
    std::snprintf(away, sizeof away, "%.1f s", static_cast<double>(clock.monotonicMs() - lostAtMs) / 1000.0);
    return "\r\n--- line back at " + timeStamp(clock) + " (" + away + " without it) ---\r\n";
}

}  // namespace tpx
