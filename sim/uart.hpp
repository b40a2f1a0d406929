#pragma once

#include <cstdint>
#include <functional>

namespace sim {

// The transmit side of a 16550, as the boot firmware leaves it.
class Uart {
public:
    // The hardware's own figures, not the loader's, so that a wrong address there shows.
    static constexpr uint32_t physical_address = 0x18020000;
    static constexpr uint32_t transmit_holding = 0x00;
    static constexpr uint32_t line_status = 0x14;

    // Receives each character that goes out on the line.
    std::function<void(char)> on_character = [](char) {};

    // The holding register is full now, and after each character, for this many status reads.
    void slow_down(uint32_t polls) { polls_left_ = polls_per_character_ = polls; }

    uint32_t read_line_status() {
        constexpr uint32_t holding_empty = 0x20;
        if (polls_left_ == 0) {
            return holding_empty;
        }
        --polls_left_;
        return 0xff & ~holding_empty;  // no other bit may be taken for "ready"
    }

    // As on the real part, writing to a full holding register loses a character.
    void write_transmit_holding(uint32_t word) {
        if (polls_left_ == 0) {
            on_character(static_cast<char>(word));
        }
        polls_left_ = polls_per_character_;
    }

private:
    uint32_t polls_per_character_ = 0;
    uint32_t polls_left_ = 0;
};

}  // namespace sim
