// The script package "hashtable". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/hashtable.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

// The package's engine work, shared by its Lua and native bindings; a null
// table is a failed handle (getters give their defaults, the rest nothing).
// Converting a value to or from the caller's kind of value stays with the
// binding.
namespace HashTableAPI {
typedef AIVariable::HashTable HashTable;
// True for no table.
bool IsEmpty(const HashTable* table);
uint32_t GetSize(const HashTable* table);
// The value under the key; null when the table or the key is missing.
AIVariable* Find(HashTable* table, const String& key);
// The key's position in key order; -1 when missing.
int32_t GetIndex(const HashTable* table, const String& key);
// Null at or past the size.
AIVariable* GetAt(HashTable* table, uint32_t index);
// "" at or past the size.
String GetKeyAt(const HashTable* table, uint32_t index);
// The new, empty value of a key that was absent; null when the key is
// present (its value stays) or could not be added.
AIVariable* AddEmpty(HashTable* table, const String& key);
// Handles on the values removed stop resolving.
void Empty(HashTable* table);
void Remove(HashTable* table, const String& key);
// The target's content replaced by a deep copy of the source's.
void Copy(HashTable* target, const HashTable* source);
// A new, empty table behind a new handle owned by the current script host
// (freed when the outermost script call returns): the handle number, or 0
// when no table or handle could be made.
int32_t NewInstance();
} // namespace HashTableAPI

class AIScriptAPI_HashTable : public ScriptAPIPackage
{
public:
    static AIScriptAPI_HashTable& GetInstance();

    const char* GetName() const override { return "hashtable"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_HashTable() = default;
};

} // namespace EngineCore
} // namespace Orrery
