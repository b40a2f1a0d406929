/*
 * Turns the embedded loader object and a compressed stream into a flat loader image by running the
 * cross linker in a temporary directory. link_loader writes the linker's inputs there, waits for
 * it with interrupts held back, reads the ELF file it leaves and copies the one segment out.
 * Whether the result fits the board is left to check_fit, a separate call.
 */
#include "loader/pack/link.hpp"

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "host/file.hpp"
#include "host/message.hpp"
#include "host/temporary_directory.hpp"
#include "loader/boot/lzma_decode.hpp"
#include "loader/pack/interrupts.hpp"
#include "loader/pack/loader_files.hpp"
#include "loader/pack/payload.hpp"
#include "loader/pack/stream.hpp"

namespace pack {
namespace {

using host::error;

constexpr const char* linker = "mips-linux-gnu-ld";

// The linker runs inside the temporary directory and sees these names only, never a user's path.
constexpr const char* script_name = "loader.ld";
constexpr const char* object_name = "loader.o";
constexpr const char* stream_name = "stream.lzma";
constexpr const char* linked_name = "loader.elf";

// pread starts at 0 whatever the file offset, which the linker shares and moves as it writes. The
// last byte of the zeroed array is never filled, so strcspn finds an end even without a newline.
std::string first_line(const host::Descriptor& log) {
    std::array<char, 256> text{};
    const ssize_t count = pread(log.number(), text.data(), text.size() - 1, 0);
    return count > 0 ? std::string(text.data(), std::strcspn(text.data(), "\n")) : "no message";
}

host::Result<pid_t> start_linker(const std::string& directory, const host::Descriptor& log,
                                 const sigset_t& mask) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies at 1 and 2 survive the exec, while the log's own descriptor closes there.
    posix_spawn_file_actions_adddup2(&actions, log.number(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log.number(), STDERR_FILENO);
    // Only the child changes directory, so relative paths given by the user keep their meaning
    // here.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Without this the linker would inherit the blocked signals. The mask counts only with the
    // flag set below.
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    // "-b binary" applies to the files after it, so the object must come before it and the stream
    // after.
    const char* const arguments[] = {linker,      "-T", script_name, "-o",        linked_name,
                                     object_name, "-b", "binary",    stream_name, nullptr};
    pid_t child = 0;
    const int problem = posix_spawnp(&child, linker, &actions, &attributes,
                                     const_cast<char* const*>(arguments), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    if (problem == ENOENT) {
        return error(linker, " is not on PATH; install it (Debian: binutils-mips-linux-gnu)");
    }
    if (problem != 0) {
        return error("cannot run ", linker, ": ", std::strerror(problem));
    }
    return child;
}

host::Failure run_linker(const std::string& directory, const DeferredInterrupts& interrupts) {
    // In memory, so that the linker can still complain when the disk is full.
    const host::Descriptor log(memfd_create("linker", MFD_CLOEXEC));
    if (!log) {
        return host::system_error("run", linker);
    }
    const auto child = start_linker(directory, log, interrupts.original_mask());
    if (!child) {
        return child.error();
    }
    const std::optional<int> status = interrupts.wait_for(*child);
    if (!status) {
        return error("interrupted");
    }
    // An exit status means something only if no signal ended the linker, so this test comes first.
    if (WIFSIGNALED(*status)) {
        return error(linker, " was killed: ", strsignal(WTERMSIG(*status)));
    }
    if (WEXITSTATUS(*status) != 0) {
        return error(linker, " failed with status ", WEXITSTATUS(*status), ": ", first_line(log));
    }
    return {};
}

// The linker script makes one segment: the image, then BSS and the stack, which take no bytes.
host::Result<LoaderImage> read_segment(host::ByteView elf) {
    const host::Error damaged = error(linker, " wrote a damaged file");
    // The first program header is expected right behind the ELF header; the size test keeps the
    // reads of field inside the file.
    if (!host::is_elf(elf) || elf.size() < sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr)) {
        return damaged;
    }
    const auto field = [&](size_t at) { return host::big_endian(elf, sizeof(Elf32_Ehdr) + at); };
    const size_t offset = field(offsetof(Elf32_Phdr, p_offset));
    const size_t size = field(offsetof(Elf32_Phdr, p_filesz));
    const uint32_t address = field(offsetof(Elf32_Phdr, p_vaddr));
    if (address != memory_map::link_address || offset + size > elf.size()) {
        return damaged;
    }
    const host::ByteView image = elf.subspan(offset, size);
    // The image is copied, because elf only views a buffer that link_loader drops on return.
    // p_memsz also covers BSS and stack, so the sum is the first address behind them.
    return LoaderImage{{image.begin(), image.end()},
                       address + field(offsetof(Elf32_Phdr, p_memsz))};
}

}  // namespace

host::Result<LoaderImage> link_loader(host::ByteView stream) {
    const DeferredInterrupts interrupts;
    const host::TemporaryDirectory directory;
    if (directory.failure()) {
        return *directory.failure();
    }

    const std::pair<const char*, host::ByteView> inputs[] = {
        {script_name, loader_script}, {object_name, loader_object}, {stream_name, stream}};
    for (const auto& [name, bytes] : inputs) {
        if (const auto failure = host::write_file(directory / name, bytes)) {
            return *failure;
        }
    }
    if (const auto failure = run_linker(directory.path(), interrupts)) {
        return *failure;
    }
    // This limit is for the whole ELF file, headers and all; check_fit applies the one for the
    // image.
    const auto linked = host::read_file(directory / linked_name, 2 * size_t{room_below_loader});
    if (!linked) {
        return error(linker, " left no output: ", linked.error().message);
    }
    return read_segment(linked->bytes);
}

host::Failure check_fit(const LoaderImage& image, uint32_t ram_size) {
    if (image.bytes.size() > room_below_loader) {
        return error("loader image is ", image.bytes.size(), " bytes; at most ", room_below_loader,
                     " fit below its own copy");
    }
    constexpr uint32_t kseg0 = 0x80000000;  // where RAM begins
    // With an area at 0x81010000 and lc + lp = 3, the offset is 16842752 and the 7990 cells take
    // 31960 bytes, so RAM must have at least 16874712 bytes.
    const size_t ram_needed =
        image.probability_area - kseg0 + sizeof(uint32_t) * lzma_cell_count(stream_lc, stream_lp);
    if (ram_needed > ram_size) {
        return error("probability area ends at byte ", ram_needed, " of RAM; there are only ",
                     ram_size, " (--ram-size)");
    }
    return {};
}

}  // namespace pack
