/*
 * Turns what a modem sends into its answers: feed() gathers bytes into a line until CR or LF,
 * answerOf() matches that line against one table of words and digit codes, and modemAnswerText()
 * and endsDial() describe the answers found. The unfinished line and the last CONNECT line stay in
 * the scanner between calls, so an answer split over two reads still completes.
 */
#include "common/hayes.h"

#include <cctype>

namespace tpx {

std::string_view modemAnswerText(ModemAnswer answer) {
    switch (answer) {
        case ModemAnswer::Ok: return "OK";
        case ModemAnswer::Connect: return "CONNECT";
        case ModemAnswer::Ring: return "RING";
        case ModemAnswer::NoCarrier: return "NO CARRIER";
        case ModemAnswer::Error: return "ERROR";
        case ModemAnswer::NoDialtone: return "NO DIALTONE";
        case ModemAnswer::Busy: return "BUSY";
        case ModemAnswer::NoAnswer: return "NO ANSWER";
    }
    // Reached only for a value outside the enum; gives an empty view.
    return {};
}

bool endsDial(ModemAnswer answer) { return answer != ModemAnswer::Ok && answer != ModemAnswer::Ring; }

namespace {

// A line of one or two digits is checked only against the digit codes, so an unknown code such as
// "20" is no answer and is not tried as a word.
bool answerOf(const std::string& line, bool digits, ModemAnswer* out) {
    static constexpr struct {
        std::string_view word;
        int digit;
        ModemAnswer answer;
    } kAnswers[] = {
        {"OK", 0, ModemAnswer::Ok},           {"CONNECT", 1, ModemAnswer::Connect},
        {"RING", 2, ModemAnswer::Ring},       {"NO CARRIER", 3, ModemAnswer::NoCarrier},
        {"ERROR", 4, ModemAnswer::Error},     {"NO DIALTONE", 6, ModemAnswer::NoDialtone},
        {"NO DIAL TONE", 6, ModemAnswer::NoDialtone},
        {"BUSY", 7, ModemAnswer::Busy},       {"NO ANSWER", 8, ModemAnswer::NoAnswer},
    };
    if (digits && !line.empty() && line.size() <= 2 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        (line.size() == 1 || std::isdigit(static_cast<unsigned char>(line[1])))) {
        const int code = std::stoi(line);
        // For "12" no table digit matches, so the range below makes it CONNECT; "6" finds the
        // first NO DIALTONE entry.
        for (const auto& a : kAnswers)
            if (a.digit == code) return *out = a.answer, true;
        // 5, 9 .. 19 and the like are CONNECT at a rate.
        if (code == 5 || (code >= 9 && code <= 19)) return *out = ModemAnswer::Connect, true;
        return false;
    }
    for (const auto& a : kAnswers) {
        if (line == a.word) return *out = a.answer, true;
        // "CONNECT 9600", "CONNECT 9600/ARQ"
        if (a.answer == ModemAnswer::Connect && line.rfind("CONNECT ", 0) == 0) return *out = a.answer, true;
    }
    return false;
}

}  // namespace

std::vector<ModemAnswer> ModemAnswerScanner::feed(ByteView bytes) {
    std::vector<ModemAnswer> found;
    for (std::uint8_t b : bytes) {
        // Both CR and LF end a line, so "\r\n" also ends an empty one, which matches nothing and
        // is just cleared.
        if (b == '\r' || b == '\n') {
            ModemAnswer a;
            if (answerOf(line_, digits_, &a)) {
                if (a == ModemAnswer::Connect) connectLine_ = line_;
                found.push_back(a);
            }
            line_.clear();
            continue;
        }
        // Bytes past 80 are dropped, but the line still ends only at the next CR or LF.
        if (line_.size() < 80) line_.push_back(static_cast<char>(b));
    }
    return found;
}

}  // namespace tpx
