// What the loader makes of a stream: on the host, where the sanitizers watch, and as MIPS code.

#include <gmock/gmock.h>

#include "loader/pack/link.hpp"
#include "sim/firmware.hpp"
#include "tests/support/console_texts.hpp"
#include "tests/support/host_machine.hpp"
#include "tests/support/streams.hpp"

namespace support {
namespace {

// expect pads its expected bytes with one filler for both machines, so the host's untouched byte
// and the simulator's RAM fill have to be the same value.
static_assert(unwritten == sim::ram_fill);

// Links the stream into a loader image, loads that at 0x80060000 and gathers what the UART sends.
// The output is read back from the same address, for as many bytes as usable_size allows the
// stream. Entering the kernel and halting are both proper endings here; with another one the test
// fails and shows the simulator's description.
Boot boot_on_board(ByteView stream) {
    sim::Board board;
    std::string console;
    board.uart.on_character = [&](char character) { console += character; };
    const auto outcome = sim::boot(board, {0x80060000, must(pack::link_loader(stream)).bytes});
    const bool entered = outcome.ending == sim::Ending::kernel_entered;
    EXPECT_TRUE(entered || outcome.ending == sim::Ending::halted) << outcome.description;
    const auto output = board.ram(0x80060000, usable_size(stream));
    return {entered, console, {output.begin(), output.end()}};
}

enum class Machine { host, board };

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter by name
// beside a failing test.
void PrintTo(Machine machine, std::ostream* out) {
    *out << (machine == Machine::host ? "host" : "board");
}

// Each TEST_P below runs once for each machine, and expect picks the way to boot from the
// parameter, so both are held to the same tables.
class Streams : public testing::TestWithParam<Machine> {
protected:
    // Boots, and checks the ending, the console and the bytes that were written.
    static void expect(ByteView stream, const std::string& console, const Bytes& written = {}) {
        const bool on_host = GetParam() == Machine::host;
        const Boot boot = on_host ? boot_on_host(stream) : boot_on_board(stream);
        // The kernel may be entered exactly when the expected console is good_boot; with an error
        // text expected, entering it is a failure too.
        EXPECT_EQ(boot.entered, console == good_boot);
        if (on_host && console == good_boot) {  // the entry address is a heap block's
            EXPECT_THAT(boot.console, testing::StartsWith(unpacked + "Starting kernel at "));
        } else {
            EXPECT_EQ(boot.console, console);
        }

        // On the board the output lies over the loaded image.
        Bytes expected = on_host ? Bytes() : must(pack::link_loader(stream)).bytes;
        // This pads or cuts. On the host everything starts as filler; on the board the loaded
        // image is cut to the output's length, or filled up if it is shorter.
        expected.resize(boot.output.size(), unwritten);
        // The copy below would otherwise run past the end of expected. A failure here leaves only
        // expect, so the calling test goes on with its next case.
        ASSERT_LE(written.size(), expected.size());
        std::ranges::copy(written, expected.begin());
        // Comparing the whole range also shows that nothing behind the written bytes was touched.
        EXPECT_EQ(boot.output, expected);
    }
};

INSTANTIATE_TEST_SUITE_P(On, Streams, testing::Values(Machine::host, Machine::board));

// Properties are lc, lp and pb in this order. liblzma takes lc + lp up to 4, so the last two cases
// lie on that limit, one from each side. Cases that name no properties use the defaults.
TEST_P(Streams, UnpacksWhatLiblzmaPacked) {
    const struct {
        const char* name;
        Bytes payload;
        Properties properties;
    } cases[] = {
        {"one byte", {0x42}},
        {"noise", noise(20'000)},
        {"one long run", Bytes(100'000, 0xff)},
        {"far matches", mixture(2'000'000)},
        {"no context", mixture(100'000), {0, 0, 0}},
        {"the usual properties elsewhere", mixture(100'000), {3, 0, 2}},
        {"all context from the last byte", mixture(100'000), {4, 0, 4}},
        {"all context from the position", mixture(100'000), {0, 4, 1}},
    };
    for (const auto& [name, payload, properties] : cases) {
        SCOPED_TRACE(name);
        expect(liblzma_stream(payload, properties), good_boot, payload);
    }
}

constexpr Symbol a = literal('a'), b = literal('b'), c = literal('c'), d = literal('d');

// match takes a distance and a length, rep the index of an earlier distance and a length. In the
// case cut at the size, "ab" and match(2, 20) would give 22 bytes, but 7 are stated: the copy
// stops at "abababa", and the bad match(99, 2) behind it is not reached. LZMA stores a distance
// less one and keeps 0xffffffff for the marker, so distance 0xffffffff is stored as 0xfffffffe and
// is merely too far.
TEST_P(Streams, FollowsEachSymbol) {
    const struct {
        const char* name;
        std::vector<Symbol> symbols;
        uint32_t stated_size;
        std::string written;
        std::string console = good_boot;
    } cases[] = {
        {"a match reads its own bytes", {a, match(1, 5)}, 6, "aaaaaa"},
        {"the longest match", {a, match(1, 273), b}, 275, std::string(274, 'a') + 'b'},
        {"a distance to the first byte", {a, b, c, match(3, 6)}, 9, "abcabcabc"},
        {"all four distances start at 1",
         {a, rep(3, 2), rep(3, 2), rep(3, 2), short_rep},
         8,
         "aaaaaaaa"},
        {"a match is cut at the size", {a, b, match(2, 20), match(99, 2)}, 7, "abababa"},
        {"the size comes before the marker", {a, b, c, end_marker}, 2, "ab"},
        {"the marker comes before the size", {a, b, c, end_marker, d}, 10, "abc"},
        {"the marker comes first of all", {end_marker}, 10, ""},
        {"a distance before the first byte", {a, b, c, match(4, 6)}, 9, "abc", data_error},
        {"the largest distance is no marker", {a, match(0xffffffff, 2)}, 9, "a", data_error},
        {"a match first", {match(1, 2)}, 9, "", data_error},
        {"a repeated match first", {rep(2, 2)}, 9, "", data_error},
        {"a short repeat first", {short_rep}, 9, "", data_error},
    };
    for (const auto& [name, symbols, stated_size, written, console] : cases) {
        SCOPED_TRACE(name);
        expect(symbol_stream(symbols, stated_size), console, bytes_of(written));
    }
}

// Each copy moves the position on by two, so the letters tell which distance was used. After the
// four matches the distances are 20, 22, 24, 26, newest first. At position 34 rep(3) takes 26 and
// copies "IJ" from 8, which leaves 26, 20, 22, 24; at 36 rep(2) then takes 22 and copies "OP" from
// 14. With 26 letters and ten copies, 46 bytes are stated.
TEST_P(Streams, ARepeatedDistanceMovesToTheFront) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<Symbol> symbols;
    std::ranges::transform(letters, std::back_inserter(symbols), literal);
    symbols.insert(symbols.end(),
                   {match(26, 2), match(24, 2), match(22, 2), match(20, 2), rep(3, 2), rep(2, 2),
                    rep(1, 2), rep(3, 2), rep(2, 2), rep(0, 2)});
    expect(symbol_stream(symbols, 46), good_boot, bytes_of(letters + "ABEFIJMNIJOPMNQRUVWX"));
}

// In all three sets lc + lp is above liblzma's limit of 4, so the streams are built symbol by
// symbol.
TEST_P(Streams, TakesMoreLiteralContextThanLiblzmaDoes) {
    std::vector<Symbol> symbols;
    Bytes payload;
    for (const uint8_t byte : mixture(5'000)) {
        symbols.push_back(literal(static_cast<char>(byte)));
        payload.push_back(byte);
        // No match sets a distance here, so it stays at 1 and the short repeat doubles the byte
        // just written. LZMA codes a literal that follows a repeat against the byte at that
        // distance, so this reaches the second way of coding literals.
        if (byte % 8 == 0) {
            symbols.push_back(short_rep);
            payload.push_back(byte);
        }
    }
    const auto size = static_cast<uint32_t>(payload.size());
    for (const Properties properties : {Properties{8, 4, 4}, {8, 0, 0}, {3, 2, 3}}) {
        // The plus promotes a small integer to int, so that the trace shows a number and not a
        // character.
        SCOPED_TRACE(+properties.byte());
        expect(symbol_stream(symbols, size, properties), good_boot, payload);
    }
}

TEST_P(Streams, IgnoresWhatTheFormatDoesNotNeed) {
    const Bytes payload = mixture(10'000);
    const Bytes good = liblzma_stream(payload);
    const struct {
        const char* name;
        size_t offset;
        Bytes replacement;
    } cases[] = {
        {"a dictionary of nothing", 1, from_hex("00000000")},
        {"the largest dictionary", 1, from_hex("ffffffff")},
        {"the size's high half", 9, from_hex("09090909")},
        {"the first range-coded byte", 13, {0xa5}},
        {"bytes behind the stream", good.size(), Bytes(1000)},
    };
    for (const auto& [name, offset, replacement] : cases) {
        SCOPED_TRACE(name);
        Bytes stream = good;
        // Only the last case grows the stream, as its bytes start at the old end. This has to come
        // before the copy, which needs the room and takes an address in the buffer.
        stream.resize(std::max(stream.size(), offset + replacement.size()));
        std::ranges::copy(replacement, &stream[offset]);
        expect(stream, good_boot, payload);
    }
}

// No written bytes are passed to expect, so the output must be untouched. The highest valid
// properties byte is (4 * 5 + 4) * 9 + 8 = 224, which makes 225 the first bad one. The twelve
// bytes of 0xff give data_error although 255 is a bad properties byte: the length is tested first.
TEST_P(Streams, HaltsOnABadHeaderBeforeItWrites) {
    const Bytes body = Bytes(40);  // decodes to zeros
    const struct {
        const char* name;
        Bytes stream;
        std::string console;
    } cases[] = {
        {"properties 225", stream_header(225, 10) + body, properties_error},
        {"properties 255", stream_header(255, 10) + body, properties_error},
        {"properties are tested before the size", stream_header(225, 0), properties_error},
        {"size 0", stream_header(0x6d, 0) + body, data_error},
        {"one byte into the loader", symbol_stream({a, end_marker}, 24'772'609), data_error},
        {"an unstated size", symbol_stream({a, end_marker}, 0xffffffff), data_error},
        {"no stream", {}, data_error},
        {"twelve bytes are no header", Bytes(12, 0xff), data_error},
        {"four of the five start bytes", stream_header(0x6d, 10) + Bytes(4), data_error},
    };
    for (const auto& [name, stream, console] : cases) {
        SCOPED_TRACE(name);
        expect(stream, console);
    }
}

TEST_P(Streams, ACutAnywhereKeepsWholeSymbolsAndHalts) {
    const std::vector<Symbol> symbols = {
        a,         b, match(2, 200), c,          rep(0, 12), match(150, 9),
        short_rep, d, match(20, 4),  rep(2, 30), end_marker};
    const Bytes stream = symbol_stream(symbols, 300);
    const Bytes whole = boot_on_host(stream).output;

    // At 13 the header is complete and no coded byte follows it.
    for (size_t cut = 13; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes start(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
        const Bytes output = boot_on_host(start).output;
        // The first untouched byte marks how far the loader wrote; this relies on the filler being
        // none of the letters a to d.
        const auto written = std::ranges::find(output, unwritten) - output.begin();
        std::vector<Symbol> decoded;
        ptrdiff_t end = 0;
        // Takes symbols until their lengths cover what was written. Had the loader stopped after
        // 100 bytes, the lengths 1, 1 and 200 would add up to 202 and differ from it. The end
        // marker is left out, so there is still a next symbol to add below.
        for (size_t i = 0; i + 1 < symbols.size() && end < written; ++i) {
            decoded.push_back(symbols[i]);
            end += symbols[i].length;
        }
        EXPECT_EQ(written, end) << "part of a symbol was written";
        // A stream that ends with the next symbol must be longer than this one.
        decoded.push_back(symbols[decoded.size()]);
        EXPECT_GT(symbol_stream(decoded, 300).size(), cut) << "stopped too soon";
        expect(start, data_error, Bytes(whole.begin(), whole.begin() + written));
    }
}

// A first literal's nine bits leave the range at 2^23, so the stream's last byte is never read.
TEST_P(Streams, TheEndTestWantsAByteThatIsNeverRead) {
    const Bytes payload = bytes_of("a");
    Bytes stream = liblzma_stream(payload);
    expect(stream, good_boot, payload);
    // The payload is expected in full both times; only the ending turns from a good boot into a
    // data error.
    stream.pop_back();
    expect(stream, data_error, payload);
}

}  // namespace
}  // namespace support
