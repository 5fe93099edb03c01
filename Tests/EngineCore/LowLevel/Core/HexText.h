// Test helper: bytes as lower-case hexadecimal, so that failures show
// non-printable bytes readably.
#pragma once

#include <string>

inline std::string ToHex(const std::string& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes)
        hex += {kHex[b >> 4], kHex[b & 15]};
    return hex;
}
