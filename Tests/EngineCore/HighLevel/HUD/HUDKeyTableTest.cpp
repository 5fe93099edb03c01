#include "EngineCore/HighLevel/HUD/HUDKeyTable.h"

#include <gtest/gtest.h>

namespace {

using Orrery::EngineCore::HUDKeyTable;

// Both ways through the one table: every code that types a byte into an
// ASCII box is the code of the character it types (the keypad's digits and
// the euro sign aside), and characters without a code of their own find none.
TEST(HUDKeyTableTest, CodesAndCharactersAgreeBothWays)
{
    uint32_t typing = 0;
    for (uint32_t code = 0; code < 256; ++code)
    {
        const uint8_t byte = HUDKeyTable::GetASCIIByte(code, false);
        if (byte == 0 || code == 98 || (code >= 66 && code <= 75))
            continue;
        ++typing;
        uint8_t back = 0;
        ASSERT_TRUE(HUDKeyTable::GetKeyCode(byte, back)) << code;
        EXPECT_EQ(back, code) << code;
    }
    EXPECT_EQ(typing, 26u + 10u + 1u + 21u + 8u + 5u + 1u);

    const struct
    {
        uint32_t character;
        int code; // -1: none of its own
    } cases[] = {{'A', 0},      {'z', 25},    {'0', 56},    {'9', 65},   {' ', 36},    {'@', 85},   {'\\', 96},
                 {'|', 106},    {'%', 114},   {0x20AC, 98}, {0xE9, 108}, {0xC9, 108},  {0xD9, 111}, {'^', -1},
                 {'~', -1},     {0xDF, -1},   {0xF1, -1},   {0xEA, -1},  {0xD7, -1},   {0, -1},     {0x1F600, -1}};
    for (const auto& c : cases)
    {
        uint8_t code = 0;
        EXPECT_EQ(HUDKeyTable::GetKeyCode(c.character, code), c.code >= 0) << std::hex << c.character;
        if (c.code >= 0)
        {
            EXPECT_EQ(code, c.code) << std::hex << c.character;
        }
    }

    EXPECT_EQ(HUDKeyTable::GetASCIIByte(0, true), 'A');
    EXPECT_EQ(HUDKeyTable::GetASCIIByte(67, true), '1');
    EXPECT_EQ(HUDKeyTable::GetASCIIByte(98, false), 0x80);
    EXPECT_EQ(HUDKeyTable::GetASCIIByte(108, true), 0xE9);
    EXPECT_EQ(HUDKeyTable::GetASCIIByte(HUDKeyTable::kKeyCodeOtherCharacter, false), 0);
    EXPECT_EQ(HUDKeyTable::GetASCIIByte(300, false), 0);
}

} // namespace
