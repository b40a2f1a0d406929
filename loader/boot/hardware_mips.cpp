#include "hardware.hpp"

#include "mips32.h"

// From loader.ld.
extern "C" {
extern uint8_t kernel_address[];
extern const uint8_t link_address[];
extern const uint8_t stream_start[];
extern const uint8_t image_end[];
extern uint8_t initial_stack_pointer[];
extern uint32_t probability_area[];
extern volatile uint32_t uart_address[];
}

namespace hardware {
namespace {

// Linker symbols are distinct objects to the compiler, so their arithmetic is done on integers.
uint32_t address_of(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

uint32_t line_of(uint32_t address) {
    return address & ~(CACHE_LINE - 1U);
}

}  // namespace

MemoryMap memory_map() {
    return {
        .output = kernel_address,
        .output_room = address_of(link_address) - address_of(kernel_address),
        .stream = stream_start,
        .stream_size = address_of(image_end) - address_of(stream_start),
        .probabilities = probability_area,
    };
}

uint32_t uart_load(UartRegister which) {
    return uart_address[static_cast<uint32_t>(which)];
}

void uart_store(UartRegister which, uint32_t word) {
    uart_address[static_cast<uint32_t>(which)] = word;
}

void flush_caches(const uint8_t* start, uint32_t size) {
    const uint32_t last = line_of(address_of(start) + size - 1);
    for (uint32_t line = line_of(address_of(start)); line <= last; line += CACHE_LINE) {
        // Instruction fetch bypasses the data cache, so the bytes must reach memory first.
        asm volatile("cache %1, 0(%0)\n\tcache %2, 0(%0)"
                     :
                     : "r"(line), "i"(HIT_WRITEBACK_INV_D), "i"(HIT_INVALIDATE_I)
                     : "memory");
    }
}

void enter_kernel(const uint8_t* entry, const BootArguments& arguments) {
    register uint32_t a0 asm("$4") = arguments.a0;
    register uint32_t a1 asm("$5") = arguments.a1;
    register uint32_t a2 asm("$6") = arguments.a2;
    register uint32_t a3 asm("$7") = arguments.a3;
    asm volatile("move $sp, %0\n\tjr %1"
                 :
                 : "r"(initial_stack_pointer), "r"(entry), "r"(a0), "r"(a1), "r"(a2), "r"(a3)
                 : "memory");
    __builtin_unreachable();
}

void halt() {
    for (;;) {
        asm volatile("");  // C++ lets a compiler drop an endless loop that has no effect
    }
}

}  // namespace hardware
