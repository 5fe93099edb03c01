// The script host: the game's one Lua state and the only place where the
// engine and Lua meet. It registers script API and plug-in packages as Lua
// tables, gives every AI model a table of generated accessors and its chunks,
// binds "this" to the running model, calls model functions with script
// values and keeps the handle table through which scripts name engine
// objects. Script layer; owned by the Game (memory category "AI"). Main thread.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/PointerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LumoX/LumoX.h"

#include <cstdint>

struct lua_State;

namespace LumoX {
struct AIConstant;
struct AIFunction;
class AIEngineAPI;
class Plugin;
} // namespace LumoX

namespace Orrery {
namespace EngineCore {

class AIInstance;
class AIModel;
class AIVariable;
class Script;
class ScriptAPI;
class ScriptAPIPackage;
class XMLNode;
struct ScriptAPIConstant;
struct ScriptAPIFunction;

// Fills a native callback table; logs "Registered %d native API functions".
bool RegisterNativeAPI(LumoX::AIEngineAPI* table);

class AIScriptHost
{
public:
    enum HandleKind : uint32_t
    {
        kHandleObject = 2,
        kHandleUser = 3,
        kHandleScene = 4,
        kHandleHUDComponent = 5,
        kHandleHUDAction = 6,
        kHandleHUDTimer = 7,
        kHandleTable = 8,
        kHandleServer = 9,
        kHandleSession = 10,
        kHandleHashTable = 11,
        kHandleXML = 12,
        kHandleXMLElement = 13,
        kHandleXMLAttribute = 14,
        kHandlePixelMap = 15,
        kHandleMesh = 16,
        kHandleKindMask = 0xff,
        kHandleOwned = 0x100
    };
    enum : uint32_t
    {
        kDefaultStringPoolSize = 1048576,
        // Longer composed names are refused: no Lua identifier path needs more.
        kMaxNameLength = 254
    };

    struct Handle
    {
        uint32_t kind;
        void* pointer;
    };

    AIScriptHost();
    ~AIScriptHost();
    AIScriptHost(const AIScriptHost&) = delete;
    AIScriptHost& operator=(const AIScriptHost&) = delete;

    // Rebuilds the Lua side from scratch; false, leaving no state, when the
    // state cannot be created.
    bool Reinitialize();
    bool SetScriptAPI(const ScriptAPI* api);
    // False, keeping nothing, for the table filled last or a failed filling.
    bool SetNativeAPI(LumoX::AIEngineAPI* table);
    void SetNativeStringPoolSize(uint32_t bytes) { m_stringPoolSize = bytes; }
    // Inline, since every outermost script call resets the pool.
    bool ResetStringPool()
    {
        return LumoX::AIVariable::StringPool::Reserve(m_stringPoolSize) || ReportStringPoolFailure();
    }

    bool RegisterAIModel(AIModel* model);
    void UnregisterAIModel(AIModel* model);
    void UnregisterAllAIModels();
    bool IsAIModelRegistered(const AIModel* model) const
    {
        // The model whose table was fetched last is registered: it is
        // forgotten whenever a model unregisters.
        return model && (model == m_lastModel || SearchAIModel(model));
    }
    bool RegisterPackage(const ScriptAPIPackage* package);
    bool RegisterAIModelAPIDependencies(AIModel* model);

    // False, with the error logged, when "this" could not be bound.
    bool SetRunningInstance(AIInstance* instance);
    bool BindThis(AIInstance* instance);
    AIInstance* GetCurrentInstance() const { return m_currentInstance; }
    // End of the outermost script call: empty Lua stack, no current instance,
    // handles cleared (owned values freed).
    void EndScriptFrame();
    // Its steps past the stack; alone after a batched state loop, which
    // leaves the stack at the batch's slots itself. In line: it ends every
    // walked object's loop.
    void EndBatchedScriptFrame()
    {
        m_currentInstance = nullptr;
        if (m_handles.GetCount() || (m_flags & kFlagOwnedHandles))
            ClearHandles();
    }
    void ClearHandles();
    // The handle number (index + 1), or -1 when the table cannot grow.
    int32_t CreateHandle(uint32_t kind, void* pointer, bool owned);
    // Null unless 1 <= number <= count.
    const Handle* GetHandle(uint64_t number) const;
    // For a binding that destroys a thing while handles may still name it:
    // every entry pointing to it is nulled, so those handles stop resolving
    // at once and the thing is not freed a second time when the table is
    // emptied. The numbers of the other handles stay as they are.
    void ClearHandlesTo(const void* pointer);
    // For what frees script values: the handles to every table, hash table
    // and XML document the values hold at any depth, and to those documents'
    // elements and attributes, stop resolving; the values themselves are
    // only read. One pass over the handles however deep the values, with an
    // explicit work list. Without memory for the walk every such handle
    // stops resolving: a handle lost beats one into freed memory.
    void ClearHandlesInto(const AIVariable* values, uint32_t count);
    // The same for an XML node, its attributes and its subtree (the
    // document holding it keeps its own handles).
    void ClearHandlesInto(const XMLNode& node);
    uint32_t GetHandleCount() const { return m_handles.GetCount(); }

    // A model function (modelName not null) or a global function. False on
    // any error, a missing function included; a runtime error is logged
    // once per text and counted (ScriptErrors), a missing function is not.
    bool CallFunction(const Array<String, kMemCategoryAI>& folder, const String* modelName, const String& function,
                      uint32_t argumentCount, const AIVariable* arguments);
    // The same with the function name given as length bytes that hold no zero;
    // a length that reaches past the name's terminator finds no function.
    bool CallFunction(const Array<String, kMemCategoryAI>& folder, const String* modelName, const char* function,
                      uint32_t length, uint32_t argumentCount, const AIVariable* arguments);
    // The functions a model's state names: "<state>_onEnter" and so on.
    enum StateFunction : uint32_t
    {
        kStateOnEnter,
        kStateOnLoop,
        kStateOnLeave,
        kStateFunctionCount
    };
    enum CallResult : int
    {
        kCallFailed = 0,
        kCallDone = 1,
        // The name could not be resolved here: the caller calls by name.
        kCallByName = -1
    };
    // Makes instance the running one, binding "this" to its model, and calls
    // the model's state function (state is an index into its state table)
    // with no arguments, as CallFunction does by name. The name is interned
    // once per model and state table; the function is still looked up at
    // each call, since scripts may replace it. On kCallByName nothing was
    // bound.
    // With batched set (only in the batch's own frame, IsInBatchFrame) the
    // function runs unprotected: an error in it ends the batch's protected
    // call instead; unless the result is kCallByName the stack is left at
    // the batch's slots, for EndBatchedScriptFrame.
    // Defined in AIScriptHostStateCall.h.
    inline CallResult CallStateFunction(AIInstance* instance, uint32_t state, StateFunction function,
                                        bool batched = false);
    // One protected call, under the message handler, over body: the state
    // loops it calls with batched set run inside it, so that a walk over
    // many objects makes one protected call instead of one per object. 0 when
    // body ran to its end; otherwise the error's status, reported as a failed
    // call's is, its value left on the Lua stack as a failed call leaves it.
    // Needs the Lua state and no batch open.
    typedef void (*BatchBody)(void* data);
    int RunBatch(BatchBody body, void* data);
    bool IsBatchOpen() const { return m_batchOpen; }
    // Whether the code running is the batch's body itself, not a script it
    // called nor a protected call of the host made within the batch: only
    // there may a state loop run unprotected and read the batch's slots.
    bool IsInBatchFrame() const { return m_batchOpen && m_callDepth == m_batchDepth; }
    static const char* GetStateFunctionSuffix(StateFunction function);
    bool RunString(const String& text);
    bool LoadScript(Script* script, AIModel* model);
    void CollectGarbage(bool force);
    // Kilobytes.
    uint32_t GetMemoryUsed() const;

    // Lists the plug-in, exposes its packages and fills its engine API table.
    // False, keeping nothing, for null, a plug-in already listed, or no Lua
    // state.
    bool RegisterPlugin(LumoX::Plugin* plugin);
    bool RegisterPluginFunctions(LumoX::Plugin* plugin);
    bool RegisterAllPluginFunctions();
    void ClearPluginFunctions();
    void ClearPlugins();
    // Null outside the list.
    const LumoX::AIFunction* GetPluginFunction(uint32_t number) const;

    // The Lua lines that registration runs for a model: accessors (before its
    // chunks load) and state changers (after). Each is a chunk that receives
    // the model table as its argument, so any folder name works; accessor
    // lines get a factory of variable accessor closures as their second. False
    // (logged) when a line cannot be kept.
    static bool BuildModelLines(const AIModel* model, Array<String, kMemCategoryAI>& accessors,
                                Array<String, kMemCategoryAI>& states);
    // The wrapper of plug-in function number, a chunk that receives the
    // package table; false for a name that is not an identifier.
    static bool BuildPluginLine(const char* function, int32_t number, String& line);

    lua_State* GetLuaState() const { return m_state; }
    // The error value a failed call left on the Lua stack; empty when none.
    String GetLastErrorText() const;
    // The host of the Kernel's current game; null outside a game.
    static AIScriptHost* GetCurrent();

private:
    typedef void (*ProtectedBody)(AIScriptHost* host, void* data);
    // Runs body inside a protected call, so that an error Lua raises there
    // (running out of memory included) fails this call instead of ending the
    // process: false then, with one error naming what could not be done.
    // What the body leaves on the Lua stack stays there.
    bool Protect(const char* what, ProtectedBody body, void* data);
    template <typename F>
    bool Protect(const char* what, F&& body)
    {
        return Protect(what, [](AIScriptHost*, void* data) { (*static_cast<F*>(data))(); }, &body);
    }
    // Logs that the pool could not be reserved; false.
    bool ReportStringPoolFailure() const;
    static int RunProtected(lua_State* state);
    static int InitState(lua_State* state);
    // A script call's pushes and the script itself, under the caller.
    struct ScriptCall;
    static int RunCall(lua_State* state);
    // Whether "this" is bound to the model's registered table already; reads
    // only, so it needs no protection.
    bool IsThisBound(const AIModel* model);
    bool RegisterPackageUnprotected(const ScriptAPIPackage* package);
    void RegisterDependenciesUnprotected(AIModel* model);
    bool LoadScriptUnprotected(Script* script, AIModel* model);
    // Logs why a chunk did not load (out of memory as an error) and pops it.
    void LogLoadError(int status);
    bool RegisterAIModelUnprotected(AIModel* model, const String& fullName);
    bool RegisterPluginFunctionsUnprotected(LumoX::Plugin* plugin);
    // The failure path of a script call or chunk, its error value on top:
    // running out of memory is logged as an error; any other error goes to
    // the run's script error account, which logs each text once.
    void ReportError(int status) const;
    bool OpenState();
    void CloseState();
    // Frees the variable accessors' cache slots this host's state took.
    void ReleaseAccessorSlots() const;
    void SetConstantField(const char* name, uint32_t kind, const void* text, float number);
    bool PushModelTable(const AIModel* model);
    bool CreateModelTable(AIModel* model);
    // Runs text as a chunk with the table at the stack index as its argument,
    // and the function at the factory index as its second when not 0.
    bool RunLine(const String& text, int table, int factory = 0);
    void RunLines(const Array<String, kMemCategoryAI>& lines, int modelTable);
    void LoadModelChunks(AIModel* model, const Array<String, kMemCategoryAI>& stateLines);
    void KeepModelTable(AIModel* model);
    // The registered model's table from its reference; false when unknown.
    bool PushRegisteredModelTable(const AIModel* model);
    struct ModelEntry;
    // The registered model's entry with a table reference; null otherwise.
    // Valid until the model table changes.
    ModelEntry* GetRegisteredEntry(const AIModel* model);
    // Interns the state function's name in the entry's names, which are
    // made again when the model's state table changed. False (logged when
    // Lua failed) for a name too long to call or lack of memory.
    bool ResolveStateFunctionName(ModelEntry& entry, const AIModel* model, uint32_t state, StateFunction function);
    // Drops the entry's names; needs the Lua state.
    void ReleaseStateFunctionNames(ModelEntry& entry);
    // The protected call of what lies above the handler at top + 1; the
    // error value stays at top + 1 when it fails, and its status goes to
    // failure when given.
    bool CallUnderHandler(int top, int argumentCount, int* failure = nullptr);
    bool PushFolderTable(const Array<String, kMemCategoryAI>& folder);
    // Pushes the message handler and the function to call above it; a model
    // function's table stays below them. The number of slots pushed below
    // the function (1, or 2 with the table), or 0 when no function was found.
    int PushFunction(const Array<String, kMemCategoryAI>& folder, const String* modelName, const char* function,
                      uint32_t length);
    bool SearchAIModel(const AIModel* model) const;
    int ProtectedCall(int argumentCount);
    void PushArgument(const AIVariable& value);
    void FreeOwned(const Handle& handle);
    // Both ClearHandlesInto: the walk from the values and the node (either
    // may be absent).
    void ClearHandlesWithin(const AIVariable* values, uint32_t count, const XMLNode* node);
    // False, with a warning, beyond kMaxNameLength.
    static bool FitsNameLength(const char* name);

    // Set while the handle table holds a value the host owns and must free.
    static const uint32_t kFlagOwnedHandles = 0x1;
    uint32_t m_flags = 0;
    AIInstance* m_currentInstance = nullptr;
    const ScriptAPI* m_scriptAPI = nullptr;
    LumoX::AIEngineAPI* m_nativeAPI = nullptr;
    uint32_t m_stringPoolSize = kDefaultStringPoolSize;
    Array<Handle, kMemCategoryAI> m_handles;
    struct ModelEntry
    {
        AIModel* model;
        // Registry reference to the model table, so calls need no name
        // lookups, and the table's identity as lua_topointer gives it.
        int table;
        const void* tablePointer;
        // Registry references to the interned state function names, index
        // state * kStateFunctionCount + function (LUA_NOREF until first
        // called), nameCount of them made under the state table stamp.
        int* names;
        uint32_t nameCount;
        uint32_t stateStamp;
    };
    PointerHashTable<ModelEntry, kMemCategoryAI> m_models;
    // The model looked up last and its entry's index: calls run the same
    // model in a row. Forgotten whenever the model table changes.
    const AIModel* m_lastModel = nullptr;
    uint32_t m_lastIndex = 0;
    StringHashTable<String, kMemCategoryAI> m_modelGlobals;
    Array<LumoX::Plugin*, kMemCategoryAI> m_plugins;
    Array<const LumoX::AIFunction*, kMemCategoryAI> m_pluginFunctions;
    Array<const LumoX::AIConstant*, kMemCategoryAI> m_pluginConstants;
    PointerHashTable<uint8_t, kMemCategoryAI> m_packages;
    PointerHashTable<uint8_t, kMemCategoryAI> m_functions;
    PointerHashTable<uint8_t, kMemCategoryAI> m_constants;
    lua_State* m_state = nullptr;
    // The message handler, made once so that calls allocate no closure.
    int m_errorHandler = 0;
    // The C function under which Protect runs its bodies, made once too.
    int m_protector = 0;
    // The C function under which a script call makes its pushes and runs the
    // script, so that one protected call covers both.
    int m_caller = 0;
    // The interned key "this", kept in the registry.
    int m_thisKey = 0;
    bool m_batchOpen = false;
    // The host's calls into Lua under way (its protected calls and the
    // batch's loops), and that count inside the batch's body: what tells
    // the body's own frame from one above it.
    int m_callDepth = 0;
    int m_batchDepth = -1;
    // The batch body's frame keeps the key "this" and the state function
    // name its last loop called at the bottom of its stack, so that each
    // loop reads neither from the registry; the name's registry reference
    // says which it is (LUA_NOREF for none). Only ReleaseStateFunctionNames
    // and ResolveStateFunctionName drop name references, and both forget it.
    enum : int
    {
        kBatchThisKeySlot = 1,
        kBatchNameSlot = 2,
        kBatchSlotCount = 2
    };
    int m_batchNameRef = -2; // LUA_NOREF; lua.h stays out of this header
    // The stack's height between calls: the batch's slots in its frame.
    int GetFrameBase() const { return IsInBatchFrame() ? kBatchSlotCount : 0; }
    // Counts one call of the host into Lua while it runs, thrown through or not.
    struct CallScope
    {
        explicit CallScope(int& depth) : depth(depth) { ++depth; }
        ~CallScope() { --depth; }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;
        int& depth;
    };

    // The native table filled last, so that one is filled once however
    // many hosts exist.
    static LumoX::AIEngineAPI* s_filledNativeAPI;
};

} // namespace EngineCore
} // namespace Orrery
