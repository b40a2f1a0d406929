// A program of its own: it takes the place of print_chars to see each call.

#include "loader/boot/printer.hpp"

#include <gtest/gtest.h>

#include "loader/boot/console.hpp"
#include "loader/boot/format_number.hpp"
#include "loader/boot/hardware.hpp"

namespace {

using Calls = std::vector<std::string>;
// Thrown by the halt below, so that control comes back to the test.
struct Halted {};

// Filled by the print_chars below and emptied by calls_for before each format.
Calls calls;
// One NUL character. Built with a count, because a string made from the literal would stop at the
// NUL and be empty.
const std::string end_mark(1, '\0');
const std::string fatal = "fatal error in lp_Print!";

// Returns a copy of what one format sends. After a halt the calls made before it are kept, and
// "(halt)" follows them as the last entry.
template <typename... Arguments>
Calls calls_for(const std::string& format, Arguments... arguments) {
    calls.clear();
    try {
        loader_printf(format.c_str(), arguments...);
    } catch (Halted) {
        calls.emplace_back("(halt)");
    }
    return calls;
}

// For a format of one directive, which lies between two empty runs.
Calls field(const std::string& text) {
    // The printer also sends the empty runs before and after a directive, and then a NUL of its
    // own to mark the end.
    return {"", text, "", end_mark};
}

// The empty run before the directive is already out when the field proves too long. Of the field
// itself nothing is sent.
const Calls overflow = {"", fatal, "(halt)"};

std::string spaces(size_t count) {
    return std::string(count, ' ');
}

TEST(Printer, ConvertsWords) {
    const struct {
        const char* format;
        int64_t word;
        Calls expected;
    } cases[] = {
        {"%08x", 0x60000, field("00060000")},
        {"%x", 0, field("0")},
        {"%lx", 0xabc, field("abc")},
        {"%X", 0xabc, field("ABC")},
        {"%o", 0xffffffff, field("37777777777")},
        {"%O", 8, field("10")},
        {"%b", 0xffffffff, field(std::string(32, '1'))},
        {"%u", 0xffffffff, field("4294967295")},
        {"%U", 0x80000000, field("2147483648")},
        {"%d", 0x80000000, field("-2147483648")},
        {"%D", -1, field("-1")},
        {"%5d", -3, field("   -3")},
        {"%005d", -3, field("-0003")},
        {"%03d", -42, field("-42")},
        {"%l-05d", -31, field("-31  ")},
        {"%3d", 12345, field("12345")},
        {"%5.39d", 42, field("   42")},
        {"%.x", 42, field("2a")},
        {"%c", 0x141, field("A")},
        {"%03c", 'A', field("  A")},
        {"%-3c", 'A', field("A  ")},
        {"%2c", 0, field(" " + end_mark)},
        {"%256d", 1, field(spaces(255) + "1")},
        {"%-256c", 'A', field("A" + spaces(255))},
        {"%257d", 1, overflow},
        {"%257c", 'A', overflow},
        {"%2147483648d", 1, overflow},
        {"%4294967301d", 1, overflow},  // 5 modulo 2^32
    };
    for (const auto& [format, word, expected] : cases) {
        // The table holds 64-bit words so that 0xffffffff and -3 can stand side by side. The cast
        // turns -3 into 0xfffffffd, which %d must read as negative again.
        EXPECT_EQ(calls_for(format, static_cast<uint32_t>(word)), expected) << format;
    }
}

TEST(Printer, ConvertsTexts) {
    // 256 characters are the most that a field can hold. One more, whether from the text or from
    // the width, halts the printer.
    const std::string longest(256, 't');
    const struct {
        const char* format;
        std::string text;
        Calls expected;
    } cases[] = {
        {"%05s", "ab", field("   ab")},   {"%-5s", "ab", field("ab   ")},
        {"%1.1s", "a%\n", field("a%\n")}, {"%s", "", field("")},
        {"%s", longest, field(longest)},  {"%s", longest + 't', overflow},
        {"%257s", "t", overflow},
    };
    for (const auto& [format, text, expected] : cases) {
        EXPECT_EQ(calls_for(format, text.c_str()), expected) << format;
    }
}

TEST(Printer, SendsEachRunAndFieldInOneCall) {
    // Runs of plain text have the same limit: 256 characters pass, and 257 after a directive halt.
    const std::string longest(256, 'r');
    const struct {
        std::string format;
        Calls expected;
    } cases[] = {
        {"", {"", end_mark}},
        {"at %-3d%d...\n", {"at ", "1  ", "", "2", "...\n", end_mark}},
        {"%257k%d", {"", "k", "", "1", "", end_mark}},
        {"%5%", field("%")},
        {"%B", field("B")},
        {"%\xe4", field("\xe4")},
        {"%0-5d", {"", "-", "5d", end_mark}},
        {"%08lx", {"", "l", "x", end_mark}},
        {"%lld", {"", "l", "d", end_mark}},
        {"abc%", {"abc", "", end_mark}},
        {"abc%l-05.", {"abc", "", end_mark}},
        {longest, {longest, end_mark}},
        {"%d" + longest + 'r', {"", "1", fatal, "(halt)"}},
    };
    // Each format gets the same two arguments and may leave them unused. In "%257k%d" the unknown
    // letter takes none, so %d still prints the 1.
    for (const auto& [format, expected] : cases) {
        EXPECT_EQ(calls_for(format, 1, 2), expected) << format;
    }
}

// The first value is 35 * 36 + 10, so base 36 gives the digits Z and A, and its negative width
// adds no padding. A zero as padding goes between the sign and the digits, while another character
// goes before the sign.
TEST(FormatNumber, TakesWhatNoDirectiveAsksForAndWritesOnlyItsField) {
    const struct {
        uint32_t value, base;
        bool negative;
        int32_t width;
        char pad;
        std::string text;
    } cases[] = {
        {35 * 36 + 10, 36, false, -7, ' ', "ZA"},
        {0, 10, true, 0, ' ', "-0"},
        {255, 16, true, 6, '0', "-000FF"},
        {42, 10, true, 5, '*', "**-42"},
        {0xffffffff, 2, true, 0, '0', '-' + std::string(32, '1')},
    };
    for (const auto& [value, base, negative, width, pad, text] : cases) {
        // Longer than the longest result, a sign and 32 binary digits. The marks left over show
        // that nothing is written past the field, not even a terminator.
        std::string buffer(40, '#');
        EXPECT_EQ(format_number(buffer.data(), value, base, negative, width, false, pad, true),
                  std::ssize(text));
        EXPECT_EQ(buffer, text + std::string(40 - text.size(), '#'));
    }
}

}  // namespace

// Linked in place of the loader's own, so each call arrives here with its exact length and with
// any NULs it holds.
void print_chars(void* context, const char* characters, int32_t count) {
    EXPECT_EQ(context, nullptr);
    calls.emplace_back(characters, count);
}

// Has to leave by an exception: a plain return would let the printer go on after a fatal error.
void hardware::halt() {
    throw Halted{};
}
