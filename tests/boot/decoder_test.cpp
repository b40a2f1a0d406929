// lzma_decode on its own, for what loader_main hides.

#include <gmock/gmock.h>

#include "loader/boot/loader_state.hpp"
#include "loader/boot/lzma_decode.hpp"
#include "tests/support/host_machine.hpp"
#include "tests/support/streams.hpp"

namespace support {
namespace {

// Fills loader_state by hand as if the 13 header bytes had been read, so the stream must hold at
// least those, or in_remaining wraps around. The properties are fixed at those of 0x6d, whatever
// the header says.
const HostMachine& decode(const Bytes& stream) {
    HostMachine& machine = fresh_host_machine(stream);
    loader_state = {.in_remaining = static_cast<uint32_t>(stream.size() - 13),
                    .in_ptr = machine.stream.data() + 13,
                    .lc = 1,
                    .lp = 2,
                    .pb = 2,
                    .out_size = usable_size(stream),
                    .out_addr = machine.output.data()};
    lzma_decode();
    return machine;
}

// The range decoder takes five bytes before its first symbol. With four it runs out of input and
// halts, though there is nothing to decode.
TEST(Decoder, SizeZeroNeedsOnlyTheStartBytes) {
    EXPECT_NO_THROW(decode(stream_header(0x6d, 0) + Bytes(5)));
    EXPECT_THROW(decode(stream_header(0x6d, 0) + Bytes(4)), Halted);
}

// 1024 is the starting value, one half of 2048. One bit moves it to 1056 or 992, and the opposite
// bit then gives 1023 or 1025, so a cell that saw both still shows. Cell 202 does: match(5, 2)
// codes a 0 there and short_rep a 1.
TEST(Decoder, KeepsEachProbabilityInItsPlace) {
    const HostMachine& machine = decode(symbol_stream(
        {literal('\0'), rep(3, 130), match(129, 10), match(5, 2), short_rep, literal('\xff')},
        145));
    std::vector<size_t> adapted;
    for (size_t cell = 0; cell < machine.probabilities.size(); ++cell) {
        if (machine.probabilities[cell] != 1024) {
            adapted.push_back(cell);
        }
    }
    // An IsMatch cell is 16 * state + position % 4. The short rep comes at position 143 in state
    // 10, which gives 163, and the last literal at 144 in state 11, which gives 176.
    const std::vector<std::vector<size_t>> by_part = {
        {0, 1, 131, 161, 163, 176},                                    // IsMatch
        {192, 200, 202},                                               // IsRep
        {204, 214, 216, 228},                                          // IsRepG0 to IsRepG2
        {403},                                                         // IsRep0Long
        {433, 434, 436, 440, 449, 466},                                // PosSlot 4, for length 2
        {625, 626, 628, 633, 643, 663},                                // PosSlot 14, for length 10
        {688},                                                         // SpecPos
        {803, 804, 806, 810},                                          // Align
        {818, 819, 829, 830, 832, 973, 974, 976},                      // LenCoder
        {1332, 1333, 1591, 1592, 1595, 1601, 1613, 1636, 1682, 1774},  // RepLenCoder
        {1847, 1848, 1850, 1854, 1862, 1878, 1910, 1974},              // the plain literal
        {1849, 1853, 1861, 1877, 1909, 1973, 2101, 2103},  // the matched one, which differs at once
    };
    std::vector<size_t> expected;
    for (const auto& cells : by_part) {
        expected.insert(expected.end(), cells.begin(), cells.end());
    }
    // The two literals share a range of cells, while adapted was collected in ascending order.
    std::ranges::sort(expected);
    EXPECT_EQ(adapted, expected);
}

}  // namespace
}  // namespace support
