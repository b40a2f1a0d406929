#include "loader/pack/output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "host/file.hpp"
#include "host/message.hpp"
#include "host/temporary_directory.hpp"
#include "loader/pack/interrupts.hpp"

namespace pack {

namespace fs = std::filesystem;
using host::error;

host::Result<fs::path> resolve_output(const std::string& output,
                                      const std::vector<std::string>& inputs) {
    const fs::path given = output;
    if (!given.has_filename()) {
        return error("output \"", output, "\" names no file");
    }
    // The directory must exist. Resolving ".." behind a missing one would lead to a file that
    // none of the tests below has seen.
    std::error_code problem;
    fs::path target = fs::canonical(("." / given).parent_path(), problem) / given.filename();
    if (problem) {
        return error("cannot write ", output, ": ", problem.message());
    }
    if (fs::exists(fs::symlink_status(target, problem))) {
        target = fs::canonical(target, problem);
        if (problem || !fs::is_regular_file(target, problem)) {
            return error("output ", output, " is not a regular file, and is never replaced");
        }
    }
    for (const std::string& input : inputs) {
        if (fs::equivalent(target, input, problem)) {
            return error("output ", output, " is the input ", input);
        }
    }
    // Found out now rather than after the compression.
    if (access(target.parent_path().c_str(), W_OK | X_OK) != 0) {
        return host::system_error("write", output);
    }
    return target;
}

host::Failure replace_file(const fs::path& target, host::ByteView bytes) {
    const DeferredInterrupts interrupts;
    const host::TemporaryDirectory directory(target.parent_path());  // rename needs one file system
    if (directory.failure()) {
        return directory.failure();
    }

    const std::string draft = directory / "image";
    const host::Descriptor file(open(draft.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    // A file system may report that it is full as late as fsync.
    if (!file || !host::write_all(file, bytes) || fsync(file.number()) != 0) {
        return host::system_error("write", target.native());
    }
    // The new image keeps the permissions of the old one, where the file system has any.
    if (struct stat old{}; stat(target.c_str(), &old) == 0) {
        fchmod(file.number(), old.st_mode & 0777);
    }
    if (interrupts.pending()) {
        return error("interrupted");
    }
    if (std::rename(draft.c_str(), target.c_str()) != 0) {
        return host::system_error("write", target.native());
    }
    return {};
}

}  // namespace pack
