#include "AIScriptAPI_HashTable.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIElements.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace HashTablePackage {

typedef AIVariable::HashTable HashTable;

HashTable* ResolveHashTable(lua_State* state, int slot)
{
    return static_cast<HashTable*>(ResolveHandle(state, slot, AIScriptHost::kHandleHashTable));
}

// The value under the key in slot 2; null when the table or the key is missing.
AIVariable* FindValue(lua_State* state)
{
    HashTable* table = ResolveHashTable(state, 1);
    uint32_t index = 0;
    if (!table || !table->SearchIndex(ReadString(state, 2), index))
        return nullptr;
    return &table->GetValueAt(index);
}

// hashtable.isEmpty ( hHashTable )
int IsEmpty(lua_State* state)
{
    return AIScriptAPIElements::ReturnIsEmpty<HashTable>(state, AIScriptHost::kHandleHashTable);
}

// hashtable.getSize ( hHashTable )
int GetSize(lua_State* state)
{
    return AIScriptAPIElements::ReturnSize<HashTable>(state, AIScriptHost::kHandleHashTable);
}

// hashtable.get ( hHashTable, sKey )
int Get(lua_State* state)
{
    return AIScriptAPIValues::ReturnVariable(state, FindValue(state));
}

// hashtable.getAt ( hHashTable, nIndex )
int GetAt(lua_State* state)
{
    HashTable* table = ResolveHashTable(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    return AIScriptAPIValues::ReturnVariable(state,
                                             table && index < table->GetCount() ? &table->GetValueAt(index) : nullptr);
}

// hashtable.getIndex ( hHashTable, sKey )
int GetIndex(lua_State* state)
{
    LuaStackCheck check(state);
    HashTable* table = ResolveHashTable(state, 1);
    uint32_t index = 0;
    if (table && table->SearchIndex(ReadString(state, 2), index))
        PushUnsigned(state, index);
    else
        PushInteger(state, -1);
    return check.Return(1);
}

// hashtable.getKeyAt ( hHashTable, nIndex )
int GetKeyAt(lua_State* state)
{
    LuaStackCheck check(state);
    HashTable* table = ResolveHashTable(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    if (table && index < table->GetCount())
        PushText(state, table->GetKeyAt(index));
    else
        PushText(state, "");
    return check.Return(1);
}

// hashtable.set ( hHashTable, sKey, vValue ): never adds a key.
int Set(lua_State* state)
{
    LuaStackCheck check(state);
    if (AIVariable* value = FindValue(state))
        AIScriptAPIElements::Store(state, 3, *value);
    return check.Return(0);
}

// hashtable.empty ( hHashTable )
int Empty(lua_State* state)
{
    LuaStackCheck check(state);
    if (HashTable* table = ResolveHashTable(state, 1))
    {
        AIScriptAPIElements::ForgetValues(*table);
        table->RemoveAll();
    }
    return check.Return(0);
}

// hashtable.add ( hHashTable, sKey, vValue ): an existing key keeps its value.
int Add(lua_State* state)
{
    LuaStackCheck check(state);
    HashTable* table = ResolveHashTable(state, 1);
    const String key = ReadString(state, 2);
    uint32_t index = 0;
    if (table && !table->SearchIndex(key, index) && table->AddEmpty(key) && table->SearchIndex(key, index))
        AIScriptAPIElements::Store(state, 3, table->GetValueAt(index));
    return check.Return(0);
}

// hashtable.remove ( hHashTable, sKey )
int Remove(lua_State* state)
{
    LuaStackCheck check(state);
    if (AIVariable* value = FindValue(state))
    {
        AIScriptAPIElements::Forget(*value);
        ResolveHashTable(state, 1)->Remove(ReadString(state, 2));
    }
    return check.Return(0);
}

// hashtable.contains ( hHashTable, sKey )
int Contains(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, FindValue(state) != nullptr);
    return check.Return(1);
}

// hashtable.newInstance ( ): an owned hash table, freed with the handle table.
int NewInstance(lua_State* state)
{
    return AIScriptAPIElements::ReturnNewOwned<HashTable>(state, AIScriptHost::kHandleHashTable);
}

// hashtable.copy ( hHashTable, hHashTableToCopy ): values deep-copied.
int Copy(lua_State* state)
{
    return AIScriptAPIElements::ReturnCopied<HashTable>(state, AIScriptHost::kHandleHashTable,
                                                        &AIScriptAPIElements::ReplaceHashTable);
}

} // namespace HashTablePackage

#include "Generated/AIScriptAPI_HashTableTable.inc"

} // namespace EngineCore
} // namespace Orrery
