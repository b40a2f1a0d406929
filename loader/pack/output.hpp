#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/bytes.hpp"
#include "host/result.hpp"

namespace pack {

// The file that `output` names, behind any symbolic links. Refuses one of the inputs, whatever it
// is called, anything but a regular file, and a directory that cannot be written.
host::Result<std::filesystem::path> resolve_output(const std::string& output,
                                                   const std::vector<std::string>& inputs);

// Afterwards `target` holds all of `bytes` or is as it was, and no other file remains.
[[nodiscard]] host::Failure replace_file(const std::filesystem::path& target, host::ByteView bytes);

}  // namespace pack
