/*
 * Runs the flash splitter on partitions held in memory and checks where it ends the ELF image at
 * the start and what it finds behind it. The tests patch hex digits into a base image, and split
 * turns the outcome into a short text that their tables can compare. The first test measures an
 * image made by the real packer; the second uses tiny hand-made headers of both ELF classes, with
 * damaged tables and failing reads.
 */
#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "host/temporary_directory.hpp"
#include "kernel/elf_loader_fw.hpp"
#include "tests/support/memory_flash.hpp"
#include "tests/support/process.hpp"

namespace support {
namespace {

using host::join;

// The bytes by which the splitter knows what follows the image. The first two are reported as
// "rootfs", the third as "ubi".
constexpr const char* squashfs = "68737173";
constexpr const char* jffs2 = "19852003";
constexpr const char* ubi = "55424923";

using Patches = std::vector<std::pair<size_t, const char*>>;

// Works on a copy, so one base serves many cases. Patches apply in order, and at() throws if one
// starts outside the bytes.
Bytes patched(Bytes bytes, const Patches& patches) {
    for (const auto& [offset, digits] : patches) {
        std::ranges::copy(from_hex(digits), &bytes.at(offset));
    }
    return bytes;
}

// Gives "whole" if the splitter declines. Otherwise the kernel must start at 0 and end where the
// rest begins, and the rest must reach the end of the flash; the rest's name and offset then tell
// everything.
std::string split(MemoryFlash flash) {
    elf_loader_fw::Split result{};
    if (!elf_loader_fw::split(flash.partition(), result)) {
        return "whole";
    }
    const auto& [kernel, rest] = result;
    EXPECT_EQ(join(kernel.name, ' ', kernel.offset, ' ', kernel.size),
              join("kernel 0 ", rest.offset));
    EXPECT_EQ(rest.offset + rest.size, flash.contents.size());
    return join(rest.name, " at ", rest.offset);
}

TEST(Splitter, MeasuresAPackedImageAndFindsWhatFollowsIt) {
    const host::TemporaryDirectory directory;
    output_of({paths::packer, "--kernel", paths::stand_in_kernel, "--dtb", paths::board_dtb,
               "--output", directory / "image"});
    const Bytes image = read(directory / "image");
    const size_t end = image.size();
    // The partition has the size that the board's tree states, with 0xff behind the image as in
    // erased flash.
    const Bytes partition = image + Bytes(0xd80000 - end, 0xff);

    uint64_t length = 0;
    EXPECT_TRUE(elf_loader_fw::measure_image(MemoryFlash{partition, 0x10000}.partition(), length));
    EXPECT_EQ(length, end);

    // The image's very end is tried first, then each erase block boundary behind it, and the first
    // magic wins. 0xd70000 is 14090240, one block before the partition's end. Four bytes behind
    // the image is neither place, so that magic is passed over.
    const struct {
        const char* name;
        Patches patches;
        std::string expected;
    } cases[] = {
        {"nothing", {}, "whole"},
        {"at the image's end", {{end, squashfs}, {0x10000, ubi}}, join("rootfs at ", end)},
        {"at the next boundary", {{0x10000, jffs2}, {0x20000, ubi}}, "rootfs at 65536"},
        {"at the last boundary", {{0xd70000, ubi}}, "ubi at 14090240"},
        {"off the boundaries", {{end + 4, squashfs}, {end + 0x10000, ubi}}, "whole"},
    };
    for (const auto& [name, patches, expected] : cases) {
        EXPECT_EQ(split({patched(partition, patches), 0x10000}), expected) << name;
    }
}

TEST(Splitter, ReadsEveryKindOfHeaderAndSurvivesAny) {
    // Each image ends at 400, by its section headers or by the second of three segments.
    const Bytes blank = patched(Bytes(1024), {{0, "7f454c46"}, {400, squashfs}, {768, ubi}});
    // The section table's offset plus entry size times count gives the end: 320 + 40 * 2 = 400
    // here, and 272 + 64 * 2 = 400 in the 64-bit header.
    const Bytes sections_32 = patched(blank, {{4, "01"}, {32, "00000140"}, {46, "0028 0002"}});
    const Bytes sections_64 = patched(blank, {{4, "02"}, {44, "00000110"}, {58, "0040 0002"}});
    // Three entries of 36 bytes start at 64, so the stated entry size has to be used and not the
    // usual 32. Offset plus file size gives 384, 256 + 144 = 400 and 16; the greatest counts,
    // wherever it stands in the table.
    const Bytes segments_32 = patched(blank, {{4, "01"},
                                              {28, "00000040"},
                                              {42, "0024 0003"},
                                              {68, "00000180"},
                                              {104, "00000100"},
                                              {116, "00000090"},
                                              {152, "00000010"}});
    // The same three segments in entries of 56 bytes. Fields are big-endian and 8 bytes wide, so
    // each patch sets the lower half, 4 bytes behind the field's start.
    const Bytes segments_64 = patched(blank, {{4, "02"},
                                              {36, "00000040"},
                                              {54, "0038 0003"},
                                              {76, "00000180"},
                                              {132, "00000100"},
                                              {156, "00000090"},
                                              {212, "00000010"}});
    // For sections the sum wraps: 0xfffffff0 + 208 * 2 is 400 in 32 bits. A segment whose end
    // wraps is refused instead. With blocks of 96 bytes the boundaries behind 400 are 480, 576,
    // 672 and 768, where the ubi magic lies. The bad bytes 49, 155 and 403 are the last ones of
    // the section count, of the third segment's size and of the magic.
    const struct {
        const char* name;
        Bytes contents;
        const char* expected;
        uint32_t erase_block_size = 256;
        // The default lies beyond the contents, so no read fails.
        uint32_t bad_byte = UINT32_MAX;
    } cases[] = {
        {"class 1, sections", sections_32, "rootfs at 400"},
        {"class 2, sections", sections_64, "rootfs at 400"},
        {"class 1, segments", segments_32, "rootfs at 400"},
        {"class 2, segments", segments_64, "rootfs at 400"},
        {"the encoding byte is ignored", patched(sections_32, {{5, "01"}}), "rootfs at 400"},
        {"a magic within the image", patched(sections_32, {{256, ubi}}), "rootfs at 400"},
        {"the sections' sum has 32 bits", patched(sections_32, {{32, "fffffff0"}, {46, "00d0"}}),
         "rootfs at 400"},
        {"a magic in the last four bytes", Bytes(&sections_32[0], &sections_32[404]),
         "rootfs at 400"},
        {"a magic cut by the end", Bytes(&sections_32[0], &sections_32[403]), "whole"},
        {"a cut header", Bytes(&sections_32[0], &sections_32[49]), "whole"},
        {"no bytes", {}, "whole"},
        {"a bad magic", patched(sections_32, {{3, "47"}}), "whole"},
        {"a bad class", patched(sections_64, {{4, "03"}}), "whole"},
        {"sections beyond the end", patched(sections_32, {{32, "ffffff00"}}), "whole"},
        {"segments beyond the end", patched(segments_32, {{44, "ffff"}}), "whole"},
        {"a table at 2^64 - 8", patched(segments_64, {{32, "fffffffffffffff8"}}), "whole"},
        {"a segment's end wraps 32 bits", patched(segments_32, {{80, "ffffffff"}}), "whole"},
        {"a segment's end wraps 64 bits", patched(segments_64, {{96, "ffffffffffffffff"}}),
         "whole"},
        {"odd erase blocks", patched(sections_32, {{400, "00"}}), "ubi at 768", 96},
        {"no erase blocks", patched(sections_32, {{400, "00"}}), "whole", 0},
        {"the largest erase block", patched(sections_32, {{400, "00"}}), "whole", UINT32_MAX},
        {"a short read in the header", sections_32, "whole", 256, 49},
        {"a short read in a segment", segments_32, "whole", 256, 155},
        {"a short read of a magic", sections_32, "whole", 256, 403},
    };
    for (const auto& [name, contents, expected, erase_block_size, bad_byte] : cases) {
        EXPECT_EQ(split({contents, erase_block_size, bad_byte}), expected) << name;
    }
}

}  // namespace
}  // namespace support
