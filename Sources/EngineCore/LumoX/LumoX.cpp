#include "LumoX.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace LumoX {

namespace {
char* g_pool = nullptr;
uint32_t g_poolSize = 0;
uint32_t g_poolUsed = 0;

const AIVariable kNil = {};

bool IsBlank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
} // namespace

const AIVariable& ArgumentAt(int32_t count, const AIVariable* arguments, int32_t index)
{
    return index >= 0 && index < count && arguments ? arguments[index] : kNil;
}

float AIVariable::ReadNumber() const
{
    if (type == kTypeNumber)
        return number;
    if (type != kTypeString || !string)
        return 0.0f;
    char* end = nullptr;
    const float value = std::strtof(string, &end);
    if (end == string)
        return 0.0f;
    for (const char* c = end; *c; ++c)
    {
        if (!IsBlank(static_cast<unsigned char>(*c)))
            return 0.0f;
    }
    return value;
}

bool AIVariable::ReadBoolean() const
{
    if (type == kTypeBoolean)
        return (boolean & 1) != 0;
    return type != kTypeNil;
}

const char* AIVariable::ReadString() const
{
    if (type == kTypeString)
        return string ? string : "";
    if (type != kTypeNumber)
        return nullptr;
    const uint32_t size = 32;
    char* text = StringPool::Allocate(size);
    if (!text)
        return "";
    std::snprintf(text, size, "%g", static_cast<double>(number));
    return text;
}

void AIVariable::WriteString(const char* text)
{
    type = kTypeString;
    handle = 0;
    string = StringPool::CopyString(text);
}

void AIVariable::WriteCountedString(uint32_t count, const char* bytes)
{
    type = kTypeString;
    handle = 0;
    string = StringPool::CopyCountedString(count, bytes);
}

bool AIVariable::StringPool::Reserve(uint32_t size)
{
    if (size > g_poolSize)
    {
        // The old buffer goes first, so that it is not held while a larger
        // one is sought; without the new one the pool stays empty, and every
        // text asked of it fails until a later reservation succeeds.
        Free();
        void* block = LUMO_ALLOC(size, Orrery::EngineCore::kMemCategoryStrings);
        if (!block)
            return false;
        g_pool = static_cast<char*>(block);
        g_poolSize = size;
    }
    g_poolUsed = 0;
    return true;
}

char* AIVariable::StringPool::Allocate(uint32_t count)
{
    const uint32_t left = g_poolSize - g_poolUsed;
    if (!g_pool || count > left)
    {
        Orrery::EngineCore::Log::ErrorF(Orrery::EngineCore::kLogCategoryDebug,
                                        "LumoX::AIVariable::StringPool overflow: %d bytes requested, only %d on %d available",
                                        static_cast<int>(count), static_cast<int>(left),
                                        static_cast<int>(g_poolSize));
        return nullptr;
    }
    char* out = g_pool + g_poolUsed;
    g_poolUsed += count;
    return out;
}

const char* AIVariable::StringPool::CopyString(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    if (length >= UINT32_MAX)
        return nullptr;
    char* out = Allocate(static_cast<uint32_t>(length) + 1);
    if (out)
        std::memcpy(out, text, length + 1);
    return out;
}

const char* AIVariable::StringPool::CopyCountedString(uint32_t count, const char* bytes)
{
    if (!bytes || count == 0)
        return nullptr;
    char* out = Allocate(count);
    if (!out)
        return nullptr;
    std::memcpy(out, bytes, count);
    out[count - 1] = '\0';
    return out;
}

uint32_t AIVariable::StringPool::GetSize() { return g_poolSize; }

uint32_t AIVariable::StringPool::GetUsed() { return g_poolUsed; }

void AIVariable::StringPool::Free()
{
    if (g_pool)
        Orrery::EngineCore::Memory::Free(g_pool, g_poolSize);
    g_pool = nullptr;
    g_poolSize = 0;
    g_poolUsed = 0;
}

} // namespace LumoX
