#pragma once

#include <string>

#include "host/result.hpp"

namespace host {

// TMPDIR, or /tmp.
std::string temporary_root();

// A new private directory that goes, with all it holds, at the end of its scope.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& parent = temporary_root());
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();

    const Failure& failure() const { return failure_; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    Failure failure_;
};

}  // namespace host
