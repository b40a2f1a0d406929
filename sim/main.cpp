/*
 * Boots an image file on a simulated board, copies its console to standard output and reports how
 * the run ended. simulate connects the console before the first instruction runs, and lets the
 * kernel go on only if the loader entered it. Entering the kernel decides success; how the
 * kernel's own run ends is reported but changes nothing.
 */
#include <iostream>

#include "host/command_line.hpp"
#include "host/file.hpp"
#include "host/message.hpp"
#include "sim/firmware.hpp"

namespace {

constexpr const char* program = "kalvora-sim";

host::Result<sim::Segment> load(const std::string& path) {
    const auto file = host::read_file(path, 2 * size_t{sim::ram_size});
    if (!file) {
        return file.error();
    }
    auto segment = sim::read_boot_image(file->bytes);
    if (!segment) {
        return host::error(path, " is no boot image: ", segment.error().message);
    }
    return segment;
}

host::Failure simulate(const std::string& path) {
    const auto segment = load(path);
    if (!segment) {
        return segment.error();
    }

    sim::Board board;
    bool in_mid_line = false;
    board.uart.on_character = [&](char character) {
        std::cout << character << std::flush;
        in_mid_line = character != '\n' && character != '\r';
    };

    const sim::Outcome boot = sim::boot(board, *segment);
    const bool entered = boot.ending == sim::Ending::kernel_entered;
    const sim::Outcome last = entered ? sim::run_kernel(board) : boot;
    // Ends an unfinished console line, so that the message that follows starts on a line of its
    // own.
    if (in_mid_line) {
        std::cout << std::endl;
    }
    if (!entered) {
        return host::error("kernel not entered: ", boot.description);
    }
    std::cerr << program << ": " << boot.description << "; then " << last.description << '\n';
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Boots an image on the simulated board and shows its console.", program);
    app.footer("The exit status is 0 only if the loader entered the kernel.");
    std::string image;
    app.add_option("IMAGE", image, "A boot image from kalvora-pack")->required();
    // Captured by reference because image is still empty here and is filled in when the arguments
    // are parsed.
    return host::run_command(app, argc, argv, [&] { return simulate(image); });
}
