// The script package "table". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/table.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class AIScriptAPI_Table : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Table& GetInstance();

    const char* GetName() const override { return "table"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Table() = default;
};

namespace AIScriptAPIValues {
struct ArgumentValue;
}

// The engine work of the package, shared by its Lua bindings and natives:
// they read their arguments, call one of these and store or read out the
// elements these give. Null tables are the bad handles: each routine then
// does nothing or gives its default.
namespace TableAPI {

typedef AIVariable::Table Table;

bool IsEmpty(const Table* table);
uint32_t GetSize(const Table* table);
// The element at the index, first or last; null when there is none.
AIVariable* ElementAt(Table* table, uint32_t index);
AIVariable* First(Table* table);
AIVariable* Last(Table* table);
// Every element freed, the capacity kept.
void Empty(Table* table);
// A new empty element at the end, or before the index (the count appends);
// null, the table unchanged, when it cannot grow or the index is past the count.
AIVariable* Append(Table* table);
AIVariable* InsertAt(Table* table, uint32_t index);
void RemoveAt(Table* table, uint32_t index);
void RemoveFirst(Table* table);
void RemoveLast(Table* table);
bool Contains(const Table* table, const AIScriptAPIValues::ArgumentValue& value);
void Shuffle(Table* table);
void Reverse(Table* table);
void Swap(Table* table, uint32_t a, uint32_t b);
// Room for count more elements than there are; false when it cannot be had.
bool Reserve(Table* table, uint32_t count);
// How many elements from the index on a range of count reaches (0 when the
// index is past the end).
uint32_t RangeCount(const Table* table, uint32_t index, uint32_t count);
// The owned empty table of newInstance; null when it cannot be made.
Table* NewOwned();
void DeleteOwned(Table* table);
// Target's elements replaced by deep copies of source's.
void Copy(Table* target, const Table* source);

} // namespace TableAPI

} // namespace EngineCore
} // namespace Orrery
