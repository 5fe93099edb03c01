// The natives of the script package "hashtable": the values cross by the
// native value tables (stored values out, native values in).
#include "AINativeConventions.h"
#include "AINativeValues.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HashTable.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace HashTableNatives {

// Lets scripts create, query and change hash tables that they hold by handle. Table resolves the
// handle in argument 0, TableWithKey also reads the key in argument 1, and HashTableAPI does the
// actual work on whatever they return, a null table included. Stored values are engine AIVariable
// objects, so AINativeValues converts them on the way to and from LumoX::AIVariable. Each native
// returns the number of results it wrote, 0 for those that only change a table.
// GetNativesHashTable hands out kEntries, which ties the functions to their slots.
typedef HashTableAPI::HashTable HashTable;

HashTable* Table(const AINativeArguments& in, int32_t index)
{
    return in.HandleAs<HashTable>(index, AIScriptHost::kHandleHashTable);
}

// The key in position 1 of a call on the table in position 0. An argument
// that gives no text (nil, boolean, handle) names no key, not the empty
// one: such a call finds and adds nothing.
HashTable* TableWithKey(const AINativeArguments& in, String& key)
{
    const char* text = in.TextOrNull(1);
    // The null table is the signal callers go by; key keeps its former content here. An empty
    // string is a text, so it passes this test and is used as a key.
    if (!text)
        return nullptr;
    key = String(text);
    return Table(in, 0);
}

// Shared by Get, Set and Contains. It yields a pointer to the stored value itself, which is what
// lets Set write in place.
AIVariable* Find(const AINativeArguments& in)
{
    String key;
    // A step of its own because TableWithKey fills key; within one argument list the order of
    // evaluation would not be fixed.
    HashTable* table = TableWithKey(in, key);
    return HashTableAPI::Find(table, key);
}

int32_t IsEmpty(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(HashTableAPI::IsEmpty(Table(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

int32_t GetSize(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Unsigned(HashTableAPI::GetSize(Table(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

// A miss writes nil and still counts as one result, so the script gets a value either way.
int32_t Get(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AIVariable* value = Find(AINativeArguments(count, arguments));
    if (value)
        AINativeValues::WriteEngineValue(results[0], *value);
    else
        results[0].WriteNil();
    return 1;
}

int32_t GetIndex(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    String key;
    HashTable* table = TableWithKey(in, key);
    // Signed, unlike the size in GetSize. What a miss looks like is decided by
    // HashTableAPI::GetIndex, which also gets the null table of a call without a key.
    out.Integer(HashTableAPI::GetIndex(table, key));
    return out.Count();
}

// Looks up by position instead of by key, so it needs no text in argument 1; a position without a
// value gives nil.
int32_t GetAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    const AIVariable* value = HashTableAPI::GetAt(Table(in, 0), in.Index(1));
    if (value)
        AINativeValues::WriteEngineValue(results[0], *value);
    else
        results[0].WriteNil();
    return 1;
}

int32_t GetKeyAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Text(HashTableAPI::GetKeyAt(Table(in, 0), in.Index(1)));
    return out.Count();
}

// Overwrites only: when Find gives null, the new value is dropped and no entry is made. Creating
// one is the work of Add.
int32_t Set(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (AIVariable* value = Find(in))
        AINativeValues::StoreNativeValue(*value, in[2]);
    return 0;
}

int32_t Empty(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    HashTableAPI::Empty(Table(AINativeArguments(count, arguments), 0));
    return 0;
}

int32_t Add(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    String key;
    HashTable* table = TableWithKey(in, key);
    // The entry is made first and filled through the returned pointer. On null there is no place
    // to write, and argument 2 is ignored.
    if (AIVariable* value = HashTableAPI::AddEmpty(table, key))
        AINativeValues::StoreNativeValue(*value, in[2]);
    return 0;
}

int32_t Remove(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    String key;
    HashTable* table = TableWithKey(in, key);
    HashTableAPI::Remove(table, key);
    return 0;
}

// Tests the pointer and not the value behind it, so an entry counts whatever it holds.
int32_t Contains(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(Find(AINativeArguments(count, arguments)) != nullptr);
    return out.Count();
}

// Owned by the script host: freed when the outermost script call returns.
int32_t NewInstance(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    const int32_t handle = HashTableAPI::NewInstance();
    // Only a positive number is a handle; zero and negative results reach the script as nil.
    if (handle > 0)
        results[0].WriteHandle(static_cast<uint32_t>(handle));
    else
        results[0].WriteNil();
    return 1;
}

// Both arguments are table handles, passed on in the script's order, and either may turn out null.
int32_t Copy(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    HashTableAPI::Copy(Table(in, 0), Table(in, 1));
    return 0;
}

const AINativeEntry kEntries[] = {
    {kSlot_hashtable_isEmpty, &IsEmpty},   {kSlot_hashtable_getSize, &GetSize},
    {kSlot_hashtable_get, &Get},           {kSlot_hashtable_getIndex, &GetIndex},
    {kSlot_hashtable_getAt, &GetAt},       {kSlot_hashtable_getKeyAt, &GetKeyAt},
    {kSlot_hashtable_set, &Set},           {kSlot_hashtable_empty, &Empty},
    {kSlot_hashtable_add, &Add},           {kSlot_hashtable_remove, &Remove},
    {kSlot_hashtable_contains, &Contains}, {kSlot_hashtable_newInstance, &NewInstance},
    {kSlot_hashtable_copy, &Copy},
};

} // namespace HashTableNatives

// The package's one name outside HashTableNatives, so it must differ from the names other packages
// export.
AINativeEntryList GetNativesHashTable() { return MakeNativeEntryList(HashTableNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
