#include "lzma_decode.hpp"

#include "hardware.hpp"
#include "loader_state.hpp"
#include "range_decoder.hpp"

namespace {

// The first cell of each part of the probability array.
constexpr uint32_t IsMatch = 0;         // by state and pos_state, 12 x 16
constexpr uint32_t IsRep = 192;         // by state
constexpr uint32_t IsRepG0 = 204;       // by state
constexpr uint32_t IsRepG1 = 216;       // by state
constexpr uint32_t IsRepG2 = 228;       // by state
constexpr uint32_t IsRep0Long = 240;    // by state and pos_state
constexpr uint32_t PosSlot = 432;       // a 6-bit tree for each of four len_states
constexpr uint32_t SpecPos = 688;       // reverse trees of the slots 4 to 13
constexpr uint32_t Align = 802;         // a 4-bit reverse tree
constexpr uint32_t LenCoder = 818;      // lengths of new matches
constexpr uint32_t RepLenCoder = 1332;  // lengths of repeated matches
constexpr uint32_t Literal = 1846;      // literal_cell_count for each literal context

// Within a length coder.
constexpr uint32_t LenChoice = 0;
constexpr uint32_t LenChoice2 = 1;
constexpr uint32_t LenLow = 2;     // lengths 2 to 9: a 3-bit tree for each pos_state
constexpr uint32_t LenMid = 130;   // 10 to 17: likewise
constexpr uint32_t LenHigh = 258;  // 18 to 273: one 8-bit tree

// Three 8-bit trees: the plain one, then those for a match bit of 0 and of 1.
constexpr uint32_t literal_cell_count = 0x300;
static_assert(lzma_cell_count(0, 0) == Literal + literal_cell_count);

constexpr uint32_t end_marker = 0xffffffff;

class Decoder {
public:
    explicit Decoder(const LoaderState& given)
        : rc(given.in_ptr, given.in_remaining),
          probs(given.probs),
          output(given.out_addr),
          out_size(given.out_size),
          lc(given.lc),
          lp_mask((1U << given.lp) - 1),
          pb_mask((1U << given.pb) - 1) {}

    void run() {
        decode_symbols();
        rc.end_test();
    }

private:
    // Runs of literals, in states 0 to 6, alternate with runs of matches, in states 7 to 11. Each
    // has its own loop, so the kind of literal needs no test and each run has its own prediction.
    void decode_symbols() {
        while (out_pos != out_size) {
            if (!is_match()) {
                decode_plain_literal();
                continue;
            }
            do {
                if (!decode_match() || out_pos == out_size) {
                    return;
                }
            } while (is_match());
            decode_matched_literal();
        }
    }

    uint32_t pos_state() const { return out_pos & pb_mask; }

    bool is_match() { return rc.rc_bit(probs[IsMatch + (state << 4) + pos_state()]) != 0; }

    Cell* literal_cells() const {
        const uint32_t context = ((out_pos & lp_mask) << lc) + (prev_byte >> prev_shift);
        return probs + Literal + literal_cell_count * context;
    }

    void put_literal(uint32_t byte) {
        output[out_pos++] = static_cast<uint8_t>(byte);
        prev_byte = byte;
    }

    void decode_plain_literal() {
        put_literal(rc.rc_bit_tree<8>(literal_cells()));
        state = state < 4 ? 0 : state - 3;
    }

    // The byte that would have continued the match picks the tree, until a bit differs from it.
    void decode_matched_literal() {
        Cell* const cells = literal_cells();
        uint32_t match_byte = output[out_pos - rep0];  // copy_match has tested this distance
        uint32_t symbol = 1;
        uint32_t match_bit = 0;
        uint32_t bit = 0;
        do {
            match_bit = match_byte >> 7 & 1;
            match_byte <<= 1;
            bit = rc.rc_bit<Decides::data>(cells[0x100 + (match_bit << 8) + symbol]);
            symbol = 2 * symbol + bit;
        } while (bit == match_bit && symbol < 0x100);
        put_literal(rc.rc_byte_tree_from(cells, symbol));
        state -= state < 10 ? 3 : 6;
    }

    // Returns false at the end marker.
    bool decode_match() {
        const bool is_rep = rc.rc_bit(probs[IsRep + state]) != 0;
        if (is_rep) {
            if (rc.rc_bit(probs[IsRepG0 + state]) != 0) {
                bring_older_distance_to_front();
            } else if (rc.rc_bit(probs[IsRep0Long + (state << 4) + pos_state()]) == 0) {
                state = state < 7 ? 9 : 11;
                copy_match(1);  // a short repeat
                return true;
            }
        }

        const uint32_t length = lzma_decode_length(is_rep ? rep_len_coder : len_coder);
        if (is_rep) {
            state = state < 7 ? 8 : 11;
        } else {
            const uint32_t len_state = length < 5 ? length - 2 : 3;
            const uint32_t value = lzma_decode_distance(len_state);
            if (value == end_marker) {
                return false;
            }
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = value + 1;
            state = state < 7 ? 7 : 10;
        }
        const uint32_t room = out_size - out_pos;
        copy_match(length < room ? length : room);
        return true;
    }

    void bring_older_distance_to_front() {
        uint32_t chosen = rep1;
        if (rc.rc_bit(probs[IsRepG1 + state]) != 0) {
            chosen = rep2;
            if (rc.rc_bit(probs[IsRepG2 + state]) != 0) {
                chosen = rep3;
                rep3 = rep2;
            }
            rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = chosen;
    }

    uint32_t lzma_decode_length(Cell* coder) {
        uint32_t trees = LenLow;
        uint32_t shortest = 2;
        if (rc.rc_bit(coder[LenChoice]) != 0) {
            if (rc.rc_bit(coder[LenChoice2]) != 0) {
                return 18 + rc.rc_byte_tree_from(coder + LenHigh, 1);
            }
            trees = LenMid;
            shortest = 10;
        }
        return shortest + rc.rc_bit_tree<3>(coder + trees + 8 * pos_state());
    }

    // The distance less one. The slot gives its two highest bits and how many follow them.
    uint32_t lzma_decode_distance(uint32_t len_state) {
        const uint32_t pos_slot = rc.rc_bit_tree<6>(probs + PosSlot + 64 * len_state);
        if (pos_slot < 4) {
            return pos_slot;
        }
        uint32_t bits = (pos_slot >> 1) - 1;
        uint32_t value = (2 | (pos_slot & 1)) << bits;
        Cell* tree = align_tree;
        if (pos_slot < 14) {
            tree = probs + SpecPos + value - pos_slot - 1;
        } else {
            value += rc.rc_direct_bits(bits - 4) << 4;
            bits = 4;
        }
        return value + rc.rc_bit_tree_reverse(tree, bits);
    }

    // Byte by byte and upwards: a match longer than its distance reads what it has just written.
    void copy_match(uint32_t length) {
        if (rep0 > out_pos) {
            lzma_data_error();
        }
        uint8_t* to = output + out_pos;
        const uint8_t* from = to - rep0;
        const uint8_t* const end = to + length;
        do {
            prev_byte = *from++;
            *to++ = static_cast<uint8_t>(prev_byte);
        } while (to != end);
        out_pos += length;
    }

    RangeDecoder rc;
    Cell* const probs;
    uint8_t* const output;
    const uint32_t out_size;
    const uint32_t lc;
    const uint32_t lp_mask;
    const uint32_t pb_mask;
    const uint32_t prev_shift = 8 - lc;
    Cell* const align_tree = probs + Align;
    Cell* const len_coder = probs + LenCoder;
    Cell* const rep_len_coder = probs + RepLenCoder;

    uint32_t out_pos = 0;
    uint32_t prev_byte = 0;
    uint32_t state = 0;  // sums up the kinds of the last few symbols
    uint32_t rep0 = 1;   // the last four distances, newest first
    uint32_t rep1 = 1;
    uint32_t rep2 = 1;
    uint32_t rep3 = 1;
};

}  // namespace

// With every step expanded here, the Decoder dissolves into registers and the loop calls nothing.
[[gnu::flatten]] void lzma_decode() {
    loader_state.probs = hardware::memory_map().probabilities;
    const uint32_t cell_count = lzma_cell_count(loader_state.lc, loader_state.lp);
    for (uint32_t i = 0; i < cell_count; ++i) {
        loader_state.probs[i] = certainty / 2;
    }
    Decoder(loader_state).run();
}
