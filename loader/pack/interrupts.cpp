/*
 * Blocks signals that would end the program and lets them through again when the object dies. The
 * constructor saves the old mask before it blocks, the destructor puts it back, and a signal that
 * came in between is delivered then. While a child runs, wait_for takes the held signals off the
 * queue itself.
 */
#include "loader/pack/interrupts.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <array>

namespace pack {
namespace {

constexpr std::array interrupts = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                   SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

bool is_ignored(int signal) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler == SIG_IGN;
}

}  // namespace

DeferredInterrupts::DeferredInterrupts() {
    sigprocmask(SIG_SETMASK, nullptr, &original_mask_);
    sigemptyset(&held_);
    for (const int signal : interrupts) {
        // What the caller chose not to hear, as nohup does, must not stop the work.
        if (!is_ignored(signal) && sigismember(&original_mask_, signal) == 0) {
            sigaddset(&held_, signal);
        }
    }
    std::signal(SIGCHLD, SIG_DFL);  // if it is ignored, children vanish without a status
    sigaddset(&held_, SIGCHLD);
    sigprocmask(SIG_BLOCK, &held_, nullptr);
}

DeferredInterrupts::~DeferredInterrupts() {
    sigprocmask(SIG_SETMASK, &original_mask_, nullptr);
}

bool DeferredInterrupts::pending() const {
    sigset_t waiting;
    sigpending(&waiting);
    return std::ranges::any_of(interrupts, [&](int signal) {
        return sigismember(&held_, signal) == 1 && sigismember(&waiting, signal) == 1;
    });
}

std::optional<int> DeferredInterrupts::wait_for(pid_t child) const {
    int status = 0;
    // SIGCHLD is blocked, so a child that ends between waitpid and sigwaitinfo leaves it pending
    // and the sleep ends at once. A failed sigwaitinfo only leads to another look at the child.
    while (waitpid(child, &status, WNOHANG) == 0) {
        const int signal = sigwaitinfo(&held_, nullptr);
        if (signal > 0 && signal != SIGCHLD) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            raise(signal);  // pending again, until the destructor
            return std::nullopt;
        }
    }
    return status;
}

}  // namespace pack
