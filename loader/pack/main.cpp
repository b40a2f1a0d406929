/*
 * Packs a kernel and a device tree into a boot image from the command line. main binds the options
 * and hands pack_image to host::run_command; pack_image then reads, compresses, links, checks and
 * wraps. The first failure is returned at once, and the output is replaced only when all of these
 * steps have succeeded. The sizes are printed after that.
 */
#include <unistd.h>

#include <csignal>
#include <iomanip>
#include <iostream>

#include "host/command_line.hpp"
#include "host/file.hpp"
#include "host/message.hpp"
#include "loader/pack/container.hpp"
#include "loader/pack/link.hpp"
#include "loader/pack/output.hpp"
#include "loader/pack/payload.hpp"
#include "loader/pack/stream.hpp"

namespace {

struct Options {
    std::string kernel;
    std::string dtb;
    std::string output;
    uint32_t dtb_room = 1'100'436;
    uint32_t ram_size = 64 << 20;
};

host::Result<pack::Payload> read_payload(const Options& options) {
    const auto kernel = host::read_file(options.kernel, pack::room_below_loader);
    if (!kernel) {
        return kernel.error();
    }
    const auto dtb = host::read_file(options.dtb, pack::room_below_loader);
    if (!dtb) {
        return dtb.error();
    }
    return pack::make_payload(*kernel, *dtb, options.dtb_room);
}

host::Result<host::Bytes> compress_with_progress(host::ByteView payload) {
    // Progress rewrites one line with carriage returns, which would only clutter a log file or a
    // pipe.
    if (isatty(STDERR_FILENO) == 0) {
        return pack::compress(payload);
    }
    auto stream = pack::compress(payload, [&](size_t done) {
        // Multiplying first keeps the fraction: 1 byte of 3 shows 33, where dividing first would
        // show 0.
        std::cerr << host::join("\rcompressing: ", 100 * done / payload.size(), '%');
    });
    std::cerr << "\r\033[K";  // erases the line
    return stream;
}

host::Failure pack_image(const Options& options) {
    const auto payload = read_payload(options);
    if (!payload) {
        return payload.error();
    }
    // The target is settled before the compression, so that an unusable one fails without the long
    // wait.
    const auto target = pack::resolve_output(options.output, {options.kernel, options.dtb});
    if (!target) {
        return target.error();
    }
    const auto stream = compress_with_progress(payload->bytes);
    if (!stream) {
        return stream.error();
    }
    const auto loader = pack::link_loader(*stream);
    if (!loader) {
        return loader.error();
    }
    if (auto failure = pack::check_fit(*loader, options.ram_size)) {
        return failure;
    }
    const host::Bytes image = pack::wrap_in_elf(loader->bytes);
    if (auto failure = pack::replace_file(*target, image)) {
        return failure;
    }

    const auto show = [](const char* what, size_t size) {
        // setw holds for one output only, so it is set on each call. The labels are six characters
        // each, to line the numbers up.
        std::cout << what << std::setw(9) << size << " bytes\n";
    };
    show("kernel", payload->kernel_size);
    show("tree  ", payload->tree_size);
    show("stream", stream->size());
    show("image ", image.size());
    return {};
}

// CLI11 on its own reads an empty text as 0 and a leading zero as octal, and wraps a negative.
std::string objection_to_size(const std::string& text) {
    // Only the start is judged: "010", "-1" and an empty text are refused, while "4096" and
    // "0x1000" go on to CLI11's conversion. An empty answer means no objection.
    const bool is_plain = !text.empty() && text[0] >= '1' && text[0] <= '9';
    return is_plain || text == "0" || text.starts_with("0x")
               ? ""
               : "give a number of bytes, in decimal or with 0x";
}

void describe(CLI::App& app, Options& options) {
    const auto add_file = [&](const char* name, std::string& path, const char* help) {
        app.add_option(name, path, help)->required()->type_name("FILE");
    };
    const auto add_size = [&](const char* name, uint32_t& size, const char* help) {
        // capture_default_str takes the variable's present value for the help text, so the
        // defaults must be in Options before this runs.
        app.add_option(name, size, help)
            ->check(objection_to_size)
            ->capture_default_str()
            ->type_name("BYTES");
    };
    add_file("--kernel", options.kernel, "The raw kernel image, not its ELF file");
    add_file("--dtb", options.dtb, "The compiled device tree");
    add_file("--output", options.output, "The boot image to write");
    add_size("--dtb-room", options.dtb_room, "Room between the kernel's last byte and its BSS");
    add_size("--ram-size", options.ram_size, "The board's RAM");
    app.footer(
        "Example:\n"
        "  kalvora-pack --kernel vmlinux.bin --dtb board.dtb --output boot.elf");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Packs a kernel and its device tree, with the loader, into a boot image.",
                 "kalvora-pack");
    Options options;
    describe(app, options);
    // An ignored signal stays ignored across exec, so this holds for the linker too.
    std::signal(SIGXFSZ, SIG_IGN);  // a file size limit is then an error like a full disk
    return host::run_command(app, argc, argv, [&] { return pack_image(options); });
}
