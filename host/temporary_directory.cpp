/*
 * Creates a uniquely named directory on construction and removes its tree on destruction, unless
 * the creation failed.
 */
#include "host/temporary_directory.hpp"

#include <cstdlib>
#include <filesystem>

#include "host/message.hpp"

namespace host {

std::string temporary_root() {
    const char* root = std::getenv("TMPDIR");
    return root != nullptr && *root != '\0' ? root : "/tmp";
}

TemporaryDirectory::TemporaryDirectory(const std::string& parent)
    : path_(parent + "/.kalvora-XXXXXX") {
    // mkdtemp writes the chosen name over the six X's in place, so path_ holds the real path
    // afterwards.
    if (mkdtemp(path_.data()) == nullptr) {
        failure_ = system_error("write in", parent);
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    if (!failure_) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

}  // namespace host
