# A CMake project has one compiler, the host's. The code for the device is built by these rules.

find_program(MIPS_CXX mips-linux-gnu-g++ REQUIRED)
find_program(MIPS_LD mips-linux-gnu-ld REQUIRED)
find_program(MIPS_OBJCOPY mips-linux-gnu-objcopy REQUIRED)

set(MIPS_FLAGS
    # Not -march=74kc: that allows DSP instructions, which trap because nothing enables them.
    -march=mips32r2 -mtune=74kc -EB -msoft-float
    -fno-pic -mno-abicalls -G0
    -mno-branch-likely  # MIPS32 deprecates these branches
    -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables -fno-stack-protector -mno-check-zero-division
    # The loader's read-only data is its texts and nothing else, not even padding.
    -fno-jump-tables -fno-tree-switch-conversion -Wa,--no-pad-sections
    -Os -g -ffunction-sections "-I${PROJECT_SOURCE_DIR}" ${KALVORA_WARNINGS})

# mips_compile(<list> <source>...) appends the objects to <list>.
function(mips_compile list)
    foreach(source IN LISTS ARGN)
        cmake_path(ABSOLUTE_PATH source)
        cmake_path(GET source STEM stem)
        set(object "${CMAKE_CURRENT_BINARY_DIR}/${stem}.o")
        add_custom_command(
            OUTPUT "${object}"
            COMMAND "${MIPS_CXX}" ${MIPS_FLAGS} -MD -c "${source}" -o "${object}"
            DEPENDS "${source}"
            DEPFILE "${CMAKE_CURRENT_BINARY_DIR}/${stem}.d"
            COMMENT "Building MIPS object ${stem}.o"
            VERBATIM)
        list(APPEND ${list} "${object}")
    endforeach()
    set(${list} "${${list}}" PARENT_SCOPE)
endfunction()

# mips_link(<output> OBJECTS <object>... [SCRIPT <script>] [FLAGS <flag>...])
# No library is linked, so code that needs one fails the build.
function(mips_link output)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" SCRIPT "OBJECTS;FLAGS")
    if(arg_SCRIPT)
        list(APPEND arg_FLAGS -T "${arg_SCRIPT}")
    endif()
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${MIPS_LD}" --fatal-warnings -o "${output}" ${arg_OBJECTS} ${arg_FLAGS}
        DEPENDS ${arg_OBJECTS} ${arg_SCRIPT}
        VERBATIM)
endfunction()
