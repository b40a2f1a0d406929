#pragma once

#include "host/bytes.hpp"

namespace pack {

// The boot image: an ELF executable whose one segment, and one allocated section, is the loader
// image at the kernel's address. The section headers come last, because the flash splitter takes
// their end for the end of the file.
host::Bytes wrap_in_elf(host::ByteView loader_image);

}  // namespace pack
