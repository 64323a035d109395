/*
 * Simulates the switch's memory during a software upgrade. The constructor fills two ROM files
 * from a seeded byte stream. makeImages builds images that keep those installed bytes in the
 * unsent areas and put fresh bytes in the sent ones. data() stores numbered blocks strictly in
 * order, across file 0's sent part and then file 1's. checksum() sums fixed ranges of the current
 * ROM, so a total matches the images only once the blocks have replaced the installed bytes.
 */
#include "sim/upgradememory.h"

#include <algorithm>

#include "common/checksum.h"

namespace tpx::sim {

namespace {

struct Layout {
    // ROM file size, where file 0's sent part starts, and how many leading bytes of file 1 are
    // sent.
    std::size_t size, firstOffset, secondBytes;
};
Layout layout(int system) {
    return system == 1 ? Layout{0x100000, 0x30000, 0x100000} : Layout{0x80000, 0x4000, 0x73800};
}

// A reproducible byte stream per seed.
Bytes fill(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    // A xorshift generator; the multiply spreads neighbouring seeds apart before the first step.
    std::uint32_t s = seed * 2654435761u + 12345;
    for (auto& b : out) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        b = static_cast<std::uint8_t>(s >> 11);
    }
    return out;
}

std::uint16_t sum(const Bytes& b, std::size_t from, std::size_t to) {
    // The end is clamped to the buffer, and an empty or reversed range sums to 0.
    to = std::min(to, b.size());
    return from < to ? byteSum16(ByteView(b).subspan(from, to - from)) : 0;
}

}  // namespace

void UpgradeMemory::makeImages(int system, std::uint32_t seed, Bytes& first, Bytes& second) {
    const Layout l = layout(system);
    first = fill(l.size, seed);
    second = fill(l.size, seed + 1);
    // Seeds plus 100 and 101 give the new software; only the sent regions take it, so the rest
    // equals what the constructor installs.
    const Bytes fresh1 = fill(l.size, seed + 100), fresh2 = fill(l.size, seed + 101);
    std::copy(fresh1.begin() + static_cast<std::ptrdiff_t>(l.firstOffset), fresh1.end(),
              first.begin() + static_cast<std::ptrdiff_t>(l.firstOffset));
    std::copy(fresh2.begin(), fresh2.begin() + static_cast<std::ptrdiff_t>(l.secondBytes), second.begin());
}

UpgradeMemory::UpgradeMemory(const UpgradeConfig& config, int blockSize) : cfg_(config), blockSize_(blockSize) {
    const Layout l = layout(cfg_.system);
    rom_[0] = fill(l.size, cfg_.seed);
    rom_[1] = fill(l.size, cfg_.seed + 1);
    if (cfg_.faults.bootMismatch) {
        // Offset 0x2000 lies below both first offsets, so no block overwrites it; the same XOR in
        // faultsEnding restores it.
        rom_[0][0x2000] ^= 0x5A;
        bootSpoilt_ = true;
    }
}

void UpgradeMemory::faultsEnding() {
    // The boot area lies before everything an upgrade writes: it still holds the spoilt byte.
    if (bootSpoilt_) rom_[0][0x2000] ^= 0x5A;
    bootSpoilt_ = false;
}

int UpgradeMemory::blocks(int file) const {
    const Layout l = layout(cfg_.system);
    // Truncating division; system 0 with 256-byte blocks gives 0x7C000/256 = 1984 blocks for file
    // 0.
    return static_cast<int>((file == 0 ? l.size - l.firstOffset : l.secondBytes) / static_cast<std::size_t>(blockSize_));
}

bool UpgradeMemory::checksum(std::uint8_t id, std::uint16_t value) {
    const std::size_t end = rom_[0].size();
    std::uint16_t own = 0;
    switch (id) {
        case 0x10: own = sum(rom_[0], 0x1000, 0x4000); break;
        // On system 1 this covers file 0's unsent area; otherwise it covers file 1's unsent tail.
        case 0x11: own = cfg_.system == 1 ? sum(rom_[0], 0x4000, 0x30000) : sum(rom_[1], 0x73800, end); break;
        case 0x12: own = sum(rom_[0], 0x1000, end); break;
        case 0x13: own = sum(rom_[1], 0, end); break;
        default: return false;
    }
    const bool total = id == 0x12 || id == 0x13;
    const bool ok = value == own && !(total && cfg_.faults.totalNack);
    if (!ok) ++refused_;
    // upgraded() needs two acknowledged totals, and the same id acknowledged twice also counts.
    if (ok && total) ++totalsAcked_;
    return ok;
}

void UpgradeMemory::restart(std::uint8_t id) {
    ++restarts_;
    // Id 0x10 resends from block 0; any other id resends from file 1's first block number,
    // blocks(0).
    expected_ = id == 0x10 ? 0 : blocks(0);
}

UpgradeMemory::Answer UpgradeMemory::data(std::uint32_t block, ByteView payload, bool sound) {
    const UpgradeFaults& x = cfg_.faults;
    const int b = static_cast<int>(block);
    if (b == x.dropBlock) return Answer::Dead;
    if (x.silentAlways && b == x.silentBlock) return Answer::Silent;
    if (b == x.silentBlock && !silentDone_) {
        silentDone_ = true;
        return Answer::Silent;
    }
    if (b == x.packetFailBlock && !packetFailDone_) {
        packetFailDone_ = true;
        return Answer::PacketFail;
    }
    // The previous block again is acknowledged but not stored below, because its answer may have
    // been lost.
    const bool inOrder = static_cast<std::int64_t>(block) == expected_ || static_cast<std::int64_t>(block) + 1 == expected_;
    bool ack = sound && inOrder && b < blocks(0) + blocks(1) && payload.size() <= static_cast<std::size_t>(blockSize_);
    if ((x.nackAlways && b == x.nackBlock) || (b == x.nackBlock && !nackDone_)) {
        nackDone_ = true;
        ack = false;
    }
    if (ack && static_cast<std::int64_t>(block) == expected_) {
        const Layout l = layout(cfg_.system);
        const int file = b < blocks(0) ? 0 : 1;
        // Block numbers are global. For example, on system 0 with 256 bytes, block 3 lands at
        // 0x4000+768 in file 0, and block 1984 lands at file 1 offset 0.
        const std::size_t at = file == 0 ? l.firstOffset + static_cast<std::size_t>(b) * static_cast<std::size_t>(blockSize_)
                                         : static_cast<std::size_t>(b - blocks(0)) * static_cast<std::size_t>(blockSize_);
        std::copy(payload.begin(), payload.end(), rom_[file].begin() + static_cast<std::ptrdiff_t>(at));
        ++expected_;
        ++stored_;
    }
    return ack ? Answer::Ack : Answer::Nack;
}

bool UpgradeMemory::strayBefore(std::uint32_t block) {
    if (static_cast<int>(block) != cfg_.faults.strayBlock || strayDone_) return false;
    strayDone_ = true;
    return true;
}

}  // namespace tpx::sim
