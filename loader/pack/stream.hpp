#pragma once

#include <cstdint>
#include <functional>

#include "host/bytes.hpp"
#include "host/result.hpp"

namespace pack {

// Instructions are four bytes long, so a byte's position says more than the byte before it.
constexpr uint32_t stream_lc = 1;
constexpr uint32_t stream_lp = 2;
constexpr uint32_t stream_pb = 2;

// Is told, now and then, how many of the payload's bytes are done.
using Progress = std::function<void(size_t done)>;

// The .lzma header with the payload's exact length, then range-coded data without an end marker.
host::Result<host::Bytes> compress(host::ByteView payload, const Progress& progress = {});

}  // namespace pack
