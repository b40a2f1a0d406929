/*
 * Builds and prints one-line messages; hex_digits serves both the public hex form and the escapes
 * in printed text.
 */
#include "host/message.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>

namespace host {
namespace {

std::string hex_digits(uint32_t value, int count) {
    return join(std::hex, std::setfill('0'), std::setw(count), value);
}

// With control characters escaped, so that a file name cannot break a line or steer a terminal.
std::string printable(std::string_view text) {
    std::string result;
    for (const char character : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters below. As uint8_t they pass unescaped, which keeps UTF-8 names readable.
        const auto code = static_cast<uint8_t>(character);
        if (code < 0x20 || code == 0x7f) {
            result += "\\x" + hex_digits(code, 2);
        } else {
            result += character;
        }
    }
    return result;
}

}  // namespace

Error system_error(std::string_view action, std::string_view name) {
    // errno is read here, so nothing that may change it can come between the failed call and this
    // one.
    return error("cannot ", action, " ", name, ": ", std::strerror(errno));
}

std::string hex(uint32_t value) {
    return "0x" + hex_digits(value, 8);
}

int report(std::string_view program, const Error& error) {
    std::cerr << program << ": " << printable(error.message) << '\n';
    return EXIT_FAILURE;
}

}  // namespace host
