// Text a person gives the launcher (options, script lines): numbers read one
// way everywhere, and the text shown back in messages so that any byte shows.
#pragma once
#include <string>
#include <string_view>

namespace hh {

// A decimal number with nothing around it: digits with an optional sign,
// fraction and exponent ("8.5", "+0.5", "1e3"). Hexadecimal, "inf", "nan",
// a number too large for a double and anything else are refused (false).
bool parseDecimal(std::string_view text, double &out);

// text as it can be shown in a message: valid UTF-8 kept, a control
// character, a backslash and each byte of invalid UTF-8 escaped (\t, \n, \r,
// \\, \xNN), so that a NUL does not end the message and no byte moves the
// terminal.
std::string printable(std::string_view text);

} // namespace hh
