/*
 * Compares the character class functions with the C library for all 256 byte values, including
 * those above 127. The loop counter stays an int from 0 to 255, which the ctype functions require,
 * while the code under test gets an unsigned char.
 */
#include "EngineCore/LowLevel/Core/CharClass.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

using namespace Orrery::EngineCore;

namespace {

// Every byte against the C library in the C locale, as unsigned bytes.
TEST(CharClassTest, EveryByteAgreesWithTheCLibrary)
{
    for (int b = 0; b < 256; ++b)
    {
        const unsigned char c = static_cast<unsigned char>(b);
        EXPECT_EQ(CharClass::IsDigit(c), std::isdigit(b) != 0) << b;
        EXPECT_EQ(CharClass::IsUpper(c), std::isupper(b) != 0) << b;
        EXPECT_EQ(CharClass::IsLower(c), std::islower(b) != 0) << b;
        EXPECT_EQ(CharClass::IsHexDigit(c), std::isxdigit(b) != 0) << b;
        EXPECT_EQ(CharClass::IsAlphanumeric(c), std::isalnum(b) != 0) << b;
        const char text[2] = {static_cast<char>(c), 0};
        unsigned int value = 0;
        // Hex digits are expected to give their value, so 'f' and 'F' give 15, and other bytes
        // such as 'g' give -1.
        const int expected = std::isxdigit(b) && std::sscanf(text, "%1x", &value) == 1 ? static_cast<int>(value) : -1;
        EXPECT_EQ(CharClass::HexDigitValue(c), expected) << b;
    }
}

} // namespace
