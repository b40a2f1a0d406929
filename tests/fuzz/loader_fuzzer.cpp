// The main sequence and the decoder, on any stream. ASan watches the bounds of the stream, the
// output and the probability array; liblzma says what the output must be.

#include <lzma.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/support/host_machine.hpp"
#include "tests/support/streams.hpp"

using namespace support;

namespace {

struct Reference {
    Bytes output;  // as far as liblzma got, also where it then gave up
    bool accepted = false;
};

Reference decode_with_liblzma(ByteView stream, uint32_t size) {
    const auto [lc, lp, pb] = Properties::from(stream[0]);
    lzma_options_lzma options = {.dict_size = std::max(size, LZMA_DICT_SIZE_MIN),
                                 .lc = lc,
                                 .lp = lp,
                                 .pb = pb,
                                 .ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM,
                                 .ext_size_low = size};
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream decoder = LZMA_STREAM_INIT;
    Reference reference;
    if (lzma_raw_decoder(&decoder, filters) == LZMA_OK) {
        reference.output.resize(size);
        decoder.next_in = stream.data() + 13;
        decoder.avail_in = stream.size() - 13;
        decoder.next_out = reference.output.data();
        decoder.avail_out = size;
        reference.accepted = lzma_code(&decoder, LZMA_FINISH) == LZMA_STREAM_END;
        reference.output.resize(decoder.total_out);
    }
    lzma_end(&decoder);
    return reference;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    output_room = 256 << 10;  // with the device's, the time would go to filling 24 MB buffers
    const ByteView stream(data, size);
    const Boot boot = boot_on_host(stream);
    if (const uint32_t stated_size = usable_size(stream); stated_size != 0) {
        const auto [output, accepted] = decode_with_liblzma(stream, stated_size);
        if ((accepted && !boot.entered) ||
            !std::equal(output.begin(), output.end(), boot.output.begin())) {
            std::abort();
        }
    } else if (boot.entered) {
        std::abort();
    }
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

// Blind mutation hardly ever makes a stream that liblzma accepts, so one input in eight is
// replaced by a true stream, of pieces of itself.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned seed) {
    std::mt19937 random(seed);
    if (size == 0 || random() % 8 != 0) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    Bytes payload;
    for (auto pieces = 1 + random() % 8; pieces > 0; --pieces) {
        const ByteView rest = ByteView(data, size).subspan(random() % size);
        host::append(payload, rest.first(1 + random() % rest.size()));
    }
    Properties properties = Properties::from(static_cast<uint8_t>(random() % 225));
    properties.lc %= 5 - properties.lp;
    const Bytes stream = liblzma_stream(payload, properties, random() % 2 == 0);
    size = std::min(stream.size(), max_size);
    std::memcpy(data, stream.data(), size);
    return size;
}
