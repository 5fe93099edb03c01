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
#include "EngineCore/LowLevel/Core/WorkStack.h"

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

bool NamesContent(uint32_t kind)
{
    switch (kind & AIScriptHost::kHandleKindMask)
    {
    case AIScriptHost::kHandleTable:
    case AIScriptHost::kHandleHashTable:
    case AIScriptHost::kHandleXML:
    case AIScriptHost::kHandleXMLElement:
    case AIScriptHost::kHandleXMLAttribute:
        return true;
    default:
        return false;
    }
}

void SortPointers(PointerList& list)
{
    std::sort(list.GetItems(), list.GetItems() + list.GetCount(), std::less<const void*>());
}

bool HoldsPointer(const PointerList& sorted, const void* pointer)
{
    return std::binary_search(sorted.GetItems(), sorted.GetItems() + sorted.GetCount(), pointer,
                              std::less<const void*>());
}

// Clears the handles to what some content holds (nested tables, hash tables,
// XML documents, their elements and attributes) in one pass over the handle
// table. The content is walked, never the handles' pointers: one may name a
// thing already freed elsewhere. The walks use work lists, since a script
// may nest content a million deep; without handles to content there is
// nothing to walk.
class Forgetting
{
public:
    explicit Forgetting(AIScriptHost& host) : m_host(host)
    {
        // A script may hold millions of handles: the lists are sized once
        // (what is found is among what is named). A failure leaves the
        // arrays' own growth.
        if (host.GetHandleCount())
        {
            m_named.Grow(host.GetHandleCount());
            m_found.Grow(host.GetHandleCount());
        }
        for (uint32_t number = 1; number <= host.GetHandleCount() && !m_failed; ++number)
        {
            const AIScriptHost::Handle* handle = host.GetHandle(number);
            if (handle->pointer && NamesContent(handle->kind))
                m_failed = m_named.Add(handle->pointer) < 0;
        }
        SortPointers(m_named);
    }
    Forgetting(const Forgetting&) = delete;
    Forgetting& operator=(const Forgetting&) = delete;

    void Value(const AIVariable& root)
    {
        WorkStack<const AIVariable*, kMemCategoryAI> pending;
        for (const AIVariable* value = &root; value && IsWatching();)
        {
            if (const AIVariable::Table* table = value->GetTableValue())
            {
                Note(table);
                for (uint32_t i = 0; i < table->GetCount(); ++i)
                    Schedule(pending, (*table)[i]);
            }
            else if (const AIVariable::HashTable* hash = value->GetHashTableValue())
            {
                Note(hash);
                for (uint32_t i = 0; i < hash->GetCount(); ++i)
                    Schedule(pending, hash->GetValueAt(i));
            }
            else if (const XMLObject* xml = value->GetXMLValue())
            {
                Note(xml);
                Tree(xml->GetDocumentNode());
            }
            value = pending.IsEmpty() ? nullptr : pending.Pop();
        }
    }

    void Tree(const XMLNode& root)
    {
        WorkStack<const XMLNode*, kMemCategoryAI> pending;
        for (const XMLNode* node = &root; node && IsWatching();)
        {
            Note(node);
            for (uint32_t i = 0; i < node->GetAttributeCount(); ++i)
                Note(node->GetAttributeAt(i));
            for (uint32_t i = 0; i < node->GetChildCount() && !m_failed; ++i)
                m_failed = !pending.Push(node->GetChildAt(i));
            node = pending.IsEmpty() ? nullptr : pending.Pop();
        }
    }

    // Out of memory somewhere, every handle to content goes: none may be
    // left pointing to what is about to be freed.
    void Finish()
    {
        if (!m_failed)
        {
            SortPointers(m_found);
            m_host.ClearHandlesToAny(m_found.GetItems(), m_found.GetCount());
            return;
        }
        for (uint32_t number = 1; number <= m_host.GetHandleCount(); ++number)
        {
            const AIScriptHost::Handle* handle = m_host.GetHandle(number);
            if (NamesContent(handle->kind))
                m_host.ClearHandlesTo(handle->pointer);
        }
    }

private:
    bool IsWatching() const { return !m_failed && m_named.GetCount(); }

    void Note(const void* pointer)
    {
        if (!m_failed && HoldsPointer(m_named, pointer))
            m_failed = m_found.Add(pointer) < 0;
    }

    void Schedule(WorkStack<const AIVariable*, kMemCategoryAI>& pending, const AIVariable& value)
    {
        const uint8_t type = value.GetType();
        if (!m_failed && (type == AIVariable::kTypeTable || type == AIVariable::kTypeHashTable || type == AIVariable::kTypeXML))
            m_failed = !pending.Push(&value);
    }

    AIScriptHost& m_host;
    PointerList m_named;
    PointerList m_found;
    bool m_failed = false;
};

AIScriptHost* CurrentHost()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->GetScriptHost() : nullptr;
}

bool HoldsContent(const AIVariable& element)
{
    const uint8_t type = element.GetType();
    return type == AIVariable::kTypeTable || type == AIVariable::kTypeHashTable || type == AIVariable::kTypeXML;
}

} // namespace

void Forget(const AIVariable& element)
{
    AIScriptHost* host = HoldsContent(element) ? CurrentHost() : nullptr;
    if (!host)
        return;
    Forgetting forgetting(*host);
    forgetting.Value(element);
    forgetting.Finish();
}

void ForgetElements(const AIVariable::Table& table)
{
    AIScriptHost* host = CurrentHost();
    if (!host)
        return;
    Forgetting forgetting(*host);
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        forgetting.Value(table[i]);
    forgetting.Finish();
}

void ForgetValues(const AIVariable::HashTable& table)
{
    AIScriptHost* host = CurrentHost();
    if (!host)
        return;
    Forgetting forgetting(*host);
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        forgetting.Value(table.GetValueAt(i));
    forgetting.Finish();
}

void ForgetTree(const XMLNode& node)
{
    AIScriptHost* host = CurrentHost();
    if (!host)
        return;
    Forgetting forgetting(*host);
    forgetting.Tree(node);
    forgetting.Finish();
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
    ForgetTree(target->GetDocumentNode());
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
