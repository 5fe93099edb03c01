// Handle arguments and results of native functions, and stored engine values
// handed to native code, over a game with a script host.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeValues.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "GameFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;
namespace {

// LumoX::AIVariable is the value handed to and from natives. The engine's own stored variable has
// the same class name in another namespace, so the alias keeps the two apart in the tests below.
typedef LumoX::AIVariable NativeValue;

NativeValue Handle(uint64_t number)
{
    // Zeroing first gives the remaining members a defined value. The number is taken as 64 bits so
    // that a case can also fill the half above the low 32.
    NativeValue v = {};
    v.type = NativeValue::kTypeHandle;
    v.handle = number;
    return v;
}

class AINativeValuesTest : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be asked for
        // here before going on with a half-built fixture.
        if (HasFatalFailure())
            return;
        // Gives WriteString and the text results somewhere to put their characters. The pool test
        // frees this again to start from nothing.
        ASSERT_TRUE(NativeValue::StringPool::Reserve(256));
    }
    void TearDown() override
    {
        // Failing allocations are switched off first, because a test that stopped at a fatal
        // assertion may have left them on. For the same reason, script calls left open are dropped
        // before the handles and the pool go.
        Memory::FailAllocationsAfter(-1);
        AIInstance::ClearRunningInstances();
        m_host->ClearHandles();
        NativeValue::StringPool::Free();
        GameFixture::Test::TearDown();
    }
};

TEST_F(AINativeValuesTest, OnlyAGoodHandleOfTheKindResolves)
{
    // Only the addresses of these two matter: a handle carries a pointer and a kind, and
    // ReadHandle gives back that pointer without looking behind it.
    int object = 0;
    int component = 0;
    const uint32_t objectHandle = static_cast<uint32_t>(m_host->CreateHandle(AIScriptHost::kHandleObject, &object, false));
    const uint32_t componentHandle =
        static_cast<uint32_t>(m_host->CreateHandle(AIScriptHost::kHandleHUDComponent, &component, false));
    const uint32_t clearedHandle = static_cast<uint32_t>(m_host->CreateHandle(AIScriptHost::kHandleObject, nullptr, false));
    // Handle numbers start at 1, so the newest one equals the count and count + 1 is the first
    // number past the end.
    const uint32_t count = m_host->GetHandleCount();

    struct Case
    {
        const char* what;
        NativeValue argument;
        uint32_t kind;
        void* expected;
    };
    // Holds the number of a good handle but is typed as a number, so the type alone has to make
    // ReadHandle refuse it.
    NativeValue numberArgument = {};
    numberArgument.type = NativeValue::kTypeNumber;
    numberArgument.number = static_cast<float>(objectHandle);
    const Case cases[] = {
        {"object", Handle(objectHandle), AIScriptHost::kHandleObject, &object},
        {"component", Handle(componentHandle), AIScriptHost::kHandleHUDComponent, &component},
        {"another kind", Handle(componentHandle), AIScriptHost::kHandleObject, nullptr},
        {"zero", Handle(0), AIScriptHost::kHandleObject, nullptr},
        {"past the count", Handle(count + 1), AIScriptHost::kHandleObject, nullptr},
        {"-1", Handle(0xffffffffu), AIScriptHost::kHandleObject, nullptr},
        {"cleared entry", Handle(clearedHandle), AIScriptHost::kHandleObject, nullptr},
        {"not a handle", numberArgument, AIScriptHost::kHandleObject, nullptr},
        // Only the low 32 bits carry the number.
        {"high bits", Handle((uint64_t(1) << 32) | objectHandle), AIScriptHost::kHandleObject, &object},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AINativeValues::ReadHandle(c.argument, c.kind), c.expected) << c.what;

    // With no current game every handle is bad.
    m_kernel->SetCurrentGame(nullptr);
    // The same handle resolved in the table above. What changed is the current game, through which
    // the handle functions find their host.
    EXPECT_EQ(AINativeValues::ReadHandle(Handle(objectHandle), AIScriptHost::kHandleObject), nullptr);
    NativeValue result;
    // With no host to hold the entry, the result must still be written, as nil, and not left as it
    // was.
    AINativeValues::WriteHandle(result, AIScriptHost::kHandleObject, &object, false);
    EXPECT_EQ(result.type, NativeValue::kTypeNil);
    m_kernel->SetCurrentGame(m_game);
}

TEST_F(AINativeValuesTest, HandleResultsAreNewEntries)
{
    int thing = 0;
    NativeValue result;
    // The last argument marks the object as owned by the host, which the entry records as an extra
    // bit in its kind.
    AINativeValues::WriteHandle(result, AIScriptHost::kHandleHashTable, &thing, true);
    ASSERT_EQ(result.type, NativeValue::kTypeHandle);
    EXPECT_EQ(result.handle, m_host->GetHandleCount());
    const AIScriptHost::Handle* entry = m_host->GetHandle(result.handle);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, AIScriptHost::kHandleHashTable | AIScriptHost::kHandleOwned);
    // Reading asks for the plain kind, so the owned bit must not get in the way of the comparison.
    EXPECT_EQ(AINativeValues::ReadHandle(result, AIScriptHost::kHandleHashTable), &thing);
    m_host->ClearHandlesTo(&thing); // not the host's to free
}

TEST_F(AINativeValuesTest, StoredEngineValuesAsResults)
{
    Orrery::EngineCore::AIVariable number;
    number.SetNumberValue(2.5f);
    Orrery::EngineCore::AIVariable text;
    text.SetStringValue("stored");
    Orrery::EngineCore::AIVariable emptyText;
    // A string variable whose text was never set. It must come out as an empty string, neither nil
    // nor a null pointer.
    emptyText.SetType(Orrery::EngineCore::AIVariable::kTypeString);
    Orrery::EngineCore::AIVariable boolean;
    boolean.SetBooleanValue(true);
    Orrery::EngineCore::AIVariable table;
    table.SetType(Orrery::EngineCore::AIVariable::kTypeTable);
    Orrery::EngineCore::AIVariable hashTable;
    hashTable.SetType(Orrery::EngineCore::AIVariable::kTypeHashTable);
    Orrery::EngineCore::AIVariable deadObject;
    // Refers to an object that does not exist in this test, so the reference cannot be resolved
    // and the result is nil.
    deadObject.SetObjectReference(7, 9);
    Orrery::EngineCore::AIVariable nil;

    // One result is reused throughout, so each write has to replace what the last one left: the
    // nil for deadObject lands on a value that held a handle.
    NativeValue result;
    AINativeValues::WriteEngineValue(result, number);
    EXPECT_EQ(result.type, NativeValue::kTypeNumber);
    EXPECT_EQ(result.number, 2.5f);
    AINativeValues::WriteEngineValue(result, text);
    ASSERT_EQ(result.type, NativeValue::kTypeString);
    EXPECT_STREQ(result.string, "stored");
    AINativeValues::WriteEngineValue(result, emptyText);
    ASSERT_EQ(result.type, NativeValue::kTypeString);
    EXPECT_STREQ(result.string, "");
    AINativeValues::WriteEngineValue(result, boolean);
    EXPECT_EQ(result.type, NativeValue::kTypeBoolean);
    EXPECT_TRUE(result.ReadBoolean());
    AINativeValues::WriteEngineValue(result, table);
    // The handle leads to the variable's own table, not to a copy of it.
    EXPECT_EQ(AINativeValues::ReadHandle(result, AIScriptHost::kHandleTable), table.GetTableValue());
    EXPECT_EQ(m_host->GetHandle(result.handle)->kind, AIScriptHost::kHandleTable); // not host-owned
    AINativeValues::WriteEngineValue(result, hashTable);
    EXPECT_EQ(AINativeValues::ReadHandle(result, AIScriptHost::kHandleHashTable), hashTable.GetHashTableValue());
    AINativeValues::WriteEngineValue(result, deadObject);
    EXPECT_EQ(result.type, NativeValue::kTypeNil);
    AINativeValues::WriteEngineValue(result, nil);
    EXPECT_EQ(result.type, NativeValue::kTypeNil);
}

// The pool is reset when an outermost script call begins: texts of one call
// stay valid together, the size option applies at the next reset, and a
// pool that cannot be had refuses the call.
TEST_F(AINativeValuesTest, ThePoolFollowsOutermostScriptCalls)
{
    // Drops the pool reserved by SetUp, so that the size seen below can only come from a script
    // call.
    NativeValue::StringPool::Free();
    AIModel* model = NewModel("Hero", {}, {});
    AIInstance* instance = NewObject(1, {model})->GetAIController()->GetAIInstanceAt(0);
    ASSERT_NE(instance, nullptr);

    m_game->SetOption(kOptionNativeStringPoolSize, 4096, 1);
    EXPECT_EQ(NativeValue::StringPool::GetSize(), 0u); // not before the next call
    ASSERT_TRUE(instance->BeginScriptCall());
    EXPECT_EQ(NativeValue::StringPool::GetSize(), 4096u);
    NativeValue first, second;
    first.WriteString("first");
    second.WriteString("second");
    ASSERT_TRUE(instance->BeginScriptCall()); // nested: no reset
    EXPECT_STREQ(first.string, "first");
    EXPECT_STREQ(second.string, "second");
    // Each successful begin needs its own end. After the second one, the next begin is outermost
    // again and resets the pool.
    AIInstance::EndScriptCall();
    AIInstance::EndScriptCall();

    // A smaller size keeps the larger buffer.
    m_game->SetOption(kOptionNativeStringPoolSize, 64, 1);
    ASSERT_TRUE(instance->BeginScriptCall());
    EXPECT_EQ(NativeValue::StringPool::GetSize(), 4096u);
    // Shows that the reset did happen, although the size stayed at 4096.
    EXPECT_EQ(NativeValue::StringPool::GetUsed(), 0u);
    AIInstance::EndScriptCall();

    m_game->SetOption(kOptionNativeStringPoolSize, 8192, 1);
    // Growing from 4096 to 8192 needs a new buffer, and that allocation is made to fail.
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_FALSE(instance->BeginScriptCall());
    Memory::FailAllocationsAfter(-1);
    // The old buffer is gone as well. The refused call was not begun, so no end is paired with it.
    EXPECT_EQ(NativeValue::StringPool::GetSize(), 0u);
    // The next call tries again with the same option and gets its 8192 bytes.
    ASSERT_TRUE(instance->BeginScriptCall());
    EXPECT_EQ(NativeValue::StringPool::GetSize(), 8192u);
    AIInstance::EndScriptCall();
}

} // namespace
