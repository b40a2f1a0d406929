// Stands in for the boot firmware: places a boot image's segment and enters it.
#pragma once

#include <array>
#include <cstdint>

#include "host/bytes.hpp"
#include "host/result.hpp"
#include "sim/board.hpp"

namespace sim {

// Entered at its first byte.
struct Segment {
    uint32_t address;
    host::Bytes bytes;
};

// Refuses whatever is not a big-endian MIPS32 executable with one loadable segment in RAM.
host::Result<Segment> read_boot_image(host::ByteView file);

using BootArguments = std::array<uint32_t, 4>;

// The loader gives them no meaning, so these are chosen to be recognised.
constexpr BootArguments default_arguments = {0xa0a0a0a0, 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3};

// Runs until the kernel is entered or plainly never will be.
Outcome boot(Board& board, const Segment& segment,
             const BootArguments& arguments = default_arguments);

// Lets a kernel that was entered run long enough to say its first words.
Outcome run_kernel(Board& board);

}  // namespace sim
