#include "tests/bench/cost_meter.hpp"

#include <gtest/gtest.h>

#include "loader/pack/link.hpp"
#include "sim/firmware.hpp"
#include "tests/support/streams.hpp"

namespace support {
namespace {

TEST(CostMeter, CountsALoopAsOneWouldByHand) {
    const Bytes code = from_hex(
        "2408000a"  //      li    t0, 10
        "31090001"  // 1:   andi  t1, t0, 1
        "11200002"  //      beqz  t1, 2f      alternates, and so is wrong all 10 times
        "2508ffff"  //       addiu t0, -1
        "00000000"  //      nop
        "1500fffb"  // 2:   bnez  t0, 1b      wrong the first time and the last
        "00000000"  //       nop
        "1000ffff"  //      b     .           runs once, and is not conditional
        "00000000");
    // At the second address, a page ends between the first branch and its delay slot.
    for (const uint32_t address : {0x80001000, 0x80001000 - 12}) {
        sim::Board board;
        const bench::CostMeter meter(board);
        sim::boot(board, {address, code});
        EXPECT_EQ(meter.cost().instructions, 1 + 10 * 5 + 5 + 2U);
        EXPECT_EQ(meter.cost().mispredictions, 10 + 2U);
        EXPECT_EQ(meter.cost().total(), 58 + 12 * 12U);
    }
}

TEST(CostMeter, CountsByBlocksWhatTheLoaderRunsStepByStep) {
    sim::Board board;
    uint64_t steps = 0;
    board.on_instruction = [&](uint32_t) { ++steps; };
    const bench::CostMeter meter(board);
    sim::boot(board, {0x80060000, must(pack::link_loader(liblzma_stream(mixture(20'000)))).bytes});
    EXPECT_EQ(meter.cost().instructions, steps);
}

}  // namespace
}  // namespace support
