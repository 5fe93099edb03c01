/*
 * Converts the values native functions exchange and keeps their texts in one process-wide pool.
 * Readers answer a value of the wrong type with a default instead of an error, and text writers
 * store pointers into the pool. The pool hands out bytes by advancing a single offset and cannot
 * free one text alone: a reservation or Free ends the life of all of them together. Nothing here
 * locks that shared state, so its callers must not overlap.
 */
#include "LumoX.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace LumoX {

namespace {
// ArgumentAt returns a reference, so the nil it falls back on has to outlive the call.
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
    // "12 " reads as 12, but "12px" reads as 0.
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
    // The payload does not count here: the number 0 and an empty text are both true.
    return type != kTypeNil;
}

const char* AIVariable::ReadString() const
{
    if (type == kTypeString)
        return string ? string : "";
    if (type != kTypeNumber)
        return nullptr;
    // Six significant digits with sign and exponent, as in "-1.17549e-38", fit easily. Each read
    // of a number takes another 32 bytes, since the result is not kept.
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
    // The handle spans the whole payload, so clearing it leaves no stale bytes behind.
    handle = 0;
    string = StringPool::CopyString(text);
}

void AIVariable::WriteCountedString(uint32_t count, const char* bytes)
{
    type = kTypeString;
    handle = 0;
    string = StringPool::CopyCountedString(count, bytes);
}

char* AIVariable::StringPool::s_buffer = nullptr;
uint32_t AIVariable::StringPool::s_size = 0;
uint32_t AIVariable::StringPool::s_used = 0;

bool AIVariable::StringPool::Grow(uint32_t size)
{
    // The old buffer goes first, so that it is not held while a larger one
    // is sought; without the new one the pool stays empty, and every text
    // asked of it fails until a later reservation succeeds.
    Free();
    void* block = LUMO_ALLOC(size, Orrery::EngineCore::kMemCategoryStrings);
    if (!block)
        return false;
    s_buffer = static_cast<char*>(block);
    s_size = size;
    s_used = 0;
    return true;
}

char* AIVariable::StringPool::Allocate(uint32_t count)
{
    const uint32_t left = s_size - s_used;
    // Comparing with what is left, rather than adding count to s_used, cannot overflow.
    if (!s_buffer || count > left)
    {
        Orrery::EngineCore::Log::ErrorF(Orrery::EngineCore::kLogCategoryDebug,
                                        "LumoX::AIVariable::StringPool overflow: %d bytes requested, only %d on %d available",
                                        static_cast<int>(count), static_cast<int>(left),
                                        static_cast<int>(s_size));
        return nullptr;
    }
    char* out = s_buffer + s_used;
    s_used += count;
    return out;
}

const char* AIVariable::StringPool::CopyString(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    // The length plus its terminator has to fit in 32 bits; UINT32_MAX plus one would wrap to 0.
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
    // For "hello" the count is 6; a count of 5 would give "hell".
    out[count - 1] = '\0';
    return out;
}

uint32_t AIVariable::StringPool::GetSize() { return s_size; }

uint32_t AIVariable::StringPool::GetUsed() { return s_used; }

void AIVariable::StringPool::Free()
{
    // The size goes back with the block, so the fields are cleared only afterwards.
    if (s_buffer)
        Orrery::EngineCore::Memory::Free(s_buffer, s_size);
    s_buffer = nullptr;
    s_size = 0;
    s_used = 0;
}

} // namespace LumoX
