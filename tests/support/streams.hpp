// Two sources of LZMA streams, neither of which shares code with the loader.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/data.hpp"

namespace support {

struct Properties {
    uint32_t lc = 1;
    uint32_t lp = 2;
    uint32_t pb = 2;

    uint8_t byte() const { return static_cast<uint8_t>((pb * 5 + lp) * 9 + lc); }
    static Properties from(uint8_t byte) { return {byte % 9U, byte / 9U % 5U, byte / 45U}; }
};

Bytes stream_header(uint8_t properties, uint64_t size, uint32_t dictionary = 8 << 20);

// liblzma's stream, with its header. liblzma takes lc + lp up to 4.
Bytes liblzma_stream(ByteView payload, Properties properties = {}, bool with_end_marker = false);

struct Symbol {
    enum class Kind { literal, match, rep, short_rep } kind;
    uint32_t value = 0;  // the byte, the distance less one, or which of the last four distances
    uint32_t length = 1;
};

constexpr Symbol literal(char byte) {
    return {Symbol::Kind::literal, static_cast<uint8_t>(byte)};
}
constexpr Symbol match(uint32_t distance, uint32_t length) {
    return {Symbol::Kind::match, distance - 1, length};
}
constexpr Symbol rep(uint32_t which, uint32_t length) {
    return {Symbol::Kind::rep, which, length};
}
constexpr Symbol short_rep = {Symbol::Kind::short_rep};
constexpr Symbol end_marker = {Symbol::Kind::match, 0xffffffff, 2};

// A stream of exactly these symbols, whether or not they make sense, with its header.
Bytes symbol_stream(const std::vector<Symbol>& symbols, uint32_t stated_size,
                    Properties properties = {});

}  // namespace support
