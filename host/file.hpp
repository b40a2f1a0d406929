#pragma once

#include <optional>
#include <string>

#include "host/bytes.hpp"
#include "host/result.hpp"

namespace host {

// Closes a file descriptor at the end of its scope. A negative one stands for a failed open.
class Descriptor {
public:
    explicit Descriptor(int number) : number_(number) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    explicit operator bool() const { return number_ >= 0; }
    int number() const { return number_; }

private:
    int number_;
};

struct FileStart {
    std::string name;
    Bytes bytes;                     // up to the limit
    std::optional<uint64_t> length;  // of the whole; unknown for a pipe or device that goes on
};

// Keeps the first `limit` bytes and then stops reading, so that an endless input ends too.
Result<FileStart> read_file(const std::string& path, size_t limit);

// Sets errno where it returns false.
bool write_all(const Descriptor& file, ByteView bytes);

// Creates the file, or overwrites it in place.
[[nodiscard]] Failure write_file(const std::string& path, ByteView bytes);

}  // namespace host
