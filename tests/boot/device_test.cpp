// What the MIPS build does to the machine: registers, memory, caches and the UART.

#include <gmock/gmock.h>

#include "loader/pack/link.hpp"
#include "sim/firmware.hpp"
#include "tests/support/console_texts.hpp"
#include "tests/support/streams.hpp"

namespace support {
namespace {

using host::hex;
using host::join;
using sim::Cp0;
using sim::Ending;
using sim::Register;

// Here the loaded image lies where the output goes, so the loader has to move away before it
// unpacks.
constexpr uint32_t load_address = 0x80060000;
// The same physical memory as load_address, seen through the uncached segment 0x20000000 higher.
constexpr uint32_t uncached_load_address = 0xa0060000;
constexpr uint32_t link_address = 0x81800000;

using Operations = std::vector<std::string>;

// A board with one image, and the addresses that follow from that image's length.
struct Device {
    // The callback keeps a pointer to this object, so a Device must stay where it was constructed.
    explicit Device(const Bytes& stream) : image(must(pack::link_loader(stream)).bytes) {
        board.uart.on_character = [this](char character) { console += character; };
    }

    // The entry is also the address that the image is placed at, so one image can be tried at
    // several places.
    Ending boot(uint32_t entry = load_address,
                const sim::BootArguments& arguments = sim::default_arguments) {
        return sim::boot(board, {entry, image}, arguments).ending;
    }

    Bytes memory(uint32_t address, size_t size) {
        const auto bytes = board.ram(address, size);
        return {bytes.begin(), bytes.end()};
    }

    // Reads the eight words in the order of the fields: in_remaining, in_ptr, lc, lp, pb, the
    // address of the probabilities, out_size and out_addr.
    std::vector<uint32_t> loader_state() const {
        std::vector<uint32_t> words;
        for (uint32_t offset = 0; offset < 32; offset += 4) {
            words.push_back(board.word_at(bss + offset));
        }
        return words;
    }

    // The emulator has no caches and no timer, so these instructions are watched instead.
    void record_system_operations() {
        board.on_instruction = [this](uint32_t address) {
            const uint32_t word = board.word_at(address);
            const uint32_t rs = word >> 21 & 31;
            const uint32_t rt = word >> 16 & 31;
            // Opcode 0x2f is CACHE. Its rt field holds the operation instead of a register, and
            // the address is rs plus the signed low half of the word. The unsigned sum wraps, so
            // an offset of 0xffffffe0 subtracts 32.
            if (word >> 26 == 0x2f) {
                const auto offset = static_cast<uint32_t>(static_cast<int16_t>(word));
                caches.push_back(
                    join("cache ", hex(rt), ' ', hex(board.get(Register{rs}) + offset)));
            } else if (word == 0x0000000f) {
                caches.emplace_back("sync");
            } else if (word >> 21 == 0x204) {
                // MTC0 has opcode 0x10 and 4 in the rs field, and 0x10 * 32 + 4 = 0x204. It is
                // logged as register, select and the value taken from rt, such as "12.0 =
                // 0x10400000".
                cp0.push_back(
                    join(word >> 11 & 31, '.', word & 7, " = ", hex(board.get(Register{rt}))));
            } else if (word == 0x000000c0) {
                // EHB is encoded as a shift of register zero by three.
                cp0.emplace_back("ehb");
            }
        };
    }

    // The initialisers below run in this order and use the image's size, so the image must stay
    // first.
    Bytes image;
    uint32_t image_end = link_address + static_cast<uint32_t>(image.size());
    // Rounded up to a cache line: an image that ends at 0x81801001 has its BSS at 0x81801020.
    uint32_t bss = (image_end + 31) / 32 * 32;
    // Above the 32 bytes of loader_state come 0x2000 bytes of stack, which grows down from here.
    uint32_t stack_top = bss + 32 + 0x2000;

    sim::Board board;
    std::string console;
    Operations caches;
    Operations cp0;
};

Operations flush(uint32_t first_line, uint32_t end) {
    Operations operations;
    for (uint32_t line = first_line; line < end; line += 32) {
        operations.push_back("cache 0x00000015 " + hex(line));  // write back and invalidate D
        operations.push_back("cache 0x00000010 " + hex(line));  // invalidate I
    }
    return operations;
}

TEST(Device, EntersTheKernelAndWritesOnlyItsOwnRegions) {
    const Bytes payload = mixture(50'001);
    const Bytes stream = liblzma_stream(payload);
    const auto stream_size = static_cast<uint32_t>(stream.size());
    // Four unlike values, so that a lost or swapped argument shows when the kernel is entered.
    const sim::BootArguments arguments = {0, 0xffffffff, 0x12345678, 0x80000001};

    // The first two entries need a move out of the output's way and the third needs none. The last
    // lies beyond the link address and is aligned to a word but not to a cache line.
    for (const uint32_t entry : {load_address, uncached_load_address, link_address, 0x82000004}) {
        SCOPED_TRACE(hex(entry));
        Device device(stream);
        ASSERT_EQ(device.boot(entry, arguments), Ending::kernel_entered);
        sim::Board& board = device.board;

        EXPECT_EQ(device.console, good_boot);
        EXPECT_EQ(device.memory(load_address, payload.size()), payload);
        EXPECT_EQ(device.memory(link_address, device.image.size()), device.image);
        EXPECT_THAT(arguments,
                    testing::ElementsAre(board.get(Register::a0), board.get(Register::a1),
                                         board.get(Register::a2), board.get(Register::a3)));
        EXPECT_EQ(board.get(Register::sp), device.stack_top - 16);
        // The first two words still describe the input just past its 13 header bytes, so decoding
        // must not store its progress there.
        EXPECT_THAT(device.loader_state(),
                    testing::ElementsAre(stream_size - 13, device.image_end - stream_size + 13, 1,
                                         2, 2, device.stack_top, payload.size(), load_address));

        // With the regions wiped, all of RAM must be as at power-on. Of the stack only an eighth
        // is wiped, and not the 16 bytes above the pointer.
        const std::pair<uint32_t, size_t> regions[] = {
            {entry, device.image.size()},         {load_address, payload.size()},
            {link_address, device.image.size()},  {device.bss, 32},
            {device.stack_top - 1024, 1024 - 16}, {device.stack_top, 4 * 7990},
        };
        // This destroys what the checks above look at, so it has to follow them. The last region
        // holds the probabilities: 1846 + 768 * 2^(1 + 2) = 7990 words for lc = 1 and lp = 2.
        for (const auto& [address, size] : regions) {
            std::ranges::fill(board.ram(address, size), sim::ram_fill);
        }
        const auto ram = board.ram(0x80000000, sim::ram_size);
        const auto stray = std::ranges::find_if(ram, [](uint8_t x) { return x != sim::ram_fill; });
        EXPECT_TRUE(stray == ram.end()) << "written at " << std::hex << stray - ram.begin();
    }
}

TEST(Device, SetsCoprocessor0UpInOrderAndOnlyOnce) {
    const struct {
        uint32_t entry, status, status_after, k0;
    } cases[] = {
        {load_address, 0x00400004, 0x10400000, 2},
        {uncached_load_address, 0x0000ff01, 0x1000ff00, 7},
        {link_address, 0x2040001f, 0x30400000, 4},
    };
    // Status must come out with bit 28 set, the low five bits cleared and the rest kept:
    // 0x2040001f becomes 0x30400000.
    for (const auto& [entry, status, status_after, k0] : cases) {
        SCOPED_TRACE(hex(entry));
        Device device(liblzma_stream(noise(10)));
        sim::Board& board = device.board;
        device.record_system_operations();
        // The low three bits of Config choose how the cached segment is cached. Each case starts
        // from another value, and all must end with 3 while the other bits stay.
        const uint32_t config = board.get(Cp0::config) & ~7U;
        board.set(Cp0::config, config | k0);
        board.set(Cp0::watch_lo, 0x12345678);
        board.set(Cp0::watch_hi, 0x40ff0ff8);
        board.set(Cp0::compare, 0x12345678);
        board.set(Cp0::cause, 0x08800000);
        board.set(Cp0::status, status);
        device.cp0.clear();

        ASSERT_EQ(device.boot(entry), Ending::kernel_entered);
        // Compared as a whole, so a second pass after the move, or another order, fails. Registers
        // 18 and 19 are WatchLo and WatchHi, 13 is Cause, 12 Status, 16 Config, 9 Count and 11
        // Compare.
        EXPECT_EQ(device.cp0,
                  (Operations{"18.0 = 0x00000000", "19.0 = 0x00000000", "13.0 = 0x00000000",
                              "12.0 = " + hex(status_after), "ehb", "16.0 = " + hex(config | 3),
                              "9.0 = 0x00000000", "11.0 = 0x00000000", "ehb"}));
        EXPECT_EQ(board.get(Cp0::status), status_after);
        EXPECT_EQ(board.get(Cp0::config), config | 3);
        for (const Cp0 cleared : {Cp0::watch_lo, Cp0::watch_hi, Cp0::cause, Cp0::compare}) {
            EXPECT_EQ(board.get(cleared), 0U) << static_cast<int>(cleared);
        }
    }
}

TEST(Device, FlushesExactlyTheLinesOfTheCopyAndOfTheOutput) {
    const struct {
        const char* name;
        uint32_t entry;
        Bytes stream;
        uint32_t flushed_output;
        size_t image_end_in_line = 12;
    } cases[] = {
        {"one byte", load_address, liblzma_stream(noise(1)), 1},
        {"both end with a line", load_address, liblzma_stream(noise(64)), 64, 0},
        {"both end one byte into a line", uncached_load_address, liblzma_stream(noise(65)), 65, 1},
        {"no copy", link_address, liblzma_stream(noise(100)), 100},
        {"the stated size, after an early marker", load_address, symbol_stream({end_marker}, 99),
         99},
        {"no output after an error", load_address, symbol_stream({short_rep}, 99), 0},
    };
    for (const auto& [name, entry, stream, flushed_output, image_end_in_line] : cases) {
        SCOPED_TRACE(name);
        const size_t unpadded = must(pack::link_loader(stream)).bytes.size();
        // Zeros after the stream bring the image's end to the wanted place in a line. The
        // subtraction may wrap, which does no harm since 32 divides 2^64: for 12 wanted and 5000
        // bytes it gives 4, and 5004 % 32 is 12.
        Device device(stream + Bytes((image_end_in_line - unpadded) % 32));
        device.record_system_operations();
        device.boot(entry);

        Operations expected;
        // Entered at its link address, the loader has nothing to copy, and so neither flushes
        // itself nor syncs.
        if (entry != link_address) {
            expected = flush(link_address, device.image_end);
            expected.emplace_back("sync");
        }
        // The output's lines come after those of the copy. A size of zero adds none, as the case
        // with an error expects.
        std::ranges::copy(flush(load_address, load_address + flushed_output),
                          std::back_inserter(expected));
        EXPECT_EQ(device.caches, expected);
    }
}

// A line that is flushed before its last byte is written is not flushed.
TEST(Device, FlushesALineOnlyOnceItIsComplete) {
    const Bytes payload = noise(100);
    Device device(liblzma_stream(payload));
    int early = 0;
    device.board.on_instruction = [&](uint32_t address) {
        if (device.board.word_at(address) >> 26 == 0x2f) {
            // The address of the running instruction tells the two flushes apart: the copy is
            // flushed by code still at the load address, the output by code that already runs from
            // the copy.
            const bool moved = address >= link_address;
            const Bytes& wanted = moved ? payload : device.image;
            // The whole region is compared at each cache instruction, so a flush may begin only
            // when the last byte is in place.
            early += device.memory(moved ? load_address : link_address, wanted.size()) != wanted;
        }
    };
    EXPECT_EQ(device.boot(), Ending::kernel_entered);
    EXPECT_EQ(early, 0);
}

TEST(Device, ClearsItsStateAndLeavesTheOutputAloneOnABadHeader) {
    // The first is one byte short of a header. The second states one byte more than the 0x81800000
    // - 0x80060000 = 24'772'608 that fit below the loader.
    for (const Bytes& stream : {Bytes(12), symbol_stream({literal('a')}, 24'772'609, {0, 0, 0})}) {
        Device device(stream);
        // Entered at the link address, so that the image itself does not lie where the output is
        // checked.
        EXPECT_EQ(device.boot(link_address), Ending::halted);
        EXPECT_EQ(device.memory(load_address, 16), Bytes(16, sim::ram_fill));
        using testing::_;
        // The properties and the address of the probabilities must be zero. The other four words
        // are left open.
        EXPECT_THAT(device.loader_state(), testing::ElementsAre(_, _, 0, 0, 0, 0, _, _));
    }
}

TEST(Device, LosesNoCharacterToASlowUart) {
    Device device(liblzma_stream(noise(10)));
    device.board.uart.slow_down(50);
    EXPECT_EQ(device.boot(), Ending::kernel_entered);
    EXPECT_EQ(device.console, good_boot);
    // 0x20 says that the holding register can take a character. 0x40, which would say that the
    // transmitter has run empty, is not set.
    EXPECT_EQ(device.board.uart.read_line_status(), 0x20U) << "the last one is still waiting";
}

// None of the loader's own formats overflows, so one is altered in the image.
TEST(Device, HaltsOnAFieldThatDoesNotFit) {
    Device device(liblzma_stream(noise(10)));
    // Both directives are five characters long, so nothing else in the image moves.
    const size_t directive = offset_of(bytes_of("%08x."), device.image);
    std::ranges::copy(bytes_of("%257x"), &device.image[directive]);
    EXPECT_EQ(device.boot(), Ending::halted);
    // The text before the directive has gone out by then, but nothing of the field itself.
    EXPECT_EQ(device.console, unpacked + "Starting kernel at fatal error in lp_Print!");
}

}  // namespace
}  // namespace support
