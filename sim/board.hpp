// The access point as far as the boot path sees it: a 74K core, RAM and the console UART.
// The core is Unicorn's. It has no caches and no interrupts, and its Count does not run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/bytes.hpp"
#include "sim/uart.hpp"

struct uc_struct;

namespace sim {

constexpr uint32_t ram_size = 64 << 20;
constexpr uint8_t ram_fill = 0xa5;  // at power-on; whatever differs later has been written

// KSEG0 and KSEG1 are two views of the same 512 MiB.
constexpr uint32_t physical(uint32_t address) {
    return address & 0x1fffffff;
}

constexpr bool is_in_ram(uint32_t address, uint64_t size) {
    return address >= 0x80000000 && address < 0xc0000000 && physical(address) + size <= ram_size;
}

// General registers by number; any from 0 to 31 is valid.
enum class Register : uint32_t { a0 = 4, a1 = 5, a2 = 6, a3 = 7, k0 = 26, sp = 29 };

enum class Cp0 : uint32_t {
    compare = 11,
    status = 12,
    cause = 13,
    config = 16,
    watch_lo = 18,
    watch_hi = 19,
};

enum class Ending {
    kernel_entered,  // the loader jumped to the kernel's first instruction, which has not run
    halted,
    exception,
    never_ended,
};

struct Outcome {
    Ending ending;
    std::string description;
};

class Board {
public:
    Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    Uart uart;

    // Observers, to be set before the first run. Each is called before the code runs.
    std::function<void(uint32_t address, uint32_t size)> on_block;
    std::function<void(uint32_t address)> on_instruction;  // slow

    // The range must be in RAM.
    std::span<uint8_t> ram(uint32_t address, size_t size);
    uint32_t word_at(uint32_t address) const;

    uint32_t get(Register which) const;
    void set(Register which, uint32_t value);

    // These run an instruction from the boot ROM, and overwrite k0.
    uint32_t get(Cp0 which);
    void set(Cp0 which, uint32_t value);

    Outcome run(uint32_t address, uint64_t instruction_limit);

private:
    struct CloseEngine {
        void operator()(uc_struct* engine) const;
    };

    void attach_hardware();
    void run_from_rom(uint32_t slot);
    void enter_block(uint32_t address, uint32_t size);
    void count_translated(uint32_t instructions);
    void transmit(uint32_t word);
    bool is_uart_register(uint64_t offset, unsigned size, uint32_t expected);
    void end_in_exception(const std::string& what);
    void end(Ending ending, std::string description);

    host::Bytes ram_;
    std::unique_ptr<uc_struct, CloseEngine> engine_;
    bool observes_instructions_ = false;

    uint32_t block_ = 0;  // where the running block of instructions starts
    uint64_t instructions_ = 0;
    uint64_t instruction_limit_ = 0;
    uint64_t translated_ = 0;
    uint64_t characters_ = 0;
    std::optional<Outcome> outcome_;
};

}  // namespace sim
