// One AI model attached to an object or a user: the model (reference held),
// its flags, its current state and its own copy of the model's variables.
// AI layer; owned by its AIController. Every script call of an instance goes
// through BeginScriptCall / EndScriptCall, which keep the process-wide stack
// of running instances and bracket the script host's call. Main thread.
#pragma once

#include "AIVariable.h"

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIModel;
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

    AIInstance() = default;
    ~AIInstance();
    AIInstance(const AIInstance&) = delete;
    AIInstance& operator=(const AIInstance&) = delete;

    // Attaches the model (reference counted; null detaches) and builds the variables.
    void SetModel(AIModel* model);
    AIModel* GetModel() const { return m_model; }
    bool IsEnabled() const { return (m_flags & kFlagEnabled) != 0; }
    void SetEnabled(bool enabled);
    Object* GetOwnerObject() const { return m_ownerObject; }
    GamePlayer* GetOwnerUser() const { return m_ownerUser; }
    void SetOwners(Object* object, GamePlayer* user)
    {
        m_ownerObject = object;
        m_ownerUser = user;
    }

    // One value per declared variable, in the model's table order.
    bool BuildVariables();
    // Null when the model declares no such variable.
    AIVariable* GetVariable(const String& name);

    // Runs a handler of the model; false when the model has none, the
    // instance is disabled or the script failed.
    bool CallHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments);

    // Opens a script call: the outermost resets the native string pool; the
    // instance is pushed, its model registered with the host on first use and
    // "this" bound to it. False without a current game.
    bool BeginScriptCall();
    // Closes the innermost call; the caller's "this" comes back, or the
    // outermost call's script frame ends.
    static void EndScriptCall();
    static AIInstance* GetRunningInstance();
    static bool PushRunningInstance(AIInstance* instance);
    static bool IsRunning(const AIInstance* instance);
    static void ClearRunningInstances();

private:
    AIModel* m_model = nullptr;
    uint32_t m_flags = kFlagEnabled;
    Object* m_ownerObject = nullptr;
    GamePlayer* m_ownerUser = nullptr;
    int32_t m_currentState = -1;
    Array<AIVariable, kMemCategoryAI> m_variables;
};

} // namespace EngineCore
} // namespace Orrery
