#pragma once

#include <stdint.h>

// Writes `value` in `base` (2 to 36) at the start of `buffer`, filled up to `width`, and returns
// the field's length. No NUL follows. The buffer must hold max(width, 33) characters.
//
// A left-justified field is filled with spaces whatever `pad` is; zeros go behind the sign.
int32_t format_number(char* buffer, uint32_t value, uint32_t base, bool negative, int32_t width,
                      bool left_justify, char pad, bool upper_case);
