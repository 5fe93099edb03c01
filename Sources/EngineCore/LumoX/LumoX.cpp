#include "LumoX.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace LumoX {

namespace {
char* g_pool = nullptr;
uint32_t g_poolSize = 0;
uint32_t g_poolUsed = 0;
} // namespace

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

const char* AIVariable::StringPool::Add(const char* text, uint32_t length)
{
    if (!g_pool || length >= g_poolSize - g_poolUsed)
        return nullptr;
    char* out = g_pool + g_poolUsed;
    if (length)
        std::memcpy(out, text, length);
    out[length] = '\0';
    g_poolUsed += length + 1;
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
