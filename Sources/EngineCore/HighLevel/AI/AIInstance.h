// One AI model attached to an object or a user: the model (reference held),
// its flags, its current state, its own copy of the model's variables and the
// owner's saved values that replace the model's defaults. AI layer; owned by
// its AIController. Every script call of an instance goes through
// BeginScriptCall / EndScriptCall, which keep the process-wide stack of
// running instances and bracket the script host's call (a state loop lets
// the host bind "this" with the call). Main thread.
#pragma once

#include "AIVariable.h"

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIController;
class AIModel;
class File;
class GamePlayer;
class Object;

class AIInstance
{
public:
    enum Flag : uint32_t
    {
        kFlagInitialized = 0x1,
        kFlagEnabled = 0x2
    };
    // Composed state function names ("<state>_onLoop") must fit this buffer
    // size with their terminator; longer ones are refused with a warning.
    enum : uint32_t { kMaxFunctionNameSize = 256 };

    typedef StringHashTable<AIVariable, kMemCategoryAI> SavedValueTable;
    // Told just before an instance's variables go (the instance destroyed,
    // its model replaced or its variables rebuilt), so that script handles
    // into them stop resolving before their payloads are freed.
    typedef void (*VariablesObserver)(const AIInstance& instance);
    static void SetVariablesObserver(VariablesObserver observer) { s_variablesObserver = observer; }

    AIInstance() = default;
    ~AIInstance();
    AIInstance(const AIInstance&) = delete;
    AIInstance& operator=(const AIInstance&) = delete;

    // Attaches the model (reference counted; null detaches), selects its
    // initial state and builds the variables. The same model does nothing.
    void SetModel(AIModel* model);
    AIModel* GetModel() const { return m_model; }
    uint32_t GetFlags() const { return m_flags; }
    bool IsEnabled() const { return (m_flags & kFlagEnabled) != 0; }
    bool IsInitialized() const { return (m_flags & kFlagInitialized) != 0; }
    // Runs no script; the state and variables are kept.
    void SetEnabled(bool enabled);
    Object* GetOwnerObject() const { return m_ownerObject; }
    GamePlayer* GetOwnerUser() const { return m_ownerUser; }
    void SetOwners(Object* object, GamePlayer* user)
    {
        m_ownerObject = object;
        m_ownerUser = user;
    }
    // Index into the model's state table, -1 for none.
    int32_t GetCurrentState() const { return m_currentState; }
    void SetCurrentState(int32_t index) { m_currentState = index; }

    // One value per declared variable, in the model's table order; a saved
    // value of the same name replaces the default. True.
    bool BuildVariables();
    // Null when the model declares no such variable.
    AIVariable* GetVariable(const String& name);
    uint32_t GetVariableCount() const { return m_variables.GetCount(); }
    AIVariable& GetVariableAt(uint32_t index) { return m_variables[index]; }
    const AIVariable* GetVariables() const { return m_variables.GetItems(); }

    // Rebuilds the variables and clears the initialised flag, keeping the
    // state so that the next initialisation leaves it first. True.
    bool Reset();
    // First use: the state left after a reset, "onInit", "onActivate" for
    // an active owner object, then the initial state entered. True.
    bool Initialize();
    // One frame: "onEnterFrame" then the current state's "_onLoop" (only
    // initialisation in the first frame). False only when disabled. pass,
    // the controller's single-instance pass calling, lets the loop run in
    // the scene walk's batch (see AIController::RunBatch).
    bool Update(AIController* pass = nullptr);
    // Leaves the current state and enters the named one. True also when the
    // state is already current (nothing runs); false for a name that is not a
    // state, a disabled instance, a failed "_onLeave" (the state stays) or a
    // failed "_onEnter" (the new state is current).
    bool ChangeState(const char* name);

    // Runs a handler of the model; false when the model has none, the
    // instance is disabled or the script failed.
    bool CallHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments);
    // Run the state's function whatever its flags; no initialisation.
    bool CallStateOnEnter(const char* state);
    bool CallStateOnLoop(const char* state);
    bool CallStateOnLeave(const char* state);
    void OnActivate();
    void OnDeactivate();

    // Saved values: read from an object's file (controller section version
    // given), written back, copied. LoadVariables stops at a name the model
    // does not declare or one read already (false; earlier values stay).
    bool LoadVariables(File& file, uint8_t version);
    // False, writing nothing, when there are more values than a count byte holds.
    bool SaveVariables(File& file) const;
    bool CopySavedValues(const AIInstance* other);
    const SavedValueTable& GetSavedValues() const { return m_savedValues; }
    SavedValueTable& GetSavedValues() { return m_savedValues; }
    void ClearObjectReferences(const Object* object);

    // Opens a script call: the outermost resets the native string pool; the
    // instance is pushed, its model registered with the host on first use and
    // "this" bound to it. False without a current game.
    bool BeginScriptCall();
    // Closes the innermost call; the caller's "this" comes back, or the
    // outermost call's script frame ends.
    static void EndScriptCall();
    // The innermost running instance; inline, since every variable accessor
    // call asks for it.
    static AIInstance* GetRunningInstance() { return s_running; }
    static bool PushRunningInstance(AIInstance* instance);
    static bool IsRunning(const AIInstance* instance);
    static void ClearRunningInstances();

private:
    // BeginScriptCall with the host already fetched (null fails): the call
    // paths look the host up once for the bracket and the call. registered
    // becomes true when the model was registered here (its chunks ran).
    bool BeginScriptCall(AIScriptHost* host, bool& registered);
    // Its first steps: the string pool reset and this instance on the stack.
    bool PushScriptCall(AIScriptHost* host);
    // Whether the model has the handler and its flags let the engine call it.
    bool HasEngineHandler(const char* name) const;
    bool CallStateFunction(const char* state, const char* suffix);
    // The current state's function (state is its name) through the names
    // the host resolved once per model and state; by name until the model
    // is registered.
    bool CallCurrentStateFunction(const String& state, AIScriptHost::StateFunction function, AIController* pass);
    // batchedFrame: a batched loop's call, which left the Lua stack at the
    // batch's slots already.
    static void EndScriptCall(AIScriptHost* host, bool batchedFrame = false);
    const String* GetCurrentStateName() const;
    uint8_t GetStateFlags(int32_t index) const;
    bool ReadSavedValueList(File& file);

    // The top of the running stack, kept beside it.
    static AIInstance* s_running;
    static VariablesObserver s_variablesObserver;

    AIModel* m_model = nullptr;
    uint32_t m_flags = kFlagEnabled;
    Object* m_ownerObject = nullptr;
    GamePlayer* m_ownerUser = nullptr;
    int32_t m_currentState = -1;
    Array<AIVariable, kMemCategoryAI> m_variables;
    SavedValueTable m_savedValues;
};

} // namespace EngineCore
} // namespace Orrery
