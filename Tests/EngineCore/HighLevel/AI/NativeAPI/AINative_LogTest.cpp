// The log natives through the native table.
#include "CommandOracle.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Log.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Every test starts with a running script instance and an empty log capture, and leaves the
// process-wide log switch on for whatever runs next.
class AINative_LogTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before Begin builds on the fixture.
        if (HasFatalFailure())
            return;
        Begin();
        // Drops what the setup itself logged; the test with logging off later expects the capture
        // to be wholly empty.
        LogCapture::Clear();
    }
    void TearDown() override
    {
        // The switch is process-wide: the next test finds logging on.
        Log::SetEnabled(1);
        NativeFixture::Test::TearDown();
    }
    // What one call logged of the kind; "<nothing>" when it logged nothing.
    std::string Logged(const char* name, std::initializer_list<Value> arguments, char kind = 'M')
    {
        // Clearing first makes the lines found afterwards those of this one call. The empty result
        // string checks that the native returns nothing to the script.
        LogCapture::Clear();
        EXPECT_EQ(Call(name, arguments), "") << name;
        const std::vector<std::string> lines = LogCapture::Texts(kind);
        EXPECT_LE(lines.size(), 1u) << name;
        return lines.empty() ? "<nothing>" : lines[0];
    }
};

std::string Pointer(const void* pointer)
{
    // Formats with the same %p as a native would, since the spelling of a null pointer differs
    // between C libraries. A 64-bit address takes at most 19 bytes here, terminator included.
    char text[32];
    std::snprintf(text, sizeof(text), "%p", pointer);
    return text;
}

TEST_F(AINative_LogTest, ArgumentsAreJoinedByType)
{
    Object* object42 = NewObject(42, {});
    Scene* scene = NewScene("Level");
    const Value o42 = ObjectHandle(object42);
    const Value level = Handle(AIScriptHost::kHandleScene, scene);
    int other = 0;
    const Value timer = Handle(AIScriptHost::kHandleHUDTimer, &other);
    Value unknown = Nil();
    // A type outside the known ones; the case below shows that it adds nothing and does not end
    // the line.
    unknown.type = 0x7F;
    const std::string long600(600, 'a');
    const std::string a512(512, 'a');
    // The argument lists are braced directly into the aggregate, which keeps their backing arrays
    // alive as long as the table. Copying such a list elsewhere would copy no elements.
    const struct
    {
        std::initializer_list<Value> arguments;
        std::string expected;
    } cases[] = {
        // A lone text is logged as it stands, however long.
        {{Text("a")}, "a"},
        {{Text(long600.c_str())}, long600},
        {{Text("a"), Number(1.0f), Boolean(true), Nil()}, "a1truenil"},
        // Among others a text gives at most 512 bytes.
        {{Text(long600.c_str()), Text("x")}, a512 + "x"},
        // A lone number goes through the formatting.
        {{Number(2.0f)}, "2"},
        {{Number(0.5f), Boolean(false)}, "0.5false"},
        {{o42}, "0x0000002a"},
        {{Text("in "), level}, "in Level"},
        // Another kind gives the address it holds; a handle that names no
        // entry the address of nothing.
        {{timer}, Pointer(&other)},
        {{HandleNumber(0)}, Pointer(nullptr)},
        {{HandleNumber(m_host->GetHandleCount() + 100)}, Pointer(nullptr)},
        {{Text("a"), unknown, Text("b")}, "ab"},
        // Nothing to log: the log drops empty lines.
        {{}, "<nothing>"},
        {{Text(nullptr)}, "<nothing>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Logged("log.message", c.arguments), c.expected) << c.expected;
}

TEST_F(AINative_LogTest, KindsGoToTheScriptingCategory)
{
    Call("log.warning", {Number(2.0f)});
    Call("log.error", {Text("e"), Number(1.0f)});
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting, "2"));
    EXPECT_TRUE(LogCapture::LoggedIn('E', kLogCategoryScripting, "e1"));
}

TEST_F(AINative_LogTest, TenLongTextsMakeABoundedLine)
{
    const std::string long600(600, 'b');
    // Ten texts cut to 512 bytes offer 5120 bytes, enough to fill the line up to its capacity less
    // the terminator.
    std::vector<Value> ten(10, Text(long600.c_str()));
    // The text is copied into a string at once, so the comparison with the logged line does not
    // depend on the formatter's buffer.
    const std::string line = NativeAPI_log_FormatArguments(static_cast<int32_t>(ten.size()), ten.data());
    EXPECT_EQ(line, std::string(LogAPI::MessageText::kCapacity - 1, 'b'));
    LogCapture::Clear();
    Call("log.message", {ten[0], ten[1], ten[2], ten[3], ten[4], ten[5], ten[6], ten[7], ten[8], ten[9]});
    EXPECT_EQ(LogCapture::Messages(), std::vector<std::string>{line});
    EXPECT_STREQ(NativeAPI_log_FormatArguments(0, nullptr), "");
}

TEST_F(AINative_LogTest, NothingIsLoggedWhileLoggingIsOff)
{
    EXPECT_EQ(Call("log.isEnabled", {}), "true");
    EXPECT_EQ(Call("log.enable", {Boolean(false)}), "");
    EXPECT_FALSE(Log::IsEnabled());
    EXPECT_EQ(Call("log.isEnabled", {}), "false");
    Call("log.error", {Text("e")});
    Call("log.message", {Text("m"), Number(1.0f)});
    // The number 0 turns logging on: as a switch it counts as true, unlike false.
    Call("log.enable", {Number(0.0f)});
    EXPECT_TRUE(Log::IsEnabled());
    // Neither the two calls made while logging was off nor the switching itself left a line.
    EXPECT_TRUE(LogCapture::Lines().empty());
}

// Numbers and ids of many magnitudes against Python's own "%g" and "%#.8x".
TEST_F(AINative_LogTest, NumbersAndIdsMatchTheOracle)
{
    if (!CommandOracle::HasTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // A fixed seed repeats the same numbers on each run with the same library.
    std::mt19937 random(1234);
    std::ostringstream script;
    std::vector<std::string> logged;
    for (int i = 0; i < 40; ++i)
    {
        const float mantissa = std::uniform_real_distribution<float>(-10.0f, 10.0f)(random);
        // Scaling by 2^-40 to 2^40 reaches both the plain and the exponent form of %g.
        const float number = std::ldexp(mantissa, std::uniform_int_distribution<int>(-40, 40)(random));
        char exact[64];
        // Hexadecimal notation carries the float to Python without rounding, so a difference can
        // come only from the formatting under test.
        std::snprintf(exact, sizeof(exact), "%a", static_cast<double>(number));
        script << "print('%g' % float.fromhex('" << exact << "'))\n";
        logged.push_back(Logged("log.message", {Number(number)}));
    }
    // The ids cross the signed 32-bit limit, where a signed conversion would show.
    for (uint32_t id : {1u, 42u, 0xABCDu, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFEu})
    {
        Object* object = NewPlainObject(id);
        script << "print('%#.8x' % " << id << ")\n";
        logged.push_back(Logged("log.message", {ObjectHandle(object)}));
    }
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string text = script.str();
    CommandOracle::WriteFile(folder.File("oracle.py"), text.data(), text.size());
    int status = 0;
    std::istringstream expected(CommandOracle::Run("python3 " + folder.File("oracle.py"), &status));
    ASSERT_EQ(status, 0);
    // Scripts and logged lines were added in the same order, so line n of the output answers
    // logged line n. A fresh string each time makes missing output compare as empty.
    for (const std::string& line : logged)
    {
        std::string want;
        std::getline(expected, want);
        EXPECT_EQ(line, want);
    }
}

} // namespace
