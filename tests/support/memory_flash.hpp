#pragma once

#include <cstdlib>

#include "kernel/flash.hpp"
#include "tests/support/data.hpp"

namespace support {

// A flash partition in memory. Asking it for a byte outside ends the program.
struct MemoryFlash {
    ByteView contents;
    uint32_t erase_block_size;
    uint32_t bad_byte = UINT32_MAX;  // a read that reaches this offset falls short

    FlashPartition partition() {
        return {static_cast<uint32_t>(contents.size()), erase_block_size, read, this};
    }

    static uint32_t read(void* context, uint32_t offset, uint8_t* buffer, uint32_t count) {
        const auto& flash = *static_cast<MemoryFlash*>(context);
        if (uint64_t{offset} + count > flash.contents.size()) {
            std::abort();
        }
        // The bytes arrive all the same, so that only the count tells.
        std::copy_n(flash.contents.data() + offset, count, buffer);
        return flash.bad_byte >= offset ? std::min(count, flash.bad_byte - offset) : count;
    }
};

}  // namespace support
