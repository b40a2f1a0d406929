#pragma once

#include <stdint.h>

struct LoaderState {
    uint32_t in_remaining;  // stream bytes from in_ptr on
    const uint8_t* in_ptr;  // next unread stream byte; stays behind the header once that is read
    uint32_t lc;            // literal context bits, 0 to 8
    uint32_t lp;            // literal position bits, 0 to 4
    uint32_t pb;            // position bits, 0 to 4
    uint32_t* probs;        // the decoder's probability array
    uint32_t out_size;      // bytes to unpack
    uint8_t* out_addr;      // where they go, and the kernel's entry
};

// All of the loader's global state, and all of its BSS: the linker script insists on both.
extern "C" LoaderState loader_state;
