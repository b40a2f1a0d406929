/*
 * Produces LZMA streams in two ways: through liblzma, and symbol by symbol for streams that a
 * sensible encoder would not write. In the second way SymbolEncoder turns each symbol into named
 * binary decisions and RangeEncoder codes them. SymbolEncoder tracks the output, state and last
 * distances as a decoder would, because they select the probabilities; each symbol must therefore
 * be added in stream order.
 */
#include "tests/support/streams.hpp"

#include <lzma.h>

#include <bit>
#include <map>

namespace support {
namespace {

class RangeEncoder {
public:
    // A probability is found by name, so nothing here repeats the loader's layout.
    void bit(const std::string& name, uint32_t value) {
        // A name seen for the first time starts at 1024 of 2048, an even chance. Coding a 0 then
        // moves it to 1056, a 1 to 992.
        uint32_t& probability = probabilities_.try_emplace(name, 1024).first->second;
        const uint32_t bound = (range_ >> 11) * probability;
        if (value == 0) {
            probability += (2048 - probability) >> 5;
            narrow(0, bound);
        } else {
            probability -= probability >> 5;
            narrow(bound, range_ - bound);
        }
    }

    // Both values get half the range, and no probability is involved.
    void direct_bit(uint32_t value) { narrow(value * (range_ >> 1), range_ >> 1); }

    // A node is named by the bits that lead to it.
    void tree(std::string name, uint32_t value, uint32_t bits, bool reverse = false) {
        name += ':';
        for (uint32_t i = 0; i < bits; ++i) {
            const uint32_t next = value >> (reverse ? i : bits - 1 - i) & 1;
            bit(name, next);
            name += std::to_string(next);
        }
    }

    const Bytes& bytes() const { return low_; }

private:
    void narrow(uint64_t offset, uint32_t range) {
        // Adds from the last byte backwards and carries: 1 added to a final 0xff leaves 0x00 there
        // and passes 1 to the byte before.
        for (auto digit = low_.rbegin(); offset != 0; ++digit, offset >>= 8) {
            offset += *digit;
            *digit = static_cast<uint8_t>(offset);
        }
        // Keeps at least 24 bits of range, so that the bound in bit stays above zero. Each new
        // byte gives the number eight more places to match.
        for (range_ = range; range_ < 1U << 24; range_ <<= 8) {
            low_.push_back(0);
        }
    }

    // As this always holds the complete lower end, the stream needs no flush. Decoders start by
    // reading five bytes.
    Bytes low_ = Bytes(5);  // the interval's lower end, as one long number: that is the stream
    uint32_t range_ = 0xffffffff;
    std::map<std::string, uint32_t> probabilities_;
};

class SymbolEncoder {
public:
    explicit SymbolEncoder(Properties properties) : properties_(properties) {}

    void add(const Symbol& symbol) {
        using enum Symbol::Kind;
        const size_t pos_state = output_.size() % (1U << properties_.pb);
        coder_.bit(host::join("IsMatch", state_, ',', pos_state), symbol.kind == literal ? 0 : 1);
        if (symbol.kind == literal) {
            add_literal(symbol.value);
            return;
        }
        coder_.bit(host::join("IsRep", state_), symbol.kind == match ? 0 : 1);
        if (symbol.kind == match) {
            add_length("Len", symbol.length, pos_state);
            add_distance(symbol.value, symbol.length);
            std::shift_right(distances_.begin(), distances_.end(), 1);
            // The end marker's 0xffffffff wraps to distance 0 here, for which byte_back gives 0.
            distances_[0] = symbol.value + 1;
            state_ = state_ < 7 ? 7 : 10;
        } else {
            add_rep(symbol, pos_state);
        }
        // The distance in front is already the new one, in either branch. Copying singly lets
        // source and target overlap: distance 1 repeats the last byte.
        for (uint32_t i = 0; i < symbol.length; ++i) {
            output_.push_back(byte_back(distances_[0]));
        }
    }

    const Bytes& bytes() const { return coder_.bytes(); }

private:
    uint8_t byte_back(size_t distance) const {
        // A distance before the start of the output yields 0 instead of failing, so senseless
        // symbols can still be encoded.
        return distance >= 1 && distance <= output_.size() ? output_[output_.size() - distance] : 0;
    }

    void add_literal(uint32_t byte) {
        std::string node = host::join("Literal", output_.size() % (1U << properties_.lp), ',',
                                      byte_back(1) >> (8 - properties_.lc), ':');
        const uint32_t match_byte = byte_back(distances_[0]);
        // After a match or rep, the byte at the last distance serves as a prediction, until the
        // first bit that differs. With 0x61 expected and 0x62 coded, bit 1 is the last to use it,
        // and bit 0 goes without.
        bool matching = state_ >= 7;
        for (int i = 7; i >= 0; --i) {
            const uint32_t bit = byte >> i & 1;
            const uint32_t match_bit = match_byte >> i & 1;
            coder_.bit(matching ? host::join(node, " expecting ", match_bit) : node, bit);
            matching = matching && bit == match_bit;
            node += std::to_string(bit);
        }
        output_.push_back(static_cast<uint8_t>(byte));
        state_ = std::array{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5}[static_cast<size_t>(state_)];
    }

    void add_rep(const Symbol& symbol, size_t pos_state) {
        const uint32_t which = symbol.value;
        // Distances 0 to 3 are coded as 0, 10, 110 and 111.
        for (uint32_t i = 0; i <= std::min(which, 2U); ++i) {
            coder_.bit(host::join("IsRepG", i, ',', state_), which > i ? 1 : 0);
        }
        const bool is_short = symbol.kind == Symbol::Kind::short_rep;
        if (which == 0) {
            coder_.bit(host::join("IsRep0Long", state_, ',', pos_state), is_short ? 0 : 1);
        }
        if (!is_short) {
            add_length("RepLen", symbol.length, pos_state);
        }
        // Moves the chosen distance to the front and keeps the order of the rest: choosing 2 turns
        // a, b, c, d into c, a, b, d.
        std::rotate(distances_.begin(), distances_.begin() + which, distances_.begin() + which + 1);
        state_ = state_ >= 7 ? 11 : is_short ? 9 : 8;
    }

    // Lengths 2 to 9 are low, 10 to 17 mid, 18 to 273 high.
    void add_length(const std::string& name, uint32_t length, size_t pos_state) {
        coder_.bit(name + "Choice", length < 10 ? 0 : 1);
        if (length >= 10) {
            coder_.bit(name + "Choice2", length < 18 ? 0 : 1);
        }
        if (length >= 18) {
            coder_.tree(name + "High", length - 18, 8);
        } else {
            // Three bits suffice for mid lengths too: 12 less 2 is 1010 in binary, whose low three
            // bits are 2, the same as 12 less 10.
            coder_.tree(host::join(name, length < 10 ? "Low" : "Mid", pos_state), length - 2, 3);
        }
    }

    void add_distance(uint32_t value, uint32_t length) {
        const uint32_t bits = value < 4 ? 0 : static_cast<uint32_t>(std::bit_width(value)) - 2;
        // The slot holds the bit count and the top two bits. Value 200 has width 8, so bits is 6
        // and the slot 12 + 3 = 15; two direct bits and four align bits follow. Values below 4 are
        // their own slot.
        const uint32_t slot = 2 * bits + (value >> bits);
        coder_.tree(host::join("PosSlot", std::min(length, 5U)), slot, 6);
        if (slot < 14) {
            coder_.tree(host::join("SpecPos", slot), value, bits, true);
            return;
        }
        for (uint32_t i = bits - 1; i >= 4; --i) {
            coder_.direct_bit(value >> i & 1);
        }
        coder_.tree("Align", value, 4, true);
    }

    Properties properties_;
    RangeEncoder coder_;
    Bytes output_;
    int state_ = 0;
    std::array<uint32_t, 4> distances_ = {1, 1, 1, 1};
};

}  // namespace

Bytes stream_header(uint8_t properties, uint64_t size, uint32_t dictionary) {
    Bytes header = {properties};
    host::append_little_endian(header, dictionary, 4);
    host::append_little_endian(header, size, 8);
    return header;
}

Bytes liblzma_stream(ByteView payload, Properties properties, bool with_end_marker) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    options.lc = properties.lc;
    options.lp = properties.lp;
    options.pb = properties.pb;
    // The dictionary covers the whole payload, so matches may reach back to its start.
    options.dict_size = std::max(LZMA_DICT_SIZE_MIN, static_cast<uint32_t>(payload.size()));
    options.ext_flags = with_end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    Bytes stream = stream_header(properties.byte(), payload.size());
    // The raw encoder writes no header. It continues at this position and advances it, so the
    // final value is the length of the whole stream.
    size_t size = stream.size();
    stream.resize(2 * payload.size() + 100);
    const lzma_ret status = lzma_raw_buffer_encode(filters, nullptr, payload.data(), payload.size(),
                                                   stream.data(), &size, stream.size());
    stream.resize(size);
    return status == LZMA_OK ? stream : must<Bytes>(host::error("liblzma error ", status));
}

// The stated size goes into the header unchecked, so it may differ from what the symbols produce.
Bytes symbol_stream(const std::vector<Symbol>& symbols, uint32_t stated_size,
                    Properties properties) {
    SymbolEncoder encoder(properties);
    for (const Symbol& symbol : symbols) {
        encoder.add(symbol);
    }
    return stream_header(properties.byte(), stated_size) + encoder.bytes();
}

}  // namespace support
