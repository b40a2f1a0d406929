/*
 * Converts integers to and from byte sequences of a chosen width and recognises an ELF file by its
 * first four bytes.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace host {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// The caller has made sure that the field lies inside `bytes`.
inline uint32_t big_endian(ByteView bytes, size_t offset, size_t width = 4) {
    uint32_t value = 0;
    // Each byte pushes the earlier ones up by eight bits: 0x12, 0x34 gives 0x12, then 0x1234.
    for (const uint8_t byte : bytes.subspan(offset, width)) {
        value = value << 8 | byte;
    }
    return value;
}

inline void append_big_endian(Bytes& bytes, uint32_t value, size_t width = 4) {
    // The index falls before it is used, so width 2 shifts by 8, then by 0. A width above 4 would
    // shift by more bits than the value has.
    while (width-- > 0) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * width)));
    }
}

inline void append_little_endian(Bytes& bytes, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

inline void append(Bytes& bytes, ByteView more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

constexpr std::array<uint8_t, 4> elf_magic = {0x7f, 'E', 'L', 'F'};

inline bool is_elf(ByteView bytes) {
    return bytes.size() >= elf_magic.size() &&
           std::equal(elf_magic.begin(), elf_magic.end(), bytes.begin());
}

}  // namespace host
