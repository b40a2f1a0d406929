// The linker script's assertions, and the shape of what it links.

#include <gmock/gmock.h>

#include <sstream>

#include "build_paths.hpp"
#include "host/temporary_directory.hpp"
#include "loader/pack/link.hpp"
#include "tests/support/data.hpp"
#include "tests/support/process.hpp"

namespace support {
namespace {

// Links the loader once for each case with a small extra object. The first addition is harmless
// and must link, which shows that the later failures come from what was added.
TEST(Layout, ABrokenInvariantFailsTheLink) {
    const struct {
        const char* addition;
        const char* complaint;
    } cases[] = {
        {".text; nop", nullptr},
        {".section .startup, \"ax\"; nop", "startup must be the image's first byte"},
        {".section .late, \"a\"; .word 1", "the stream must be the image's last bytes"},
        {".data; .word 1", "no writable data"},
        {".section .init_array, \"aw\"; .word 1", "no writable data"},
        {".bss; .space 4", "BSS must be exactly loader_state"},
        {".comm shared, 4", "BSS must be exactly loader_state"},
    };
    const host::TemporaryDirectory directory;
    write(directory / "stream.lzma", noise(21));
    for (const auto& [addition, complaint] : cases) {
        SCOPED_TRACE(addition);
        write(directory / "more.s", bytes_of(addition + std::string("\n")));
        output_of({"mips-linux-gnu-as", "-msoft-float", "-o", directory / "more.o",
                   directory / "more.s"});
        // ld names the symbols of a binary input after its path as given, so the link runs inside
        // the directory and uses the bare name. The format option holds for the inputs after it,
        // so the objects have to come before it.
        const Finished link =
            run({"env", "-C", directory.path(), "mips-linux-gnu-ld", "-T", paths::loader_script,
                 "more.o", paths::loader_object, "-b", "binary", "stream.lzma"});
        EXPECT_EQ(link.status, complaint == nullptr ? 0 : 1);
        EXPECT_THAT(link.err, testing::HasSubstr(complaint == nullptr ? "" : complaint));
    }
}

TEST(Layout, TextsAreWordAlignedAndTheStreamFollowsThem) {
    const Bytes stream = bytes_of("the stream");
    const std::string image = text_of(must(pack::link_loader(stream)).bytes);
    ASSERT_THAT(image, testing::EndsWith("the stream"));

    size_t texts_end = 0;
    for (const std::string text :
         {"\n\nKalvora kernel loader for AR7XXX/AR9XXX\n", "Incorrect LZMA stream properties!\n",
          "Decompressing kernel... ", "failed, ", "data error!\n", "\nSystem halted!\n", "done!\n",
          "Starting kernel at %08x...\n\n", "fatal error in lp_Print!"}) {
        // The terminator is part of the search, so a text that merely begins this way does not
        // count. A missing text fails the next check too, because npos % 4 is 3.
        const size_t offset = image.find(text + '\0');
        EXPECT_EQ(offset % 4, 0U) << text;
        texts_end = std::max(texts_end, offset + text.size() + 1);
    }
    // The stream starts at the first multiple of four after the last text's terminator: texts that
    // end at 5001 put it at 5004.
    EXPECT_EQ(image.size() - stream.size(), (texts_end + 3) / 4 * 4);
}

TEST(Layout, TheDecoderNeitherDividesNorCallsOutOfItsLoop) {
    std::istringstream listing(output_of(
        {"mips-linux-gnu-objdump", "-C", "--disassemble=lzma_decode()", paths::loader_elf}));
    std::vector<std::string> found;
    for (std::string line; std::getline(listing, line);) {
        // The tab ties the match to the start of a mnemonic, so jalr and divu are caught as well,
        // while ordinary branches are not.
        if (testing::Value(line, testing::ContainsRegex("\t(jal|bal|div)"))) {
            found.push_back(line);
        }
    }
    // Exactly these two calls may remain, so any further call or division in the listing fails.
    EXPECT_THAT(found, testing::UnorderedElementsAre(testing::HasSubstr("<hardware::memory_map()>"),
                                                     testing::HasSubstr("<lzma_data_error()>")));
}

}  // namespace
}  // namespace support
