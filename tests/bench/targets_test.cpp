// The figures that are counted rather than timed, and so can fail a build.

#include <gtest/gtest.h>

#include "tests/bench/measure.hpp"

namespace bench {
namespace {

TEST(Targets, CostAndSizesAreWithinTheirLimits) {
    const Workload workload(reference_kernel());
    support::output_of(workload.pack_command());
    const Workload::Boot boot = support::must(workload.boot());

    EXPECT_LT(workload.per_byte(boot.cost.total()), cost_to_beat);
    EXPECT_LE(boot.loader_size, loader_size_limit);
    EXPECT_LE(boot.stream_size, support::output_of(workload.xz_command()).size());
}

}  // namespace
}  // namespace bench
