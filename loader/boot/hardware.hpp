// The one seam between the loader's logic and the machine. hardware_mips.cpp is the device;
// a host build links another file in its place.
#pragma once

#include <stdint.h>

namespace hardware {

struct MemoryMap {
    uint8_t* output;
    uint32_t output_room;
    const uint8_t* stream;
    uint32_t stream_size;
    uint32_t* probabilities;
};

MemoryMap memory_map();

// The 16550's registers, by their numbers.
enum class UartRegister : uint32_t { transmit_holding = 0, line_status = 5 };

uint32_t uart_load(UartRegister which);
void uart_store(UartRegister which, uint32_t word);

// Makes `size` freshly written bytes, at least one, visible to instruction fetch.
void flush_caches(const uint8_t* start, uint32_t size);

// a0 to a3 of the boot firmware. Their meaning is between it and the kernel.
struct BootArguments {
    uint32_t a0, a1, a2, a3;
};

// Jumps to `entry` with the arguments in their registers and the stack pointer at its start.
[[noreturn]] void enter_kernel(const uint8_t* entry, const BootArguments& arguments);

// Spins until the board is reset.
[[noreturn]] void halt();

// Assignments under a condition that no predictor can guess. GCC makes a branch of the plain
// form, and the 74K pays twelve cycles or more for each wrong guess.
#ifdef __mips__
inline void move_if(uint32_t condition, uint32_t& target, uint32_t value) {
    asm("movn %0, %1, %2" : "+r"(target) : "r"(value), "r"(condition));
}
inline void move_unless(uint32_t condition, uint32_t& target, uint32_t value) {
    asm("movz %0, %1, %2" : "+r"(target) : "r"(value), "r"(condition));
}
#else
inline void move_if(uint32_t condition, uint32_t& target, uint32_t value) {
    target = condition != 0 ? value : target;
}
inline void move_unless(uint32_t condition, uint32_t& target, uint32_t value) {
    target = condition == 0 ? value : target;
}
#endif

}  // namespace hardware
