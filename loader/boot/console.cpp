/*
 * Sends characters to the UART one at a time, polling its line status register instead of using
 * interrupts.
 */
#include "console.hpp"

#include "hardware.hpp"

namespace {

using hardware::UartRegister;

constexpr uint32_t transmit_holding_empty = 0x20;  // THRE, in the line status register

void wait_until_ready() {
    while ((hardware::uart_load(UartRegister::line_status) & transmit_holding_empty) == 0) {
    }
}

}  // namespace

void serial_putc(int32_t character) {
    // Output from before the first call may still fill the holding register, and a store now would
    // overwrite it.
    wait_until_ready();
    hardware::uart_store(UartRegister::transmit_holding, static_cast<uint32_t>(character));
    wait_until_ready();
}

void print_chars(void* /*context*/, const char* characters, int32_t count) {
    if (count == 1 && characters[0] == '\0') {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The cast extends the sign in the same way whether or not plain char is signed.
        serial_putc(static_cast<int8_t>(characters[i]));
        if (characters[i] == '\n') {
            serial_putc('\r');
        }
    }
}
