// The flash splitter for a partition that holds a boot image and, maybe, a root file system.
// Whatever the flash holds, it asks for no byte outside the partition, and it ends.
#pragma once

#include <stdint.h>

#include "flash.hpp"

namespace elf_loader_fw {

constexpr char name[] = "elf-loader-fw";
constexpr char compatible[] = "kalvora,elf";  // of the partitions that it is for

// The length of the ELF file at the partition's start. False if its headers cannot be read.
bool measure_image(const FlashPartition& flash, uint64_t& length);

struct Piece {
    const char* name;
    uint32_t offset;
    uint32_t size;
};

struct Split {
    Piece kernel;
    Piece file_system;
};

// Looks for a file system at the image's end and at each erase-block boundary behind it.
// False if the partition stays whole.
bool split(const FlashPartition& flash, Split& result);

}  // namespace elf_loader_fw
