#include "tests/bench/cost_meter.hpp"

#include <algorithm>

namespace bench {
namespace {

bool is_conditional_branch(uint32_t instruction) {
    const uint32_t rs = instruction >> 21 & 31;
    const uint32_t rt = instruction >> 16 & 31;
    constexpr uint32_t likely = 0x10;  // in the opcode of beql, bnel, blezl and bgtzl
    const uint32_t opcode = instruction >> 26;
    if (opcode == 1) {  // bltz and bgez in all their forms; on $zero, that is bal
        return (rt & 0x0c) == 0 && rs != 0;
    }
    if ((opcode & ~likely) == 4) {  // beq; of a register with itself, that is b
        return rs != rt;
    }
    return (opcode & ~likely) >= 5 && (opcode & ~likely) <= 7;  // bne, blez, bgtz
}

}  // namespace

CostMeter::CostMeter(sim::Board& board) : board_(board) {
    board_.on_block = [this](uint32_t address, uint32_t size) { enter_block(address, size); };
}

CostMeter::~CostMeter() {
    board_.on_block = nullptr;
}

void CostMeter::enter_block(uint32_t address, uint32_t size) {
    if (open_branch_) {
        predict(*open_branch_, address != *open_branch_ + 8);
    }
    cost_.instructions += size / 4;

    // A branch ends its block, with its delay slot.
    const uint32_t last_but_one = address + size - 8;
    open_branch_.reset();
    if (is_conditional_branch(board_.word_at(last_but_one))) {
        open_branch_ = last_but_one;
    }
}

void CostMeter::predict(uint32_t branch, bool taken) {
    int& counter = counters_.try_emplace(branch, 1).first->second;
    if ((counter >= 2) != taken) {
        ++cost_.mispredictions;
    }
    counter = std::clamp(counter + (taken ? 1 : -1), 0, 3);
}

}  // namespace bench
