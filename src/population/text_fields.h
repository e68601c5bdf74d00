// Fixed-width number fields of the population file lines, built without
// printf's per-call overhead for the writers of whole tables.
#pragma once

#include <string>

namespace tamrel {

// Appends `value` right-aligned in `width` characters, as "%*d" prints it.
// With `separate`, a value whose text takes the whole width or more is
// preceded by a blank, so that it cannot run into the value before it.
void append_int_field(std::string& out, int value, int width, bool separate);

// The same for a number with six decimals, as "%*f" prints it.
void append_fixed_field(std::string& out, double value, int width, bool separate);

}  // namespace tamrel
