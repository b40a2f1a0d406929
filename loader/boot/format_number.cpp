/*
 * Formats an unsigned magnitude with a separate sign flag as a padded text field, for bases whose
 * digits run on into letters.
 */
#include "format_number.hpp"

namespace {

void reverse(char* characters, int32_t count) {
    for (int32_t low = 0, high = count - 1; low < high; ++low, --high) {
        const char held = characters[low];
        characters[low] = characters[high];
        characters[high] = held;
    }
}

}  // namespace

// Division yields the last digit first, so the field is built backwards and turned round once.
int32_t format_number(char* buffer, uint32_t value, uint32_t base, bool negative, int32_t width,
                      bool left_justify, char pad, bool upper_case) {
    const uint32_t ten = upper_case ? uint8_t{'A'} : uint8_t{'a'};
    int32_t length = 0;
    // The test comes last so that 0 still yields one digit.
    do {
        const uint32_t digit = value % base;
        value /= base;
        buffer[length++] = static_cast<char>(digit < 10 ? '0' + digit : ten + digit - 10);
    } while (value != 0);

    if (negative) {
        // Zeros must go in before the sign, with one place left for it: -42 in width 6 is built as
        // 24000- and ends as -00042.
        while (!left_justify && pad == '0' && length + 1 < width) {
            buffer[length++] = '0';
        }
        buffer[length++] = '-';
    }

    const int32_t number_length = length;
    while (length < width) {
        buffer[length++] = left_justify ? ' ' : pad;
    }
    // Left-justified padding stays out of the reversal, so -42 in width 6 keeps its three spaces
    // at the end.
    reverse(buffer, left_justify ? number_length : length);
    return length;
}
