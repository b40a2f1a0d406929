#pragma once

#include <stdint.h>

// Unpacks the kernel and enters it, or says why not and halts. startup jumps here with the boot
// firmware's arguments still in a0 to a3; the parameters are how C++ names those registers.
extern "C" [[noreturn]] void loader_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
