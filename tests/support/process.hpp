#pragma once

#include <string>
#include <vector>

namespace support {

using Command = std::vector<std::string>;

struct Finished {
    int status;  // as a shell gives it: 128 + n after signal n
    std::string out;
    std::string err;
};

// Runs a program from PATH, with no shell, no input and every signal at its default.
Finished run(const Command& command);

// Standard output of a program that must succeed.
std::string output_of(const Command& command);

}  // namespace support
