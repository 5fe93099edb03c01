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

// A copy of the handle's payload built aside first, so that a source lying
// inside the element survives until the element takes the copy.
bool StoreHashTable(AIVariable::HashTable* source, AIVariable& element)
{
    AIVariable copy;
    copy.SetType(AIVariable::kTypeHashTable);
    if (!copy.GetHashTableValue() || !copy.GetHashTableValue()->Copy(*source))
        return false;
    element = copy;
    return true;
}

bool StoreXML(const XMLObject* source, AIVariable& element)
{
    AIVariable copy;
    copy.SetType(AIVariable::kTypeXML);
    XMLObject* target = copy.GetXMLValue();
    if (!target)
        return false;
    const bool copied =
        source->GetTemplate() ? target->LoadFromTemplate(source->GetTemplate()) : target->CopyFrom(*source);
    if (!copied)
        return false;
    element = copy;
    return true;
}

void StoreHandle(lua_State* state, int slot, AIVariable& element)
{
    if (Object* object = ResolveObject(state, slot))
    {
        const Scene* scene = object->GetScene();
        element.SetObjectReference(scene ? scene->GetID() : 0, object->GetID());
    }
    else if (auto* table = static_cast<AIVariable::Table*>(ResolveHandle(state, slot, AIScriptHost::kHandleTable)))
    {
        if (table != element.GetTableValue())
            element.SetTableValue(*table);
    }
    else if (auto* hash = static_cast<AIVariable::HashTable*>(ResolveHandle(state, slot, AIScriptHost::kHandleHashTable)))
    {
        if (hash != element.GetHashTableValue())
            StoreHashTable(hash, element);
    }
    else if (auto* xml = static_cast<XMLObject*>(ResolveHandle(state, slot, AIScriptHost::kHandleXML)))
    {
        if (xml != element.GetXMLValue())
            StoreXML(xml, element);
    }
}

} // namespace

void Store(lua_State* state, int slot, AIVariable& element)
{
    switch (lua_type(state, slot))
    {
    case LUA_TBOOLEAN:
        element.SetBooleanValue(ReadBoolean(state, slot));
        break;
    case LUA_TNUMBER:
        element.SetNumberValue(ReadNumber(state, slot));
        break;
    case LUA_TSTRING:
        element.SetStringValue(ReadText(state, slot));
        break;
    case LUA_TLIGHTUSERDATA:
        StoreHandle(state, slot, element);
        break;
    default:
        element.SetObjectReference(0, 0);
        break;
    }
}

void Push(lua_State* state, const AIVariable& element)
{
    AIScriptAPIValues::PushVariable(state, element);
}

bool Matches(lua_State* state, int slot, const AIVariable& element)
{
    const uint8_t type = element.GetType();
    switch (lua_type(state, slot))
    {
    case LUA_TNIL:
        return type == AIVariable::kTypeObject && !element.GetObjectValue();
    case LUA_TBOOLEAN:
        return type == AIVariable::kTypeBoolean && element.GetBooleanValue() == ReadBoolean(state, slot);
    case LUA_TNUMBER:
        return type == AIVariable::kTypeNumber && element.GetNumberValue() == ReadNumber(state, slot);
    case LUA_TSTRING:
    {
        if (type != AIVariable::kTypeString)
            return false;
        size_t length = 0;
        const char* text = ReadText(state, slot, &length);
        const String& value = element.GetStringValue();
        return value.GetCharCount() == length && (length == 0 || std::memcmp(value.GetBuffer(), text, length) == 0);
    }
    case LUA_TLIGHTUSERDATA:
    {
        if (type != AIVariable::kTypeObject)
            return false;
        const Object* object = ResolveObject(state, slot);
        return object ? element.GetObjectValue() == object : !element.GetObjectValue();
    }
    default:
        return false;
    }
}

void SwapElements(AIVariable::Table& table, uint32_t a, uint32_t b)
{
    if (a == b || a >= table.GetCount() || b >= table.GetCount())
        return;
    // Values move by their bytes, as the Array relocates them.
    alignas(AIVariable) unsigned char bytes[sizeof(AIVariable)];
    std::memcpy(bytes, static_cast<void*>(&table[a]), sizeof(AIVariable));
    std::memcpy(static_cast<void*>(&table[a]), static_cast<void*>(&table[b]), sizeof(AIVariable));
    std::memcpy(static_cast<void*>(&table[b]), bytes, sizeof(AIVariable));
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
