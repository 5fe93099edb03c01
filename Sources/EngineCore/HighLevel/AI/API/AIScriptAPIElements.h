// The element rules the container packages share (table, hashtable, and the
// string package's explode): a script value stored into an engine value by
// its script type, an engine value pushed back as a script value, and the
// comparison of table.contains. Script API layer; stateless, main thread,
// inside script calls.
#pragma once

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {
class XMLNode;

namespace AIScriptAPIElements {

// Stores the value in the slot by its script type: booleans, numbers and
// texts as such; an object handle as a reference to its object; a table,
// hash table or XML handle as a deep copy of what it names; nil and other
// Lua types as the empty object reference. A handle of another kind, or one
// that does not resolve, leaves the element as it was.
void Store(lua_State* state, int slot, AIVariable& element);
// What a handle entry gives to store, made aside in copy (which must be nil):
// an object as a reference to it, a table, hash table or XML document as a
// deep copy. False, copy nil, for another kind, a cleared entry, no entry or
// a copy that could not be made.
bool CopyOfHandleEntry(const AIScriptHost::Handle* entry, AIVariable& copy);
// The element takes value's content (value is left with the element's old
// one, to be freed with it); handles on the old content stop resolving.
void StoreValue(AIVariable& element, AIVariable& value);
// Makes every handle to the element's table, hash table or XML payload (and
// to those nested in it, the elements and attributes of an XML tree
// included) stop resolving: called before the payload is freed or replaced,
// so that no handle a script kept points to freed memory.
void Forget(const AIVariable& element);
void ForgetElements(const AIVariable::Table& table);
void ForgetValues(const AIVariable::HashTable& table);
// The same for an XML node, its attributes and its subtree.
void ForgetTree(const XMLNode& node);
// Replace the content of target by a deep copy of source (table.copy,
// hashtable.copy and the setters of AI variables). The copy is made aside
// first, so a source nested in target survives; handles on what target held
// then stop resolving. False when the copy could not be made: target is then
// unchanged. The same table for both is left as it is.
bool ReplaceTable(AIVariable::Table& target, const AIVariable::Table& source);
bool ReplaceHashTable(AIVariable::HashTable& target, const AIVariable::HashTable& source);
// The XML counterpart: from the source's template when it has one, else by
// copying its tree; handles into the target's old tree stop resolving. False
// when either is missing or the copy failed.
bool ReplaceXML(XMLObject* target, const XMLObject* source);
// Pushes one script value: nil for an empty element or a vanished object;
// tables, hash tables and XML values as new handles on the element's own
// payload.
void Push(lua_State* state, const AIVariable& element);
// Whether the element equals the value in the slot, compared by the value's
// script type (numbers as 32-bit floats); containers never match by content.
bool Matches(lua_State* state, int slot, const AIVariable& element);

// Exchanges two elements whole, payloads included.
void SwapElements(AIVariable::Table& table, uint32_t a, uint32_t b);
// A random permutation; random gives values in (0, 1] (Math::RandomFloat).
void Shuffle(AIVariable::Table& table, float (*random)());

// The newInstance of table and hashtable: pushes an owned handle on a new,
// empty container, freed when the outermost script call returns; nil when it
// cannot be made or handed out.
template <class Container>
void PushNewOwned(lua_State* state, uint32_t kind)
{
    Container* container = Memory::New<Container>(kMemCategoryAI);
    if (!container)
    {
        lua_pushnil(state);
        return;
    }
    const int32_t handle = AIScriptAPIBinding::PushHandle(state, kind, container, true);
    if (handle > 0)
        return;
    // Not handed out: the container is still ours.
    Memory::Delete(container);
    if (handle < 0)
    {
        lua_pop(state, 1);
        lua_pushnil(state);
    }
}

// The bindings table and hashtable share, over the container behind the
// handle of that kind in slot 1 (and slot 2 for copy); each keeps its stack
// balance and returns its result count.
template <class Container>
Container* ResolveContainer(lua_State* state, int slot, uint32_t kind)
{
    return static_cast<Container*>(AIScriptAPIBinding::ResolveHandle(state, slot, kind));
}
// isEmpty: true for no container too.
template <class Container>
int ReturnIsEmpty(lua_State* state, uint32_t kind)
{
    LuaStackCheck check(state);
    Container* container = ResolveContainer<Container>(state, 1, kind);
    AIScriptAPIBinding::PushBoolean(state, !container || container->GetCount() == 0);
    return check.Return(1);
}
// getSize: 0 for no container.
template <class Container>
int ReturnSize(lua_State* state, uint32_t kind)
{
    LuaStackCheck check(state);
    Container* container = ResolveContainer<Container>(state, 1, kind);
    AIScriptAPIBinding::PushUnsigned(state, container ? container->GetCount() : 0);
    return check.Return(1);
}
// newInstance: as PushNewOwned.
template <class Container>
int ReturnNewOwned(lua_State* state, uint32_t kind)
{
    LuaStackCheck check(state);
    PushNewOwned<Container>(state, kind);
    return check.Return(1);
}
// copy: slot 1 replaced by a deep copy of slot 2 when both resolve.
template <class Container>
int ReturnCopied(lua_State* state, uint32_t kind, bool (*replace)(Container& target, const Container& source))
{
    LuaStackCheck check(state);
    Container* target = ResolveContainer<Container>(state, 1, kind);
    Container* source = ResolveContainer<Container>(state, 2, kind);
    if (target && source)
        replace(*target, *source);
    return check.Return(0);
}

} // namespace AIScriptAPIElements
} // namespace EngineCore
} // namespace Orrery
