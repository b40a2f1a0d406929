/*
 * Runs print_chars against a fresh host machine for each case, and compares the machine's log of
 * UART accesses with the log that the expected words imply.
 */
#include "loader/boot/console.hpp"

#include <gtest/gtest.h>

#include "tests/support/host_machine.hpp"

namespace support {
namespace {

TEST(Console, StoresEachWordBetweenTwoStatusReads) {
    const struct {
        const char* name;
        const char* characters;
        int32_t count;
        std::vector<uint32_t> words;
    } cases[] = {
        {"one character", "AB", 1, {0x41}},
        {"line feed, then carriage return", "\r\n", 2, {0x0d, 0x0a, 0x0d}},
        {"widened with the sign, and no line feed", "\xe9\x8a", 2, {0xffffffe9, 0xffffff8a}},
        {"the end-of-format mark", "", 1, {}},
        {"NULs in a longer run", "\0\0", 2, {0, 0}},
        {"an empty run", "A", 0, {}},
        {"a negative count", "A", -1, {}},
    };
    for (const auto& [name, characters, count, words] : cases) {
        const HostMachine& machine = fresh_host_machine();
        print_chars(nullptr, characters, count);
        std::vector<int64_t> expected;
        // Each word brings three accesses, so the three words of the line feed case make nine, and
        // a case without words must not touch the UART at all.
        for (const uint32_t word : words) {
            expected.insert(expected.end(),
                            {HostMachine::status_read, word, HostMachine::status_read});
        }
        EXPECT_EQ(machine.uart_accesses, expected) << name;
    }
}

}  // namespace
}  // namespace support
