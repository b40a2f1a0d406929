/*
 * Compresses a payload with liblzma into a .lzma stream held in memory. compress puts the 13-byte
 * header in front, then feeds a raw encoder in steps and appends what each call gives out. With no
 * end marker in the data, a decoder has to learn the end from the length in that header.
 */
#include "loader/pack/stream.hpp"

#include <lzma.h>

#include <algorithm>
#include <memory>

#include "host/message.hpp"

namespace pack {
namespace {

constexpr uint32_t dictionary_size = 8 << 20;
constexpr size_t step = 64 << 10;

host::Bytes header(size_t payload_size) {
    // Three parameters share one byte: (2 * 5 + 2) * 9 + 1 = 109. The encoder must be set to the
    // same three.
    host::Bytes bytes = {(stream_pb * 5 + stream_lp) * 9 + stream_lc};
    host::append_little_endian(bytes, dictionary_size, 4);
    host::append_little_endian(bytes, payload_size, 8);
    return bytes;
}

// Only the raw LZMA1EXT encoder can leave the end marker out.
lzma_ret start_encoder(lzma_stream& encoder) {
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME) != 0) {
        return LZMA_OPTIONS_ERROR;
    }
    options.lc = stream_lc;
    options.lp = stream_lp;
    options.pb = stream_pb;
    options.dict_size = dictionary_size;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    return lzma_raw_encoder(&encoder, filters);
}

}  // namespace

host::Result<host::Bytes> compress(host::ByteView payload, const Progress& progress) {
    lzma_stream encoder = LZMA_STREAM_INIT;
    const std::unique_ptr<lzma_stream, decltype(&lzma_end)> cleanup(&encoder, lzma_end);
    lzma_ret status = start_encoder(encoder);

    host::Bytes stream = header(payload.size());
    host::Bytes chunk(step);
    encoder.next_in = payload.data();
    while (status == LZMA_OK) {
        // Counted from total_in, since a call may stop early when chunk is full. If each call
        // takes its whole step, 150000 bytes go as 65536 and 65536 with LZMA_RUN, then 18928 with
        // LZMA_FINISH. While finishing, avail_in must stay exactly what is left, and this keeps it
        // so.
        const size_t left = payload.size() - encoder.total_in;
        encoder.avail_in = std::min(left, step);
        encoder.next_out = chunk.data();
        encoder.avail_out = chunk.size();
        status = lzma_code(&encoder, left <= step ? LZMA_FINISH : LZMA_RUN);
        host::append(stream, host::ByteView(chunk).first(chunk.size() - encoder.avail_out));
        if (progress) {
            progress(encoder.total_in);
        }
    }

    if (status == LZMA_MEM_ERROR) {
        return host::error("compression failed: out of memory");
    }
    if (status != LZMA_STREAM_END) {
        return host::error("compression failed: liblzma error ", status);
    }
    return stream;
}

}  // namespace pack
