/*
 * Turns bytes into hex text, reads and writes 16- and 32-bit numbers in either byte order inside a
 * buffer, appends them to a growing buffer, and formats printf text of any length. Every read and
 * write first asks fits() whether the field lies inside the buffer, so a field that would leave it
 * is refused without touching anything.
 */
#include "common/bytes.h"

#include <cstdio>

namespace tpx {

// Each byte becomes three characters, and the trailing blank is kept. Empty input gives an empty
// string.
std::string hexList(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
        out.push_back(' ');
    }
    return out;
}

namespace {
// Tests offset <= size before subtracting, so size - offset cannot underflow, and never adds
// offset + n, which could wrap. With size 4, offset 3 and n 2: 2 <= 1 fails.
bool fits(std::size_t size, std::size_t offset, std::size_t n) {
    return offset <= size && n <= size - offset;
}
}  // namespace

// The bytes 0x12 0x34 read as 0x1234 here and as 0x3412 in readLe16.
std::optional<std::uint16_t> readBe16(ByteView b, std::size_t o) {
    if (!fits(b.size(), o, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((b[o] << 8) | b[o + 1]);
}
std::optional<std::uint16_t> readLe16(ByteView b, std::size_t o) {
    if (!fits(b.size(), o, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8));
}
// Each byte is widened to uint32 before shifting, so a byte of 0x80 or more shifted by 24 stays
// unsigned.
std::optional<std::uint32_t> readBe32(ByteView b, std::size_t o) {
    if (!fits(b.size(), o, 4)) return std::nullopt;
    return (std::uint32_t{b[o]} << 24) | (std::uint32_t{b[o + 1]} << 16) |
           (std::uint32_t{b[o + 2]} << 8) | b[o + 3];
}
std::optional<std::uint32_t> readLe32(ByteView b, std::size_t o) {
    if (!fits(b.size(), o, 4)) return std::nullopt;
    return (std::uint32_t{b[o + 3]} << 24) | (std::uint32_t{b[o + 2]} << 16) |
           (std::uint32_t{b[o + 1]} << 8) | b[o];
}

bool writeBe16(std::span<std::uint8_t> b, std::size_t o, std::uint16_t v) {
    if (!fits(b.size(), o, 2)) return false;
    b[o] = static_cast<std::uint8_t>(v >> 8);
    b[o + 1] = static_cast<std::uint8_t>(v);
    return true;
}
bool writeLe16(std::span<std::uint8_t> b, std::size_t o, std::uint16_t v) {
    if (!fits(b.size(), o, 2)) return false;
    b[o] = static_cast<std::uint8_t>(v);
    b[o + 1] = static_cast<std::uint8_t>(v >> 8);
    return true;
}
bool writeBe32(std::span<std::uint8_t> b, std::size_t o, std::uint32_t v) {
    if (!fits(b.size(), o, 4)) return false;
    // i = 0 shifts by 24, so 0x11223344 is stored as 11 22 33 44.
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    return true;
}
bool writeLe32(std::span<std::uint8_t> b, std::size_t o, std::uint32_t v) {
    if (!fits(b.size(), o, 4)) return false;
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return true;
}

void appendBe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void appendLe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The high half goes first. appendLe32 puts the low half first, each half in its own byte order.
void appendBe32(Bytes& out, std::uint32_t v) {
    appendBe16(out, static_cast<std::uint16_t>(v >> 16));
    appendBe16(out, static_cast<std::uint16_t>(v));
}
void appendLe32(Bytes& out, std::uint32_t v) {
    appendLe16(out, static_cast<std::uint16_t>(v));
    appendLe16(out, static_cast<std::uint16_t>(v >> 16));
}

// vsnprintf consumes a va_list, so the first try uses a copy and the second uses args. If a
// 600-character result gives n = 600 (not under 512), a 601-byte string is filled and its
// terminator popped. A negative n gives empty text.
std::string formatText(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.pop_back();
    return big;
}

}  // namespace tpx
