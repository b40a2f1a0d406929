#pragma once

#include <string>

#include "host/temporary_directory.hpp"
#include "tests/bench/cost_meter.hpp"
#include "tests/support/data.hpp"
#include "tests/support/process.hpp"

namespace bench {

// What liblzma 5.8.3, built for this core, costs for each byte of the reference payload.
constexpr double cost_to_beat = 84.6;
constexpr size_t loader_size_limit = 8192;

// Real MIPS code: the cross toolchain's libc and libstdc++, less the magic that the packer refuses.
support::Bytes reference_kernel();

// A kernel, with the board's tree, as files in a directory of their own.
class Workload {
public:
    explicit Workload(const support::Bytes& kernel);

    const support::Bytes& payload() const { return payload_; }

    support::Command pack_command() const;
    support::Command xz_command() const;  // prints the stream that the packer's is held against

    struct Boot {
        Cost cost;  // from the image's entry to the kernel's
        size_t loader_size;
        size_t stream_size;
    };

    // Boots what pack_command has written. Fails unless the payload arrives whole.
    host::Result<Boot> boot() const;

    double per_byte(uint64_t count) const {
        return static_cast<double>(count) / static_cast<double>(payload_.size());
    }

private:
    host::TemporaryDirectory directory_;
    support::Bytes payload_;
};

}  // namespace bench
