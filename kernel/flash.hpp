// What the splitter needs of a kernel's flash layer.
#pragma once

#include <stdint.h>

// Offsets count from the partition's first byte, which begins an erase block.
struct FlashPartition {
    uint32_t size;
    uint32_t erase_block_size;

    // Returns how many bytes it has read, which may be fewer than `count`.
    uint32_t (*read)(void* context, uint32_t offset, uint8_t* buffer, uint32_t count);
    void* context;
};
