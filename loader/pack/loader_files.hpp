// The loader travels inside the packer, which so needs no file of its own at run time.
#pragma once

#include "host/bytes.hpp"

namespace pack {

extern const host::ByteView loader_object;  // all of loader/boot, as one relocatable object
extern const host::ByteView loader_script;  // loader.ld

}  // namespace pack
