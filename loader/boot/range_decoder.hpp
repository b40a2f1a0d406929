// LZMA's adaptive binary range decoder. All of it is expanded in place in lzma_decode, where its
// four variables live in registers. Any step may leave for good through lzma_data_error.
#pragma once

#include <stdint.h>

#include "hardware.hpp"
#include "lzma_decode.hpp"

// The probability that the next bit is 0, in units of 1/2048. It stays within 31 to 2017.
using Cell = uint32_t;

constexpr uint32_t probability_bits = 11;
constexpr Cell certainty = 1U << probability_bits;

// What a bit decides. One that steers the decoder is branched on anyway. One that is only data is
// close to a coin toss, and working out both outcomes costs less than guessing wrong.
enum class Decides { path, data };

class RangeDecoder {
public:
    RangeDecoder(const uint8_t* stream, uint32_t size) : in_next(stream), in_end(stream + size) {
        for (int i = 0; i < 5; ++i) {  // the first of these bytes falls out of `code` again
            take_byte();
        }
    }

    // Returns 0 or 1, and moves the cell 1/32 of the way to the certainty of that bit.
    template <Decides what = Decides::path>
    uint32_t rc_bit(Cell& cell) {
        rc_normalize();
        const Cell probability = cell;
        const uint32_t bound = (range >> probability_bits) * probability;
        const uint32_t bit = split_at<what>(bound);
        range -= bound;
        set_unless<what>(bit, range, bound);

        // For a 0 the excess is at most 0, and the 31 makes the shift round it towards zero.
        uint32_t excess = probability - certainty + 31;
        set_if<what>(bit, excess, probability);
        cell = probability - static_cast<uint32_t>(static_cast<int32_t>(excess) >> 5);
        return bit;
    }

    // One level down a tree whose root is cell 1; the children of node n are 2n and 2n + 1.
    uint32_t rc_descend(Cell* tree, uint32_t node) {
        return 2 * node + rc_bit<Decides::data>(tree[node]);
    }

    // Most significant bit first. Unrolled, because a short loop's exit is always mispredicted.
    template <uint32_t bits>
    uint32_t rc_bit_tree(Cell* tree) {
        uint32_t node = 1;
#pragma GCC unroll 8
        for (uint32_t i = 0; i < bits; ++i) {
            node = rc_descend(tree, node);
        }
        return node - (1U << bits);
    }

    // The rest of an 8-bit tree, from any node on, as a loop.
    uint32_t rc_byte_tree_from(Cell* tree, uint32_t node) {
        while (node < 0x100) {
            node = rc_descend(tree, node);
        }
        return node - 0x100;
    }

    // Least significant bit first. One to five bits: the fixed bound is what lets it unroll.
    uint32_t rc_bit_tree_reverse(Cell* tree, uint32_t bits) {
        uint32_t node = 1;
        uint32_t value = 0;
#pragma GCC unroll 5
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t bit = rc_bit<Decides::data>(tree[node]);
            node = 2 * node + bit;
            value |= bit << i;
            if (i + 1 == bits) {
                break;
            }
        }
        return value;
    }

    // One or more bits of even odds, most significant first.
    uint32_t rc_direct_bits(uint32_t bits) {
        uint32_t value = 0;
        do {
            rc_normalize();
            range >>= 1;
            value = 2 * value + split_at<Decides::data>(range);
        } while (--bits != 0);
        return value;
    }

    // An encoder's last flush provides for one more normalisation. A stream that does not is cut.
    void end_test() const {
        if (needs_byte()) {
            require_byte();
        }
    }

private:
    template <Decides what>
    static void set_if(uint32_t bit, uint32_t& target, uint32_t value) {
        if constexpr (what == Decides::data) {
            hardware::move_if(bit, target, value);
        } else if (bit != 0) {
            target = value;
        }
    }

    template <Decides what>
    static void set_unless(uint32_t bit, uint32_t& target, uint32_t value) {
        if constexpr (what == Decides::data) {
            hardware::move_unless(bit, target, value);
        } else if (bit == 0) {
            target = value;
        }
    }

    // The bit is 1 if `code` lies at or above `bound`, and `code` then counts from there.
    template <Decides what>
    uint32_t split_at(uint32_t bound) {
        const uint32_t rest = code - bound;
        const uint32_t bit = rest < code ? 1 : 0;  // bound is never 0; ">=" is two instructions
        set_if<what>(bit, code, rest);
        return bit;
    }

    bool needs_byte() const {
        return range >> 24 == 0;
    }

    void require_byte() const {
        if (in_next == in_end) {
            lzma_data_error();
        }
    }

    void take_byte() {
        require_byte();
        code = code << 8 | *in_next++;
    }

    void rc_normalize() {
        if (needs_byte()) [[unlikely]] {
            take_byte();
            range <<= 8;
        }
    }

    const uint8_t* in_next;
    const uint8_t* const in_end;
    uint32_t range = 0xffffffff;
    uint32_t code = 0;
};
