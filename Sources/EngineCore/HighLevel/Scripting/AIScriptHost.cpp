/*
 * Owns the Lua state that scripts run in and the table of numbered handles through which they
 * reach engine things. Reinitialize empties the registration records and handles, opens a fresh
 * state and fills it again. After that, engine work that may raise a Lua error goes through
 * Protect, and a batch of script work through RunBatch, both entering Lua by the stored
 * RunProtected function. The package records remember what the present state already holds, so
 * they have to be emptied whenever the state is replaced. Destroy observers blank the handles to a
 * dying thing, and ClearHandlesInto does the same for what lies inside dying variables or
 * documents.
 */
#include "AIScriptHost.h"

#include "AIScriptHostLua.h"
#include "Script.h"
#include "ScriptAPI.h"
#include "ScriptAPIPackage.h"
#include "ScriptErrors.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "EngineCore/LowLevel/Core/StringManager.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/WorkStack.h"
#include "EngineCore/LumoX/LumoX.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>

namespace Orrery {
namespace EngineCore {

// The native table filled last, shared by all hosts: a host that meets the same table again, in
// Reinitialize or SetNativeAPI, does not fill it a second time.
LumoX::AIEngineAPI* AIScriptHost::s_filledNativeAPI = nullptr;

namespace {
// Small blocks come from the main thread's string pools.
void* LuaAllocate(void*, void* block, size_t oldSize, size_t newSize)
{
    // A new size of zero is Lua's request to free, which can also come with a null block.
    if (newSize == 0)
    {
        if (block)
            ScriptMemory::Release(block, static_cast<uint32_t>(oldSize));
        return nullptr;
    }
    // The pools take 32-bit sizes. A larger request would be cut to its low bits and yield too
    // small a block, so null is returned and Lua raises its memory error.
    if (newSize > 0xffffffffu)
        return nullptr;
    return ScriptMemory::Reallocate(block, block ? static_cast<uint32_t>(oldSize) : 0, static_cast<uint32_t>(newSize));
}

// Only reached when Lua raises an error outside every protected call; Lua
// ends the process right after, so the log is flushed here.
int Panic(lua_State* state)
{
    // The type is tested first because lua_tostring converts a number in place, which allocates
    // and could raise another error here.
    const char* message = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
    Log::ErrorF(kLogCategoryScripting, "Panic in Lua! %s", message ? message : "");
    std::fflush(nullptr);
    return 0;
}

// A script may still hold a handle to a thing that is going (a mesh that
// another call of the same script just replaced, an object whose last
// reference a native released): the handle stops resolving instead of
// pointing at freed memory. Scripts and their handles live on the main
// thread; a thing that another thread lets go is left to it, not raced with.
AIScriptHost* HostHoldingHandles()
{
    // The kernel is tested before GetCurrent is called, as that function follows the kernel
    // pointer without a test.
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel || Thread::GetCurrentThreadID() != kernel->GetMainThreadID())
        return nullptr;
    // With no handles there is nothing to blank, so the destruction of a thing costs no scan.
    AIScriptHost* host = AIScriptHost::GetCurrent();
    return host && host->GetHandleCount() ? host : nullptr;
}

void ForgetHandlesTo(const void* thing)
{
    if (AIScriptHost* host = HostHoldingHandles())
        host->ClearHandlesTo(thing);
}

// Resources derive from Resource alone, so a handle's pointer is the
// resource's address.
void ForgetResourceHandles(const Resource* resource) { ForgetHandlesTo(resource); }

void ForgetObjectHandles(const Object* object) { ForgetHandlesTo(object); }

void ForgetUserHandles(const GamePlayer* user) { ForgetHandlesTo(user); }

// An AI instance's variables are going: handles into their tables and
// documents stop resolving first, whatever ended the instance.
void ForgetVariableHandles(const AIInstance& instance)
{
    // Clearing by address would not be enough here: a handle may name a table nested deep in a
    // variable, so the contents are walked.
    if (AIScriptHost* host = HostHoldingHandles())
        host->ClearHandlesInto(instance.GetVariables(), instance.GetVariableCount());
}

typedef Array<const void*, kMemCategoryAI> PointerList;

// Searches by bisection, so the list must have gone through SortList after its last Add. std::less
// gives a total order even for pointers into unrelated blocks, which the plain operator does not
// promise.
bool IsListed(const PointerList& list, const void* pointer)
{
    return std::binary_search(list.GetItems(), list.GetItems() + list.GetCount(), pointer, std::less<const void*>());
}

void SortList(PointerList& list)
{
    std::sort(list.GetItems(), list.GetItems() + list.GetCount(), std::less<const void*>());
}

// Kinds whose pointer is a whole container. They are also the kinds that FreeOwned knows how to
// delete.
bool IsContainerKind(uint32_t kind)
{
    return kind == AIScriptHost::kHandleTable || kind == AIScriptHost::kHandleHashTable ||
           kind == AIScriptHost::kHandleXML;
}

// Kinds whose pointer lies inside an XML document, at one of its nodes or attributes, and not at
// the XMLObject itself.
bool IsTreeKind(uint32_t kind)
{
    return kind == AIScriptHost::kHandleXMLElement || kind == AIScriptHost::kHandleXMLAttribute;
}

// What the walk over script values still has to visit.
struct PendingThing
{
    // Tells Visit which type to cast the untyped pointer back to, so it must match what was
    // pushed.
    enum Kind : uint8_t
    {
        kTable,
        kHashTable,
        kNode
    };
    Kind kind;
    const void* thing;
};

// The walk behind ClearHandlesInto, given the pointers of the container
// handles and of the element and attribute handles, each list sorted: what
// it reaches of them goes to the found lists. Walk is false when a list
// could not grow.
class HandleWalk
{
public:
    // Both lists are kept by reference: they must outlive the walk and be sorted before it starts,
    // since Note bisects them.
    HandleWalk(const PointerList& containers, const PointerList& tree) : m_containers(containers), m_tree(tree)
    {
        // What is found is among what is held: each list is sized once, as
        // a script may hold a million handles into what goes (a failure
        // leaves the array's own growth).
        if (containers.GetCount())
            m_foundContainers.Grow(containers.GetCount());
        if (tree.GetCount())
            m_foundTree.Grow(tree.GetCount());
    }

    // Puts the starting values and the optional node on a work stack, then visits until it is
    // empty. Nesting therefore costs heap memory and not native stack depth. For a table holding a
    // hash table that holds a document, the table is popped first, then the hash table, then the
    // document's root node, each pushing what it contains.
    bool Walk(const AIVariable* values, uint32_t count, const XMLNode* node)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!PushValue(values[i]))
                return false;
        }
        if (node && !Push(PendingThing::kNode, node))
            return false;
        while (!m_pending.IsEmpty())
        {
            if (!Visit(m_pending.Pop()))
                return false;
        }
        return true;
    }

    // Filled in the order of the walk, hence unsorted: the reader has to sort both before using
    // IsListed on them.
    PointerList m_foundContainers;
    PointerList m_foundTree;

private:
    bool Push(PendingThing::Kind kind, const void* thing) { return m_pending.Push(PendingThing{kind, thing}); }

    // Pushes what can contain other things; a value without table, hash table or XML has nothing
    // to visit and counts as success. An XMLObject is noted here already, because the visit that
    // follows sees only its document node, which has another kind of handle.
    bool PushValue(const AIVariable& value)
    {
        if (const AIVariable::Table* table = value.GetTableValue())
            return Push(PendingThing::kTable, table);
        if (const AIVariable::HashTable* hash = value.GetHashTableValue())
            return Push(PendingThing::kHashTable, hash);
        if (const XMLObject* xml = value.GetXMLValue())
            return Note(m_containers, m_foundContainers, xml) && Push(PendingThing::kNode, &xml->GetDocumentNode());
        return true;
    }

    // False means only that the found list could not grow. A thing no handle points to is a
    // success and is not stored, which keeps the found lists as short as the held ones allow.
    bool Note(const PointerList& held, PointerList& found, const void* thing)
    {
        return !IsListed(held, thing) || found.Add(thing) >= 0;
    }

    // Notes one thing and pushes its direct contents. The first failure ends the walk, as an
    // incomplete result must not be taken for a full one.
    bool Visit(const PendingThing& next)
    {
        switch (next.kind)
        {
        case PendingThing::kTable:
        {
            const AIVariable::Table& table = *static_cast<const AIVariable::Table*>(next.thing);
            if (!Note(m_containers, m_foundContainers, &table))
                return false;
            for (uint32_t i = 0; i < table.GetCount(); ++i)
            {
                if (!PushValue(table[i]))
                    return false;
            }
            return true;
        }
        case PendingThing::kHashTable:
        {
            const AIVariable::HashTable& hash = *static_cast<const AIVariable::HashTable*>(next.thing);
            if (!Note(m_containers, m_foundContainers, &hash))
                return false;
            for (uint32_t i = 0; i < hash.GetCount(); ++i)
            {
                if (!PushValue(hash.GetValueAt(i)))
                    return false;
            }
            return true;
        }
        case PendingThing::kNode:
        {
            const XMLNode& node = *static_cast<const XMLNode*>(next.thing);
            if (!Note(m_tree, m_foundTree, &node))
                return false;
            // Attributes have no children to visit, so they are noted on the spot and never go
            // through the stack.
            for (uint32_t i = 0; i < node.GetAttributeCount(); ++i)
            {
                if (!Note(m_tree, m_foundTree, node.GetAttributeAt(i)))
                    return false;
            }
            for (uint32_t i = 0; i < node.GetChildCount(); ++i)
            {
                if (!Push(PendingThing::kNode, node.GetChildAt(i)))
                    return false;
            }
            return true;
        }
        }
        return true;
    }

    const PointerList& m_containers;
    const PointerList& m_tree;
    WorkStack<PendingThing, kMemCategoryAI> m_pending;
};

// Lives in the C++ frame of the caller and travels through Lua as a light userdata. That holds
// because the protected call returns before the frame ends.
struct ProtectedCallData
{
    AIScriptHost* host;
    void (*body)(AIScriptHost*, void*);
    void* data;
};
} // namespace

// The observers are plain functions that look up the current game's host at each call, so they are
// not tied to this instance. If Reinitialize fails, the host exists without a state, and methods
// such as Protect and RegisterPackage return false.
AIScriptHost::AIScriptHost()
{
    Resource::SetDestroyObserver(&ForgetResourceHandles);
    Object::SetDestroyObserver(&ForgetObjectHandles);
    GamePlayer::SetDestroyObserver(&ForgetUserHandles);
    AIInstance::SetVariablesObserver(&ForgetVariableHandles);
    m_handles.Grow(64);
    m_models.RemoveAll();
    Reinitialize();
}

// The state is closed last, after the handles, the registration records and the plugins are gone.
AIScriptHost::~AIScriptHost()
{
    ClearHandles();
    UnregisterAllAIModels();
    m_packages.RemoveAll();
    m_functions.RemoveAll();
    m_constants.RemoveAll();
    ClearPlugins();
    CloseState();
}

// Null when no game is current. The kernel itself has to exist.
AIScriptHost* AIScriptHost::GetCurrent()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->GetScriptHost() : nullptr;
}

// Does nothing without a state, so the failure paths, OpenState and the destructor can all call it
// without asking first.
void AIScriptHost::CloseState()
{
    if (!m_state)
        return;
    lua_close(m_state);
    m_state = nullptr;
    // No accessor of the closed state is left to use its slot.
    ReleaseAccessorSlots();
}

// Runs inside lua_cpcall because nearly every step allocates and may raise an error. The host
// arrives as the only argument and must be read before the stack is emptied.
int AIScriptHost::InitState(lua_State* state)
{
    AIScriptHost* host = static_cast<AIScriptHost*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    // A library opener expects to run as a C function called by Lua, with an environment of its
    // own, hence lua_call and not a direct C++ call.
    lua_pushcfunction(state, luaopen_base);
    lua_call(state, 0, 0);
    lua_settop(state, 0);
    lua_pushcfunction(state, LuaHost::FormatError);
    // The functions used by later calls are stored in the registry once. Pushing a C function
    // allocates a closure and could fail outside a protected call, whereas lua_rawgeti with a
    // reference allocates nothing.
    host->m_errorHandler = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushcfunction(state, RunProtected);
    host->m_protector = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushcfunction(state, RunCall);
    host->m_caller = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushliteral(state, "this");
    host->m_thisKey = luaL_ref(state, LUA_REGISTRYINDEX);
    // The key exists from the start, so binding "this" seldom allocates.
    lua_pushliteral(state, "this");
    // False and not nil, since a nil value would not keep the entry in the table.
    lua_pushboolean(state, 0);
    lua_rawset(state, LUA_GLOBALSINDEX);
    return 0;
}

// Replaces any state already open. On failure the host is left without a state, never with a
// half-initialized one.
bool AIScriptHost::OpenState()
{
    CloseState();
    m_state = lua_newstate(LuaAllocate, nullptr);
    if (!m_state)
    {
        Log::Error(kLogCategoryScripting, "Could not create the Lua state");
        return false;
    }
    // Installed before the first call into the new state, so that an error outside protection is
    // logged from the start.
    lua_atpanic(m_state, Panic);
    int status = lua_cpcall(m_state, InitState, this);
    if (status != 0)
    {
        // The message belongs to the state, so it is logged before CloseState frees it.
        Log::ErrorF(kLogCategoryScripting, "Could not initialize the Lua state: %s",
                    lua_type(m_state, -1) == LUA_TSTRING ? lua_tostring(m_state, -1) : "");
        CloseState();
        return false;
    }
    lua_settop(m_state, 0);
    Log::Message(kLogCategoryDebug, "Reinitialized Lua");
    return true;
}

// Takes its own argument off the stack so that the body starts with an empty frame. Whatever the
// body leaves there becomes the results: two values left behind make it return 2. A body that
// wants no results must therefore pop what it pushed.
int AIScriptHost::RunProtected(lua_State* state)
{
    const ProtectedCallData* call = static_cast<const ProtectedCallData*>(lua_touserdata(state, 1));
    lua_remove(state, 1);
    call->body(call->host, call->data);
    return lua_gettop(state);
}

// Runs the body in a Lua frame of its own, where the caller's stack values are out of reach. On
// success the body's results stay on the stack for the caller; on failure the error is logged and
// the stack returns to its earlier height. Without a state it returns false and logs nothing.
bool AIScriptHost::Protect(const char* what, ProtectedBody body, void* data)
{
    if (!m_state)
        return false;
    ProtectedCallData call = {this, body, data};
    int top = lua_gettop(m_state);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_protector);
    lua_pushlightuserdata(m_state, &call);
    int status;
    try
    {
        CallScope scope(m_callDepth);
        // One argument, the call data; all results are kept, and no error handler is set, so the
        // error value arrives as it was raised.
        status = lua_pcall(m_state, 1, LUA_MULTRET, 0);
    }
    catch (...)
    {
        // A C++ exception that passes through the call leaves no error value. The stack is cut
        // back and a nil pushed, so the report below finds something on top that is not a string
        // and says "error in engine code".
        status = LUA_ERRRUN;
        lua_settop(m_state, top);
        lua_pushnil(m_state);
    }
    if (status == 0)
        return true;
    Log::ErrorF(kLogCategoryScripting, "Could not %s: %s", what,
                status == LUA_ERRMEM ? "out of memory"
                : lua_type(m_state, -1) == LUA_TSTRING ? lua_tostring(m_state, -1)
                                                       : "error in engine code");
    // Only after logging, since the message may be collected once it is off the stack.
    lua_settop(m_state, top);
    return false;
}

// The header's initial name reference, without lua.h there.
static_assert(LUA_NOREF == -2, "m_batchNameRef starts as LUA_NOREF");

// Runs one body under a single protected call and returns Lua's status, zero for success, with no
// report of its own. It needs an open state, which it does not test. Unlike Protect it calls
// through the stored error handler.
int AIScriptHost::RunBatch(BatchBody body, void* data)
{
    // The batch body takes no host argument, so body and data are packed together and handed on as
    // the data of an ordinary protected call.
    struct Batch
    {
        BatchBody body;
        void* data;
    } batch = {body, data};
    ProtectedCallData call = {this, [](AIScriptHost* host, void* pending) {
                                  // The body's frame starts empty: its slots go first.
                                  lua_rawgeti(host->m_state, LUA_REGISTRYINDEX, host->m_thisKey);
                                  // The first slot of the frame holds the "this" key, the second
                                  // starts as nil. The reference is reset with it, so that nothing
                                  // remembered from an earlier batch is taken to describe this
                                  // frame.
                                  lua_pushnil(host->m_state);
                                  host->m_batchNameRef = LUA_NOREF;
                                  const Batch* batch = static_cast<const Batch*>(pending);
                                  batch->body(batch->data);
                              },
                              &batch};
    // Read before the handler, the function and the argument are pushed, so it marks the stack as
    // the caller had it.
    const int top = lua_gettop(m_state);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_errorHandler);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_protector);
    lua_pushlightuserdata(m_state, &call);
    // Set before the call: should it fail before the body runs, the error
    // is reported outside the batch's frame, not under an older batch's depth.
    m_batchDepth = m_callDepth + 1;
    m_batchOpen = true;
    // A guard, so that the batch is marked closed even when the call is left by an exception.
    ScopeGuard close([this] { m_batchOpen = false; });
    int status = 0;
    CallUnderHandler(top, 1, &status);
    return status;
}

// Turns a failed call's status into a report and leaves the error value on the stack. A string
// counts as the message only when it lies above the frame base; a value at or below it belongs to
// the frame and not to the error.
void AIScriptHost::ReportError(int status) const
{
    if (status == LUA_ERRMEM)
    {
        Log::Error(kLogCategoryScripting, "A script call ran out of memory");
        return;
    }
    // Lua's own guard turns an engine exception into a status of its own,
    // with no message. Said once per text and counted; the value stays for
    // the caller.
    if (status != LUA_ERRRUN && status != LUA_ERRERR)
        ScriptErrors::Record("A script call failed: exception in engine code");
    else if (lua_gettop(m_state) > GetFrameBase() && lua_type(m_state, -1) == LUA_TSTRING)
    {
        // All its bytes: a zero byte in a game's text ends nothing.
        size_t length = 0;
        // The text points into Lua's own string, which stays valid while the value is on the
        // stack, so it is recorded before anything is popped.
        const char* text = lua_tolstring(m_state, -1, &length);
        ScriptErrors::Record(text, length);
    }
    else
        ScriptErrors::Record(GetLastErrorText().GetBuffer());
}

// Starts over with a new state. The records go first because they say what the old state held: a
// function still listed would be skipped when a model's dependencies are registered and be missing
// from the new state. Every path that returns false leaves the host without a state.
bool AIScriptHost::Reinitialize()
{
    UnregisterAllAIModels();
    m_packages.RemoveAll();
    m_functions.RemoveAll();
    m_constants.RemoveAll();
    ClearPluginFunctions();
    ClearHandles();
    m_currentInstance = nullptr;
    if (!OpenState())
        return false;
    // Without its packages no script could run: the host keeps no state.
    if (m_scriptAPI && !SetScriptAPI(m_scriptAPI))
    {
        CloseState();
        return false;
    }
    // A failure here does not stop the work, unlike one with the packages, the plugins or the
    // string pool. The static then keeps its old value, so the next Reinitialize tries this table
    // again.
    if (m_nativeAPI && m_nativeAPI != s_filledNativeAPI && RegisterNativeAPI(m_nativeAPI))
        s_filledNativeAPI = m_nativeAPI;
    Log::Message(kLogCategoryDebug, "Registered scripting packages");
    // The string pool is reset only once the plugin functions are registered; a failure of either
    // closes the state.
    if (!RegisterAllPluginFunctions() || !ResetStringPool())
    {
        CloseState();
        return false;
    }
    CollectGarbage(true);
    return true;
}

// Remembers the API even when there is no state yet, so that Reinitialize can register it later;
// having nothing to register counts as success. Only the package at index 0 is registered whole.
// Functions and constants of others come in as models need them, through
// RegisterAIModelAPIDependencies.
bool AIScriptHost::SetScriptAPI(const ScriptAPI* api)
{
    m_scriptAPI = api;
    if (!api || api->GetPackageCount() == 0 || !m_state)
        return true;
    return RegisterPackage(api->GetPackageAt(0));
}

// False also for a table that is filled already, so it means "not filled by this call" and not
// always an error. The remembered table changes only on success.
bool AIScriptHost::SetNativeAPI(LumoX::AIEngineAPI* table)
{
    if (!table || table == s_filledNativeAPI || !RegisterNativeAPI(table))
        return false;
    s_filledNativeAPI = table;
    m_nativeAPI = table;
    return true;
}

// The result is always false, so that a caller can log and fail in one return statement.
bool AIScriptHost::ReportStringPoolFailure() const
{
    Log::ErrorF(kLogCategoryScripting, "Could not reserve the native string pool (%u bytes)",
                static_cast<unsigned>(m_stringPoolSize));
    return false;
}

// Unforced, it collects only when the system's memory load is above 95 percent; forced, the load
// is not even asked for. The collection is protected because finalizers run in it and may raise
// errors.
void AIScriptHost::CollectGarbage(bool force)
{
    if (m_state && (force || Memory::GetSystemMemoryLoad() > 0.95f))
        Protect("collect Lua garbage", [this] { lua_gc(m_state, LUA_GCCOLLECT, 0); });
}

uint32_t AIScriptHost::GetMemoryUsed() const
{
    // Lua counts in whole kilobytes, rounded down: one megabyte in use reads as 1024.
    return m_state ? static_cast<uint32_t>(lua_gc(m_state, LUA_GCCOUNT, 0)) : 0;
}

// Packages

void AIScriptHost::SetConstantField(const char* name, uint32_t kind, const void* text, float number)
{
    // Expects the target table on top of the stack. With key and value pushed the table is third
    // from the top, hence -3, and lua_rawset pops both, leaving the table there for the next
    // field. The pushes allocate, so callers run this under Protect.
    lua_pushstring(m_state, name);
    if (kind == ScriptAPIConstant::kKindText)
        lua_pushstring(m_state, text ? static_cast<const char*>(text) : "");
    else if (kind == ScriptAPIConstant::kKindNumber)
        lua_pushnumber(m_state, number);
    else
        lua_pushnil(m_state);
    lua_rawset(m_state, -3);
}

// Two outcomes are kept apart: Protect tells whether Lua raised an error, result whether the
// package's global table could be had. Both must be good for true.
bool AIScriptHost::RegisterPackage(const ScriptAPIPackage* package)
{
    if (!package || !m_state)
        return false;
    bool result = false;
    if (!Protect("register a script package", [&] { result = RegisterPackageUnprotected(package); }))
        return false;
    CollectGarbage(true);
    return result;
}

bool AIScriptHost::RegisterPackageUnprotected(const ScriptAPIPackage* package)
{
    if (!LuaHost::PushGlobalTable(m_state, package->GetName(), true))
        return false;
    for (uint32_t i = 0; i < package->GetFunctionCount(); ++i)
    {
        const ScriptAPIFunction* function = package->GetFunctionAt(i);
        if (!function || !function->name)
            continue;
        LuaHost::SetFunctionField(m_state, function->name, function->function);
        // Recorded after the field is set, so that a Lua error in between leaves no function
        // listed that scripts cannot find.
        m_functions.Add(function, 0);
    }
    for (uint32_t i = 0; i < package->GetConstantCount(); ++i)
    {
        const ScriptAPIConstant* constant = package->GetConstantAt(i);
        if (!constant || !constant->name)
            continue;
        SetConstantField(constant->name, constant->kind, constant->value.text, constant->value.number);
        m_constants.Add(constant, 0);
    }
    // Without this pop the table would be returned by RunProtected as a result and stay on the
    // host's stack.
    lua_pop(m_state, 1);
    m_packages.Add(package, 0);
    return true;
}

// BuildAPIDependencies has to succeed first: the protected step reads the dependency tables of the
// model.
bool AIScriptHost::RegisterAIModelAPIDependencies(AIModel* model)
{
    if (!m_scriptAPI || !model || !m_state || !model->BuildAPIDependencies(m_scriptAPI))
        return false;
    if (!Protect("register the script API that an AI model uses", [&] { RegisterDependenciesUnprotected(model); }))
        return false;
    CollectGarbage(true);
    return true;
}

// Adds only what the state lacks. When two models use the same function, the first registers it
// and the second finds it in the records and skips it. The lookup goes by the address of the API
// entry, not by its name.
void AIScriptHost::RegisterDependenciesUnprotected(AIModel* model)
{
    const AIModel::FunctionDependencyTable& functions = model->GetAPIFunctionDependencies();
    for (uint32_t i = 0; i < functions.GetCount(); ++i)
    {
        const AIModel::APIFunctionsDependency& dependency = functions.GetValueAt(i);
        uint32_t index;
        if (!dependency.function->name || m_functions.SearchIndex(dependency.function, index))
            continue;
        // Nothing is recorded on this path, so a later model with the same dependency tries again.
        if (!LuaHost::PushGlobalTable(m_state, dependency.package->GetName(), true))
            continue;
        m_packages.Add(dependency.package, 0);
        LuaHost::SetFunctionField(m_state, dependency.function->name, dependency.function->function);
        lua_pop(m_state, 1);
        m_functions.Add(dependency.function, 0);
    }
    const AIModel::ConstantDependencyTable& constants = model->GetAPIConstantDependencies();
    for (uint32_t i = 0; i < constants.GetCount(); ++i)
    {
        const AIModel::APIConstantsDependency& dependency = constants.GetValueAt(i);
        const ScriptAPIConstant* constant = dependency.constant;
        uint32_t index;
        if (!constant->name || m_constants.SearchIndex(constant, index))
            continue;
        if (!LuaHost::PushGlobalTable(m_state, dependency.package->GetName(), true))
            continue;
        m_packages.Add(dependency.package, 0);
        SetConstantField(constant->name, constant->kind, constant->value.text, constant->value.number);
        lua_pop(m_state, 1);
        m_constants.Add(constant, 0);
    }
}

// Handles

int32_t AIScriptHost::CreateHandle(uint32_t kind, void* pointer, bool owned)
{
    Handle handle = {owned ? (kind | kHandleOwned) : kind, pointer};
    // A script may hold millions of handles in one call.
    if (m_handles.AddDoubling(handle) < 0)
        return -1;
    // Lets ClearHandles skip its scan for owned things when there were none.
    if (owned)
        m_flags |= kFlagOwnedHandles;
    return static_cast<int32_t>(m_handles.GetCount());
}

// With three handles, 1 gives index 0, 3 gives index 2, and 0 or 4 give null. The range is tested
// on all 64 bits before narrowing, so a huge number cannot wrap to a valid index. A handle that
// was cleared is still returned, with a null pointer.
const AIScriptHost::Handle* AIScriptHost::GetHandle(uint64_t number) const
{
    if (number < 1 || number > m_handles.GetCount())
        return nullptr;
    return &m_handles[static_cast<uint32_t>(number - 1)];
}

// Blanks the pointer but keeps the entry, as removing it would shift the numbers of later handles
// that scripts hold. The scan goes on after a match because several handles may name the same
// thing.
void AIScriptHost::ClearHandlesTo(const void* pointer)
{
    if (!pointer)
        return;
    for (uint32_t i = 0; i < m_handles.GetCount(); ++i)
    {
        if (m_handles[i].pointer == pointer)
            m_handles[i].pointer = nullptr;
    }
}

void AIScriptHost::ClearHandlesInto(const AIVariable* values, uint32_t count)
{
    ClearHandlesWithin(values, count, nullptr);
}

void AIScriptHost::ClearHandlesInto(const XMLNode& node) { ClearHandlesWithin(nullptr, 0, &node); }

// The handles' pointers are only compared, never followed: one may name a
// thing freed already.
void AIScriptHost::ClearHandlesWithin(const AIVariable* values, uint32_t count, const XMLNode* node)
{
    // Counted first so that each list is one block, not a copy per step of
    // the array's growth when a script holds a million handles.
    uint32_t containerCount = 0, treeCount = 0;
    for (uint32_t i = 0; i < m_handles.GetCount(); ++i)
    {
        const uint32_t kind = m_handles[i].kind & kHandleKindMask;
        containerCount += m_handles[i].pointer && IsContainerKind(kind) ? 1 : 0;
        treeCount += m_handles[i].pointer && IsTreeKind(kind) ? 1 : 0;
    }
    // Without a live container or tree handle the contents need no walk, however large they are.
    if (containerCount == 0 && treeCount == 0)
        return;
    PointerList containers, tree;
    if (containerCount)
        containers.Grow(containerCount);
    if (treeCount)
        tree.Grow(treeCount);
    bool listed = true;
    for (uint32_t i = 0; i < m_handles.GetCount() && listed; ++i)
    {
        const uint32_t kind = m_handles[i].kind & kHandleKindMask;
        if (!m_handles[i].pointer)
            continue;
        if (IsContainerKind(kind))
            listed = containers.Add(m_handles[i].pointer) >= 0;
        else if (IsTreeKind(kind))
            listed = tree.Add(m_handles[i].pointer) >= 0;
    }
    SortList(containers);
    SortList(tree);
    HandleWalk walk(containers, tree);
    // If a list could not be filled or the walk broke off, it is unknown which handles point
    // inside. The loop below then blanks all unowned handles of these kinds: a script may lose a
    // good handle, but none is left pointing at freed memory.
    const bool walked = listed && walk.Walk(values, count, node);
    SortList(walk.m_foundContainers);
    SortList(walk.m_foundTree);
    for (uint32_t i = 0; i < m_handles.GetCount(); ++i)
    {
        Handle& handle = m_handles[i];
        const uint32_t kind = handle.kind & kHandleKindMask;
        // An owned handle names a thing the host itself deletes in ClearHandles; blanking it here
        // would leak that thing.
        if (!handle.pointer || (handle.kind & kHandleOwned))
            continue;
        if (IsContainerKind(kind) && (!walked || IsListed(walk.m_foundContainers, handle.pointer)))
            handle.pointer = nullptr;
        else if (IsTreeKind(kind) && (!walked || IsListed(walk.m_foundTree, handle.pointer)))
            handle.pointer = nullptr;
    }
}

// The mask takes off the owned bit, which would otherwise keep every case from matching. Each
// pointer is cast back to its real type so that the right destructor runs; other kinds are left
// alone.
void AIScriptHost::FreeOwned(const Handle& handle)
{
    switch (handle.kind & kHandleKindMask)
    {
    case kHandleXML:
        Memory::Delete(static_cast<XMLObject*>(handle.pointer));
        break;
    case kHandleHashTable:
        Memory::Delete(static_cast<AIVariable::HashTable*>(handle.pointer));
        break;
    case kHandleTable:
        Memory::Delete(static_cast<AIVariable::Table*>(handle.pointer));
        break;
    default:
        break;
    }
}

// Deletes what the owned handles hold, then empties the table. Numbering starts again at 1
// afterwards, so a number from before must not be used any more.
void AIScriptHost::ClearHandles()
{
    if (m_flags & kFlagOwnedHandles)
    {
        for (uint32_t i = 0; i < m_handles.GetCount(); ++i)
        {
            if (m_handles[i].kind & kHandleOwned)
                FreeOwned(m_handles[i]);
        }
        m_flags &= ~kFlagOwnedHandles;
    }
    m_handles.RemoveAll(false);
}

void AIScriptHost::EndScriptFrame()
{
    // A call that succeeded left the stack as it found it already: empty,
    // or in the batch's own frame, its slots.
    const int base = GetFrameBase();
    // Leftover results or error values are dropped down to the frame's base, which inside a batch
    // keeps the slots that RunBatch put there.
    if (m_state && lua_gettop(m_state) != base)
        lua_settop(m_state, base);
    EndBatchedScriptFrame();
}

} // namespace EngineCore
} // namespace Orrery
