// The far side of loader/boot/hardware.hpp when the loader is built for the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memory_map.hpp"
#include "tests/support/data.hpp"

namespace support {

// Thrown where the device would never come back.
struct Halted {};
struct KernelEntered {};

constexpr uint8_t unwritten = 0xa5;

// For the output. The device's, unless a program lowers it.
inline uint32_t output_room = memory_map::room_below_loader;

// Each region is a heap block of exactly the size that the stream's header calls for, so ASan
// sees the first byte that the loader touches outside them.
struct HostMachine {
    Bytes stream;
    Bytes output;
    std::vector<uint32_t> probabilities;
    std::string console;
    std::vector<int64_t> uart_accesses;  // each word stored, and status_read for each load

    static constexpr int64_t status_read = -1;
};

// Replaces the machine that the loader runs on.
HostMachine& fresh_host_machine(ByteView stream = {});

struct Boot {
    bool entered;
    std::string console;
    Bytes output;  // of the stated size; empty if that is out of range
};

// The size that the header states, or 0 if there is none that fits below the loader.
uint32_t usable_size(ByteView stream);

Boot boot_on_host(ByteView stream);

}  // namespace support
