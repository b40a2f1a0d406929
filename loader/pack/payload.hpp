#pragma once

#include <cstdint>

#include "host/file.hpp"
#include "memory_map.hpp"

namespace pack {

// From the kernel's address up to the running loader. It bounds both the payload and the loader
// image, which lies there until it has moved itself.
using memory_map::room_below_loader;

struct Payload {
    host::Bytes bytes;  // the kernel, and directly behind it the device tree
    size_t kernel_size;
    size_t tree_size;
};

// Both files must have been read with a limit of room_below_loader or more.
host::Result<Payload> make_payload(const host::FileStart& kernel, const host::FileStart& dtb,
                                   uint32_t dtb_room);

}  // namespace pack
