find_program(DTC dtc REQUIRED)

# compile_device_tree(<output> <source>)
function(compile_device_tree output source)
    cmake_path(ABSOLUTE_PATH source)
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${DTC}" -I dts -O dtb -o "${output}" "${source}"
        DEPENDS "${source}"
        VERBATIM)
endfunction()
