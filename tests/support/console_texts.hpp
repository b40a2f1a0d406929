// What the loader says, as it goes out on the line.
#pragma once

#include <string>

namespace support {

inline const std::string banner =
    "\n\r\n\rKalvora kernel loader for AR7XXX/AR9XXX\n\r"
    "Built by the Kalvora project\n\r";
inline const std::string unpacking = banner + "Decompressing kernel... ";
inline const std::string unpacked = unpacking + "done!\n\r";

inline const std::string good_boot = unpacked + "Starting kernel at 80060000...\n\r\n\r";
inline const std::string data_error = unpacking + "failed, data error!\n\r\n\rSystem halted!\n\r";
inline const std::string properties_error =
    banner + "Incorrect LZMA stream properties!\n\r\n\rSystem halted!\n\r";

}  // namespace support
