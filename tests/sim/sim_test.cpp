// The kalvora-sim command, on every way that a boot can end.

#include <gmock/gmock.h>

#include "build_paths.hpp"
#include "host/temporary_directory.hpp"
#include "loader/pack/container.hpp"
#include "loader/pack/link.hpp"
#include "tests/support/console_texts.hpp"
#include "tests/support/refusal.hpp"
#include "tests/support/streams.hpp"

namespace support {
namespace {

// run returns only after the simulator has ended, so the directory object outlives the simulator's
// use of the image in it.
Finished simulate(const Bytes& file) {
    const host::TemporaryDirectory directory;
    write(directory / "image", file);
    return run({paths::simulator, directory / "image"});
}

// Links the loader with the stream, so that a case runs the whole boot. A link that fails ends the
// test program in must, and so cannot pass for a refusal by the simulator.
Bytes image_of_stream(const Bytes& stream) {
    return pack::wrap_in_elf(must(pack::link_loader(stream)).bytes);
}

// Puts bare machine code, written as hex words, where the loader would be, so that a few
// instructions are enough to bring about one particular ending.
Bytes image_of_code(const char* instructions) {
    return pack::wrap_in_elf(from_hex(instructions));
}

// Entry into the kernel decides the exit status: a kernel that halts, faults or loops afterwards
// still gives 0, and standard error tells which it was.
TEST(Simulator, SucceedsOnceTheKernelIsEnteredWhateverThatDoes) {
    const struct {
        Bytes kernel;
        const char* says;
        const char* then;
    } cases[] = {
        {read(paths::stand_in_kernel), "a3=a3a3a3a3\n\rStand-in kernel: no device tree", "halted"},
        {from_hex("0000000d"), "", "processor exception"},
        {from_hex("00000000 1000fffe 00000000"), "", "still running"},
    };
    for (const auto& [kernel, says, then] : cases) {
        const Finished finished = simulate(image_of_stream(liblzma_stream(kernel)));
        EXPECT_EQ(finished.status, 0);
        EXPECT_THAT(finished.out, testing::StartsWith(good_boot));
        EXPECT_THAT(finished.out, testing::HasSubstr(says));
        EXPECT_THAT(finished.err,
                    testing::HasSubstr(std::string("kernel entered at 0x80060000; then ") + then));
    }
}

// The whole console output is compared. Two cases state it; the others leave the field out, which
// makes it empty, so a stray character fails them. Endless printing must give exactly 65,536 zero
// bytes and a newline, which fixes the point where the simulator gives up.
TEST(Simulator, SaysWhyTheKernelWasNotEntered) {
    const struct {
        const char* name;
        Bytes image;
        const char* reason;
        std::string console;
    } cases[] = {
        {"a data error", image_of_stream(Bytes(3)), "halted at 0x8180", data_error},
        {"wait", image_of_code("42000020"), "halted in a wait instruction"},
        {"no instruction", image_of_code("ec000000"), "0x80060000: reserved instruction"},
        {"break", image_of_code("0000000d"), "breakpoint"},
        {"an unaligned load", image_of_code("3c088006 8d090001"), "address error"},
        {"a load beyond RAM", image_of_code("3c088400 8d090000"), "Invalid memory read"},
        {"a jump to 0", image_of_code("00000008 00000000"), "processor exception"},
        {"a byte to the UART", image_of_code("3c08b802 a1000000"), "8-bit access at offset 0"},
        {"a loop through the entry", image_of_code("00000000 1000fffe 00000000"), "still running"},
        {"a loop in MIPS16 code", image_of_code("74018002 00000000 17ff17ff"), "still running"},
        {"a jump into unwritten RAM", image_of_code("743d0001 00000000"), "in ever new code"},
        {"endless printing", image_of_code("3c08b802 ad000000 1000fffe 00000000"), "still printing",
         std::string(65'536, '\0') + '\n'},
    };
    for (const auto& [name, image, reason, console] : cases) {
        SCOPED_TRACE(name);
        const Finished finished = simulate(image);
        expect_refusal(finished, reason);
        EXPECT_EQ(finished.out, console);
    }
}

TEST(Simulator, RefusesWhatIsNoBootImage) {
    const struct {
        // Counted from the start of the ELF file. At 0x38 stands the segment's file offset:
        // 0xfffffffe plus the four bytes of code is 4294967298, a sum that does not fit in 32
        // bits.
        size_t offset;
        const char* replacement;
        const char* reason;
    } cases[] = {
        {0, "00", "no ELF header"},
        {5, "01", "not a 32-bit big-endian MIPS executable"},
        {0x18, "80060004", "its entry is not"},
        {0x1c, "fffffff0", "exactly one segment"},
        {0x38, "fffffffe", "its segment ends at byte 4294967298"},
        {0x40, "84000000", "cannot be placed in RAM"},
    };
    for (const auto& [offset, replacement, reason] : cases) {
        // Built anew for each case, so that one replacement does not linger into the next.
        Bytes file = image_of_code("0000000d");
        std::ranges::copy(from_hex(replacement), &file[offset]);
        expect_refusal(simulate(file), reason);
    }
    // The right first four bytes, with no header after them.
    expect_refusal(simulate(bytes_of("\177ELF")), "no ELF header");
    // This file has no end and run has no time limit, so the test finishes only if the simulator
    // stops reading by itself.
    expect_refusal(run({paths::simulator, "/dev/zero"}), "no ELF header");
    expect_refusal(run({paths::simulator, "/nowhere"}), "cannot read /nowhere");
}

}  // namespace
}  // namespace support
