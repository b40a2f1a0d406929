#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace host {

// One line for the user: what is wrong, with the figures, and what to do.
struct Error {
    std::string message;
};

// From an action that yields nothing: empty if it went well.
using Failure = std::optional<Error>;

// A value, or the reason why there is none.
template <typename Value>
class [[nodiscard]] Result {
public:
    Result(Value value) : held_(std::move(value)) {}
    Result(Error error) : held_(std::move(error)) {}

    explicit operator bool() const { return std::holds_alternative<Value>(held_); }
    const Value& operator*() const& { return std::get<Value>(held_); }
    Value operator*() && { return std::get<Value>(std::move(held_)); }
    const Value* operator->() const { return &std::get<Value>(held_); }
    const Error& error() const { return std::get<Error>(held_); }

private:
    std::variant<Value, Error> held_;
};

}  // namespace host
