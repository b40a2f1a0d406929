// The kalvora-pack command, as its user meets it.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "build_paths.hpp"
#include "host/file.hpp"
#include "host/temporary_directory.hpp"
#include "loader/pack/link.hpp"
#include "loader/pack/output.hpp"
#include "sim/firmware.hpp"
#include "tests/support/refusal.hpp"
#include "tests/support/streams.hpp"

namespace support {
namespace {

namespace fs = std::filesystem;
using host::join;
using testing::ContainsRegex;
using testing::HasSubstr;

// The room from the load address, 0x60000 into RAM, up to 0x1800000: 0x17a0000 bytes.
constexpr uint32_t largest_payload = 24'772'608;

// A tree as far as the packer looks at one.
Bytes tree(uint32_t totalsize, size_t file_size) {
    // The stated size and the true size are set apart from each other, so that a test can make
    // them disagree.
    Bytes bytes = from_hex("d00dfeed");
    host::append_big_endian(bytes, totalsize);
    bytes.resize(file_size, 't');
    return bytes;
}

// Each test works in a directory that holds "kernel", "dtb", an earlier "image", and TMPDIR.
class Packer : public testing::Test {
protected:
    // The defaults make pack({}) a plain, good run, and a test names only what it changes. File
    // names are relative to the test's directory.
    struct Call {
        std::string kernel = "kernel";
        std::string dtb = "dtb";
        std::string output = "image";
        Command options;
        Command through;  // what starts the packer, and variables for its environment
        std::string packer = paths::packer;
    };

    // The members below are initialized before this body runs, so the directory exists and both
    // inputs are already read.
    Packer() {
        fs::create_directory(here / "tmp");
        write(here / "kernel", kernel);
        write(here / "dtb", dtb);
        write(here / "image", bytes_of("the earlier image"));
    }

    Finished pack(const Call& call) const {
        Command command = {"env", "-C", here.path(), "TMPDIR=tmp"};
        // These words follow env's own, so a NAME=value among them overrides the TMPDIR above, and
        // the first other word becomes the program to run. With {"prlimit", "--fsize=1000"},
        // prlimit gets the packer's command line as its arguments.
        command.insert(command.end(), call.through.begin(), call.through.end());
        command.insert(command.end(), {call.packer, "--kernel", call.kernel, "--dtb", call.dtb,
                                       "--output", call.output});
        command.insert(command.end(), call.options.begin(), call.options.end());
        return run(command);
    }

    Bytes packed(const Call& call) const {
        const Finished finished = pack(call);
        EXPECT_EQ(finished.status, 0);
        EXPECT_EQ(finished.err, "");
        return read(here / call.output);
    }

    // Returns the name, so that a file can be made right where a Call names it.
    std::string file(const std::string& name, const Bytes& bytes) const {
        write(here / name, bytes);
        return name;
    }

    // Returns the PATH under which this script is the linker.
    std::string linker(const std::string& name, const std::string& script) const {
        fs::create_directory(here / name);
        const std::string program = here / (name + "/mips-linux-gnu-ld");
        write(program, bytes_of("#!/bin/sh\n" + script + '\n'));
        fs::permissions(program, fs::perms::owner_all);
        // The script's directory comes first, so it is found before a real linker; the others
        // still supply commands such as sleep.
        return "PATH=" + here / name + ":/usr/bin:/bin";
    }

    // Every name in the directory, with what would show that its file was replaced or changed.
    std::map<fs::path, std::string> snapshot() const {
        std::map<fs::path, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(here.path())) {
            struct stat status {};
            // lstat looks at a link itself, so dangling links and loops can be listed too.
            lstat(entry.path().c_str(), &status);
            // A new inode shows a replaced file, the size and time a rewritten one. Directories
            // are listed by name only, since temporary files that come and go change their times.
            files[entry] = S_ISDIR(status.st_mode) ? "directory"
                                                   : join(status.st_ino, ' ', status.st_size, ' ',
                                                          status.st_mtim.tv_nsec);
        }
        return files;
    }

    struct Refusal {
        Call call;
        std::string message;
    };

    void expect_refusals(const std::vector<Refusal>& refusals) const {
        // Taken once for the whole list, after the list's own files were made. Whatever a refused
        // run leaves behind or changes shows up here.
        const auto before = snapshot();
        for (const auto& [call, message] : refusals) {
            SCOPED_TRACE(message);
            const Finished finished = pack(call);
            expect_refusal(finished, message);
            EXPECT_EQ(finished.out, "");
            EXPECT_EQ(snapshot(), before);
        }
    }

    const host::TemporaryDirectory here;
    const Bytes kernel = read(paths::stand_in_kernel);
    const Bytes dtb = read(paths::board_dtb);
};

TEST_F(Packer, ThePackedKernelBootsAndFindsItsTree) {
    const Finished finished = pack({});
    EXPECT_THAT(finished.out,
                testing::MatchesRegex(join("kernel +", kernel.size(), " bytes\ntree +", dtb.size(),
                                           " bytes\nstream +[0-9]+ bytes\nimage +",
                                           fs::file_size(here / "image"), " bytes\n")));
    // The tree's address shows that it lies directly behind the kernel. std::hex stands after the
    // tree's size, so only the address is in hexadecimal.
    EXPECT_THAT(output_of({paths::simulator, here / "image"}),
                HasSubstr(join("a0=a0a0a0a0 a1=a1a1a1a1 a2=a2a2a2a2 a3=a3a3a3a3\n\r"
                               "Stand-in kernel: device tree of ",
                               dtb.size(), " bytes at ", std::hex, 0x80060000 + kernel.size())));
}

TEST_F(Packer, ReadelfAndXzAgreeWithTheImage) {
    const Bytes odd_kernel = mixture(200'001);  // no padding may follow it
    // The tree file is longer than the size its header states; the payload compared below ends
    // with the plain tree, so the surplus must not be packed.
    const Bytes image = packed(
        {.kernel = file("odd", odd_kernel), .dtb = file("padded", dtb + bytes_of("not packed"))});
    const Bytes loader = must(sim::read_boot_image(image)).bytes;

    const Finished readelf = run({"mips-linux-gnu-readelf", "--all", "--wide", here / "image"});
    EXPECT_EQ(readelf.err, "");
    for (const std::string& line :
         {join("Type: +EXEC"), join("Entry point address: +0x80060000"), join("Flags: +0x0\n"),
          join("LOAD +0x001000 0x80060000 0x80060000 (0x0*", std::hex, loader.size(),
               " ){2}R E 0x1000"),
          join("80060000 +0 NOTYPE +GLOBAL DEFAULT +1 startup"),
          join(std::hex, 0x80060000 + loader.size(), " .* 1 _binary_loader_bin_end")}) {
        EXPECT_THAT(readelf.out, ContainsRegex(line));
    }

    const Bytes payload = odd_kernel + dtb;
    // The stream is found by its header, built here from the expected properties, size and
    // dictionary. It is taken to run to the end of the loader image.
    const size_t header = offset_of(stream_header(0x6d, payload.size(), 0x800000), loader);
    Bytes stream(&loader[header], loader.data() + loader.size());
    EXPECT_EQ(bytes_of(output_of({"xz", "-dc", here / file("stream.lzma", stream)})), payload);

    // With a larger size stated, only an end marker would let the stream end in order.
    std::ranges::copy(stream_header(0x6d, UINT64_MAX), stream.begin());
    // All ones mean an unknown size in this format, so xz fails here only because the stream has
    // no end marker.
    EXPECT_NE(run({"xz", "-dc", here / file("stream.lzma", stream)}).status, 0);
}

TEST_F(Packer, TheLargestPayloadBootsAndOneMoreByteIsRefused) {
    // Kernel and tree together fill the limit exactly.
    const auto tree_size = static_cast<uint32_t>(largest_payload - kernel.size());
    // The default room for the tree is far smaller and would refuse these trees before the
    // payload's limit is reached.
    const Command room = {"--dtb-room", "99999999"};
    const Bytes largest = tree(tree_size, tree_size);
    const Bytes image = packed({.dtb = file("largest", largest), .options = room});

    sim::Board board;
    ASSERT_EQ(sim::boot(board, must(sim::read_boot_image(image))).ending,
              sim::Ending::kernel_entered);
    EXPECT_TRUE(std::ranges::equal(board.ram(0x80060000, largest_payload), kernel + largest));

    expect_refusals({{{.dtb = file("larger", tree(tree_size + 1, tree_size + 1)), .options = room},
                      "payload is 24772609 bytes; at most 24772608 fit"}});
}

TEST_F(Packer, TreeRoomAndRamAreExactLimits) {
    const size_t loader_size = must(sim::read_boot_image(packed({}))).bytes.size();
    // The loader's size is rounded up to a multiple of 32, as 100 would become 128. The sum is the
    // least RAM that the packer accepts for this image.
    const size_t ram = 0x1800000 + (loader_size + 31) / 32 * 32 + 32 + 0x2000 + 31'960;
    // Both options stand exactly at their limits and must pass; the refusals below are each one
    // byte off.
    packed({.options = {"--dtb-room", join(dtb.size()), "--ram-size", join(ram)}});
    packed({.dtb = file("fits", tree(1'100'436, 1'100'436))});
    expect_refusals({
        {{.dtb = file("large", tree(1'100'437, 1'100'437))},
         "is 1100437 bytes; the kernel has room for 1100436"},
        {{.options = {"--dtb-room", join(dtb.size() - 1)}}, join("room for ", dtb.size() - 1)},
        {{.options = {"--ram-size", join(ram - 1)}},
         join("ends at byte ", ram, " of RAM; there are only ", ram - 1)},
    });
}

// Through the library: only 25 MB of noise would get the command here, and slowly.
TEST(LoaderImage, MayNotOverlapItsOwnCopy) {
    // Linking a one-byte stream shows what the loader takes besides the stream. This size
    // therefore makes an image of exactly the largest size, and the next byte is one too many.
    const size_t size = largest_payload - (must(pack::link_loader(Bytes(1))).bytes.size() - 1);
    EXPECT_FALSE(pack::check_fit(must(pack::link_loader(Bytes(size))), 64 << 20));
    const auto failure = pack::check_fit(must(pack::link_loader(Bytes(size + 1))), 64 << 20);
    ASSERT_TRUE(failure);
    EXPECT_THAT(failure->message, HasSubstr("loader image is 24772609 bytes; at most 24772608"));
}

TEST_F(Packer, RefusesBadInputs) {
    // Growing the file this way writes no data, so it takes hardly any disk space. Its size does
    // not fit in 32 bits, and the message must still state it in full.
    fs::resize_file(here / file("huge", {}), 5'000'000'000);
    fs::create_symlink("loop", here / "loop");
    // The files are made while this list is built, before the first run, so "empty" can serve as
    // the tree as well. /dev/zero states no size and never ends; as a kernel it must be given up
    // at the limit.
    expect_refusals({
        {{.kernel = "no\nkernel"}, "cannot read no\\x0akernel: No such file"},
        {{.dtb = "loop"}, "cannot read loop: Too many levels"},
        {{.kernel = "tmp"}, "cannot read tmp: Is a directory"},
        {{.kernel = file("empty", {})}, "kernel empty is empty"},
        {{.kernel = "/dev/zero"}, "goes on beyond the 24772608 bytes"},
        {{.kernel = "huge"}, join("payload is ", 5'000'000'000 + dtb.size(), " bytes")},
        {{.kernel = paths::loader_elf}, "is an ELF file; pass the raw image (objcopy -O binary)"},
        {{.dtb = "empty"}, "is 0 bytes; its header alone takes 40"},
        {{.dtb = "/dev/zero"}, "has the magic 0x00000000, not 0xd00dfeed"},
        {{.dtb = file("small", tree(39, 100))}, "totalsize of 39 bytes; its header alone takes 40"},
        {{.dtb = file("cut", tree(101, 100))}, "totalsize of 101 bytes; the file has only 100"},
        {{.options = {"--ram-size", "-1"}}, "--ram-size: give a number of bytes"},
        {{.options = {"--dtb-room", "07000"}}, "--dtb-room: give a number of bytes"},
        {{.options = {"--dtb-room", "4294967296"}}, "--dtb-room"},
    });
}

TEST_F(Packer, RefusesBadOutputs) {
    // Both names differ from the inputs' names but lead to the same files, so comparing names
    // would not be enough to protect the inputs.
    fs::create_hard_link(here / "kernel", here / "hard");
    fs::create_symlink("dtb", here / "soft");
    fs::create_symlink("nowhere", here / "dangling");
    ASSERT_EQ(mkfifo((here / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", here / "to-fifo");
    // Paths are followed as the system does it: tmp/../kernel is the kernel, but new/../kernel
    // fails since there is no "new", although both look the same once the dots are removed.
    expect_refusals({
        {{.output = "tmp/../kernel"}, "is the input kernel"},
        {{.output = "new/../kernel"}, "cannot write new/../kernel: No such file"},
        {{.output = "kernel/../dtb"}, "cannot write kernel/../dtb: Not a directory"},
        {{.output = "hard"}, "is the input kernel"},
        {{.output = "soft"}, "is the input dtb"},
        {{.output = "fifo"}, "is not a regular file"},
        {{.output = "to-fifo"}, "is not a regular file"},
        {{.output = "dangling"}, "is not a regular file"},
        {{.output = "tmp"}, "is not a regular file"},
        {{.output = "new/"}, "names no file"},
        {{.output = "new/image"}, "cannot write new/image: No such file"},
    });
}

TEST_F(Packer, LosesNothingWhenTheMachineFails) {
#ifdef __SANITIZE_ADDRESS__  // which needs terabytes of address space
    // A single allocation above 32 MB returns null instead of ending the run. The sanitizer's own
    // report goes to stdout, so that it does not mix with the packer's message on stderr.
    const Command little_memory = {
        "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=32:log_path=stdout"};
#else
    const Command little_memory = {"prlimit", "--as=50000000"};
#endif
    const auto before = snapshot();
    // Not part of a list, because expect_refusals wants an empty stdout and the sanitizer may have
    // written there.
    expect_refusal(pack({.through = little_memory}), "compression failed: out of memory");
    EXPECT_EQ(snapshot(), before);

    // The scripts stand in for a linker that fails, is killed, writes nothing or writes junk. For
    // the first, the message quotes what came on stderr, "one", and not "two" from stdout.
    expect_refusals({
        {{.through = {"PATH=/nowhere"}}, "mips-linux-gnu-ld is not on PATH"},
        {{.through = {linker("fails", "echo one >&2; echo two; exit 3")}}, "status 3: one"},
        {{.through = {linker("dies", "kill -KILL $$")}}, "was killed"},
        {{.through = {linker("idles", "")}}, "left no output"},
        {{.through = {linker("lies", "echo junk > loader.elf")}}, "wrote a damaged file"},
        {{.through = {"TMPDIR=nowhere"}}, "cannot write in nowhere"},
        {{.through = {"prlimit", "--fsize=1000"}}, "File too large"},
    });
}

// Through the library: a limit on the command would strike in TMPDIR first.
TEST_F(Packer, KeepsTheEarlierImageWhenTheDiskFillsOrCtrlCComes) {
    const auto before = snapshot();
    // Both lambdas run in the child process of EXPECT_EXIT, so the limit and the signal handlers
    // do not reach the other tests.
    const auto with_a_full_disk = [&] {
        // By default this signal kills the process at the limit; ignored, it lets the write fail
        // with an error that can be reported. One byte more than the limit is written.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(host::report("test", pack::replace_file(here / "image", Bytes(1001)).value()));
    };
    EXPECT_EXIT(with_a_full_disk(), testing::ExitedWithCode(1), "image: File too large");

    const auto with_ctrl_c = [&] {  // raised from within the write
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGIO, [](int) { raise(SIGINT); });
        // The kernel sends SIGIO as soon as a file is created in the directory, and the handler
        // turns that into SIGINT. The interrupt thus comes when replace_file has just made its new
        // file there.
        fcntl(open(here.path().c_str(), O_RDONLY), F_NOTIFY, DN_CREATE);
        (void)pack::replace_file(here / "image", Bytes(1001));
    };
    // The process must die of the signal itself and not exit with a status, while the snapshot
    // below shows that no new file stays behind.
    EXPECT_EXIT(with_ctrl_c(), testing::KilledBySignal(SIGINT), "");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Packer, CleansUpWhenInterruptedDuringTheLink) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // The script's parent is the packer, so the signal comes while it waits for the linker.
        // exec puts sleep in the shell's place, and a packer that waited for it would hang for ten
        // minutes.
        const std::string path = linker("slow", join("kill -", signal, " $PPID; exec sleep 600"));
        // Taken after the script was written, which itself adds files.
        const auto before = snapshot();
        EXPECT_EQ(pack({.through = {path}}).status, 128 + signal);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(Packer, NamesAreDataAndDoNotShowInTheImage) {
    // Holds what a shell, a linker script or an option parser could take for syntax. The slash
    // makes two directories: the inner one, "@", serves as TMPDIR, while odd + "kernel" is the
    // file "@kernel" beside it.
    const std::string odd = "-a 'b' \"c\"\n$(touch d); */@";
    fs::create_directories(here / odd);
    const Bytes expected = packed({});
    EXPECT_EQ(packed({.kernel = file(odd + "kernel", kernel),
                      .dtb = file("--dtb", dtb),
                      .output = odd + "image",
                      .through = {"TMPDIR=" + odd}}),
              expected);
    // The temporary files were made in this directory, and none may be left.
    EXPECT_TRUE(fs::is_empty(here / odd));
}

TEST_F(Packer, ReplacesTheFileBehindALinkAndKeepsItsPermissions) {
    fs::create_symlink("image", here / "link");
    fs::permissions(here / "image", fs::perms::owner_read | fs::perms::owner_write);
    packed({.output = "link"});
    // The earlier image was plain text, so an ELF file here means that the link's target was
    // replaced, and not the link.
    EXPECT_TRUE(host::is_elf(read(here / "image")));
    EXPECT_EQ(fs::status(here / "image").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Packer, WorksOnceInstalled) {
    output_of({paths::cmake, "--install", paths::build, "--prefix", here / "prefix"});
    // The program's relative path works because env changes to the test's directory first. Two
    // output names keep the runs apart, whichever comes first.
    EXPECT_EQ(packed({.output = "second", .packer = "prefix/bin/kalvora-pack"}), packed({}));
}

TEST_F(Packer, ShowsProgressOnATerminal) {
    // O_NOCTTY keeps this from becoming the test's own controlling terminal.
    const host::Descriptor terminal(posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_TRUE(terminal && unlockpt(terminal.number()) == 0);
    // The shell takes the terminal's name as $0 and the packer's command as "$@". Only stderr goes
    // to the terminal.
    ASSERT_EQ(pack({.through = {"sh", "-c", R"("$@" 2>"$0")", ptsname(terminal.number())}}).status,
              0);
    // Starts as zeros, and the read leaves the last one alone, so the text is terminated.
    std::array<char, 256> shown{};
    ASSERT_GT(::read(terminal.number(), shown.data(), shown.size() - 1), 0);
    EXPECT_THAT(shown.data(), HasSubstr("\rcompressing: 100%"));
}

}  // namespace
}  // namespace support
