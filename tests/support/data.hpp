// Bytes for the tests to work on, and files that hold them.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "host/bytes.hpp"
#include "host/message.hpp"

namespace support {

using host::Bytes;
using host::ByteView;

// For steps that only prepare a test: a failure there ends the program, with its message.
template <typename Value>
Value must(host::Result<Value> result) {
    if (!result) {
        std::exit(host::report("test set-up failed", result.error()));
    }
    return *std::move(result);
}

Bytes bytes_of(std::string_view text);
std::string text_of(ByteView bytes);
Bytes from_hex(std::string_view digits);  // white space is skipped
Bytes operator+(Bytes left, ByteView right);
size_t offset_of(ByteView part, ByteView whole);  // the part must be there

// The same on every run. Noise does not compress; a mixture draws every kind of symbol from an
// encoder, with short and long lengths and distances.
Bytes noise(size_t size);
Bytes mixture(size_t size);

Bytes read(const std::string& path);
void write(const std::string& path, ByteView bytes);

}  // namespace support
