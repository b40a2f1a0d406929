#include "sim/board.hpp"

#include <unicorn/unicorn.h>

#include <cstdlib>
#include <utility>

#include "host/message.hpp"
#include "memory_map.hpp"

namespace sim {
namespace {

using host::hex;
using host::join;

constexpr uint32_t page_size = 0x1000;
constexpr uint32_t rom_address = 0xbfc00000;

// Unicorn crashes once its buffer of translated code is full, which a jump into unwritten RAM or
// code that keeps rewriting itself brings about.
constexpr uint64_t translation_limit = 500'000;  // instructions

// Printing is slow, so a run that never stops would take minutes to use its instructions up.
constexpr uint64_t character_limit = 65'536;

constexpr uint32_t branch_to_itself = 0x1000ffff;
constexpr uint32_t mfc0_k0 = 0x401a0000;
constexpr uint32_t mtc0_k0 = 0x409a0000;

// The emulator refuses these calls only if this file is wrong or the host is out of memory.
void require(uc_err result) {
    if (result != UC_ERR_OK) {
        std::exit(host::report("the emulator failed", {uc_strerror(result)}));
    }
}

Board& board_of(void* context) {
    return *static_cast<Board*>(context);
}

// Every hook covers all addresses, which Unicorn spells as a range that ends before it begins.
template <typename Function>
void add_hook(uc_engine* engine, int type, Board* board, Function* function) {
    uc_hook handle = 0;
    require(uc_hook_add(engine, &handle, type, reinterpret_cast<void*>(function), board, 1, 0));
}

// Unicorn's API reaches few coprocessor 0 registers, so the ROM holds a routine to read each
// (slots 0 to 31) and one to write each (32 to 63).
constexpr uint32_t rom_write_slots = 32;
constexpr uint32_t rom_slot_size = 12;

host::Bytes boot_rom() {
    host::Bytes rom;
    for (const uint32_t move : {mfc0_k0, mtc0_k0}) {
        for (uint32_t number = 0; number < rom_write_slots; ++number) {
            for (const uint32_t instruction : {move | number << 11, branch_to_itself, 0U}) {
                host::append_big_endian(rom, instruction);
            }
        }
    }
    return rom;
}

// The numbers are the emulator's own, not the architecture's cause codes.
std::string exception_name(uint32_t number) {
    switch (number) {
        case 12:
        case 13:
            return "address error";
        case 17:
            return "system call";
        case 16:
        case 18:
            return "breakpoint";
        case 19:
            return "coprocessor unusable";
        case 20:
            return "reserved instruction";
        case 21:
            return "overflow";
        case 22:
            return "trap";
        case 26:
        case 27:
            return "TLB miss";
        case 33:
            return "DSP disabled";
        default:
            return join("emulator's number ", number);
    }
}

}  // namespace

void Board::CloseEngine::operator()(uc_engine* engine) const {
    uc_ctl(engine, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));  // uc_close alone leaks translated pages
    uc_close(engine);
}

Board::Board() : ram_(ram_size, ram_fill) {
    uc_engine* engine = nullptr;
    require(
        uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &engine));
    engine_.reset(engine);
    require(uc_ctl_set_cpu_model(engine, UC_CPU_MIPS32_74KF));
    require(uc_ctl_exits_enable(engine));  // and none is set: no address ends a run by itself
    attach_hardware();

    add_hook(
        engine, UC_HOOK_BLOCK, this, +[](uc_engine*, uint64_t address, uint32_t size, void* board) {
            board_of(board).enter_block(static_cast<uint32_t>(address), size);
        });
    add_hook(
        engine, UC_HOOK_EDGE_GENERATED, this, +[](uc_engine*, uc_tb* block, uc_tb*, void* board) {
            board_of(board).count_translated(block->icount);
        });
    add_hook(
        engine, UC_HOOK_INTR, this, +[](uc_engine*, uint32_t number, void* board) {
            board_of(board).end_in_exception(exception_name(number));
        });
}

void Board::attach_hardware() {
    require(uc_mem_map_ptr(engine_.get(), 0, ram_size, UC_PROT_ALL, ram_.data()));

    const host::Bytes rom = boot_rom();
    require(
        uc_mem_map(engine_.get(), physical(rom_address), page_size, UC_PROT_READ | UC_PROT_EXEC));
    require(uc_mem_write(engine_.get(), physical(rom_address), rom.data(), rom.size()));

    const auto load = [](uc_engine*, uint64_t offset, unsigned size, void* context) -> uint64_t {
        Board& board = board_of(context);
        return board.is_uart_register(offset, size, Uart::line_status)
                   ? board.uart.read_line_status()
                   : 0;
    };
    const auto store = [](uc_engine*, uint64_t offset, unsigned size, uint64_t word,
                          void* context) {
        Board& board = board_of(context);
        if (board.is_uart_register(offset, size, Uart::transmit_holding)) {
            board.transmit(static_cast<uint32_t>(word));
        }
    };
    require(uc_mmio_map(engine_.get(), Uart::physical_address, page_size, load, this, store, this));
}

std::span<uint8_t> Board::ram(uint32_t address, size_t size) {
    return std::span(ram_).subspan(physical(address), size);
}

uint32_t Board::word_at(uint32_t address) const {
    if (is_in_ram(address, 4)) {
        return host::big_endian(ram_, physical(address));
    }
    std::array<uint8_t, 4> word{};  // stays 0 where there is no memory
    uc_mem_read(engine_.get(), physical(address), word.data(), word.size());
    return host::big_endian(word, 0);
}

uint32_t Board::get(Register which) const {
    uint32_t value = 0;
    require(uc_reg_read(engine_.get(), UC_MIPS_REG_0 + static_cast<int>(which), &value));
    return value;
}

void Board::set(Register which, uint32_t value) {
    require(uc_reg_write(engine_.get(), UC_MIPS_REG_0 + static_cast<int>(which), &value));
}

uint32_t Board::get(Cp0 which) {
    run_from_rom(static_cast<uint32_t>(which));
    return get(Register::k0);
}

void Board::set(Cp0 which, uint32_t value) {
    set(Register::k0, value);
    run_from_rom(rom_write_slots + static_cast<uint32_t>(which));
}

void Board::run_from_rom(uint32_t slot) {
    run(rom_address + slot * rom_slot_size, page_size);
}

Outcome Board::run(uint32_t address, uint64_t instruction_limit) {
    if (on_instruction && !observes_instructions_) {
        observes_instructions_ = true;
        add_hook(
            engine_.get(), UC_HOOK_CODE, this, +[](uc_engine*, uint64_t at, uint32_t, void* board) {
                board_of(board).on_instruction(static_cast<uint32_t>(at));
            });
    }
    block_ = 0;
    instructions_ = translated_ = characters_ = 0;
    instruction_limit_ = instruction_limit;
    outcome_.reset();

    const uc_err result = uc_emu_start(engine_.get(), address, 0, 0, 0);
    if (result != UC_ERR_OK) {
        end_in_exception(uc_strerror(result));
    }
    // Only `wait` ends a run unasked, and no interrupt will come.
    return outcome_.value_or(Outcome{Ending::halted, "halted in a wait instruction"});
}

void Board::enter_block(uint32_t address, uint32_t size) {
    const uint32_t previous = std::exchange(block_, address);
    // The image is loaded at the kernel's address too: only a jump from the loader counts.
    if (address == memory_map::kernel_address &&
        physical(previous) >= physical(memory_map::link_address)) {
        end(Ending::kernel_entered, "kernel entered at " + hex(address));
    } else if (address == previous && word_at(address) == branch_to_itself) {
        end(Ending::halted, "halted at " + hex(address));
    } else if (instructions_ >= instruction_limit_) {
        end(Ending::never_ended,
            join("still running at ", hex(address), " after ", instructions_, " instructions"));
    } else {
        instructions_ += (size + 3) / 4;  // a block of MIPS16 code may have only two bytes
        if (on_block) {
            on_block(address, size);
        }
    }
}

void Board::count_translated(uint32_t instructions) {
    translated_ += instructions;
    if (translated_ > translation_limit) {
        end(Ending::never_ended, join("still running at ", hex(block_), ", in ever new code"));
    }
}

void Board::transmit(uint32_t word) {
    uart.write_transmit_holding(word);
    if (++characters_ == character_limit) {
        end(Ending::never_ended, join("still printing after ", characters_, " characters"));
    }
}

bool Board::is_uart_register(uint64_t offset, unsigned size, uint32_t expected) {
    const bool exists = offset == expected && size == 4;
    if (!exists) {
        end_in_exception(join(8 * size, "-bit access at offset ", offset, " of the UART"));
    }
    return exists;
}

void Board::end_in_exception(const std::string& what) {
    end(Ending::exception, join("processor exception in the code at ", hex(block_), ": ", what));
}

void Board::end(Ending ending, std::string description) {
    if (!outcome_) {
        outcome_ = Outcome{ending, std::move(description)};
    }
    uc_emu_stop(engine_.get());
}

}  // namespace sim
