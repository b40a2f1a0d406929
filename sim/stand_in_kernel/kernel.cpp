// Stands in for a kernel: reports what the loader handed over, and halts. It borrows the loader's
// printer, and runs on the stack that the loader leaves.

#include <stdint.h>

#include "loader/boot/hardware.hpp"
#include "loader/boot/printer.hpp"

extern "C" const uint32_t kernel_end[];  // from kernel.ld

constexpr uint32_t device_tree_magic = 0xd00dfeed;

extern "C" [[noreturn, gnu::section(".entry")]] void kernel_main(uint32_t a0, uint32_t a1,
                                                                 uint32_t a2, uint32_t a3) {
    loader_printf("Stand-in kernel: a0=%08x a1=%08x a2=%08x a3=%08x\n", a0, a1, a2, a3);
    if (kernel_end[0] == device_tree_magic) {
        loader_printf("Stand-in kernel: device tree of %u bytes at %08x\n", kernel_end[1],
                      kernel_end);
    } else {
        loader_printf("Stand-in kernel: no device tree at %08x\n", kernel_end);
    }
    hardware::halt();
}
