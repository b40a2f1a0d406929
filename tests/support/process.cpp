/*
 * Runs a program as a child and collects its exit status and both outputs. The outputs go to
 * memory files, not pipes, so the parent can simply wait and read them afterwards, and a child
 * that prints much cannot block on a full pipe.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "host/file.hpp"
#include "tests/support/data.hpp"

namespace support {
namespace {

std::string contents(const host::Descriptor& file) {
    // The end position gives the length; pread then reads from 0 whatever the file position is.
    std::string text(static_cast<size_t>(lseek(file.number(), 0, SEEK_END)), '\0');
    return pread(file.number(), text.data(), text.size(), 0) < 0 ? "(unreadable)" : text;
}

}  // namespace

Finished run(const Command& command) {
    std::vector<char*> arguments;
    for (const std::string& word : command) {
        arguments.push_back(const_cast<char*>(word.c_str()));
    }
    arguments.push_back(nullptr);
    const host::Descriptor out(memfd_create("out", MFD_CLOEXEC));
    const host::Descriptor err(memfd_create("err", MFD_CLOEXEC));

    const pid_t child = fork();
    if (child == 0) {
        dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), STDIN_FILENO);
        // The copies made by dup2 do not inherit close-on-exec, so they survive execvp while the
        // originals close.
        dup2(out.number(), STDOUT_FILENO);
        dup2(err.number(), STDERR_FILENO);
        // Ignored signals would stay ignored across execvp.
        for (int signal = 1; signal < NSIG; ++signal) {
            std::signal(signal, SIG_DFL);
        }
        setenv("LC_ALL", "C", 1);
        execvp(arguments[0], arguments.data());
        std::perror(arguments[0]);
        // Reached only if execvp failed. _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0) {
        return {127, "", host::system_error("run", command[0]).message};
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), contents(out),
            contents(err)};
}

std::string output_of(const Command& command) {
    const Finished finished = run(command);
    if (finished.status != 0) {
        return must<std::string>(host::error(command[0], " failed: ", finished.err));
    }
    return finished.out;
}

}  // namespace support
