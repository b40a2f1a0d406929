#include "loader_main.hpp"

#include "hardware.hpp"
#include "loader_state.hpp"
#include "lzma_decode.hpp"
#include "printer.hpp"

LoaderState loader_state;

namespace {

constexpr uint32_t properties_bound = 9 * 5 * 5;  // the values of lc, lp and pb

[[noreturn]] void halt_with(const char* message) {
    loader_printf(message);
    loader_printf("\nSystem halted!\n");
    hardware::halt();
}

uint8_t lzma_read_byte() {
    --loader_state.in_remaining;
    return *loader_state.in_ptr++;
}

// Sets out_size, lc, lp and pb, or halts on properties that no LZMA stream has.
void read_header() {
    uint8_t properties[5];  // then the dictionary size, of no use where the output is the history
    for (uint8_t& byte : properties) {
        byte = lzma_read_byte();
    }
    uint32_t size = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        size |= uint32_t{lzma_read_byte()} << shift;
    }
    loader_state.out_size = size;
    for (int i = 0; i < 4; ++i) {
        lzma_read_byte();  // the size's high half
    }

    if (properties[0] >= properties_bound) {
        halt_with("Incorrect LZMA stream properties!\n");
    }
    loader_state.pb = properties[0] / 45U;
    loader_state.lp = properties[0] % 45U / 9U;
    loader_state.lc = properties[0] % 9U;
}

}  // namespace

void lzma_data_error() {
    loader_printf("failed, ");
    halt_with("data error!\n");
}

void loader_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    const hardware::BootArguments arguments{a0, a1, a2, a3};

    loader_printf("\n\nKalvora kernel loader for AR7XXX/AR9XXX\n");
    loader_printf("Built by the Kalvora project\n");

    const hardware::MemoryMap map = hardware::memory_map();
    loader_state.out_addr = map.output;
    loader_state.in_ptr = map.stream;
    loader_state.in_remaining = map.stream_size;
    if (map.stream_size >= lzma_header_size) {
        read_header();
    }

    loader_printf("Decompressing kernel... ");
    // Without a header the size is still 0. Beyond the room lies this very code.
    if (loader_state.out_size == 0 || loader_state.out_size > map.output_room) {
        lzma_data_error();
    }
    lzma_decode();
    loader_printf("done!\n");

    hardware::flush_caches(loader_state.out_addr, loader_state.out_size);
    loader_printf("Starting kernel at %08x...\n\n",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(loader_state.out_addr)));
    hardware::enter_kernel(loader_state.out_addr, arguments);
}
