#pragma once

#include <sys/types.h>

#include <csignal>
#include <optional>

namespace pack {

// Holds back Ctrl-C and its kin while temporary files exist. Declared ahead of their owners, it
// lets the signal end the program as soon as they have cleaned up, and no sooner.
class DeferredInterrupts {
public:
    DeferredInterrupts();
    DeferredInterrupts(const DeferredInterrupts&) = delete;
    DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;
    ~DeferredInterrupts();

    // Whether a signal is waiting to end the program.
    bool pending() const;

    // The mask that a child process should start with.
    const sigset_t& original_mask() const { return original_mask_; }

    // The child's wait status; or nothing, with the child killed, if a signal came first.
    std::optional<int> wait_for(pid_t child) const;

private:
    sigset_t held_{};  // the interrupts, and SIGCHLD
    sigset_t original_mask_{};
};

}  // namespace pack
