// The marks of a gap in a session that waited for its lost line to come back (tpx console
// and tpx shell --reconnect, TpxDiag's Connect again): each a line of its own in what the
// session shows and keeps.
#pragma once

#include <cstdint>
#include <string>

#include "common/clock.h"

namespace tpx {

// "--- line lost at 14:03:27 (WHY); waiting for WHERE ---" between line ends.
std::string lineLostMark(const Clock& clock, const std::string& why, const std::string& where);
// "--- line back at 14:03:31 (4.2 s without it) ---" between line ends; the line went at
// `lostAtMs` of the clock's monotonic time.
std::string lineBackMark(const Clock& clock, std::int64_t lostAtMs);

}  // namespace tpx
