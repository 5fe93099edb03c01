#include "AIScriptAPIElements.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHostLua.h"
#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLTemplate.h"
#include "EngineCore/Kernel/Kernel.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace Orrery {
namespace EngineCore {
namespace AIScriptAPIElements {

using namespace AIScriptAPIBinding;

namespace {

// Values move by their bytes, as the Array relocates them.
void SwapBytes(AIVariable& a, AIVariable& b)
{
    alignas(AIVariable) unsigned char bytes[sizeof(AIVariable)];
    std::memcpy(bytes, static_cast<void*>(&a), sizeof(AIVariable));
    std::memcpy(static_cast<void*>(&a), static_cast<void*>(&b), sizeof(AIVariable));
    std::memcpy(static_cast<void*>(&b), bytes, sizeof(AIVariable));
}

// The element takes the value; the old content leaves with the value.
void Replace(AIVariable& element, AIVariable& value)
{
    Forget(element);
    SwapBytes(element, value);
}

// The handle table's entry for the handle in the slot; null for none.
const AIScriptHost::Handle* HandleEntry(lua_State* state, int slot)
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    return host ? host->GetHandle(ReadHandle(state, slot)) : nullptr;
}

typedef Array<const void*, kMemCategoryAI> PointerList;

// Clears the handles to the node, its attributes and its subtree: those
// found in named (sorted), or all of them without the list.
void ForgetNodes(AIScriptHost& host, const XMLNode& node, const PointerList* named)
{
    const auto listed = [named](const void* pointer) {
        return !named || std::binary_search(named->GetItems(), named->GetItems() + named->GetCount(), pointer,
                                            std::less<const void*>());
    };
    if (listed(&node))
        host.ClearHandlesTo(&node);
    for (uint32_t i = 0; i < node.GetAttributeCount(); ++i)
    {
        const XMLAttr* attribute = node.GetAttributeAt(i);
        if (listed(attribute))
            host.ClearHandlesTo(attribute);
    }
    for (uint32_t i = 0; i < node.GetChildCount(); ++i)
        ForgetNodes(host, *node.GetChildAt(i), named);
}

// Element and attribute handles point into the document's tree, which goes
// with it. The tree is walked, never the handles' pointers: one may name a
// node already freed elsewhere.
void ForgetTree(AIScriptHost& host, const XMLObject& xml)
{
    PointerList named;
    for (uint32_t number = 1; number <= host.GetHandleCount(); ++number)
    {
        const AIScriptHost::Handle* handle = host.GetHandle(number);
        const uint32_t kind = handle->kind & AIScriptHost::kHandleKindMask;
        if (!handle->pointer || (kind != AIScriptHost::kHandleXMLElement && kind != AIScriptHost::kHandleXMLAttribute))
            continue;
        if (named.Add(handle->pointer) < 0)
        {
            // No room for the quick lookup: each node's handles are searched.
            ForgetNodes(host, xml.GetDocumentNode(), nullptr);
            return;
        }
    }
    if (named.GetCount() == 0)
        return;
    std::sort(named.GetItems(), named.GetItems() + named.GetCount(), std::less<const void*>());
    ForgetNodes(host, xml.GetDocumentNode(), &named);
}

void ForgetWith(AIScriptHost& host, const AIVariable& value)
{
    if (AIVariable::Table* table = value.GetTableValue())
    {
        host.ClearHandlesTo(table);
        for (uint32_t i = 0; i < table->GetCount(); ++i)
            ForgetWith(host, (*table)[i]);
    }
    else if (AIVariable::HashTable* hash = value.GetHashTableValue())
    {
        host.ClearHandlesTo(hash);
        for (uint32_t i = 0; i < hash->GetCount(); ++i)
            ForgetWith(host, hash->GetValueAt(i));
    }
    else if (XMLObject* xml = value.GetXMLValue())
    {
        host.ClearHandlesTo(xml);
        ForgetTree(host, *xml);
    }
}

} // namespace

void Forget(const AIVariable& element)
{
    const uint8_t type = element.GetType();
    if (type != AIVariable::kTypeTable && type != AIVariable::kTypeHashTable && type != AIVariable::kTypeXML)
        return;
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    if (AIScriptHost* host = game ? game->GetScriptHost() : nullptr)
        ForgetWith(*host, element);
}

void ForgetElements(const AIVariable::Table& table)
{
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        Forget(table[i]);
}

void ForgetValues(const AIVariable::HashTable& table)
{
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        Forget(table.GetValueAt(i));
}

bool ReplaceTable(AIVariable::Table& target, const AIVariable::Table& source)
{
    if (&target == &source)
        return true;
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
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    if (AIScriptHost* host = game ? game->GetScriptHost() : nullptr)
        ForgetTree(*host, *target);
    if (source->GetTemplate())
        return target->LoadFromTemplate(source->GetTemplate());
    return target->CopyFrom(*source);
}

bool CopyOfHandleEntry(const AIScriptHost::Handle* entry, AIVariable& copy)
{
    void* thing = entry ? entry->pointer : nullptr;
    if (!thing)
        return false;
    switch (entry->kind & AIScriptHost::kHandleKindMask)
    {
    case AIScriptHost::kHandleObject:
    {
        const Object* object = static_cast<const Object*>(thing);
        const Scene* scene = object->GetScene();
        copy.SetObjectReference(scene ? scene->GetID() : 0, object->GetID());
        break;
    }
    case AIScriptHost::kHandleTable:
        copy.SetTableValue(*static_cast<const AIVariable::Table*>(thing));
        break;
    case AIScriptHost::kHandleHashTable:
        copy.SetType(AIVariable::kTypeHashTable);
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
    AIVariable value;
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
        if (j >= count)
            j = count - 1;
        SwapElements(table, i, j);
    }
}

} // namespace AIScriptAPIElements
} // namespace EngineCore
} // namespace Orrery
