/*
 * Turns text into the key codes sent to the switch, and turns the switch's reply stream into a
 * 100-character display and 24 lamps. dialKey and characterCodes are the base mappings; nameCodes
 * joins character codes, keyTextItem parses one item of key text, and keyTextCodes loops over the
 * items. KeysetDisplay::receive is a byte-by-byte state machine whose state survives between
 * blocks, so a sequence split across two blocks carries on where it stopped. put keeps every write
 * inside the buffer, and restoreBreaks puts the line separators back after writes.
 */
#include "tpxadmin/programming/keyset.h"

#include <cctype>

namespace tpx::admin {

// '1'..'9' give 1..9 and '0' gives 10, so 0 can mean "not a dial key"; keyTextItem tests the
// result as a bool.
std::uint8_t dialKey(char c) {
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c == '0') return kKeyZero;
    if (c == '*') return kKeyStar;
    if (c == '#') return kKeyHash;
    return 0;
}

// Upper-casing first makes 'a' and 'A' give the same codes. A digit is its dial key followed by
// the zero key as selector: '5' gives {5, 10}.
Bytes characterCodes(char c, int model) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= '0' && c <= '9') return {dialKey(c), kKeyZero};
    // Group n holds the letters on dial key n, and the selector is the 1-based position in the
    // group: 'E' in "DEF" gives {3, 2}, and 'Z' gives {1, 2}.
    static constexpr std::string_view kGroups[] = {"QZ.", "ABC", "DEF", "GHI", "JKL", "MNO", "PRS", "TUV", "WXY"};
    for (std::uint8_t key = 1; key <= 9; ++key) {
        auto at = kGroups[key - 1].find(c);
        if (at != std::string_view::npos) return {key, static_cast<std::uint8_t>(at + 1)};
    }
    // Space, colon and comma sit on the star key with selectors 1..3, so ',' gives {11, 3}.
    if (auto at = std::string_view(" :,").find(c); at != std::string_view::npos)
        return {kKeyStar, static_cast<std::uint8_t>(at + 1)};
    // Brackets and hyphen go on the hash key only for model codes 17..21: '-' gives {12, 3}.
    if (model >= 17 && model <= 21)
        if (auto at = std::string_view("()-").find(c); at != std::string_view::npos)
            return {kKeyHash, static_cast<std::uint8_t>(at + 1)};
    // Any other character, backslash included, yields no codes, so nameCodes drops it.
    return {};
}

Bytes nameCodes(std::string_view name, int model) {
    Bytes out;
    for (char c : name) {
        Bytes k = characterCodes(c, model);
        out.insert(out.end(), k.begin(), k.end());
    }
    return out;
}

std::size_t keyTextItem(std::string_view t, std::size_t i, int model, Bytes& out) {
    struct Named {
        std::string_view name;
        std::uint8_t code;
    };
    // VDN and VUP reuse the CallBack and Conf codes, which double as DOWN and UP.
    static constexpr Named kNames[] = {{"RDL", kKeyRedial}, {"PGM", kKeyTransPgm}, {"SPD", kKeySpeed},
                                       {"CNF", kKeyConf},   {"CBK", kKeyCallBack}, {"MUT", kKeyMute},
                                       {"DND", kKeyDnd},    {"FLS", kKeyFlash},    {"MON", kKeyMonitor},
                                       {"HLD", kKeyHold},   {"VDN", kKeyCallBack}, {"VUP", kKeyConf}};
    auto append = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    const char c = t[i];
    // Dial characters are tested before escapes, so a digit is always sent as a dial key.
    if (dialKey(c)) {
        out.push_back(dialKey(c));
        return i + 1;
    }
    // An escape needs at least two characters after the backslash. A backslash in either of the
    // last two positions falls through to the character branch, which adds nothing.
    if (c == '\\' && i + 2 < t.size()) {
        // The next three characters (two when the text ends there) name a key.
        std::string word(t.substr(i + 1, 3));
        for (char& w : word) w = static_cast<char>(std::toupper(static_cast<unsigned char>(w)));
        for (const Named& n : kNames) {
            if (word == n.name) {
                out.push_back(n.code);
                // HLD sends HOLD twice.
                if (n.code == kKeyHold) out.push_back(kKeyHold);
                return i + 4;
            }
        }
        const char kind = t[i + 1];
        // "\F07" gives hi 0, lo 7, n 7 and code 19. If the text ends after one digit, lo is -48
        // and n is out of range, so nothing is sent. The return then lies one past the end, which
        // keyTextCodes' loop test tolerates.
        if (kind == 'F' || kind == 'f') {
            const int hi = static_cast<unsigned char>(t[i + 2]) - 48;
            const int lo = (i + 3 < t.size() ? static_cast<unsigned char>(t[i + 3]) : 0) - 48;
            const int n = 10 * hi + lo;
            if (n >= 1 && n <= 48) out.push_back(static_cast<std::uint8_t>(n + 12));
            return i + 4;
        }
        // "\nX" sends X as a name character, so "\n5" gives {5, 10} rather than the dial key 5.
        if (kind == 'N' || kind == 'n') {
            append(characterCodes(t[i + 2], model));
            return i + 3;
        }
        // An unknown escape skips only the backslash and the next character.
        return i + 2;
    }
    // '~' stands for a comma, giving {11, 3}.
    if (c == '~') append(characterCodes(',', model));
    else append(characterCodes(c, model));  // a lone backslash has no code
    return i + 1;
}

Bytes keyTextCodes(std::string_view t, int model) {
    Bytes out;
    // Each item advances at least one position. The < test also stops when an item returns past
    // the end.
    for (std::size_t i = 0; i < t.size();) i = keyTextItem(t, i, model, out);
    return out;
}

// --- the display ------------------------------------------------------------------------------

void KeysetDisplay::reset() {
    text_.fill(' ');
    cursor_ = 0;
    lamps_.fill(0);
    lampIndex_ = 0;
    state_ = 2;
    // The fill overwrote the separators, so they are put back here.
    restoreBreaks();
}

// Called after writes that can reach positions 24, 25 or 50. A character that landed there is lost
// and the separator returns.
void KeysetDisplay::restoreBreaks() {
    text_[24] = '\r';
    text_[25] = '\n';
    text_[50] = '\0';
}

void KeysetDisplay::put(char c) {
    // The buffer ends at position 99: what would land beyond it (or before it) is dropped.
    if (cursor_ >= 0 && cursor_ < static_cast<int>(kSize)) text_[cursor_] = c;
    // The cursor advances even when the write is dropped, so later writes keep their positions.
    ++cursor_;
}

std::string KeysetDisplay::text() const { return std::string(text_.begin(), text_.begin() + 50); }

void KeysetDisplay::receive(ByteView block, const std::vector<std::string>& phrases, KeysetListener& listener) {
    std::size_t i = 0;
    while (i < block.size()) {
        const std::uint8_t b = block[i];
        switch (state_) {
            case 2:
                if (b == 0xF0) state_ = 3;
                else if (b == 0xF2) listener.beep(KeysetListener::Beep::Default);
                else if (b == 0xF3) {
                    listener.errorTone();
                    listener.beep(KeysetListener::Beep::Warning);
                } else if (b == 0xF4) {
                    lamps_.fill(0);
                    listener.allLampsOff();
                } else if (b == 0xF5) {
                    // F5 announces a lamp: the lamp number comes next, then its state.
                    state_ = 4;
                } else if (b <= 126) {
                    // Plain text up to the next byte above 126.
                    std::size_t end = i;
                    while (end < block.size() && block[end] <= 126) ++end;
                    // The whole run goes to the listener in one call, and i jumps past it,
                    // skipping the ++i at the loop's end.
                    listener.textReceived(std::string_view(reinterpret_cast<const char*>(block.data() + i), end - i));
                    i = end;
                    continue;
                }
                // other bytes above 126 are passed over here
                break;
            case 3:
                // 0x01 and 0xFF are ignored inside display data.
                if (b == 0x01 || b == 0xFF) {
                } else if (b == 0xCD) {
                    for (int k = 0; k < 24; ++k) text_[k] = ' ';
                    cursor_ = 0;
                } else if (b == 0xCF) {
                    for (int k = 26; k < 38; ++k) text_[k] = ' ';
                    cursor_ = 26;
                } else if (b == 0xD0) {
                    for (int k = 38; k < 50; ++k) text_[k] = ' ';
                    cursor_ = 38;
                } else if (b == 0xD1) {
                    state_ = 7;
                } else if (b == 0xF1) {
                    // F1 leaves display data, and only then is the listener told the display
                    // changed.
                    state_ = 2;
                    listener.displayUpdated();
                } else if (b >= 0x88) {
                    // 0x88 is phrase 0. A phrase number past the table writes nothing.
                    const std::size_t p = b - 0x88;
                    if (p < phrases.size()) {
                        for (char c : phrases[p]) put(c);
                        restoreBreaks();
                    }
                } else if (b >= 0x80) {
                    // 0x80..0x87 write b - 0x7E blanks: 0x80 writes 2 and 0x87 writes 9.
                    for (int k = 0; k < b - 0x7E; ++k) put(' ');
                    restoreBreaks();
                } else {
                    // A character is written only while the cursor is below 60; past that only the
                    // cursor moves.
                    if (cursor_ < 60) put(static_cast<char>(b));
                    else ++cursor_;
                    restoreBreaks();
                }
                break;
            case 4:
                // The lamp number is offset by 2, so byte 2 is lamp 0, and lampIndex_ ranges from
                // -2 to 253.
                lampIndex_ = b - 2;
                state_ = 6;
                break;
            case 6:
                state_ = 2;
                // For an out-of-range lamp number, the state byte is consumed and ignored.
                if (lampIndex_ >= 24 || lampIndex_ < 0) {
                    lampIndex_ = 0;
                } else {
                    // Any nonzero state byte turns the lamp on.
                    lamps_[lampIndex_] = b != 0 ? 1 : 0;
                    listener.lampChanged(lampIndex_, lamps_[lampIndex_]);
                }
                break;
            case 7:
                cursor_ = b - 1;
                if (cursor_ >= 24 && cursor_ <= 49) cursor_ += 2;
                state_ = 8;
                break;
            case 8:
                // State 8 writes exactly one character, then returns to display data.
                put(static_cast<char>(b));
                restoreBreaks();
                state_ = 3;
                break;
            default:
                break;  // an unknown state passes the bytes over
        }
        ++i;
    }
}

}  // namespace tpx::admin
