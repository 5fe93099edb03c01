#include "AIScriptAPI_Table.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIElements.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace TablePackage {

typedef AIVariable::Table Table;

Table* ResolveTable(lua_State* state, int slot)
{
    return static_cast<Table*>(ResolveHandle(state, slot, AIScriptHost::kHandleTable));
}

// table.isEmpty ( hTable )
int IsEmpty(lua_State* state)
{
    return AIScriptAPIElements::ReturnIsEmpty<Table>(state, AIScriptHost::kHandleTable);
}

// table.getSize ( hTable )
int GetSize(lua_State* state)
{
    return AIScriptAPIElements::ReturnSize<Table>(state, AIScriptHost::kHandleTable);
}

// table.getAt ( hTable, nIndex )
int GetAt(lua_State* state)
{
    Table* table = ResolveTable(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    return AIScriptAPIValues::ReturnVariable(state, table && index < table->GetCount() ? &(*table)[index] : nullptr);
}

// table.getLast ( hTable ): no result at all for an empty last element.
int GetLast(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    if (!table || table->GetCount() == 0)
    {
        lua_pushnil(state);
        return check.Return(1);
    }
    const AIVariable& last = (*table)[table->GetCount() - 1];
    if (last.GetType() == AIVariable::kTypeNil)
        return check.Return(0);
    AIScriptAPIElements::Push(state, last);
    return check.Return(1);
}

// table.getFirst ( hTable )
int GetFirst(lua_State* state)
{
    Table* table = ResolveTable(state, 1);
    return AIScriptAPIValues::ReturnVariable(state, table && table->GetCount() > 0 ? &(*table)[0] : nullptr);
}

// table.setAt ( hTable, nIndex, vValue )
int SetAt(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    if (table && index < table->GetCount())
        AIScriptAPIElements::Store(state, 3, (*table)[index]);
    return check.Return(0);
}

// table.empty ( hTable ): the capacity stays.
int Empty(lua_State* state)
{
    LuaStackCheck check(state);
    if (Table* table = ResolveTable(state, 1))
    {
        AIScriptAPIElements::ForgetElements(*table);
        table->RemoveAll(false);
    }
    return check.Return(0);
}

// table.add ( hTable, vValue )
int Add(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    if (table)
    {
        const int32_t index = table->AddEmpty(1, true);
        if (index >= 0)
            AIScriptAPIElements::Store(state, 2, (*table)[static_cast<uint32_t>(index)]);
    }
    return check.Return(0);
}

// table.removeAt ( hTable, nIndex )
int RemoveAt(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    if (table && index < table->GetCount())
    {
        AIScriptAPIElements::Forget((*table)[index]);
        table->RemoveAt(index);
    }
    return check.Return(0);
}

// table.removeLast ( hTable )
int RemoveLast(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    if (table && table->GetCount() > 0)
    {
        AIScriptAPIElements::Forget((*table)[table->GetCount() - 1]);
        table->RemoveAt(table->GetCount() - 1);
    }
    return check.Return(0);
}

// table.removeFirst ( hTable )
int RemoveFirst(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    if (table && table->GetCount() > 0)
    {
        AIScriptAPIElements::Forget((*table)[0]);
        table->RemoveAt(0);
    }
    return check.Return(0);
}

// table.insertAt ( hTable, nIndex, vValue ): at the count it appends.
int InsertAt(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    if (table && index <= table->GetCount() && table->InsertEmptyAt(index))
        AIScriptAPIElements::Store(state, 3, (*table)[index]);
    return check.Return(0);
}

// table.contains ( hTable, vValue )
int Contains(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    bool found = false;
    for (uint32_t i = 0; table && !found && i < table->GetCount(); ++i)
        found = AIScriptAPIElements::Matches(state, 2, (*table)[i]);
    PushBoolean(state, found);
    return check.Return(1);
}

// table.shuffle ( hTable )
int Shuffle(lua_State* state)
{
    LuaStackCheck check(state);
    if (Table* table = ResolveTable(state, 1))
        AIScriptAPIElements::Shuffle(*table, Math::RandomFloat);
    return check.Return(0);
}

// table.reverse ( hTable )
int Reverse(lua_State* state)
{
    LuaStackCheck check(state);
    if (Table* table = ResolveTable(state, 1))
    {
        const uint32_t count = table->GetCount();
        for (uint32_t i = 0; i < count / 2; ++i)
            AIScriptAPIElements::SwapElements(*table, i, count - 1 - i);
    }
    return check.Return(0);
}

// table.swap ( hTable, nIndex0, nIndex1 )
int Swap(lua_State* state)
{
    LuaStackCheck check(state);
    if (Table* table = ResolveTable(state, 1))
        AIScriptAPIElements::SwapElements(*table, ReadIndex(state, 2), ReadIndex(state, 3));
    return check.Return(0);
}

// table.reserve ( hTable, nCount ): grows by exactly what is missing.
int Reserve(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    bool ok = false;
    if (table)
    {
        const uint64_t needed = static_cast<uint64_t>(table->GetCount()) + ReadIndex(state, 2);
        if (needed <= table->GetCapacity())
            ok = true;
        else if (needed <= UINT32_MAX)
            ok = table->Grow(static_cast<uint32_t>(needed - table->GetCapacity()));
    }
    PushBoolean(state, ok);
    return check.Return(1);
}

// table.getRangeAt ( hTable, nIndex, nCount ): as many values as the Lua
// stack can be grown to hold.
int GetRangeAt(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    const uint32_t count = ReadIndex(state, 3);
    int pushed = 0;
    if (table && index < table->GetCount())
    {
        const uint32_t available = table->GetCount() - index;
        uint32_t wanted = count < available ? count : available;
        // Lua refuses stacks beyond its own limit; ask in one go, then less.
        while (wanted > 0 && (wanted > INT32_MAX / 2 || !lua_checkstack(state, static_cast<int>(wanted))))
            wanted /= 2;
        for (uint32_t i = 0; i < wanted; ++i)
            AIScriptAPIElements::Push(state, (*table)[index + i]);
        pushed = static_cast<int>(wanted);
    }
    return check.Return(pushed);
}

// table.setRangeAt ( hTable, nIndex, ... )
int SetRangeAt(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    const int top = GetArgumentCount(state);
    if (table)
    {
        for (int slot = 3; slot <= top; ++slot)
        {
            const uint64_t element = static_cast<uint64_t>(index) + static_cast<uint64_t>(slot - 3);
            if (element >= table->GetCount())
                break;
            AIScriptAPIElements::Store(state, slot, (*table)[static_cast<uint32_t>(element)]);
        }
    }
    return check.Return(0);
}

// table.newInstance ( ): an owned table, freed with the handle table.
int NewInstance(lua_State* state)
{
    return AIScriptAPIElements::ReturnNewOwned<Table>(state, AIScriptHost::kHandleTable);
}

// table.copy ( hTable, hTableToCopy ): deep.
int Copy(lua_State* state)
{
    return AIScriptAPIElements::ReturnCopied<Table>(state, AIScriptHost::kHandleTable,
                                                    &AIScriptAPIElements::ReplaceTable);
}

} // namespace TablePackage

#include "Generated/AIScriptAPI_TableTable.inc"

} // namespace EngineCore
} // namespace Orrery
