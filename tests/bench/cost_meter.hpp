// A model of what code costs on the 74K. It counts, so it is exactly repeatable.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "sim/board.hpp"

namespace bench {

struct Cost {
    uint64_t instructions = 0;
    uint64_t mispredictions = 0;

    // A wrong guess costs the 74K twelve cycles at least.
    uint64_t total() const { return instructions + 12 * mispredictions; }
};

// Meters all that the board runs from now on. Conditional branches are predicted by one 2-bit
// saturating counter for each address, which starts at "weakly not taken".
class CostMeter {
public:
    explicit CostMeter(sim::Board& board);
    CostMeter(const CostMeter&) = delete;
    CostMeter& operator=(const CostMeter&) = delete;
    ~CostMeter();

    const Cost& cost() const { return cost_; }

private:
    void enter_block(uint32_t address, uint32_t size);
    void predict(uint32_t branch, bool taken);

    sim::Board& board_;
    Cost cost_;
    std::optional<uint32_t> open_branch_;  // ended the last block; the next one tells its outcome
    std::unordered_map<uint32_t, int> counters_;
};

}  // namespace bench
