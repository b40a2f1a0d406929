// Prints what a boot costs, and what packing takes beside xz.

#include <cstdio>
#include <sstream>

#include "build_paths.hpp"
#include "host/command_line.hpp"
#include "memory_map.hpp"
#include "tests/bench/measure.hpp"

namespace {

using namespace support;

struct Usage {
    double seconds = 0;
    double peak_mib = 0;
    size_t output_size = 0;
};

// Through time(1), because a child of this large process would inherit its peak memory.
Usage usage_of(Command command) {
    command.insert(command.begin(), {"time", "--format=%e %M"});
    const Finished finished = run(command);
    Usage usage{.output_size = finished.out.size()};
    double peak_kib = 0;
    if (finished.status != 0 || !(std::istringstream(finished.err) >> usage.seconds >> peak_kib)) {
        return must<Usage>(host::error(finished.err));
    }
    usage.peak_mib = peak_kib / 1024;
    return usage;
}

void measure(const Bytes& kernel) {
    const bench::Workload workload(kernel);
    Usage packer = usage_of(workload.pack_command());
    Usage xz = usage_of(workload.xz_command());
    for (int run = 1; run < 5; ++run) {  // the best of each, since other work only ever adds time
        packer.seconds = std::min(packer.seconds, usage_of(workload.pack_command()).seconds);
        xz.seconds = std::min(xz.seconds, usage_of(workload.xz_command()).seconds);
    }
    const auto [cost, loader_size, stream_size] = must(workload.boot());

    std::printf("payload          %9zu bytes\n", workload.payload().size());
    std::printf("instructions     %9.2f a byte\n", workload.per_byte(cost.instructions));
    std::printf("mispredictions   %9.3f a byte\n", workload.per_byte(cost.mispredictions));
    std::printf("cost             %9.2f a byte\n", workload.per_byte(cost.total()));
    std::printf("loader           %9zu bytes\n", loader_size);
    std::printf("stream           %9zu bytes (xz: %zu)\n", stream_size, xz.output_size);
    std::printf("packing time     %9.2f s (xz: %.2f s)\n", packer.seconds, xz.seconds);
    std::printf("packer's memory  %9.0f MiB\n", packer.peak_mib);
}

// The most memory goes to the longest stream, so this is noise as far as the loader image allows.
void measure_largest_payload() {
    Bytes kernel = noise(24'000'000);
    kernel.resize(memory_map::room_below_loader - read(paths::board_dtb).size());
    std::printf("                 %9.0f MiB at the largest payload\n",
                usage_of(bench::Workload(kernel).pack_command()).peak_mib);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Measures the loader and the packer.", "kalvora-bench");
    std::string kernel;
    app.add_option("KERNEL", kernel, "A raw kernel, in place of the reference payload");
    return host::run_command(app, argc, argv, [&] {
        measure(kernel.empty() ? bench::reference_kernel() : read(kernel));
        if (kernel.empty()) {
            measure_largest_payload();
        }
        return host::Failure();
    });
}
