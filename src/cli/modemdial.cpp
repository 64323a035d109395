/*
 * Maps a modem's silence or failed dial result to a Failure. BUSY, NO ANSWER and NO CARRIER give
 * kExitNoAnswer. Silence, NO DIALTONE and any other answer give kExitNoLink. The dialled number is
 * quoted only for results of the call itself.
 */
#include "cli/modemdial.h"

namespace tpx::cli {

Failure modemSilent(const std::string& where) {
    return {kExitNoLink, where + ": the modem does not answer (is it switched on, and on this port?)"};
}

Failure dialFailure(const std::string& where, const std::string& number, ModemAnswer answer) {
    const std::string calling = where + " calling " + number;
    switch (answer) {
        case ModemAnswer::Busy: return {kExitNoAnswer, calling + ": BUSY (the line is busy)"};
        case ModemAnswer::NoAnswer: return {kExitNoAnswer, calling + ": NO ANSWER"};
        case ModemAnswer::NoCarrier:
            return {kExitNoAnswer, calling + ": NO CARRIER (no modem answered at the far end)"};
        case ModemAnswer::NoDialtone: return {kExitNoLink, where + ": NO DIALTONE (is the modem's phone line plugged in?)"};
        default: return {kExitNoLink, calling + ": the modem refused the dial (ERROR)"};
    }
}

}  // namespace tpx::cli
