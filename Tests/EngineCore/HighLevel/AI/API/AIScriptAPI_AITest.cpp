#include "EngineCore/HighLevel/AI/API/AIScriptAPI_AI.h"

#include "EmptyPlugin.h"
#include "GameFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

class AIScriptAPI_AITest : public GameFixture::Test
{
};

int g_calls = 0;

int32_t Count(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*)
{
    ++g_calls;
    return 0;
}

struct OneFunction : LumoX::AIPackage
{
    const char* GetName() const override { return "counter"; }
    uint32_t GetFunctionCount() const override { return 1; }
    uint32_t GetConstantCount() const override { return 0; }
    const LumoX::AIFunction* GetFunctionAt(uint32_t index) const override
    {
        static const LumoX::AIFunction kFunction = {"count", Count};
        return index == 0 ? &kFunction : nullptr;
    }
    const LumoX::AIConstant* GetConstantAt(uint32_t) const override { return nullptr; }
};

struct CounterPlugin : EmptyPlugin
{
    uint32_t GetPackageCount() const override { return 1; }
    LumoX::AIPackage* GetPackageAt(uint32_t) const override { return const_cast<OneFunction*>(&m_package); }
    OneFunction m_package;
};

// 2^32 wrapped to function 0 when narrowed to 32 bits.
TEST_F(AIScriptAPI_AITest, ANumberOutsideTheFunctionListCallsNothing)
{
    CounterPlugin plugin;
    ASSERT_TRUE(m_host->RegisterPlugin(&plugin));
    g_calls = 0;
    for (const char* number : {"4294967296", "-1", "0/0", "1", "1e300", "-1/0"})
    {
        EXPECT_EQ(Global((std::string("(ai.callNativePluginFunction(") + number + "))").c_str()), "nil") << number;
        EXPECT_EQ(g_calls, 0) << number;
    }
    Global("(ai.callNativePluginFunction(0))");
    EXPECT_EQ(g_calls, 1);
}

} // namespace
