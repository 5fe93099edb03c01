// The natives of the script package "table": thin readers around the same
// routines as the Lua bindings.
#include "AINativeConventions.h"
#include "AINativeValues.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace TableNatives {

// Script tables arrive as handles, which ReadTable turns into engine tables for the TableAPI
// routines to work on. Two value types meet here: Value is the script's own, AIVariable the
// engine's, and AINativeValues converts between them in each direction. Reads end in ReadOut and
// single writes in StoreInto, both of which accept a null element, so the natives need no checks
// of their own. The range natives convert in a loop instead, bounded by RangeCount. NewInstance is
// the one place where a table is created and its ownership passed on.
typedef LumoX::AIVariable Value;

// The index is the argument's position, not an element's. Just Copy reads a table from a position
// other than 0.
TableAPI::Table* ReadTable(const AINativeArguments& in, int32_t index)
{
    return in.HandleAs<TableAPI::Table>(index, AIScriptHost::kHandleTable);
}

// An element read out into the result, nil for none.
int32_t ReadOut(const AIVariable* element, Value* results)
{
    // Writes straight to the first result and returns 1, so a missing element still gives the
    // script one value, and callers can return this function's answer as their own.
    if (element)
        AINativeValues::WriteEngineValue(results[0], *element);
    else
        results[0].WriteNil();
    return 1;
}

// The value stored into the element the routine gave, when it gave one.
void StoreInto(AIVariable* element, const Value& value)
{
    // With no element the value is dropped and the script isn't told, since the natives that use
    // this return no results.
    if (element)
        AINativeValues::StoreNativeValue(*element, value);
}

int32_t IsEmpty(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Boolean(TableAPI::IsEmpty(ReadTable(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

int32_t GetSize(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Unsigned(TableAPI::GetSize(ReadTable(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

int32_t GetAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // An index for which ElementAt gives no element reads as nil, the same as an element that
    // holds nil.
    return ReadOut(TableAPI::ElementAt(ReadTable(in, 0), in.Index(1)), results);
}

int32_t GetFirst(int32_t count, const Value* arguments, Value* results)
{
    return ReadOut(TableAPI::First(ReadTable(AINativeArguments(count, arguments), 0)), results);
}

// No result at all when the last element holds nothing.
int32_t GetLast(int32_t count, const Value* arguments, Value* results)
{
    const AIVariable* last = TableAPI::Last(ReadTable(AINativeArguments(count, arguments), 0));
    // A null pointer doesn't stop here but goes on to ReadOut, which writes one nil. An element
    // that is there but holds nil, or has a type past kTypeXML, gives zero results instead, unlike
    // GetFirst and GetAt.
    if (last && (last->GetType() == AIVariable::kTypeNil || last->GetType() > AIVariable::kTypeXML))
        return 0;
    return ReadOut(last, results);
}

int32_t SetAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // ElementAt gives a pointer into the table, so storing through it changes the table itself.
    // in[2] is the script's raw value, converted during the store.
    StoreInto(TableAPI::ElementAt(ReadTable(in, 0), in.Index(1)), in[2]);
    return 0;
}

int32_t Empty(int32_t count, const Value* arguments, Value*)
{
    TableAPI::Empty(ReadTable(AINativeArguments(count, arguments), 0));
    return 0;
}

int32_t Add(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The table grows first and the new element is filled afterwards, so what Append returns must
    // still point into the table when StoreInto runs.
    StoreInto(TableAPI::Append(ReadTable(in, 0)), in[1]);
    return 0;
}

int32_t RemoveAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    TableAPI::RemoveAt(ReadTable(in, 0), in.Index(1));
    return 0;
}

int32_t RemoveLast(int32_t count, const Value* arguments, Value*)
{
    TableAPI::RemoveLast(ReadTable(AINativeArguments(count, arguments), 0));
    return 0;
}

int32_t RemoveFirst(int32_t count, const Value* arguments, Value*)
{
    TableAPI::RemoveFirst(ReadTable(AINativeArguments(count, arguments), 0));
    return 0;
}

int32_t InsertAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Like Add, this makes the element first and then stores into it; the difference is that the
    // script picks the place.
    StoreInto(TableAPI::InsertAt(ReadTable(in, 0), in.Index(1)), in[2]);
    return 0;
}

int32_t Contains(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The sought value is converted to the engine's form first, because that is what the table's
    // elements are held in.
    out.Boolean(TableAPI::Contains(ReadTable(in, 0), AIScriptAPIValues::ReadArgument(in[1])));
    return out.Count();
}

int32_t Shuffle(int32_t count, const Value* arguments, Value*)
{
    TableAPI::Shuffle(ReadTable(AINativeArguments(count, arguments), 0));
    return 0;
}

int32_t Reverse(int32_t count, const Value* arguments, Value*)
{
    TableAPI::Reverse(ReadTable(AINativeArguments(count, arguments), 0));
    return 0;
}

int32_t Swap(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    TableAPI::Swap(ReadTable(in, 0), in.Index(1), in.Index(2));
    return 0;
}

int32_t Reserve(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Reserve's own answer goes back to the script, where the other natives that change a table
    // return nothing.
    out.Boolean(TableAPI::Reserve(ReadTable(in, 0), in.Index(1)));
    return out.Count();
}

// The caller's results hold nCount values.
int32_t GetRangeAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    TableAPI::Table* table = ReadTable(in, 0);
    const uint32_t index = in.Index(1);
    // The number asked for is cut to what RangeCount allows, and this bound is the sole guard of
    // the loop: the table pointer is dereferenced there without a test, so the count has to be 0
    // when there is no table.
    const uint32_t range = TableAPI::RangeCount(table, index, in.Index(2));
    for (uint32_t i = 0; i < range; ++i)
        AINativeValues::WriteEngineValue(results[i], (*table)[index + i]);
    // May be less than the script asked for, including 0. No nils are added to fill the gap.
    return static_cast<int32_t>(range);
}

// Only the elements there are: the table never grows.
int32_t SetRangeAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    TableAPI::Table* table = ReadTable(in, 0);
    const uint32_t index = in.Index(1);
    // The values start at position 2, after the table and the index: a count of 5 gives 3 values,
    // read from positions 2, 3 and 4. With two arguments or fewer nothing is stored, and the test
    // avoids a negative difference turning into a huge unsigned one.
    const uint32_t given = count > 2 ? static_cast<uint32_t>(count - 2) : 0;
    const uint32_t range = TableAPI::RangeCount(table, index, given);
    for (uint32_t i = 0; i < range; ++i)
        AINativeValues::StoreNativeValue((*table)[index + i], in[2 + static_cast<int32_t>(i)]);
    return 0;
}

// Owned by the script host, which frees it when the outermost call returns.
int32_t NewInstance(int32_t, const Value*, Value* results)
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    // No table is made without a current host, as there would be nobody to own it. A missing host,
    // a failed creation and a refused handle all end with handle not above 0, and so share the
    // path at the bottom.
    TableAPI::Table* table = host ? TableAPI::NewOwned() : nullptr;
    const int32_t handle = table ? host->CreateHandle(AIScriptHost::kHandleTable, table, true) : 0;
    if (handle > 0)
    {
        results[0].WriteHandle(static_cast<uint32_t>(handle));
        return 1;
    }
    // Not handed out: the table is still ours.
    TableAPI::DeleteOwned(table);
    results[0].WriteNil();
    return 1;
}

int32_t Copy(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The two handles are looked up separately and may name the same table; both are passed on in
    // script order.
    TableAPI::Copy(ReadTable(in, 0), ReadTable(in, 1));
    return 0;
}

// Each row pairs a slot with its function, so the functions' order above has no bearing on which
// slot they serve.
const AINativeEntry kEntries[] = {
    {kSlot_table_isEmpty, &IsEmpty},         {kSlot_table_getSize, &GetSize},
    {kSlot_table_getAt, &GetAt},             {kSlot_table_getLast, &GetLast},
    {kSlot_table_getFirst, &GetFirst},       {kSlot_table_setAt, &SetAt},
    {kSlot_table_empty, &Empty},             {kSlot_table_add, &Add},
    {kSlot_table_removeAt, &RemoveAt},       {kSlot_table_removeLast, &RemoveLast},
    {kSlot_table_removeFirst, &RemoveFirst}, {kSlot_table_insertAt, &InsertAt},
    {kSlot_table_contains, &Contains},       {kSlot_table_shuffle, &Shuffle},
    {kSlot_table_reverse, &Reverse},         {kSlot_table_swap, &Swap},
    {kSlot_table_reserve, &Reserve},         {kSlot_table_getRangeAt, &GetRangeAt},
    {kSlot_table_setRangeAt, &SetRangeAt},   {kSlot_table_newInstance, &NewInstance},
    {kSlot_table_copy, &Copy},
};

} // namespace TableNatives

AINativeEntryList GetNativesTable() { return MakeNativeEntryList(TableNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
