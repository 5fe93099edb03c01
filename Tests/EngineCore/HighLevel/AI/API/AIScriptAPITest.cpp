/*
 * Pins the contents of the script API registry and then exercises it from Lua. The plain tests
 * build an AIScriptAPI and compare its packages, their order, texts, flags, counts and constant
 * bits with tables written out here, so a changed entry needs its row changed too. The host tests
 * use a running kernel: packages are registered with the script host, called with well-formed and
 * hostile arguments, and finally used by a compiled handler that sends its results through report
 * into g_reports.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// "name|returns|arguments" of every entry, in table order.
std::vector<std::string> EntryTexts(const ScriptAPIPackage& package)
{
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < package.GetFunctionCount(); ++i)
    {
        const ScriptAPIFunction* f = package.GetFunctionAt(i);
        // Needs a package without empty slots, whose null name cannot be made into a std::string.
        // A function without results shows as two bars together, such as "changeState||sState".
        texts.push_back(std::string(f->name) + "|" + f->returns + "|" + f->arguments);
    }
    return texts;
}

TEST(AIScriptAPITest, ListsAiFirstThenMathWithTheirEntries)
{
    AIScriptAPI api;
    ASSERT_EQ(api.GetPackageCount(), 36u);
    const ScriptAPIPackage& ai = *api.GetPackageAt(0);
    const ScriptAPIPackage& math = *api.GetPackageAt(14);
    EXPECT_STREQ(ai.GetName(), "ai");
    EXPECT_STREQ(math.GetName(), "math");
    EXPECT_EQ(&ai, &AIScriptAPI_AI::GetInstance());
    EXPECT_FALSE(api.AddPackage(&AIScriptAPI_Math::GetInstance()));
    EXPECT_EQ(ai.GetFunctionCount(), 10u);
    EXPECT_EQ(ai.GetConstantCount(), 0u);
    EXPECT_EQ(math.GetFunctionCount(), 41u);
    EXPECT_EQ(math.GetConstantCount(), 3u);

    const std::vector<std::string> aiTexts = {
        "setget|vValue|sVariable, [vValue]", "setBaseVariable|vValue|sVariable, [vValue]",
        "getLinkedObject|hObject|",           "getLinkedUser|hUser|",
        "changeState||sState",                "sendStateChange||sState",
        "postStateChange||nDelay, sState",    "sendEvent||sEvent, ...",
        "postEvent||nDelay, sEvent, ...",     "callNativePluginFunction|...|nIndex, ...",
    };
    EXPECT_EQ(EntryTexts(ai), aiTexts);
    // The three ray functions share their first seven arguments, the functions on two vectors
    // their six coordinates and the three curve functions all five of theirs, so each list is
    // written once.
    const std::string ray = "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, ";
    const std::string two = "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z";
    const std::string four = "nValue1, nValue2, nValue3, nValue4, nFactor";
    const std::vector<std::string> mathTexts = {
        "clamp|nResult|nNumber, nMin, nMax", "interpolate|nResult|nSrc, nDst, nFactor", "sin|nResult|nAngle",
        "cos|nResult|nAngle", "tan|nResult|nAngle", "asin|nResult|nValue", "acos|nResult|nValue",
        "atan|nResult|nValue", "atan2|nResult|nValue1, nValue2", "min|nResult|nValue1, nValue2",
        "max|nResult|nValue1, nValue2", "sqrt|nResult|nValue", "resetRandomSeed||nValue", "random|nValue|nMin, nMax",
        "gaussianRandom|nValue|nCenter, nRadius", "pow|nResult|nValue, nPower", "floor|nResult|nValue",
        "ceil|nResult|nValue", "trunc|nResult|nValue, nDecimals", "roundToNearestInteger|nResult|nValue",
        "roundToNearestPowerOfTwo|nResult|nValue", "abs|nResult|nValue", "mod|nResult|nValue1, nValue2",
        "log|nResult|nValue", "log10|nResult|nValue", "evaluateBSpline|nResult|" + four,
        "evaluateBezier|nResult|" + four, "evaluateCatmullRom|nResult|" + four,
        "computeRayPlaneIntersection|x, y, z|" + ray + "nPlaneA, nPlaneB, nPlaneC, nPlaneD",
        "computeRaySphereIntersection|x, y, z|" + ray + "nSphereX, nSphereY, nSphereZ, nSphereR",
        "computeRayAABoxIntersection|x, y, z|" + ray + "nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ",
        "vectorAdd|x, y, z|" + two, "vectorSubtract|x, y, z|" + two, "vectorDotProduct|nResult|" + two,
        "vectorCrossProduct|x, y, z|" + two, "vectorNormalize|x, y, z|nV1x, nV1y, nV1z",
        "vectorLength|nResult|nV1x, nV1y, nV1z", "vectorScale|x, y, z|nV1x, nV1y, nV1z, nScale",
        "vectorInterpolate|x, y, z|" + two + ", nFactor", "vectorReflect|x, y, z|" + two,
        "vectorSetLength|x, y, z|nV1x, nV1y, nV1z, nLength",
    };
    EXPECT_EQ(EntryTexts(math), mathTexts);

    // Every ai entry is flagged, no math entry is; no entry has a remark.
    for (const ScriptAPIPackage* package : {&ai, &math})
    {
        EXPECT_STREQ(package->GetExtraText(), "");
        for (uint32_t i = 0; i < package->GetFunctionCount(); ++i)
        {
            EXPECT_EQ(package->GetFunctionAt(i)->flags, package == &ai ? 1u : 0u) << i;
            EXPECT_STREQ(package->GetFunctionAt(i)->remark, "") << i;
        }
    }
    // Aliases share their binding.
    EXPECT_EQ(ai.GetFunctionAt(0)->function, ai.GetFunctionAt(1)->function);
    EXPECT_EQ(ai.GetFunctionAt(4)->function, ai.GetFunctionAt(5)->function);
}

// The 36 packages in registration order with the sizes of their tables.
TEST(AIScriptAPITest, ListsTheThirtySixPackagesInOrderWithTheirCounts)
{
    // The rows are alphabetical but for cache, which is registered after collider and so sits at
    // index 5. A new package would shift the positions other tests rely on, 14 for math and 35 for
    // xml.
    const struct
    {
        const char* name;
        uint32_t functions;
        uint32_t constants;
    } rows[] = {
        {"ai", 10, 0},         {"animation", 40, 10}, {"application", 87, 95},
        {"camera", 49, 5},     {"collider", 6, 0},    {"cache", 12, 3},
        {"debug", 18, 1},      {"dynamics", 113, 6},  {"group", 2, 0},
        {"hashtable", 13, 0},  {"hud", 365, 181},     {"input", 12, 146},
        {"light", 11, 2},      {"log", 5, 0},         {"math", 41, 3},
        {"mesh", 36, 4},       {"microphone", 18, 0}, {"music", 9, 0},
        {"navigation", 27, 0}, {"network", 9, 6},     {"object", 90, 25},
        {"pixelmap", 26, 8},   {"projector", 16, 5},  {"scene", 185, 11},
        {"sensor", 22, 2},     {"server", 10, 3},     {"session", 2, 3},
        {"sfx", 83, 1},        {"shape", 129, 17},    {"sound", 21, 40},
        {"string", 34, 0},     {"system", 50, 80},    {"table", 21, 0},
        {"user", 61, 18},      {"video", 12, 0},      {"xml", 38, 0},
    };
    AIScriptAPI api;
    // An ASSERT, because the loop below indexes rows by the package count: a 37th package would
    // read past the array.
    ASSERT_EQ(api.GetPackageCount(), sizeof(rows) / sizeof(rows[0]));
    uint32_t functions = 0, constants = 0;
    for (uint32_t i = 0; i < api.GetPackageCount(); ++i)
    {
        const ScriptAPIPackage& package = *api.GetPackageAt(i);
        EXPECT_STREQ(package.GetName(), rows[i].name) << i;
        EXPECT_STREQ(package.GetExtraText(), "") << rows[i].name;
        EXPECT_EQ(package.GetFunctionCount(), rows[i].functions) << rows[i].name;
        EXPECT_EQ(package.GetConstantCount(), rows[i].constants) << rows[i].name;
        EXPECT_EQ(package.GetFunctionAt(package.GetFunctionCount()), nullptr) << rows[i].name;
        EXPECT_EQ(package.GetConstantAt(package.GetConstantCount()), nullptr) << rows[i].name;
        functions += rows[i].functions;
        constants += rows[i].constants;
        // Names are unique within a package; an empty slot has none.
        std::set<std::string> names;
        for (uint32_t f = 0; f < package.GetFunctionCount(); ++f)
        {
            const ScriptAPIFunction* function = package.GetFunctionAt(f);
            ASSERT_NE(function, nullptr) << rows[i].name << " " << f;
            // Empty slots count towards GetFunctionCount, so a loop over a package has to check
            // the name before using it. Such a slot must have no binding either.
            if (function->name)
                EXPECT_TRUE(names.insert(function->name).second) << function->name;
            else
                EXPECT_EQ(function->function, nullptr) << rows[i].name << " " << f;
        }
        // The same set goes on to take the constants: functions and constants become fields of one
        // Lua table, as math.sin and math.kPi do, so they must not share a name.
        for (uint32_t c = 0; c < package.GetConstantCount(); ++c)
            EXPECT_TRUE(names.insert(package.GetConstantAt(c)->name).second) << package.GetConstantAt(c)->name;
    }
    // The totals come from rows, which were just matched with the packages, so a changed count has
    // to be carried into these two numbers as well.
    EXPECT_EQ(functions, 1683u);
    EXPECT_EQ(constants, 675u);
    EXPECT_STREQ(api.GetPackageAt(5)->GetName(), "cache");

    // Every package is listed once: adding any again is refused.
    for (uint32_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        EXPECT_FALSE(api.AddPackage(api.GetPackageAt(i))) << rows[i].name;
    EXPECT_EQ(api.GetPackageCount(), 36u);
}

TEST(AIScriptAPITest, MathConstantsKeepTheirFloatBits)
{
    const AIScriptAPI_Math& math = AIScriptAPI_Math::GetInstance();
    const struct
    {
        const char* name;
        uint32_t bits;
    } expected[] = {{"kInfinity", 0x7F7FFFFFu}, {"kEpsilon", 0x358637BDu}, {"kPi", 0x40490FDBu}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        const ScriptAPIConstant* constant = math.GetConstantAt(i);
        EXPECT_STREQ(constant->name, expected[i].name);
        EXPECT_EQ(constant->kind, ScriptAPIConstant::kKindNumber);
        uint32_t bits = 0;
        // Copies the bits instead of comparing floats, so even the last bit counts. kInfinity is
        // the largest finite float: a real infinity would be 0x7F800000.
        std::memcpy(&bits, &constant->value.number, sizeof(bits));
        EXPECT_EQ(bits, expected[i].bits) << constant->name;
        EXPECT_EQ(constant->flags, 0u);
    }
}

// Adds nothing to the fixture: it gives the tests that need a running host a suite of their own,
// because GoogleTest does not let TEST and TEST_F share a suite name.
class AIScriptAPIHostTest : public ScriptAPIFixture::Test
{
};

TEST_F(AIScriptAPIHostTest, TheKernelHoldsTheWholeRegistry)
{
    const AIScriptAPI* api = m_kernel->GetScriptAPI();
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->GetPackageCount(), 36u);
    EXPECT_STREQ(api->GetPackageAt(0)->GetName(), "ai");
    EXPECT_STREQ(api->GetPackageAt(35)->GetName(), "xml");
}

TEST_F(AIScriptAPIHostTest, AliasesReachOneBindingFromLua)
{
    Begin();
    EXPECT_EQ(Result("ai.setBaseVariable('n', 3)"), "3");
    // Written through one alias and read through the other. Given a name alone, setget stores
    // nothing and answers the current value, 3.
    EXPECT_EQ(Result("ai.setget('n')"), "3");
    // The float constant widens to a double and Lua prints 14 digits, so the text differs from pi
    // in the seventh decimal.
    EXPECT_EQ(Result("math.kPi"), "3.1415927410126");
    EXPECT_EQ(Result("math.kInfinity == 3.4028234663852886e+38"), "true");
    ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_User::GetInstance()));
    EXPECT_EQ(Results("user.kResultError, user.kStatusSaving, user.kResultErrorNotEnoughIndexNodes"),
              (std::vector<std::string>{"-1", "3", "-9"}));
    End();
}

// Rows 26 to 34 of the string package are the script library's own string
// functions, in this order: they keep the library's rules, argument errors
// included.
const char* const kScriptLibraryFunctions[] = {"len", "sub", "char", "rep", "byte", "dump", "find", "gfind", "gsub"};
// Zero-based index of row 26. The nine names fill indexes 25 to 33, the last of the package's 34
// functions.
const uint32_t kFirstScriptLibraryRow = 25;

bool IsScriptLibraryFunction(const ScriptAPIPackage& package, uint32_t index)
{
    return std::strcmp(package.GetName(), "string") == 0 && index >= kFirstScriptLibraryRow &&
           index < kFirstScriptLibraryRow + std::size(kScriptLibraryFunctions);
}

TEST(AIScriptAPITest, TheStringPackageEndsWithTheScriptLibrarysOwnFunctions)
{
    AIScriptAPI api;
    const ScriptAPIPackage* string = nullptr;
    for (uint32_t p = 0; p < api.GetPackageCount(); ++p)
        if (std::strcmp(api.GetPackageAt(p)->GetName(), "string") == 0)
            string = api.GetPackageAt(p);
    ASSERT_NE(string, nullptr);
    ASSERT_EQ(string->GetFunctionCount(), kFirstScriptLibraryRow + std::size(kScriptLibraryFunctions));
    for (uint32_t i = 0; i < string->GetFunctionCount(); ++i)
    {
        const ScriptAPIFunction* function = string->GetFunctionAt(i);
        if (IsScriptLibraryFunction(*string, i))
        {
            EXPECT_STREQ(function->name, kScriptLibraryFunctions[i - kFirstScriptLibraryRow]);
            // Library rows are marked by flag 1 and carry no argument or return texts; the
            // package's other functions have flag 0.
            EXPECT_EQ(function->flags, 1u) << function->name;
            EXPECT_STREQ(function->arguments, "") << function->name;
            EXPECT_STREQ(function->returns, "") << function->name;
        }
        else
        {
            EXPECT_EQ(function->flags, 0u) << function->name;
        }
    }
}

// Every registered function with argument lists a script might pass by
// mistake or on purpose, inside a script call and outside one: no call may
// crash or leave values on the stack, and none but the script library's own
// string functions may raise a Lua error (run it under ASan and UBSan too).
TEST_F(AIScriptAPIHostTest, EveryFunctionTakesHostileArguments)
{
    // The lists vary type, number and range: no argument at all, nil, 0, texts, tables, NaN,
    // values far beyond 32-bit integers, infinities, functions, and handles that may or may not
    // name something.
    const char* const lists[] = {
        "",
        "nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil",
        "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0",
        "'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'",
        "{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}",
        "0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0",
        "1e38, 1e38, 1e38, 1e38, 1e38, 1e38, 1e38, 1e38, 1e38, 1e38, 1e38, 1e38, 1e38, 1e38",
        "-1e38, -1e38, -1e38, -1e38, -1e38, -1e38, -1e38, -1e38, -1e38, -1e38, -1e38, -1e38, -1e38",
        "1/0, -1/0, -1, 2^32, 1e300, true, false, print, handle(1), handle(4294967295), handle(0), 'n'",
        "'n', 1e38, 'onEvent', -1e38, 0/0, {}, handle(1)",
    };
    lua_State* state = m_host->GetLuaState();
    AIScriptAPI api;
    uint32_t libraryFunctions = 0;
    // The first pass runs outside a script call and the second between Begin and End, so code that
    // depends on a running call meets both states.
    for (int inside = 0; inside < 2; ++inside)
    {
        if (inside)
            Begin();
        for (uint32_t p = 0; p < api.GetPackageCount(); ++p)
        {
            const ScriptAPIPackage& package = *api.GetPackageAt(p);
            // Runs in both passes, so registering a package the host already has must succeed as
            // well.
            ASSERT_TRUE(m_host->RegisterPackage(&package));
            for (uint32_t f = 0; f < package.GetFunctionCount(); ++f)
            {
                if (!package.GetFunctionAt(f)->name)
                    continue;
                const bool library = IsScriptLibraryFunction(package, f);
                // The bool adds 0 or 1. Counting in the first pass alone gives nine in the end
                // instead of eighteen.
                libraryFunctions += library && !inside;
                for (const char* list : lists)
                {
                    const std::string call = std::string(package.GetName()) + "." + package.GetFunctionAt(f)->name;
                    // For math.sin and the list "0, 0" this would make pcall(math.sin, 0, 0). The
                    // comma is left out for an empty list, where it would be a syntax error. The
                    // caught error is replaced by its type name, so a raised text reads as
                    // "string".
                    const std::string line = "__ok, __error = pcall(" + call + (*list ? ", " : "") + list +
                                             ") __error = type(__error)";
                    const int top = lua_gettop(state);
                    // pcall catches what the function raises, so RunString fails here only when
                    // the line itself cannot be compiled or run.
                    ASSERT_TRUE(m_host->RunString(String(line.c_str()))) << line;
                    // Checked after every line, so a leak is reported with the call that caused it
                    // instead of piling up over the whole run.
                    EXPECT_EQ(lua_gettop(state), top) << line << " inside: " << inside;
                    // The library's argument errors are texts, as Lua raises them.
                    if (!library)
                    {
                        EXPECT_EQ(Global("__ok"), "true") << line << " inside: " << inside;
                    }
                    else if (Global("__ok") != "true")
                    {
                        // After a success __error holds the type of the first result and says
                        // nothing about errors, so it is looked at only when the call failed.
                        EXPECT_EQ(Global("__error"), "string") << line << " inside: " << inside;
                    }
                }
            }
        }
        if (inside)
            End();
    }
    EXPECT_EQ(libraryFunctions, std::size(kScriptLibraryFunctions));
    // The state still runs scripts after every error the library raised.
    ASSERT_TRUE(m_host->RunString("__ok = string.len(string.rep('ab', 3)) == 6"));
    EXPECT_EQ(Global("__ok"), "true");
}

// The packages as scripts see them: Tests/Data/Scripts/AIScriptAPIPackages.lua
// runs as the handler onTest of the model "Scripted" and reports what it saw.
std::map<std::string, std::string> g_reports;

// Scripts call this as report(name, value). Lua's own tostring turns the value into text, so nil
// and booleans can be compared as strings too; lua_tostring alone gives null for them. A name
// reported twice keeps its last value.
int Report(lua_State* state)
{
    lua_getglobal(state, "tostring");
    lua_pushvalue(state, 2);
    lua_call(state, 1, 1);
    g_reports[lua_tostring(state, 1) ? lua_tostring(state, 1) : ""] = lua_tostring(state, -1);
    lua_pop(state, 1);
    return 0;
}

TEST_F(AIScriptAPIHostTest, ScriptedPackages)
{
    std::ifstream file(LUMO_TEST_DATA_DIR "/Scripts/AIScriptAPIPackages.lua");
    std::stringstream source;
    source << file.rdbuf();
    // The source takes the path of a script resource: it is compiled, written to the home folder
    // and then fetched from the factory under the same name, so the write must come before
    // GetResource.
    const std::string chunk = ScriptFixture::CompileChunk(source.str(), "Scripted_Handler_onTest");
    ASSERT_FALSE(chunk.empty());
    WriteHomeFile("Resources/Scripts/Scripted_Handler_onTest.lub", chunk);
    AIModel* model = static_cast<AIModel*>(m_factory->CreateResource(kResourceTypeAIModel, String("Scripted"), true));
    m_models.push_back(model);
    model->AddVariable(String("count"))->defaultValue.SetNumberValue(1.0f);
    model->AddVariable(String("label"))->defaultValue.SetStringValue(String("a"));
    model->AddVariable(String("target"))->defaultValue.SetType(AIVariable::kTypeObject);
    Script* script = static_cast<Script*>(
        m_factory->GetResource(kResourceTypeScript, String("Scripted_Handler_onTest"), String(), false));
    ASSERT_NE(script, nullptr);
    model->AddHandler(String("onTest"), script, 0);
    model->AddHandler(String("onLater"), script, 0);
    // Gives back the reference GetResource returned. The handlers still run the script after this,
    // so they must hold their own.
    script->Release();
    Object* object = NewObject(7, {model});
    lua_register(m_host->GetLuaState(), "report", Report);
    // The map outlives the test, so when tests are repeated in one process, old reports would
    // otherwise pass for new ones.
    g_reports.clear();
    ASSERT_TRUE(object->GetAIController()->GetAIInstanceAt(0)->CallHandler("onTest", 0, nullptr));
    // Queued events reach their handlers in Frame, so the "later" report can be compared only
    // after it.
    Frame(0.1f);

    const std::map<std::string, std::string> expected = {
        {"count", "12"},        {"label", "12"},        {"keptCount", "12"},   {"target", "true"},
        {"targetCleared", "nil"}, {"user", "nil"},      {"sin", "1"},          {"atan2", "90"},
        {"round", "2,-3"},      {"power", "2,1,2,1024"}, {"trunc", "-1.78"},  {"mod", "0"},
        {"log", "true"},        {"random", "5"},        {"ray", "1,2,3"},      {"normalize", "0,0,0"},
        {"later", "onLater:4,nil"},
    };
    // The lookup with [] makes an empty text for a report that did not come, so the comparison
    // fails and names the entry. Reports that are not in expected are ignored.
    for (const auto& entry : expected)
        EXPECT_EQ(g_reports[entry.first], entry.second) << entry.first;
    EXPECT_EQ(m_host->GetHandleCount(), 0u);
}

} // namespace
