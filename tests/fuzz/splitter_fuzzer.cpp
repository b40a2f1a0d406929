// The splitter, on any flash contents. MemoryFlash ends the run on a read outside the partition.

#include <cstdlib>

#include "kernel/elf_loader_fw.hpp"
#include "tests/support/memory_flash.hpp"

// Two bytes of erase-block size, two for the offset of a byte that cannot be read, then the flash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const host::ByteView input(data, size);
    support::MemoryFlash flash = {input.subspan(4), host::big_endian(input, 0, 2),
                                  host::big_endian(input, 2, 2)};
    elf_loader_fw::Split split{};
    if (elf_loader_fw::split(flash.partition(), split)) {
        const auto& [kernel, rest] = split;
        if (kernel.offset != 0 || kernel.size == 0 || rest.offset != kernel.size || rest.size < 4 ||
            size_t{rest.offset} + rest.size != flash.contents.size()) {
            std::abort();
        }
    }
    return 0;
}
