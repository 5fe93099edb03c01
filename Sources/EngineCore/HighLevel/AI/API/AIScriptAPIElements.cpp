/*
 * Moves values between the Lua stack and engine variables, and keeps script handles from outliving
 * the containers they point into. Store builds the new value in a local variable, taking handles
 * through CopyOfHandleEntry, and only then lets Replace put it into the element. Whole-container
 * replacement follows a similar order: copy the source aside, clear handles into the target, then
 * copy into it. The handle table belongs to the current AIScriptHost, so without a host the
 * clearing steps do nothing. Pushing and comparing are left to AIScriptAPIValues.
 */
#include "AIScriptAPIElements.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHostLua.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLTemplate.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {
namespace AIScriptAPIElements {

using namespace AIScriptAPIBinding;

namespace {

// Values move by their bytes, as the Array relocates them.
void SwapBytes(AIVariable& a, AIVariable& b)
{
    // Raw storage rather than an AIVariable, so no destructor runs on the borrowed bytes and each
    // payload keeps exactly one owner.
    alignas(AIVariable) unsigned char bytes[sizeof(AIVariable)];
    std::memcpy(bytes, static_cast<void*>(&a), sizeof(AIVariable));
    std::memcpy(static_cast<void*>(&a), static_cast<void*>(&b), sizeof(AIVariable));
    std::memcpy(static_cast<void*>(&b), bytes, sizeof(AIVariable));
}

// The element takes the value; the old content leaves with the value.
void Replace(AIVariable& element, AIVariable& value)
{
    // Handles must be cleared while the element still holds the old payload; after the swap,
    // Forget would look at the new one. The old content then dies with the caller's value.
    Forget(element);
    SwapBytes(element, value);
}

// The handle table's entry for the handle in the slot; null for none.
const AIScriptHost::Handle* HandleEntry(lua_State* state, int slot)
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    return host ? host->GetHandle(ReadHandle(state, slot)) : nullptr;
}

} // namespace

void Forget(const AIVariable& element)
{
    if (!element.HoldsContainer())
        return;
    if (AIScriptHost* host = AIScriptHost::GetCurrent())
        host->ClearHandlesInto(&element, 1);
}

void ForgetElements(const AIVariable::Table& table)
{
    AIScriptHost* host = table.GetCount() ? AIScriptHost::GetCurrent() : nullptr;
    if (host)
        host->ClearHandlesInto(table.GetItems(), table.GetCount());
}

void ForgetValues(const AIVariable::HashTable& table)
{
    AIScriptHost* host = table.GetCount() ? AIScriptHost::GetCurrent() : nullptr;
    if (host)
        host->ClearHandlesInto(table.GetValues(), table.GetCount());
}

bool ReplaceTable(AIVariable::Table& target, const AIVariable::Table& source)
{
    if (&target == &source)
        return true;
    // Copying straight into target could free a source nested in it before it was read. Handles
    // are cleared only once this copy exists, so a failure leaves both target and its handles
    // intact.
    AIVariable copy;
    copy.SetTableValue(source);
    if (!copy.GetTableValue())
        return false;
    ForgetElements(target);
    return target.Copy(*copy.GetTableValue());
}

bool ReplaceHashTable(AIVariable::HashTable& target, const AIVariable::HashTable& source)
{
    if (&target == &source)
        return true;
    AIVariable::HashTable copy;
    if (!copy.Copy(source))
        return false;
    ForgetValues(target);
    return target.Copy(copy);
}

bool ReplaceXML(XMLObject* target, const XMLObject* source)
{
    if (!target || !source)
        return false;
    if (target == source)
        return true;
    // The target's tree is rebuilt: handles into the old one must not reach it.
    if (AIScriptHost* host = AIScriptHost::GetCurrent())
        host->ClearHandlesInto(target->GetDocumentNode());
    if (source->GetTemplate())
        return target->LoadFromTemplate(source->GetTemplate());
    return target->CopyFrom(*source);
}

bool CopyOfHandleEntry(const AIScriptHost::Handle* entry, AIVariable& copy)
{
    void* thing = entry ? entry->pointer : nullptr;
    if (!thing)
        return false;
    // The kind field can carry bits beyond the kind itself, so it is masked before the comparison.
    switch (entry->kind & AIScriptHost::kHandleKindMask)
    {
    case AIScriptHost::kHandleObject:
    {
        const Object* object = static_cast<const Object*>(thing);
        const Scene* scene = object->GetScene();
        // An object without a scene is stored with scene ID 0 and its own ID.
        copy.SetObjectReference(scene ? scene->GetID() : 0, object->GetID());
        break;
    }
    case AIScriptHost::kHandleTable:
        copy.SetTableValue(*static_cast<const AIVariable::Table*>(thing));
        break;
    case AIScriptHost::kHandleHashTable:
        copy.SetType(AIVariable::kTypeHashTable);
        // SetType has to supply the payload before it can be filled. Going back to nil on failure
        // is what makes the final type test return false.
        if (!copy.GetHashTableValue() || !copy.GetHashTableValue()->Copy(*static_cast<const AIVariable::HashTable*>(thing)))
            copy.SetType(AIVariable::kTypeNil);
        break;
    case AIScriptHost::kHandleXML:
        copy.SetType(AIVariable::kTypeXML);
        if (!ReplaceXML(copy.GetXMLValue(), static_cast<const XMLObject*>(thing)))
            copy.SetType(AIVariable::kTypeNil);
        break;
    default:
        break;
    }
    return copy.GetType() != AIVariable::kTypeNil;
}

void StoreValue(AIVariable& element, AIVariable& value) { Replace(element, value); }

void Store(lua_State* state, int slot, AIVariable& element)
{
    // Filled completely before the element is touched: a handle in the slot may name a container
    // nested in that element, and an early return leaves the element unchanged.
    AIVariable value;
    // The actual Lua type decides, so the text "12" is stored as a text, not as a number.
    switch (lua_type(state, slot))
    {
    case LUA_TBOOLEAN:
        value.SetBooleanValue(ReadBoolean(state, slot));
        break;
    case LUA_TNUMBER:
        value.SetNumberValue(ReadNumber(state, slot));
        break;
    case LUA_TSTRING:
    {
        // Every byte, zeros included: contains and getAt see the whole text.
        size_t length = 0;
        const char* text = ReadText(state, slot, &length);
        String copy;
        // The length is narrowed to 32 bits, so a text too long for that is refused rather than
        // cut.
        if (length >= UINT32_MAX || !copy.Assign(text, static_cast<uint32_t>(length)))
            return;
        value.SetStringValue(copy);
        break;
    }
    case LUA_TLIGHTUSERDATA:
            // A handle that names nothing storable leaves the element as it was.
        if (!CopyOfHandleEntry(HandleEntry(state, slot), value))
            return;
        break;
    default:
        value.SetObjectReference(0, 0);
        break;
    }
    Replace(element, value);
}

void Push(lua_State* state, const AIVariable& element)
{
    AIScriptAPIValues::PushVariable(state, element);
}

bool Matches(lua_State* state, int slot, const AIVariable& element)
{
    return AIScriptAPIValues::Matches(AIScriptAPIValues::ReadArgument(state, slot), element);
}

void SwapElements(AIVariable::Table& table, uint32_t a, uint32_t b)
{
    // Equal indices are skipped because memcpy must not be given overlapping memory; an index out
    // of range makes the call a no-op.
    if (a != b && a < table.GetCount() && b < table.GetCount())
        SwapBytes(table[a], table[b]);
}

void Shuffle(AIVariable::Table& table, float (*random)())
{
    const uint32_t count = table.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        // A draw of 1.0 would give count itself: it stays on the last element.
        uint32_t j = static_cast<uint32_t>(random() * (static_cast<float>(count) - 0.000001f));
        // With 4 elements a draw of 1.0 gives 3.999999, hence index 3. With 40, the float
        // subtraction is lost to rounding, the product is 40, and this clamp brings it to 39. An
        // empty table never enters the loop, so count - 1 cannot wrap.
        if (j >= count)
            j = count - 1;
        SwapElements(table, i, j);
    }
}

} // namespace AIScriptAPIElements
} // namespace EngineCore
} // namespace Orrery
