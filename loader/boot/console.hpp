// The write-only serial console. The boot firmware has set the UART up.
#pragma once

#include <stdint.h>

// Returns once the character has left the holding register. There is no time-out.
void serial_putc(int32_t character);

// Sends a counted run, with a carriage return behind each line feed. A run of one NUL marks the
// end of a format and sends nothing. The context is not used.
void print_chars(void* context, const char* characters, int32_t count);
