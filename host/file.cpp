/*
 * Reads the start of a file or writes a whole one through raw descriptors, turning failed calls
 * into an Error built from errno. Descriptor owns the number, so each return path closes it. On
 * failure the message is composed before the destructor's close can change errno.
 */
#include "host/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/message.hpp"

namespace host {

Descriptor::~Descriptor() {
    if (number_ >= 0) {
        close(number_);
    }
}

Result<FileStart> read_file(const std::string& path, size_t limit) {
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!file || fstat(file.number(), &status) != 0) {
        return system_error("read", path);
    }

    Bytes bytes;
    std::array<uint8_t, 65536> chunk{};
    // Reading goes on until the limit is passed, not just reached, so a file of exactly `limit`
    // bytes still meets its end here and gets a known length.
    while (bytes.size() <= limit) {
        const ssize_t count = read(file.number(), chunk.data(), chunk.size());
        if (count < 0) {
            return system_error("read", path);
        }
        if (count == 0) {
            // Taken before the move, which hands the contents of `bytes` away.
            const size_t length = bytes.size();
            return FileStart{path, std::move(bytes), length};
        }
        append(bytes, ByteView(chunk).first(static_cast<size_t>(count)));
    }

    bytes.resize(limit);
    FileStart start{path, std::move(bytes), std::nullopt};
    if (const auto size = static_cast<uint64_t>(status.st_size);
        S_ISREG(status.st_mode) && size > limit) {
        start.length = size;
    }
    return start;
}

bool write_all(const Descriptor& file, ByteView bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(file.number(), bytes.data(), bytes.size());
        if (count < 0) {
            return false;
        }
        // write may accept only a part, so the rest goes round again.
        bytes = bytes.subspan(static_cast<size_t>(count));
    }
    return true;
}

Failure write_file(const std::string& path, ByteView bytes) {
    const Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file || !write_all(file, bytes)) {
        return system_error("write", path);
    }
    return {};
}

}  // namespace host
