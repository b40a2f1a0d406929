/*
 * Checks the ELF file that wrap_in_elf puts around a raw loader image. A five-byte image is
 * compared byte for byte, and a large one by its size and the place of its section table.
 */
#include "loader/pack/container.hpp"

#include <gtest/gtest.h>

#include "tests/support/data.hpp"

namespace support {
namespace {

TEST(Container, IsExactToTheByte) {
    using namespace std::string_view_literals;
    // The headers take 52 + 32 bytes, and 4012 zeros bring the image to 0x1000. Three more zeros
    // align the symbols to 0x1008, and two align the section table to 0x10dc. The sv suffix keeps
    // the zeros within and at the end of the strings.
    const Bytes expected =
        from_hex(
            "7f454c46 01020100 00000000 00000000 0002 0008 00000001 80060000 00000034 000010dc"
            "00000000 0034 0020 0001 0028 0005 0004"
            "00000001 00001000 80060000 80060000 00000005 00000005 00000005 00001000") +
        Bytes(4012) + bytes_of("image\0\0\0"sv) +
        from_hex(
            "00000000 00000000 00000000 00 00 0000"
            "00000000 80060000 00000000 03 00 0001"
            "00000001 80060000 00000000 10 00 0001"
            "00000009 00000005 00000000 10 00 fff1"
            "00000021 80060000 00000000 10 00 0001"
            "0000003a 80060005 00000000 10 00 0001") +
        bytes_of(
            "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0"
            "_binary_loader_bin_end\0"
            "\0.symtab\0.strtab\0.shstrtab\0.text\0"
            "\0\0"sv) +
        Bytes(40) +
        from_hex(
            "0000001b 00000001 00000006 80060000 00001000 00000005 00000000 00000000 00000001 "
            "00000000"
            "00000001 00000002 00000000 00000000 00001008 00000060 00000003 00000002 00000004 "
            "00000010"
            "00000009 00000003 00000000 00000000 00001068 00000051 00000000 00000000 00000001 "
            "00000000"
            "00000011 00000003 00000000 00000000 000010b9 00000021 00000000 00000000 00000001 "
            "00000000");
    EXPECT_EQ(pack::wrap_in_elf(bytes_of("image")), expected);
}

TEST(Container, LeavesNoGapBehindAnAlignedImage) {
    // The size is a multiple of 4, so the symbols follow at once: 4096 + 4943436 + 96 + 81 + 33 is
    // 4947742, aligned to 4947744 or 0x4b7f20, and five section headers of 40 bytes end the file.
    const Bytes file = pack::wrap_in_elf(Bytes(4'943'436));
    EXPECT_EQ(file.size(), 4'947'944U);
    EXPECT_EQ(host::big_endian(file, 0x20), 0x4b7f20U);
}

}  // namespace
}  // namespace support
