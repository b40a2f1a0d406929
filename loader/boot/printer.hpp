// The loader's only way to print. A directive is, in this order and no other,
//
//     % [l] [-] [0] [width] [.precision] conversion
//
// with the conversions b, o, O, u, U, d, D, x, X, c and s. `l` and the precision have no effect.
// Any other conversion character is printed as it stands and takes no argument.
//
// A field or a run of plain text of more than 256 characters is fatal: the loader halts.
#pragma once

#include <stdarg.h>

void loader_printf(const char* format, ...);
void lp_Print(const char* format, va_list arguments);
