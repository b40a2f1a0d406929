/*
 * Finds where an ELF image in flash ends and whether a known file system follows, to cut the
 * partition in two. split has measure_image compute the end from the section table or, without
 * one, from the program headers, and then probes from that point on. Flash is read through Reader,
 * whose failure is sticky: callers can chain several reads and test good() once at the end.
 */
#include "elf_loader_fw.hpp"

namespace elf_loader_fw {
namespace {

constexpr uint32_t elf_magic = 0x7f454c46;

struct Field {
    uint8_t offset;
    uint8_t width;
};

constexpr Field magic = {0, 4};
constexpr Field elf_class = {4, 1};

struct Layout {
    Field e_phoff, e_shoff, e_phentsize, e_phnum, e_shentsize, e_shnum;
    Field p_offset, p_filesz;
};

constexpr Layout class_1 = {{28, 4}, {32, 4}, {42, 2}, {44, 2}, {46, 2}, {48, 2}, {4, 4}, {16, 4}};
constexpr Layout class_2 = {{32, 8}, {40, 8}, {54, 2}, {56, 2}, {58, 2}, {60, 2}, {8, 8}, {32, 8}};

// A sum beyond 64 bits stays beyond every partition.
uint64_t saturating_sum(uint64_t left, uint64_t right) {
    return left + right < left ? UINT64_MAX : left + right;
}

// Reads big-endian fields, whatever encoding the file claims. Once a read has fallen short or
// would leave the partition, it reads no more and every field is 0.
class Reader {
public:
    explicit Reader(const FlashPartition& flash) : flash_(flash) {}

    bool good() const { return good_; }

    uint64_t get(Field field, uint64_t base = 0) {
        uint8_t bytes[sizeof(uint64_t)];
        // The bound is tested before the call, and it also ensures that base plus offset fits the
        // 32-bit cast.
        good_ = good_ && saturating_sum(base, field.offset + field.width) <= flash_.size &&
                flash_.read(flash_.context, static_cast<uint32_t>(base + field.offset), bytes,
                            field.width) == field.width;
        uint64_t value = 0;
        for (uint32_t i = 0; good_ && i < field.width; ++i) {
            value = value << 8 | bytes[i];
        }
        return value;
    }

private:
    const FlashPartition& flash_;
    bool good_ = true;
};

uint64_t end_of_segments(Reader& reader, const Layout& layout) {
    uint64_t header = reader.get(layout.e_phoff);
    const uint64_t header_size = reader.get(layout.e_phentsize);
    uint64_t end = 0;
    // A failed read ends the loop early; measure_image then returns false, so the partial maximum
    // goes unused.
    for (uint64_t left = reader.get(layout.e_phnum); left > 0 && reader.good(); --left) {
        const uint64_t segment_end = saturating_sum(reader.get(layout.p_offset, header),
                                                    reader.get(layout.p_filesz, header));
        end = segment_end > end ? segment_end : end;
        header += header_size;
    }
    return end;
}

// The name of the piece that begins with this word, or null.
const char* file_system_name(uint64_t word) {
    constexpr uint32_t squashfs = 0x68737173;
    constexpr uint32_t jffs2 = 0x19852003;
    constexpr uint32_t ubi = 0x55424923;
    if (word == squashfs || word == jffs2) {
        return "rootfs";
    }
    return word == ubi ? "ubi" : nullptr;
}

}  // namespace

bool measure_image(const FlashPartition& flash, uint64_t& length) {
    Reader reader(flash);
    // A failed read yields 0, which matches neither the magic here nor a class below.
    if (reader.get(magic) != elf_magic) {
        return false;
    }
    const uint64_t file_class = reader.get(elf_class);
    if (file_class != 1 && file_class != 2) {
        return false;
    }
    const Layout& layout = file_class == 1 ? class_1 : class_2;

    if (const uint64_t sections = reader.get(layout.e_shoff); sections != 0) {
        const uint64_t table_size = reader.get(layout.e_shentsize) * reader.get(layout.e_shnum);
        // The section table is taken to end the file: e_shoff 0x2000 with 10 entries of 40 bytes
        // gives 0x2190.
        length = static_cast<uint32_t>(sections + table_size);  // a 32-bit sum in both classes
    } else {
        length = end_of_segments(reader, layout);
    }
    return reader.good();
}

bool split(const FlashPartition& flash, Split& result) {
    uint64_t place = 0;
    if (!measure_image(flash, place)) {
        return false;
    }
    Reader reader(flash);
    // `place` has 64 bits, so an end beyond the partition or a step past 4 GiB fails this test
    // instead of wrapping round.
    while (place < flash.size && reader.good()) {
        const auto offset = static_cast<uint32_t>(place);
        if (const char* piece = file_system_name(reader.get(magic, offset))) {
            result = {{"kernel", 0, offset}, {piece, offset, flash.size - offset}};
            return true;
        }
        // Without a block size only the image's end is probed; the modulo below would divide by
        // zero.
        if (flash.erase_block_size == 0) {
            break;
        }
        // Moves to the next boundary: with blocks of 0x10000 bytes, 0x2190 becomes 0x10000, and a
        // place already on a boundary advances by a whole block.
        place += flash.erase_block_size - offset % flash.erase_block_size;
    }
    return false;
}

}  // namespace elf_loader_fw
