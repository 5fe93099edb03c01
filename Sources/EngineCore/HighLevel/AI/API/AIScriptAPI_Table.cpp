/*
 * Implements the script tables in two layers: TableAPI does the work on a table pointer, and the
 * Lua bindings in TablePackage resolve handles, read arguments and push results. A binding that
 * adds or sets a value first gets an element pointer from TableAPI, then stores the Lua value
 * through it. These pointers lead into the table itself, so they should be used before the table
 * next changes size. Code that removes elements first hands them to AIScriptAPIElements to be
 * forgotten, and only then drops them.
 */
#include "AIScriptAPI_Table.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIElements.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

namespace TableAPI {

// A null table counts as empty, so a script cannot tell a bad handle from a table without elements
// by this answer.
bool IsEmpty(const Table* table) { return !table || table->GetCount() == 0; }

uint32_t GetSize(const Table* table) { return table ? table->GetCount() : 0; }

// Gives the element itself, not a copy, which is why setAt can write through the result. An empty
// table has no index below its count, so even index 0 gives null.
AIVariable* ElementAt(Table* table, uint32_t index)
{
    return table && index < table->GetCount() ? &(*table)[index] : nullptr;
}

AIVariable* First(Table* table) { return ElementAt(table, 0); }

// The count is tested before the subtraction because 0 - 1 would wrap to UINT32_MAX. With 3
// elements this asks for index 2.
AIVariable* Last(Table* table) { return table && table->GetCount() ? ElementAt(table, table->GetCount() - 1) : nullptr; }

void Empty(Table* table)
{
    if (!table)
        return;
    // Must come before RemoveAll: afterwards the table has no elements left to forget.
    AIScriptAPIElements::ForgetElements(*table);
    table->RemoveAll(false);
}

AIVariable* Append(Table* table)
{
    // A null table is given the same negative index as a failed AddEmpty, so one test covers both,
    // and the cast to unsigned happens only after it.
    const int32_t index = table ? table->AddEmpty(1, true) : -1;
    return index >= 0 ? &(*table)[static_cast<uint32_t>(index)] : nullptr;
}

AIVariable* InsertAt(Table* table, uint32_t index)
{
    // The order of the tests matters: the index is checked first, then the slot is made, and the
    // address is taken last, since inserting can move the elements. With 3 elements, index 3 is
    // accepted and 4 is refused.
    return table && index <= table->GetCount() && table->InsertEmptyAt(index) ? &(*table)[index] : nullptr;
}

void RemoveAt(Table* table, uint32_t index)
{
    if (!table || index >= table->GetCount())
        return;
    // Done while the element is still at this index; after the removal the index would mean the
    // following element, or none at all.
    AIScriptAPIElements::Forget((*table)[index]);
    table->RemoveAt(index);
}

// Needs no count test of its own: on an empty table index 0 is already past the end for RemoveAt.
void RemoveFirst(Table* table) { RemoveAt(table, 0); }

void RemoveLast(Table* table)
{
    // Without the count test, an empty table would turn count - 1 into UINT32_MAX.
    if (table && table->GetCount() > 0)
        RemoveAt(table, table->GetCount() - 1);
}

bool Contains(const Table* table, const AIScriptAPIValues::ArgumentValue& value)
{
    // The null test sits in the loop condition, so a bad handle skips the loop and gives false.
    // The scan is linear and stops at the first match.
    for (uint32_t i = 0; table && i < table->GetCount(); ++i)
    {
        if (AIScriptAPIValues::Matches(value, (*table)[i]))
            return true;
    }
    return false;
}

void Shuffle(Table* table)
{
    if (table)
        AIScriptAPIElements::Shuffle(*table, Math::RandomFloat);
}

void Reverse(Table* table)
{
    // GetSize gives 0 for null, so the loop below never dereferences a null table.
    const uint32_t count = GetSize(table);
    // Stops at the middle, as going on would swap the pairs back. With 5 elements it swaps 0 with
    // 4 and 1 with 3, and element 2 stays.
    for (uint32_t i = 0; i < count / 2; ++i)
        AIScriptAPIElements::SwapElements(*table, i, count - 1 - i);
}

void Swap(Table* table, uint32_t a, uint32_t b)
{
    if (table)
        AIScriptAPIElements::SwapElements(*table, a, b);
}

// Grows by exactly what is missing.
bool Reserve(Table* table, uint32_t count)
{
    if (!table)
        return false;
    // Summed in 64 bits so that a huge count cannot wrap: 10 elements plus 4294967290 is
    // 4294967300, which in 32 bits would become 4 and seem to fit.
    const uint64_t needed = static_cast<uint64_t>(table->GetCount()) + count;
    if (needed <= table->GetCapacity())
        return true;
    // Grow takes the extra room, not the total: with 10 elements, capacity 16 and count 20, needed
    // is 30 and it grows by 14. The limit is tested before the cast so that no bits are lost.
    return needed <= UINT32_MAX && table->Grow(static_cast<uint32_t>(needed - table->GetCapacity()));
}

uint32_t RangeCount(const Table* table, uint32_t index, uint32_t count)
{
    if (!table || index >= table->GetCount())
        return 0;
    // Compares with what is left instead of adding index and count, which could wrap. With 10
    // elements and index 7, a count of 5 gives 3 and a count of 2 gives 2, so index + i stays
    // inside the table for callers.
    const uint32_t available = table->GetCount() - index;
    return count < available ? count : available;
}

// The caller owns the result and gives it back through DeleteOwned, which matches this allocator.
// The Lua newInstance goes through ReturnNewOwned instead.
Table* NewOwned() { return Memory::New<Table>(kMemCategoryAI); }

void DeleteOwned(Table* table) { Memory::Delete(table); }

// A null source leaves the target as it was; it does not empty it.
void Copy(Table* target, const Table* source)
{
    if (target && source)
        AIScriptAPIElements::ReplaceTable(*target, *source);
}

} // namespace TableAPI

using namespace AIScriptAPIBinding;

namespace TablePackage {

typedef AIVariable::Table Table;

// The cast is right only because the table kind is asked for, the same kind under which
// NewInstance registers its tables. A null result stays null through the cast, and TableAPI
// handles it.
Table* ResolveTable(lua_State* state, int slot)
{
    return static_cast<Table*>(ResolveHandle(state, slot, AIScriptHost::kHandleTable));
}

// table.isEmpty ( hTable )
int IsEmpty(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, TableAPI::IsEmpty(ResolveTable(state, 1)));
    return check.Return(1);
}

// table.getSize ( hTable )
int GetSize(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, TableAPI::GetSize(ResolveTable(state, 1)));
    return check.Return(1);
}

// table.getAt ( hTable, nIndex )
int GetAt(lua_State* state)
{
    return AIScriptAPIValues::ReturnVariable(state, TableAPI::ElementAt(ResolveTable(state, 1), ReadIndex(state, 2)));
}

// table.getLast ( hTable ): no result at all for an empty last element.
int GetLast(lua_State* state)
{
    LuaStackCheck check(state);
    const AIVariable* last = TableAPI::Last(ResolveTable(state, 1));
    if (!last)
    {
        lua_pushnil(state);
        return check.Return(1);
    }
    if (last->GetType() == AIVariable::kTypeNil)
        return check.Return(0);
    AIScriptAPIElements::Push(state, *last);
    return check.Return(1);
}

// table.getFirst ( hTable )
int GetFirst(lua_State* state)
{
    return AIScriptAPIValues::ReturnVariable(state, TableAPI::First(ResolveTable(state, 1)));
}

// table.setAt ( hTable, nIndex, vValue )
int SetAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (AIVariable* element = TableAPI::ElementAt(ResolveTable(state, 1), ReadIndex(state, 2)))
        AIScriptAPIElements::Store(state, 3, *element);
    return check.Return(0);
}

// table.empty ( hTable ): the capacity stays.
int Empty(lua_State* state)
{
    LuaStackCheck check(state);
    TableAPI::Empty(ResolveTable(state, 1));
    return check.Return(0);
}

// table.add ( hTable, vValue )
int Add(lua_State* state)
{
    LuaStackCheck check(state);
    if (AIVariable* element = TableAPI::Append(ResolveTable(state, 1)))
        AIScriptAPIElements::Store(state, 2, *element);
    return check.Return(0);
}

// table.removeAt ( hTable, nIndex )
int RemoveAt(lua_State* state)
{
    LuaStackCheck check(state);
    TableAPI::RemoveAt(ResolveTable(state, 1), ReadIndex(state, 2));
    return check.Return(0);
}

// table.removeLast ( hTable )
int RemoveLast(lua_State* state)
{
    LuaStackCheck check(state);
    TableAPI::RemoveLast(ResolveTable(state, 1));
    return check.Return(0);
}

// table.removeFirst ( hTable )
int RemoveFirst(lua_State* state)
{
    LuaStackCheck check(state);
    TableAPI::RemoveFirst(ResolveTable(state, 1));
    return check.Return(0);
}

// table.insertAt ( hTable, nIndex, vValue ): at the count it appends.
int InsertAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (AIVariable* element = TableAPI::InsertAt(ResolveTable(state, 1), ReadIndex(state, 2)))
        AIScriptAPIElements::Store(state, 3, *element);
    return check.Return(0);
}

// table.contains ( hTable, vValue )
int Contains(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, TableAPI::Contains(ResolveTable(state, 1), AIScriptAPIValues::ReadArgument(state, 2)));
    return check.Return(1);
}

// table.shuffle ( hTable )
int Shuffle(lua_State* state)
{
    LuaStackCheck check(state);
    TableAPI::Shuffle(ResolveTable(state, 1));
    return check.Return(0);
}

// table.reverse ( hTable )
int Reverse(lua_State* state)
{
    LuaStackCheck check(state);
    TableAPI::Reverse(ResolveTable(state, 1));
    return check.Return(0);
}

// table.swap ( hTable, nIndex0, nIndex1 )
int Swap(lua_State* state)
{
    LuaStackCheck check(state);
    TableAPI::Swap(ResolveTable(state, 1), ReadIndex(state, 2), ReadIndex(state, 3));
    return check.Return(0);
}

// table.reserve ( hTable, nCount )
int Reserve(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, TableAPI::Reserve(ResolveTable(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// table.getRangeAt ( hTable, nIndex, nCount ): as many values as the Lua
// stack can be grown to hold.
int GetRangeAt(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    uint32_t wanted = TableAPI::RangeCount(table, index, ReadIndex(state, 3));
    // Lua refuses stacks beyond its own limit; ask in one go, then less.
    while (wanted > 0 && (wanted > INT32_MAX / 2 || !lua_checkstack(state, static_cast<int>(wanted))))
        wanted /= 2;
    for (uint32_t i = 0; i < wanted; ++i)
        AIScriptAPIElements::Push(state, (*table)[index + i]);
    return check.Return(static_cast<int>(wanted));
}

// table.setRangeAt ( hTable, nIndex, ... ): the table never grows.
int SetRangeAt(lua_State* state)
{
    LuaStackCheck check(state);
    Table* table = ResolveTable(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    const int given = GetArgumentCount(state) - 2;
    const uint32_t count = TableAPI::RangeCount(table, index, given > 0 ? static_cast<uint32_t>(given) : 0);
    for (uint32_t i = 0; i < count; ++i)
        AIScriptAPIElements::Store(state, 3 + static_cast<int>(i), (*table)[index + i]);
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
    LuaStackCheck check(state);
    TableAPI::Copy(ResolveTable(state, 1), ResolveTable(state, 2));
    return check.Return(0);
}

} // namespace TablePackage

#include "Generated/AIScriptAPI_TableTable.inc"

} // namespace EngineCore
} // namespace Orrery
