// The pieces of a one-line message.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "host/result.hpp"

namespace host {

template <typename... Pieces>
std::string join(const Pieces&... pieces) {
    std::ostringstream text;
    (text << ... << pieces);
    return text.str();
}

template <typename... Pieces>
Error error(const Pieces&... pieces) {
    return {join(pieces...)};
}

// "cannot <action> <name>: <what errno says>"
Error system_error(std::string_view action, std::string_view name);

// As 0x80060000.
std::string hex(uint32_t value);

// Prints "<program>: <message>" as one line on standard error and returns a failing status.
int report(std::string_view program, const Error& error);

}  // namespace host
