// Character classes of the C locale on one unsigned byte, shared by the
// string code and the pattern matcher. Core library; header only.
// Callers pass unsigned bytes: char is signed on this platform.
#pragma once

namespace Orrery {
namespace EngineCore {
namespace CharClass {

inline bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
inline bool IsUpper(unsigned char b) { return b >= 'A' && b <= 'Z'; }
inline bool IsLower(unsigned char b) { return b >= 'a' && b <= 'z'; }
inline bool IsHexDigit(unsigned char b) { return IsDigit(b) || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }
inline bool IsAlphanumeric(unsigned char b) { return IsDigit(b) || IsUpper(b) || IsLower(b); }
// The value of a hexadecimal digit of either case; -1 for any other byte.
inline int HexDigitValue(unsigned char b)
{
    if (IsDigit(b))
        return b - '0';
    return IsHexDigit(b) ? (b | 0x20) - 'a' + 10 : -1;
}

} // namespace CharClass
} // namespace EngineCore
} // namespace Orrery
