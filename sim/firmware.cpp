/*
 * Turns an ELF file into a segment and runs it on the board. read_boot_image checks the headers
 * before it copies the segment out; boot places that copy in RAM, sets the four argument registers
 * and starts at its first byte. run_kernel belongs after a boot that ended with kernel_entered,
 * because it goes on with the RAM and registers that the loader left.
 */
#include "sim/firmware.hpp"

#include <elf.h>

#include <algorithm>
#include <cstddef>

#include "host/message.hpp"
#include "memory_map.hpp"

namespace sim {
namespace {

using host::big_endian;
using host::error;

constexpr uint64_t kernel_instruction_limit = 10'000'000;

// More instructions than any stream in an image of this size can take, so a run that uses them
// up is stuck, and a small image is found out soon.
uint64_t instruction_limit(uint64_t image_size) {
    constexpr uint64_t room = memory_map::room_below_loader;
    constexpr uint64_t copying = 10 * room;
    // A decoded bit uses at least 0.022 bits of the stream, and a payload byte takes about nine.
    constexpr uint64_t per_bit = 40;
    // At 0.022 bits of stream for each decoded bit, an image byte yields at most 8 / 0.022, about
    // 364; ten bits for a payload byte is nine rounded up. An image of 1000 bytes gets 364000
    // bits, or 14560000 instructions on top of copying, unless the payload's bound is lower.
    return copying + per_bit * std::min(364 * image_size, 10 * room);
}

}  // namespace

host::Result<Segment> read_boot_image(host::ByteView file) {
    if (!host::is_elf(file) || file.size() < sizeof(Elf32_Ehdr)) {
        return error("it has no ELF header");
    }
    const auto half = [&](size_t offset) { return big_endian(file, offset, 2); };
    if (file[EI_CLASS] != ELFCLASS32 || file[EI_DATA] != ELFDATA2MSB ||
        half(offsetof(Elf32_Ehdr, e_machine)) != EM_MIPS ||
        half(offsetof(Elf32_Ehdr, e_type)) != ET_EXEC) {
        return error("it is not a 32-bit big-endian MIPS executable");
    }

    // Held in 64 bits, so that an offset near 4 GiB cannot wrap round and pass the bounds check
    // below. That check has to come before the first use of field.
    const uint64_t header = big_endian(file, offsetof(Elf32_Ehdr, e_phoff));
    const auto field = [&](size_t offset) { return big_endian(file, header + offset); };
    if (half(offsetof(Elf32_Ehdr, e_phnum)) != 1 || header + sizeof(Elf32_Phdr) > file.size() ||
        field(offsetof(Elf32_Phdr, p_type)) != PT_LOAD) {
        return error("it does not have exactly one segment, a loadable one");
    }

    const uint64_t offset = field(offsetof(Elf32_Phdr, p_offset));
    const uint32_t address = field(offsetof(Elf32_Phdr, p_paddr));
    const uint32_t size = field(offsetof(Elf32_Phdr, p_filesz));
    if (offset + size > file.size()) {
        return error("its segment ends at byte ", offset + size, " of ", file.size());
    }
    if (size == 0 || address % 4 != 0 || !is_in_ram(address, size)) {
        return error("its segment of ", size, " bytes at ", host::hex(address),
                     " cannot be placed in RAM");
    }
    // boot starts at the segment's address and never sees the entry, so the two must agree.
    if (big_endian(file, offsetof(Elf32_Ehdr, e_entry)) != address) {
        return error("its entry is not its segment's first byte");
    }
    const host::ByteView bytes = file.subspan(offset, size);
    return Segment{address, {bytes.begin(), bytes.end()}};
}

Outcome boot(Board& board, const Segment& segment, const BootArguments& arguments) {
    std::ranges::copy(segment.bytes, board.ram(segment.address, segment.bytes.size()).begin());
    board.set(Register::a0, arguments[0]);
    board.set(Register::a1, arguments[1]);
    board.set(Register::a2, arguments[2]);
    board.set(Register::a3, arguments[3]);
    return board.run(segment.address, instruction_limit(segment.bytes.size()));
}

Outcome run_kernel(Board& board) {
    // run clears block_ first, so starting at the kernel's address is not taken for another jump
    // from the loader.
    return board.run(memory_map::kernel_address, kernel_instruction_limit);
}

}  // namespace sim
