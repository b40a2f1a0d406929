/*
 * Expands printf-like formats straight to the console, one run of text or one field at a time.
 * lp_Print alternates between printing plain text up to the next '%' and reading a directive,
 * whose conversion decides how the next argument is fetched and laid out. Fields are built in one
 * 256-byte stack buffer that is used again for each directive, so a length is checked before
 * anything is written there.
 */
#include "printer.hpp"

#include <stdint.h>

#include "console.hpp"
#include "format_number.hpp"
#include "hardware.hpp"

namespace {

constexpr int32_t buffer_size = 256;

struct Directive {
    bool left_justify = false;
    char pad = ' ';
    int32_t width = 0;
};

// Callers write into the buffer right after this, so they rely on hardware::halt not returning.
// The message goes to print_chars directly, without its NUL.
void halt_unless_it_fits(int32_t length) {
    if (length > buffer_size) {
        static constexpr char message[] = "fatal error in lp_Print!";
        print_chars(nullptr, message, sizeof message - 1);
        hardware::halt();
    }
}

// The number of characters ahead of the first `stop` or NUL.
int32_t length_before(const char* text, char stop) {
    int32_t length = 0;
    while (text[length] != stop && text[length] != '\0') {
        ++length;
    }
    return length;
}

bool is_digit(char character) {
    return character >= '0' && character <= '9';
}

bool skip(const char*& format, char expected) {
    const bool found = *format == expected;
    format += found ? 1 : 0;
    return found;
}

// Reads from behind the '%' and leaves `format` at the conversion character.
Directive read_directive(const char*& format) {
    Directive directive;
    skip(format, 'l');
    // The flags have a fixed order: in "%0-5d" the '-' comes too late, is taken as the conversion
    // character and printed, and "5d" follows as plain text.
    directive.left_justify = skip(format, '-');
    directive.pad = skip(format, '0') ? '0' : ' ';
    for (; is_digit(*format); ++format) {
        // A width that is too large stops growing, so it cannot wrap into one that fits.
        if (directive.width <= buffer_size) {
            // For "%9999d" the width goes 9, 99, 999 and stays there, which is still over 256, so
            // print_number halts.
            directive.width = directive.width * 10 + (*format - '0');
        }
    }
    // The precision is dropped, but it must be read, or its '.' would be taken for the conversion.
    if (skip(format, '.')) {
        while (is_digit(*format)) {
            ++format;
        }
    }
    return directive;
}

// 0 for a conversion that is not numeric.
uint32_t base_of(char conversion) {
    switch (conversion) {
        case 'b':
            return 2;
        case 'o':
        case 'O':
            return 8;
        case 'd':
        case 'D':
        case 'u':
        case 'U':
            return 10;
        case 'x':
        case 'X':
            return 16;
        default:
            return 0;
    }
}

void print_number(char* buffer, const Directive& directive, char conversion, uint32_t base,
                  uint32_t word) {
    halt_unless_it_fits(directive.width);  // the number itself has 33 characters at most
    const bool is_signed = conversion == 'd' || conversion == 'D';
    const bool negative = is_signed && static_cast<int32_t>(word) < 0;
    // Negating as unsigned also holds for the lowest value: 0x80000000 gives itself, the magnitude
    // 2147483648 that int32_t cannot hold.
    const int32_t length =
        format_number(buffer, negative ? 0U - word : word, base, negative, directive.width,
                      directive.left_justify, directive.pad, conversion == 'X');
    print_chars(nullptr, buffer, length);
}

void print_text(char* buffer, const Directive& directive, const char* text, int32_t text_length) {
    const int32_t length = directive.width > text_length ? directive.width : text_length;
    halt_unless_it_fits(length);
    // Width 5 and "ab" give start 3, so three spaces and then the text; left-justified, the spaces
    // follow it. A text longer than the width is printed whole, and a '0' flag still pads with
    // spaces.
    const int32_t start = directive.left_justify ? 0 : length - text_length;
    for (int32_t i = 0; i < length; ++i) {
        buffer[i] = i >= start && i - start < text_length ? text[i - start] : ' ';
    }
    print_chars(nullptr, buffer, length);
}

}  // namespace

void lp_Print(const char* format, va_list arguments) {
    char buffer[buffer_size];
    for (;;) {
        const int32_t run = length_before(format, '%');
        halt_unless_it_fits(run);
        print_chars(nullptr, format, run);
        format += run;
        if (!skip(format, '%')) {
            break;
        }

        const Directive directive = read_directive(format);
        const char conversion = *format;
        // A '%' ended the format: the next round finds an empty run and no '%', and leaves the
        // loop.
        if (conversion == '\0') {
            continue;
        }
        if (const uint32_t base = base_of(conversion); base != 0) {
            print_number(buffer, directive, conversion, base, va_arg(arguments, uint32_t));
        } else if (conversion == 'c') {
            const char character = static_cast<char>(va_arg(arguments, uint32_t));
            print_text(buffer, directive, &character, 1);
        } else if (conversion == 's') {
            const char* text = va_arg(arguments, const char*);
            print_text(buffer, directive, text, length_before(text, '\0'));
        } else {
            print_chars(nullptr, format, 1);
        }
        ++format;
    }
    print_chars(nullptr, "", 1);  // the end-of-format mark
}

void loader_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    lp_Print(format, arguments);
    va_end(arguments);
}
