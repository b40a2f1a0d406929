# Reads the fixed addresses out of the linker script, so that none is written a second time.
# Each becomes a variable here; the host programs get theirs from memory_map.hpp.

set(LOADER_SCRIPT "${PROJECT_SOURCE_DIR}/loader/boot/loader.ld")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LOADER_SCRIPT}")

file(READ "${LOADER_SCRIPT}" script)
foreach(name kernel_address link_address uart_address)
    if(NOT script MATCHES "\n${name} = (0x[0-9a-f]+)")
        message(FATAL_ERROR "loader.ld does not define ${name}")
    endif()
    set(${name} ${CMAKE_MATCH_1})
endforeach()

file(CONFIGURE OUTPUT generated/memory_map.hpp CONTENT [[
// Generated from loader/boot/loader.ld.
#pragma once

#include <cstdint>

namespace memory_map {
constexpr uint32_t kernel_address = @kernel_address@;
constexpr uint32_t link_address = @link_address@;
constexpr uint32_t room_below_loader = link_address - kernel_address;
}  // namespace memory_map
]])
