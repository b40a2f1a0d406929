#pragma once

#include <cstdint>

#include "host/bytes.hpp"
#include "host/result.hpp"

namespace pack {

struct LoaderImage {
    host::Bytes bytes;          // code, texts and stream
    uint32_t probability_area;  // its address, behind the image's BSS and stack
};

// Links the loader with `stream`, using the cross linker from PATH.
host::Result<LoaderImage> link_loader(host::ByteView stream);

// Refuses an image that would overlap its own copy, or whose decoder would run out of RAM.
[[nodiscard]] host::Failure check_fit(const LoaderImage& image, uint32_t ram_size);

}  // namespace pack
