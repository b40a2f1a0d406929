/*
 * Builds the reference payload, names the two commands that compress a payload, and boots the
 * packed result under the cost meter. The constructor leaves the kernel and the payload as files
 * for those commands to read. The commands are only described here: boot reads the image that the
 * pack command writes, so the caller has to run that command first.
 */
#include "tests/bench/measure.hpp"

#include "build_paths.hpp"
#include "memory_map.hpp"
#include "sim/firmware.hpp"
#include "tests/support/streams.hpp"

namespace bench {

using namespace support;

Bytes reference_kernel() {
    Bytes kernel;
    for (const std::string library : {"libc.so.6", "libstdc++.so.6"}) {
        std::string path = output_of({"mips-linux-gnu-g++", "-print-file-name=" + library});
        path.pop_back();  // the line feed
        host::append(kernel, read(path));
    }
    // Overwritten rather than removed, so that all that follows keeps its offset.
    std::fill_n(kernel.begin(), host::elf_magic.size(), 0);
    return kernel;
}

Workload::Workload(const Bytes& kernel) : payload_(kernel + read(paths::board_dtb)) {
    write(directory_ / "kernel", kernel);
    write(directory_ / "payload", payload_);
}

Command Workload::pack_command() const {
    return {paths::packer,    "--kernel", directory_ / "kernel", "--dtb",
            paths::board_dtb, "--output", directory_ / "image"};
}

Command Workload::xz_command() const {
    return {"xz", "--format=lzma",       "--lzma1=preset=9e,lc=1,lp=2,pb=2,dict=8MiB", "--stdout",
            "--", directory_ / "payload"};
}

host::Result<Workload::Boot> Workload::boot() const {
    const auto segment = sim::read_boot_image(read(directory_ / "image"));
    if (!segment) {
        return segment.error();
    }
    sim::Board board;
    const CostMeter meter(board);
    const sim::Outcome outcome = sim::boot(board, *segment);
    if (outcome.ending != sim::Ending::kernel_entered) {
        return host::error("kernel not entered: ", outcome.description);
    }
    if (!std::ranges::equal(board.ram(memory_map::kernel_address, payload_.size()), payload_)) {
        return host::error("the payload was unpacked wrongly");
    }
    const Bytes& image = segment->bytes;
    // The stream ends the image, so the offset of its header is the loader's size. The header's
    // first byte is (pb * 5 + lp) * 9 + lc, here (2 * 5 + 2) * 9 + 1 = 109 = 0x6d.
    const size_t loader_size = offset_of(stream_header(0x6d, payload_.size()), image);
    return Boot{meter.cost(), loader_size, image.size() - loader_size};
}

}  // namespace bench
