// An LZMA decoder that unpacks in one pass. The output is its only history: it keeps no window.
#pragma once

#include <stdint.h>

// Properties (1 byte), dictionary size (4) and unpacked size (8), little-endian.
constexpr uint32_t lzma_header_size = 13;

// The length of the probability array, in 32-bit cells.
constexpr uint32_t lzma_cell_count(uint32_t lc, uint32_t lp) {
    return 1846 + (768U << (lc + lp));
}

// Unpacks the stream that loader_state describes, up to out_size bytes or an end marker, and
// returns on success. Of loader_state it writes only probs.
void lzma_decode();

// Where the decoder goes instead of returning when the stream runs out or a match reaches before
// the output. Its caller defines it. Leaving at once spares every bit the test of an error flag.
[[noreturn]] void lzma_data_error();
