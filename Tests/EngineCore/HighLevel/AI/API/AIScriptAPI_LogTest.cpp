#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Log.h"

#include "ScriptAPIEntryTexts.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach user 1 as u and object 1 as o; the log is captured.
class AIScriptAPI_LogTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Log::GetInstance()));
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
        const std::string text(600, 'a');
        lua_pushlstring(m_host->GetLuaState(), text.data(), text.size());
        lua_setglobal(m_host->GetLuaState(), "long");
        LogCapture::Clear();
    }
    void TearDown() override
    {
        // The switch is process-wide: the next test finds logging on.
        Log::SetEnabled(1);
        ScriptAPIFixture::Test::TearDown();
    }
    // What one call logged, of the kind; "<nothing>" when it logged nothing.
    std::string Logged(const std::string& call, char kind = 'M')
    {
        LogCapture::Clear();
        Run(call);
        const std::vector<std::string> lines = LogCapture::Texts(kind);
        EXPECT_LE(lines.size(), 1u) << call;
        return lines.empty() ? "<nothing>" : lines[0];
    }
};

std::string Pointer(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%p", pointer);
    return text;
}

TEST(AIScriptAPI_LogEntriesTest, EntriesInTableOrder)
{
    const AIScriptAPI_Log& package = AIScriptAPI_Log::GetInstance();
    EXPECT_STREQ(package.GetName(), "log");
    EXPECT_EQ(ScriptAPIEntryTexts::FunctionNames(package), "message warning error enable isEnabled");
    EXPECT_EQ(package.GetConstantCount(), 0u);
    EXPECT_STREQ(ScriptAPIEntryTexts::Find(package, "message")->arguments, "...");
    EXPECT_STREQ(ScriptAPIEntryTexts::Find(package, "isEnabled")->returns, "bEnabled");
}

TEST_F(AIScriptAPI_LogTest, MessagesJoinTheirArgumentsByType)
{
    Object* object42 = NewObject(42, {});
    SetHandle("o42", AIScriptHost::kHandleObject, object42);
    Scene* scene = NewScene("Level");
    SetHandle("sc", AIScriptHost::kHandleScene, scene);
    const std::string a512(512, 'a');
    const struct
    {
        std::string call;
        std::string expected;
    } cases[] = {
        // One text is logged as it is, however long.
        {"log.message(long)", std::string(600, 'a')},
        // Among others a text gives at most 512 characters.
        {"log.message(long, 'x')", a512 + "x"},
        {"log.message('abc', 10)", "abc10"},
        {"log.message(nil, true)", "niltrue"},
        {"log.message(false)", "false"},
        {"log.message(nil)", "nil"},
        // A lone number goes through the formatting.
        {"log.message(3)", "3"},
        {"log.message(0.5)", "0.5"},
        {"log.message(1e20)", "1e+20"},
        {"log.message(o42)", "0x0000002a"},
        {"log.message('in ', sc)", "in Level"},
        // Any other handle, forged or of another kind, gives its address.
        {"log.message(u)", Pointer(m_user)},
        {"log.message(handle(999))", Pointer(nullptr)},
        // Tables and functions add nothing.
        {"log.message('a', {}, print, 'b')", "ab"},
        {"log.message()", "<nothing>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Logged(c.call), c.expected) << c.call;
}

TEST_F(AIScriptAPI_LogTest, TheMessageStopsAt2047Characters)
{
    // Six texts of 512 characters would make 3,072.
    const std::string logged = Logged("log.message(long, long, long, long, long, long)");
    EXPECT_EQ(logged, std::string(2047, 'a'));
}

TEST_F(AIScriptAPI_LogTest, WarningsAndErrorsGoToTheirKindInTheScriptingCategory)
{
    Run("log.warning('w', 1)");
    Run("log.error('e')");
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting, "w1"));
    EXPECT_TRUE(LogCapture::LoggedIn('E', kLogCategoryScripting, "e"));
}

TEST_F(AIScriptAPI_LogTest, NothingIsLoggedWhileLoggingIsOff)
{
    EXPECT_EQ(Result("log.isEnabled()"), "true");
    Run("log.enable(false)");
    EXPECT_FALSE(Log::IsEnabled());
    EXPECT_EQ(Result("log.isEnabled()"), "false");
    for (const char* call : {"log.message('m', 1)", "log.warning('w')", "log.error(nil)"})
        Run(call);
    Run("log.enable(1)");
    EXPECT_TRUE(Log::IsEnabled());
    EXPECT_TRUE(LogCapture::Lines().empty());
}

} // namespace
