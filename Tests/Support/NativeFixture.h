// What the native function tests share: the script API fixture's game (its
// object 1 running the model "Hero"), a native table filled by the engine's
// registration, and CallNative("pkg.fn", {arguments}) through that table
// inside an open script call, the results given back as texts. Handle
// arguments are made with Handle(kind, thing); the bad-handle sweep checks
// that a native given handle 0, one past the table, a number or a handle of
// another kind writes its defaults (or, for a setter, changes nothing).
// Tests only.
#pragma once

#include "EngineCore/HighLevel/AI/NativeAPI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeConventions.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace NativeFixture {

using namespace Orrery::EngineCore;
typedef LumoX::AIVariable Value;

inline Value Nil()
{
    Value v = {};
    return v;
}
inline Value Number(float number)
{
    Value v = {};
    v.type = Value::kTypeNumber;
    v.number = number;
    return v;
}
// The text must outlive the call (literals do).
inline Value Text(const char* text)
{
    Value v = {};
    v.type = Value::kTypeString;
    v.string = text;
    return v;
}
inline Value Boolean(bool value)
{
    Value v = {};
    v.type = Value::kTypeBoolean;
    v.boolean = value ? 1 : 0;
    return v;
}
inline Value HandleNumber(uint32_t number)
{
    Value v = {};
    v.type = Value::kTypeHandle;
    v.handle = number;
    return v;
}

// A result as text: "nil", a number through "%g", "'text'" (a null text as
// "'<null>'"), "true"/"false", "h<number>".
inline std::string Describe(const Value& value)
{
    char text[64];
    switch (value.type)
    {
    case Value::kTypeNil:
        return "nil";
    case Value::kTypeNumber:
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(value.number));
        return text;
    case Value::kTypeString:
        return value.string ? "'" + std::string(value.string) + "'" : "'<null>'";
    case Value::kTypeBoolean:
        return (value.boolean & 1) ? "true" : "false";
    case Value::kTypeHandle:
        return "h" + std::to_string(static_cast<uint32_t>(value.handle));
    default:
        return "?";
    }
}

class Test : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(RegisterNativeAPI(&m_natives));
        ASSERT_TRUE(Value::StringPool::Reserve(kPoolSize));
    }
    void TearDown() override
    {
        if (AIInstance::GetRunningInstance())
            End();
        Value::StringPool::Free();
        ScriptAPIFixture::Test::TearDown();
    }

    // A new handle of the kind to the thing (in the open script call's table).
    Value Handle(uint32_t kind, void* thing)
    {
        return HandleNumber(static_cast<uint32_t>(m_host->CreateHandle(kind, thing, false)));
    }
    Value ObjectHandle(Object* object) { return Handle(AIScriptHost::kHandleObject, object); }

    // The native's slot by its script name ("light.setColor"); 0 for none.
    static uint32_t SlotOf(const char* name)
    {
        for (uint32_t slot = 1; slot <= kNativeSlotCount; ++slot)
        {
            const char* known = kNativeFunctionsBySlot[slot - 1].name;
            if (known && std::strcmp(known, name) == 0)
                return slot;
        }
        return 0;
    }

    // Calls the registered native with the arguments (a script call is
    // opened when none is) and gives back its results as texts; m_returned
    // is the count it returned. A missing native fails the test.
    std::vector<std::string> CallNative(const char* name, std::initializer_list<Value> arguments)
    {
        return CallNativeWithCount(name, arguments, static_cast<int32_t>(arguments.size()));
    }
    std::vector<std::string> CallNativeWithCount(const char* name, std::initializer_list<Value> arguments,
                                                 int32_t count)
    {
        const uint32_t slot = SlotOf(name);
        LumoX::AIFunctionCall native = m_natives.GetSlot(slot);
        EXPECT_NE(native, nullptr) << name << " has no native";
        if (!native)
            return {};
        if (!AIInstance::GetRunningInstance())
            Begin();
        std::vector<Value> in(arguments);
        for (Value& result : m_results)
            std::memset(static_cast<void*>(&result), 0xCD, sizeof(result));
        m_returned = native(count, in.empty() ? nullptr : in.data(), m_results);
        std::vector<std::string> texts;
        for (int32_t i = 0; i < m_returned && i < kMaxResults; ++i)
            texts.push_back(Describe(m_results[i]));
        return texts;
    }
    // The results joined by ',' ("" for none).
    std::string Call(const char* name, std::initializer_list<Value> arguments)
    {
        std::string joined;
        for (const std::string& text : CallNative(name, arguments))
            joined += (joined.empty() ? "" : ",") + text;
        return joined;
    }

    // The bad handles a native must refuse in a handle position, besides a
    // handle to a thing of another kind that the caller makes.
    std::vector<Value> BadHandles()
    {
        int other = 0;
        return {HandleNumber(0), HandleNumber(m_host->GetHandleCount() + 100), Number(1.0f),
                Handle(AIScriptHost::kHandleHUDTimer, &other)};
    }
    // Calls the native with each bad handle at position `at` of the
    // arguments and expects the results `defaults` (joined as Call gives).
    void ExpectBadHandlesGive(const char* name, std::initializer_list<Value> arguments, size_t at,
                              const std::string& defaults)
    {
        for (const Value& bad : BadHandles())
        {
            std::vector<Value> in(arguments);
            if (at < in.size())
                in[at] = bad;
            std::string joined;
            const uint32_t slot = SlotOf(name);
            LumoX::AIFunctionCall native = m_natives.GetSlot(slot);
            ASSERT_NE(native, nullptr) << name;
            if (!AIInstance::GetRunningInstance())
                Begin();
            m_returned = native(static_cast<int32_t>(in.size()), in.data(), m_results);
            for (int32_t i = 0; i < m_returned; ++i)
                joined += (i ? "," : "") + Describe(m_results[i]);
            EXPECT_EQ(joined, defaults) << name << " with the bad handle " << Describe(bad);
        }
    }

    static const uint32_t kPoolSize = 1u << 20;
    static const int32_t kMaxResults = 64;
    AINativeAPI m_natives;
    Value m_results[kMaxResults];
    int32_t m_returned = 0;
};

} // namespace NativeFixture
