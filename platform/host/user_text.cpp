#include "user_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace hh {

bool parseDecimal(std::string_view text, double &out) {
    std::string_view s = text;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    // Only a digit or a point may follow the sign: from_chars would take
    // "inf" and "nan", and "+-1" is no number.
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.') ||
        s.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
        return false;
    double x = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x, std::chars_format::general);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(x)) return false;
    out = text[0] == '-' ? -x : x;
    return true;
}

namespace {

// The length of the valid UTF-8 sequence of a printable character at the
// start of s, or 0.
std::size_t printableUtf8(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(0);
    if (b >= 0x20 && b < 0x7F) return 1;
    std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || s.size() < n) return 0;
    char32_t c = b & (0x7F >> n);
    for (std::size_t i = 1; i < n; i++) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0; // overlong, too large, surrogate
    if (c >= 0x80 && c <= 0x9F) return 0;                                       // the C1 controls
    return n;
}

} // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (std::size_t n = c == '\\' ? 0 : printableUtf8(text.substr(i))) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        }
        }
        i++;
    }
    return out;
}

} // namespace hh
