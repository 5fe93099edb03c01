/*
 * Holds the scriptable definition that AI instances run: variable declarations, states, functions
 * and handlers in name-keyed tables, with a reference held on each script they name. Tables are
 * filled through the Add methods, which take script references only once an entry is in, and
 * emptied through the Clear methods, which give them back. Changing the variable or state table
 * also renews that table's stamp, so that caches made for the old contents can be told apart.
 * Instances keep indices into these tables, while the dependency scan reads the compiled chunks
 * and so has to come before those are freed.
 */
#include "AIModel.h"

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLTemplate.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <atomic>
#include <cstring>
#include <strings.h>

namespace Orrery {
namespace EngineCore {

namespace {
// Both event name lookups below walk this whole array, so a name added here stops counting as a
// custom handler and becomes findable whatever its case.
const char* const kEngineEventNames[] = {
    "onInit",
    "onEnterFrame",
    "onMouseMove",
    "onMouseWheel",
    "onMouseButtonDown",
    "onMouseButtonUp",
    "onKeyboardKeyDown",
    "onKeyboardKeyUp",
    "onJoypadStickMove",
    "onJoypadButtonDown",
    "onJoypadButtonPressureChange",
    "onJoypadButtonUp",
    "onJoypadMove",
    "onJoypadIRMove",
    "onJoypadIRPointerMove",
    "onSensorCollision",
    "onSensorCollisionBegin",
    "onSensorCollisionEnd",
    "onActivate",
    "onDeactivate",
    "onUserEnterSession",
    "onUserLeaveSession",
    "onUserEnterScene",
    "onUserLeaveScene",
    "onUserIDChange",
    "onTouchSequenceBegin",
    "onTouchSequenceChange",
    "onTouchSequenceEnd",
    "onApplicationWillQuit",
    "onApplicationWillPause",
    "onApplicationHasResumed",
};

// Null passes through, since a state may lack any of its three scripts. Call it after the table
// has accepted the entry; a refused entry must leave the count alone.
Script* Retain(Script* script)
{
    if (script)
        script->AddRef();
    return script;
}

void ReleaseScript(Script* script)
{
    if (script)
        script->Release();
}

// The null test comes first so that no String is built from a null name.
bool HasWord(const Script::WordTable& words, const char* name)
{
    uint32_t index;
    return name && words.SearchIndex(String(name), index);
}

// No script function has an empty name, so such a declaration could never
// be called; the call path takes its key's length less the terminator.
bool RefuseEmptyName(const String& name, const char* what, const String& model)
{
    if (!name.IsEmpty())
        return false;
    Log::WarningF(kLogCategoryScripting, "Refused an AI model %s with an empty name in '%s'", what,
                  model.GetBuffer());
    return true;
}

// Joins the two with a dot: package "object" and member "getName" give "object.getName". The
// package part keeps members of the same name in different packages apart.
String DependencyKey(const char* package, const char* member)
{
    String key(package);
    key += '.';
    key += member;
    return key;
}
} // namespace

AIModel::AIModel() : Resource(kResourceTypeAIModel)
{
    SetFlag(kResourceFlagSavable);
    RenewVariableStamp();
    RenewStateStamp();
}

// One counter serves every caller in the process, so two tables do not share a stamp until the
// count wraps. Relaxed order is enough because just the number must be unique; it publishes no
// other data.
uint32_t AIModel::NewStamp()
{
    // Unique whichever thread makes the model.
    static std::atomic<uint32_t> s_lastStamp{0};
    // 0 marks a cache made for no table yet, even once the count wraps.
    uint32_t stamp;
    // fetch_add returns the value before the addition, so the first stamp is 0 + 1 = 1. When the
    // old value is 0xFFFFFFFF the sum wraps to 0, and a second turn draws 1.
    do
        stamp = s_lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    while (stamp == 0);
    return stamp;
}

// The three script tables hold plain pointers, so the references must be given back here before
// the tables themselves go.
AIModel::~AIModel()
{
    ClearVariables();
    ClearFunctions();
    ClearStates();
    ClearHandlers();
}

// The caller must not touch the model afterwards, as the last reference deletes it.
void AIModel::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

void AIModel::SetName(const String& name)
{
    // The base class stores the name first, because SplitName reads it back through GetName.
    Resource::SetName(name);
    SplitName();
}

// Leaves one folder entry for a name that has a slash and none otherwise, in which case the short
// name is the full name. Script calls of an instance pass the folder and short name to the host,
// so both must follow each rename.
void AIModel::SplitName()
{
    m_folder.RemoveAll();
    String folder;
    if (GetName().SplitAtLastSlash(folder, m_shortName, true))
        m_folder.Add(folder);
    else
        m_shortName = GetName();
}

// Visits null scripts too, and a script used in several places once for each use, so a visitor
// must test for null and bear repeats.
template <typename Visit>
void AIModel::ForEachScript(Visit visit) const
{
    for (uint32_t i = 0; i < m_states.GetCount(); ++i)
    {
        const AIState& state = m_states.GetValueAt(i);
        visit(state.onEnter);
        visit(state.onLoop);
        visit(state.onLeave);
    }
    for (uint32_t i = 0; i < m_functions.GetCount(); ++i)
        visit(m_functions.GetValueAt(i).script);
    for (uint32_t i = 0; i < m_handlers.GetCount(); ++i)
        visit(m_handlers.GetValueAt(i).script);
}

// Returns null for a name already declared, without a log line. The new entry is empty and the
// caller fills in its default through the pointer, which is void once the variables are cleared.
// Instances store their values by this table's index, so one built earlier needs BuildVariables to
// match the table again.
AIVariableTemplate* AIModel::AddVariable(const String& name)
{
    uint32_t index;
    if (m_variables.SearchIndex(name, index))
        return nullptr;
    const bool added = m_variables.AddEmpty(name);
    if (added)
        RenewVariableStamp();
    if (!added || !m_variables.SearchIndex(name, index))
    {
        Log::ErrorF(kLogCategoryScripting, "Could not add variable '%s' to AIModel '%s'", name.GetBuffer(),
                    GetName().GetBuffer());
        return nullptr;
    }
    return &m_variables.GetValueAt(index);
}

bool AIModel::AddFunction(const String& name, Script* script)
{
    AIFunction function;
    function.script = script;
    if (!m_functions.Add(name, function))
        return false;
    // Taken after the add, so a refused name leaves the caller's reference count as it was.
    Retain(script);
    return true;
}

bool AIModel::AddState(const String& name, Script* onEnter, Script* onLoop, Script* onLeave, uint8_t flags)
{
    if (RefuseEmptyName(name, "state", GetName()))
        return false;
    AIState state;
    state.onEnter = onEnter;
    state.onLoop = onLoop;
    state.onLeave = onLeave;
    state.flags = flags;
    if (!m_states.Add(name, state))
    {
        // A name found here was a duplicate, which is refused quietly; a name still absent means
        // the table could not take it, and that is logged.
        uint32_t index;
        if (!m_states.SearchIndex(name, index))
            Log::ErrorF(kLogCategoryScripting, "Could not add state '%s' to AIModel '%s'", name.GetBuffer(),
                        GetName().GetBuffer());
        return false;
    }
    RenewStateStamp();
    Retain(onEnter);
    Retain(onLoop);
    Retain(onLeave);
    return true;
}

bool AIModel::AddHandler(const String& name, Script* script, uint8_t flags)
{
    if (RefuseEmptyName(name, "handler", GetName()))
        return false;
    AIHandler handler;
    handler.script = script;
    handler.flags = flags;
    if (!m_handlers.Add(name, handler))
    {
        uint32_t index;
        if (!m_handlers.SearchIndex(name, index))
            Log::ErrorF(kLogCategoryScripting, "Could not add handler '%s' to AIModel '%s'", name.GetBuffer(),
                        GetName().GetBuffer());
        return false;
    }
    // Remembered at this point so that an instance's per-frame update need not search the table by
    // name. It comes after the add, so a refused duplicate cannot switch it on.
    if (name == String("onEnterFrame") && (flags & AIHandler::kFlagsNotCalledByEngine) == 0)
        m_engineFrameHandler = true;
    Retain(script);
    return true;
}

// Same order as the handler table's: length first, then the bytes through
// the string tables' own compare. Bisects to the first key not below the name.
bool AIModel::SearchHandlerIndex(const char* name, uint32_t length, uint32_t& index) const
{
    // The length must count the terminator, as the keys' lengths do: "onInit" is 7. With the keys
    // onInit (7), onActivate (11) and onEnterFrame (13), a search for onActivate tries index 1,
    // which is not below it, then index 0, which is shorter, and stops at 1.
    const unsigned char* probe = reinterpret_cast<const unsigned char*>(name);
    const uint32_t count = m_handlers.GetCount();
    uint32_t lo = 0, hi = count;
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        const String& key = m_handlers.GetKeyAt(mid);
        const bool below =
            key.GetLength() != length
                ? key.GetLength() < length
                : StringKeyBytes::Less(reinterpret_cast<const unsigned char*>(key.GetBuffer()), probe, length);
        if (below)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Every key is below the name, or the table is empty; there is no key at this position to
    // read.
    if (lo == count)
        return false;
    // The bisection proved this key is not below the name. If the lengths agree and the name is
    // not below the key either, the two are equal. The index is written on success alone.
    const String& key = m_handlers.GetKeyAt(lo);
    if (key.GetLength() != length ||
        StringKeyBytes::Less(probe, reinterpret_cast<const unsigned char*>(key.GetBuffer()), length))
        return false;
    index = lo;
    return true;
}

// A name that is not yet a state clears the initial state, so add the states first. An instance
// given a model without one starts in no state.
void AIModel::SetInitialState(const String& name)
{
    uint32_t index;
    if (m_states.SearchIndex(name, index))
        m_initialState = name;
    else
        m_initialState.Empty();
}

void AIModel::ClearVariables()
{
    m_variables.RemoveAll();
    RenewVariableStamp();
    SetModified(true);
}

void AIModel::ClearFunctions()
{
    // The table is where the pointers are kept, so they are released before it is emptied.
    for (uint32_t i = 0; i < m_functions.GetCount(); ++i)
        ReleaseScript(m_functions.GetValueAt(i).script);
    m_functions.RemoveAll();
    SetModified(true);
}

void AIModel::ClearStates()
{
    for (uint32_t i = 0; i < m_states.GetCount(); ++i)
    {
        const AIState& state = m_states.GetValueAt(i);
        ReleaseScript(state.onEnter);
        ReleaseScript(state.onLoop);
        ReleaseScript(state.onLeave);
    }
    m_states.RemoveAll();
    RenewStateStamp();
    // The name would otherwise refer to a state that has gone.
    m_initialState.Empty();
    SetModified(true);
}

void AIModel::ClearHandlers()
{
    for (uint32_t i = 0; i < m_handlers.GetCount(); ++i)
        ReleaseScript(m_handlers.GetValueAt(i).script);
    m_handlers.RemoveAll();
    // Must fall with the table, or instances would go on calling a frame handler that no longer
    // exists.
    m_engineFrameHandler = false;
    SetModified(true);
}

bool AIModel::IsCustomHandlerName(const String& name)
{
    for (const char* event : kEngineEventNames)
    {
        if (name == String(event))
            return false;
    }
    return true;
}

// Returns the array's own spelling, so "ONINIT" gives "onInit". The string is static and needs no
// freeing; a null or unknown name gives null.
const char* AIModel::FindEngineEventNameIgnoringCase(const char* name)
{
    for (const char* event : kEngineEventNames)
    {
        if (name && strcasecmp(name, event) == 0)
            return event;
    }
    return nullptr;
}

// Leaves out state scripts whose flag keeps the engine from running them, and handlers marked as
// not scanned. A script used twice is listed twice. The result tells whether there is anything to
// scan.
bool AIModel::CollectScripts(ScriptList& list) const
{
    list.RemoveAll();
    for (uint32_t i = 0; i < m_states.GetCount(); ++i)
    {
        const AIState& state = m_states.GetValueAt(i);
        if (state.onEnter && !(state.flags & AIState::kFlagNoOnEnter))
            list.Add(state.onEnter);
        if (state.onLoop && !(state.flags & AIState::kFlagNoOnLoop))
            list.Add(state.onLoop);
        if (state.onLeave && !(state.flags & AIState::kFlagNoOnLeave))
            list.Add(state.onLeave);
    }
    for (uint32_t i = 0; i < m_functions.GetCount(); ++i)
    {
        if (Script* script = m_functions.GetValueAt(i).script)
            list.Add(script);
    }
    for (uint32_t i = 0; i < m_handlers.GetCount(); ++i)
    {
        const AIHandler& handler = m_handlers.GetValueAt(i);
        if (handler.script && !(handler.flags & AIHandler::kFlagNotScanned))
            list.Add(handler.script);
    }
    return list.GetCount() > 0;
}

// Finds the API members the scripts may use by looking for their names among the words of the
// compiled chunks. Words of all scripts go into one table, so a package named in one script and a
// function named in another still make a dependency. A null API or a model without scripts ends
// with both tables empty, and that too is success.
bool AIModel::BuildAPIDependencies(const ScriptAPI* api)
{
    m_functionDependencies.RemoveAll();
    m_constantDependencies.RemoveAll();
    ScriptList scripts;
    if (!api || !CollectScripts(scripts))
        return true;
    Script::WordTable words;
    for (uint32_t i = 0; i < scripts.GetCount(); ++i)
    {
        // A script without a compiled chunk adds no words, which is why this has to run before
        // ReleaseScriptBuffers.
        if (scripts[i]->GetCompiledChunk().GetSize() > 0)
            scripts[i]->CollectWords(kMinWordLength, kMaxWordLength, words);
    }
    for (uint32_t p = 0; p < api->GetPackageCount(); ++p)
    {
        const ScriptAPIPackage* package = api->GetPackageAt(p);
        // A package whose own name does not occur is skipped whole, sparing the lookups of its
        // members.
        if (!package || !HasWord(words, package->GetName()))
            continue;
        for (uint32_t f = 0; f < package->GetFunctionCount(); ++f)
        {
            const ScriptAPIFunction* function = package->GetFunctionAt(f);
            // An empty slot (no name) waits for its binding.
            if (function && function->name && HasWord(words, function->name))
                m_functionDependencies.Add(DependencyKey(package->GetName(), function->name), {package, function});
        }
        for (uint32_t c = 0; c < package->GetConstantCount(); ++c)
        {
            const ScriptAPIConstant* constant = package->GetConstantAt(c);
            if (constant && HasWord(words, constant->name))
                m_constantDependencies.Add(DependencyKey(package->GetName(), constant->name), {package, constant});
        }
    }
    return true;
}

void AIModel::ReleaseScriptBuffers()
{
    // The flag makes later calls return at once instead of walking the scripts again.
    if (m_flags & kFlagScriptBuffersReleased)
        return;
    ForEachScript([](Script* script) {
        if (script)
            script->FreeCompiledChunk();
    });
    m_flags |= kFlagScriptBuffersReleased;
}

// A model also counts as modified when a script or XML template it refers to is. The list is
// scratch and starts empty, so the first modified resource found makes the result true.
bool AIModel::IsModified() const
{
    if (Resource::IsModified())
        return true;
    ResourceRefList modified;
    return GetReferencedResources(kResourceTypeAll, modified, true);
}

// Adds to the caller's list without clearing it, and returns whether this call added something,
// not whether references exist. Scripts come from the states, functions and handlers, templates
// from the XML values that variables have as defaults.
bool AIModel::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    bool added = false;
    if (typeFilter == kResourceTypeScript || typeFilter == kResourceTypeAll)
    {
        ForEachScript([&](Script* script) {
            if (script && (!modifiedOnly || script->IsModified()))
                added |= AddUniqueResourceRef(list, kResourceTypeScript, script->GetName());
        });
    }
    if (typeFilter == kResourceTypeXMLTemplate || typeFilter == kResourceTypeAll)
    {
        for (uint32_t i = 0; i < m_variables.GetCount(); ++i)
        {
            const XMLObject* xml = m_variables.GetValueAt(i).defaultValue.GetXMLValue();
            const XMLTemplate* source = xml ? xml->GetTemplate() : nullptr;
            // Like scripts, a template counts only when modified if so asked.
            if (source && (!modifiedOnly || source->IsModified()))
                added |= AddUniqueResourceRef(list, kResourceTypeXMLTemplate, source->GetName());
        }
    }
    return added;
}

} // namespace EngineCore
} // namespace Orrery
