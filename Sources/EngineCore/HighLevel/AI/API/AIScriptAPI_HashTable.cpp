/*
 * Gives Lua scripts keyed tables of AI variables, reached through handles. The HashTableAPI
 * functions do the work on a table pointer and accept null, while the HashTablePackage functions
 * read the Lua slots, resolve the handles and push the results. A handle that does not resolve
 * therefore travels down as a null table and comes back as a default or as no change. Values are
 * passed around as pointers to the table's own entries, so none should be kept across a call that
 * adds or removes keys.
 */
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

bool HashTableAPI::IsEmpty(const HashTable* table) { return !table || table->GetCount() == 0; }

uint32_t HashTableAPI::GetSize(const HashTable* table) { return table ? table->GetCount() : 0; }

AIVariable* HashTableAPI::Find(HashTable* table, const String& key)
{
    uint32_t index = 0;
    // The index means something only after a successful search. A miss must not reach GetValueAt,
    // because the initial 0 is also a valid position.
    return table && table->SearchIndex(key, index) ? &table->GetValueAt(index) : nullptr;
}

int32_t HashTableAPI::GetIndex(const HashTable* table, const String& key)
{
    uint32_t index = 0;
    return table && table->SearchIndex(key, index) ? static_cast<int32_t>(index) : -1;
}

AIVariable* HashTableAPI::GetAt(HashTable* table, uint32_t index)
{
    // With 3 keys, 0 to 2 pass; with an empty table not even 0 does.
    return table && index < table->GetCount() ? &table->GetValueAt(index) : nullptr;
}

String HashTableAPI::GetKeyAt(const HashTable* table, uint32_t index)
{
    return table && index < table->GetCount() ? table->GetKeyAt(index) : String();
}

AIVariable* HashTableAPI::AddEmpty(HashTable* table, const String& key)
{
    uint32_t index = 0;
    // The first search turns away a key already present; the second finds where the new one
    // landed. Entries are in key order, so the new one need not be last: a key that sorts between
    // two existing ones ends up at index 1.
    if (!table || table->SearchIndex(key, index) || !table->AddEmpty(key) || !table->SearchIndex(key, index))
        return nullptr;
    return &table->GetValueAt(index);
}

void HashTableAPI::Empty(HashTable* table)
{
    if (!table)
        return;
    // Has to run while the values are still in the table, as it works from the table's content.
    AIScriptAPIElements::ForgetValues(*table);
    // The storage stays for the table's next keys.
    table->RemoveAll(false);
}

void HashTableAPI::Remove(HashTable* table, const String& key)
{
    if (AIVariable* value = Find(table, key))
    {
        // Forget needs the value itself, so it comes before Remove takes the entry away.
        AIScriptAPIElements::Forget(*value);
        table->Remove(key);
    }
}

void HashTableAPI::Copy(HashTable* target, const HashTable* source)
{
    if (target && source)
        AIScriptAPIElements::ReplaceHashTable(*target, *source);
}

int32_t HashTableAPI::NewInstance()
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    // With no current host nothing is allocated, so the null check below covers both a missing
    // host and a failed allocation.
    HashTable* table = host ? Memory::New<HashTable>(kMemCategoryAI) : nullptr;
    if (!table)
        return 0;
    // Once the handle is positive the table belongs to it and must not be deleted here.
    const int32_t handle = host->CreateHandle(AIScriptHost::kHandleHashTable, table, true);
    if (handle > 0)
        return handle;
    // Not handed out: the table is still ours.
    Memory::Delete(table);
    return 0;
}

namespace HashTablePackage {

typedef AIVariable::HashTable HashTable;

HashTable* ResolveHashTable(lua_State* state, int slot)
{
    // The cast relies on the handle kind, which is the same one NewInstance registers its tables
    // under.
    return static_cast<HashTable*>(ResolveHandle(state, slot, AIScriptHost::kHandleHashTable));
}

// The value under the key in slot 2; null when the table or the key is missing.
AIVariable* FindValue(lua_State* state)
{
    return HashTableAPI::Find(ResolveHashTable(state, 1), ReadString(state, 2));
}

// hashtable.isEmpty ( hHashTable )
int IsEmpty(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, HashTableAPI::IsEmpty(ResolveHashTable(state, 1)));
    return check.Return(1);
}

// hashtable.getSize ( hHashTable )
int GetSize(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, HashTableAPI::GetSize(ResolveHashTable(state, 1)));
    return check.Return(1);
}

// hashtable.get ( hHashTable, sKey )
int Get(lua_State* state)
{
    // ReturnVariable supplies the result count that Lua expects back, so no count is given here.
    return AIScriptAPIValues::ReturnVariable(state, FindValue(state));
}

// hashtable.getAt ( hHashTable, nIndex )
int GetAt(lua_State* state)
{
    return AIScriptAPIValues::ReturnVariable(state,
                                             HashTableAPI::GetAt(ResolveHashTable(state, 1), ReadIndex(state, 2)));
}

// hashtable.getIndex ( hHashTable, sKey )
int GetIndex(lua_State* state)
{
    LuaStackCheck check(state);
    // Pushed as signed, since a missing key gives -1.
    PushInteger(state, HashTableAPI::GetIndex(ResolveHashTable(state, 1), ReadString(state, 2)));
    return check.Return(1);
}

// hashtable.getKeyAt ( hHashTable, nIndex )
int GetKeyAt(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, HashTableAPI::GetKeyAt(ResolveHashTable(state, 1), ReadIndex(state, 2)));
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
    HashTableAPI::Empty(ResolveHashTable(state, 1));
    return check.Return(0);
}

// hashtable.add ( hHashTable, sKey, vValue ): an existing key keeps its value.
int Add(lua_State* state)
{
    LuaStackCheck check(state);
    // Store runs only for a key just created. For a key already present AddEmpty gives null and
    // slot 3 is not stored; changing that value takes Set.
    if (AIVariable* value = HashTableAPI::AddEmpty(ResolveHashTable(state, 1), ReadString(state, 2)))
        AIScriptAPIElements::Store(state, 3, *value);
    return check.Return(0);
}

// hashtable.remove ( hHashTable, sKey )
int Remove(lua_State* state)
{
    LuaStackCheck check(state);
    HashTableAPI::Remove(ResolveHashTable(state, 1), ReadString(state, 2));
    return check.Return(0);
}

// hashtable.contains ( hHashTable, sKey )
int Contains(lua_State* state)
{
    LuaStackCheck check(state);
    // Tests that the entry exists, not what it holds, so a key with an empty value still counts.
    PushBoolean(state, FindValue(state) != nullptr);
    return check.Return(1);
}

// hashtable.newInstance ( ): an owned hash table, freed with the handle table.
int NewInstance(lua_State* state)
{
    LuaStackCheck check(state);
    const int32_t handle = HashTableAPI::NewInstance();
    // The light userdata carries the handle number in place of an address, so it must never be
    // dereferenced.
    if (handle > 0)
        lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(handle)));
    else
        lua_pushnil(state);
    return check.Return(1);
}

// hashtable.copy ( hHashTable, hHashTableToCopy ): values deep-copied.
int Copy(lua_State* state)
{
    LuaStackCheck check(state);
    // If either handle fails to resolve, the target keeps its content.
    HashTableAPI::Copy(ResolveHashTable(state, 1), ResolveHashTable(state, 2));
    return check.Return(0);
}

} // namespace HashTablePackage

#include "Generated/AIScriptAPI_HashTableTable.inc"

} // namespace EngineCore
} // namespace Orrery
