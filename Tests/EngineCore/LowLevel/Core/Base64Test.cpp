/*
 * Checks EncodeBase64 against known results for each padding length, then against the base64
 * command over random input.
 */
#include "EngineCore/LowLevel/Core/Base64.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace Orrery::EngineCore;

namespace {
std::string Base64(const std::string& bytes)
{
    // Starts with text in it, so an encoder that appended, or left the output alone for empty
    // input, would be caught.
    String out("stale");
    EncodeBase64(out, static_cast<uint32_t>(bytes.size()), bytes.data());
    return out.GetBuffer();
}
} // namespace

TEST(Base64Test, PadsZeroOneAndTwoTrailingBytes)
{
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64("foob"), "Zm9vYg==");
    EXPECT_EQ(Base64("fooba"), "Zm9vYmE=");
    EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
    // These bytes split into the six-bit values 0, 15, 63 and 62, which covers both '/' and '+'.
    EXPECT_EQ(Base64(std::string("\0\xff\xfe", 3)), "AP/+");
}

TEST(Base64Test, MatchesTheBase64ToolOverRandomBytes)
{
    if (!CommandOracle::HasTool("base64"))
        GTEST_SKIP() << "base64 missing";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(8);
    std::string path = folder.File("in");
    for (int round = 0; round < 20; ++round)
    {
        std::string bytes(random() % 5000, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
        // With -w0 the tool breaks no lines and ends without a newline, so its output can be
        // compared directly.
        std::string expected = CommandOracle::Run("base64 -w0 " + path);
        ASSERT_EQ(Base64(bytes), expected) << "length " << bytes.size();
    }
}
