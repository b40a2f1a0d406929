/*
 * Checks the board's device tree with the standard command line tools. dtc must compile the source
 * without a message and give the same bytes as the build's blob, and fdtget must then find the
 * console and the flash partition in that blob.
 */
#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "kernel/elf_loader_fw.hpp"
#include "tests/support/data.hpp"
#include "tests/support/process.hpp"

namespace support {
namespace {

TEST(BoardTree, CompilesWithoutAWarning) {
    const Finished dtc =
        run({"dtc", "-O", "dtb", std::string(paths::source) + "/kernel/board.dts"});
    EXPECT_EQ(dtc.err, "");
    EXPECT_EQ(bytes_of(dtc.out), read(paths::board_dtb));
}

TEST(BoardTree, FdtgetFindsTheConsoleAndThePartition) {
    const char* uart = "/serial@18020000";
    const char* partition = "/spi/flash@0/partitions/partition@40000";
    // The types are fdtget's: s is a string, u an unsigned number and x hexadecimal, so the
    // partition starts at 0x40000 and has 0xd80000 bytes.
    const struct {
        const char *node, *property, *type;
        std::string value;
    } cases[] = {
        {"/", "model", "s", "DE-Zara DOD225-Dodudoz v1"},
        {"/chosen", "stdout-path", "s", uart},
        {uart, "compatible", "s", "ns16550a"},
        {uart, "reg-shift", "u", "2"},
        {uart, "reg-io-width", "u", "4"},
        {partition, "label", "s", "firmware"},
        {partition, "reg", "x", "40000 d80000"},
        {partition, "compatible", "s", elf_loader_fw::compatible},
    };
    for (const auto& [node, property, type, value] : cases) {
        EXPECT_EQ(output_of({"fdtget", "-t", type, paths::board_dtb, node, property}),
                  value + '\n');
    }
}

}  // namespace
}  // namespace support
