// Test helper: bytes as lower-case hexadecimal and back, so that failures
// show non-printable bytes readably and golden bytes read as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string ToHex(const uint8_t* bytes, size_t size)
{
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i)
        hex += {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
    return hex;
}

inline std::string ToHex(const std::string& bytes)
{
    return ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Pairs of hexadecimal digits as bytes; a trailing odd digit is ignored.
inline std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}
