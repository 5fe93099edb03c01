#include "AIInstance.h"

#include "AIController.h"
#include "AIModel.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHostStateCall.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

AIInstance* AIInstance::s_running = nullptr;
AIInstance::VariablesObserver AIInstance::s_variablesObserver = nullptr;

namespace {
// The script call bracket's steps, in line on the per-frame state calls.
#if defined(__GNUC__)
#define LUMO_CALL_STEP __attribute__((always_inline)) inline
#else
#define LUMO_CALL_STEP inline
#endif

// The running stack: a fixed block holds the usual depths, so that a call
// pushes and pops without a function call; deeper entries go to the array.
// Constant-initialised, so that no guard is checked on every script call.
const uint32_t kRunningBlockDepth = 16;
AIInstance* g_runningBlock[kRunningBlockDepth];
Array<AIInstance*, kMemCategoryAI> g_runningDeeper;
uint32_t g_runningDepth = 0;

LUMO_CALL_STEP bool PushRunning(AIInstance* instance)
{
    if (g_runningDepth < kRunningBlockDepth)
        g_runningBlock[g_runningDepth] = instance;
    else if (g_runningDeeper.Add(instance) < 0)
        return false;
    ++g_runningDepth;
    return true;
}

// The new top, or null when the stack is empty.
LUMO_CALL_STEP AIInstance* PopRunning()
{
    if (g_runningDepth == 0)
        return nullptr;
    if (--g_runningDepth >= kRunningBlockDepth)
        g_runningDeeper.RemoveAt(g_runningDeeper.GetCount() - 1);
    if (g_runningDepth == 0)
        return nullptr;
    const uint32_t top = g_runningDepth - 1;
    return top < kRunningBlockDepth ? g_runningBlock[top] : g_runningDeeper[top - kRunningBlockDepth];
}

// A name's length as String counts it: with the terminator, 0 when empty.
uint32_t KeyLength(const char* name)
{
    size_t count = std::strlen(name);
    return count ? static_cast<uint32_t>(count + 1) : 0;
}
} // namespace

AIInstance::~AIInstance()
{
    SetModel(nullptr);
    m_savedValues.RemoveAll();
}

void AIInstance::SetModel(AIModel* model)
{
    if (model == m_model)
        return;
    ReplaceReference(m_model, model);
    m_currentState = -1;
    uint32_t index;
    if (m_model && !m_model->GetInitialState().IsEmpty() &&
        m_model->GetStates().SearchIndex(m_model->GetInitialState(), index))
        m_currentState = static_cast<int32_t>(index);
    BuildVariables();
}

void AIInstance::SetEnabled(bool enabled)
{
    if (enabled)
        m_flags |= kFlagEnabled;
    else
        m_flags &= ~kFlagEnabled;
}

bool AIInstance::BuildVariables()
{
    // Every way an instance's variables go passes here, its destruction too.
    if (s_variablesObserver && m_variables.GetCount())
        s_variablesObserver(*this);
    if (!m_model)
    {
        m_variables.RemoveAll();
        return true;
    }
    // The block is kept for the same model's variables: objects reset theirs
    // on every scene change.
    m_variables.RemoveAll(false);
    const AIModel::VariableTable& declarations = m_model->GetVariables();
    if (m_variables.GetCapacity() < declarations.GetCount())
        m_variables.Grow(declarations.GetCount() - m_variables.GetCapacity());
    for (uint32_t i = 0; i < declarations.GetCount(); ++i)
    {
        int32_t index = m_variables.AddEmpty(1, true);
        if (index < 0)
            continue;
        uint32_t saved;
        // The copy resolves object references in the current game and deep
        // copies tables, hash tables and XML values.
        if (m_savedValues.SearchIndex(declarations.GetKeyAt(i), saved))
            m_variables[static_cast<uint32_t>(index)] = m_savedValues.GetValueAt(saved);
        else
            m_variables[static_cast<uint32_t>(index)] = declarations.GetValueAt(i).defaultValue;
    }
    return true;
}

AIVariable* AIInstance::GetVariable(const String& name)
{
    uint32_t index;
    if (!m_model || !m_model->GetVariables().SearchIndex(name, index) || index >= m_variables.GetCount())
        return nullptr;
    return &m_variables[index];
}

bool AIInstance::Reset()
{
    BuildVariables();
    m_flags &= ~kFlagInitialized;
    return true;
}

const String* AIInstance::GetCurrentStateName() const
{
    if (!m_model || m_currentState < 0 || static_cast<uint32_t>(m_currentState) >= m_model->GetStates().GetCount())
        return nullptr;
    return &m_model->GetStates().GetKeyAt(static_cast<uint32_t>(m_currentState));
}

uint8_t AIInstance::GetStateFlags(int32_t index) const
{
    return m_model->GetStates().GetValueAt(static_cast<uint32_t>(index)).flags;
}

bool AIInstance::HasEngineHandler(const char* name) const
{
    uint32_t index;
    if (!m_model || !m_model->SearchHandlerIndex(name, KeyLength(name), index))
        return false;
    return (m_model->GetHandlers().GetValueAt(index).flags & AIHandler::kFlagsNotCalledByEngine) == 0;
}

bool AIInstance::Initialize()
{
    if (IsInitialized())
        return true;
    m_flags |= kFlagInitialized;
    if (!m_model)
        return true;
    const bool hasInitialState = !m_model->GetInitialState().IsEmpty();
    if (const String* current = GetCurrentStateName())
    {
        if (hasInitialState && (GetStateFlags(m_currentState) & AIState::kFlagNoOnLeave) == 0)
            CallStateOnLeave(String(*current).GetBuffer());
    }
    m_currentState = -1;
    if (HasEngineHandler("onInit"))
        CallHandler("onInit", 0, nullptr);
    if (m_ownerObject && (m_ownerObject->GetState() & Object::kStateActive) && HasEngineHandler("onActivate"))
        CallHandler("onActivate", 0, nullptr);
    if (hasInitialState)
        ChangeState(String(m_model->GetInitialState()).GetBuffer());
    return true;
}

bool AIInstance::Update(AIController* pass)
{
    if (!IsEnabled())
        return false;
    if (!IsInitialized())
        return Initialize();
    if (!m_model)
        return true;
    if (m_model->HasEngineFrameHandler())
        CallHandler("onEnterFrame", 0, nullptr);
    // The handler may have detached the model or changed its states.
    const AIModel::StateTable* states = m_model ? &m_model->GetStates() : nullptr;
    if (!states || m_currentState < 0 || static_cast<uint32_t>(m_currentState) >= states->GetCount())
        return true;
    const uint32_t current = static_cast<uint32_t>(m_currentState);
    if ((states->GetValueAt(current).flags & AIState::kFlagNoOnLoop) == 0)
    {
        // The loop's variable accessors read this block first; with many
        // objects it is seldom cached, and the call's set-up hides the fetch.
#if defined(__GNUC__)
        if (m_variables.GetCount())
            __builtin_prefetch(m_variables.GetItems());
#endif
        CallCurrentStateFunction(states->GetKeyAt(current), AIScriptHost::kStateOnLoop,
                                 pass && m_ownerObject && m_ownerObject == AIController::GetBatchObject() ? pass
                                                                                                        : nullptr);
    }
    return true;
}

bool AIInstance::ChangeState(const char* name)
{
    uint32_t index;
    if (!name || !m_model || !m_model->GetStates().SearchIndex(String(name), index) || !IsEnabled())
        return false;
    if (!IsInitialized())
        Initialize();
    // Initialisation ran scripts, which may have changed the model's tables.
    if (!m_model || !m_model->GetStates().SearchIndex(String(name), index))
        return true;
    if (static_cast<int32_t>(index) == m_currentState)
        return true;
    if (const String* current = GetCurrentStateName())
    {
        if ((GetStateFlags(m_currentState) & AIState::kFlagNoOnLeave) == 0 &&
            !CallStateOnLeave(String(*current).GetBuffer()))
            return false;
    }
    m_currentState = static_cast<int32_t>(index);
    if ((GetStateFlags(m_currentState) & AIState::kFlagNoOnEnter) == 0)
        return CallStateOnEnter(name);
    return true;
}

bool AIInstance::CallHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments)
{
    if (!name || !IsEnabled() || !m_model)
        return false;
    const uint32_t length = KeyLength(name);
    uint32_t index;
    // No handler has an empty name; the call below takes the length less its terminator.
    if (length == 0 || !m_model->SearchHandlerIndex(name, length, index))
        return false;
    bool ranScripts = !IsInitialized();
    if (ranScripts)
        Initialize();
    AIScriptHost* host = AIScriptHost::GetCurrent();
    if (!m_model || !BeginScriptCall(host, ranScripts))
        return false;
    // The handler table's key names the function, so no String is built.
    // Scripts that ran since the lookup (initialisation, registration) may
    // have changed the table, so it is searched again then; without the
    // handler now the call still goes ahead by name.
    bool result;
    if (!ranScripts || m_model->SearchHandlerIndex(name, length, index))
        result = host->CallFunction(m_model->GetFolder(), &m_model->GetShortName(),
                                    m_model->GetHandlers().GetKeyAt(index).GetBuffer(), length - 1, argumentCount,
                                    arguments);
    else
        result = host->CallFunction(m_model->GetFolder(), &m_model->GetShortName(), String(name), argumentCount,
                                    arguments);
    EndScriptCall(host);
    return result;
}

bool AIInstance::CallStateFunction(const char* state, const char* suffix)
{
    if (!state || !m_model)
        return false;
    size_t stateLength = std::strlen(state), suffixLength = std::strlen(suffix);
    size_t length = stateLength + suffixLength;
    if (length + 1 > kMaxFunctionNameSize)
    {
        Log::WarningF(kLogCategoryScripting, "Refused state function '%.64s...%s': name longer than %u characters",
                      state, suffix, static_cast<unsigned>(kMaxFunctionNameSize - 1));
        return false;
    }
    // Composed before any script runs: state may be the model's own key.
    char function[kMaxFunctionNameSize];
    std::memcpy(function, state, stateLength);
    std::memcpy(function + stateLength, suffix, suffixLength + 1);
    AIScriptHost* host = AIScriptHost::GetCurrent();
    bool registered = false;
    if (!BeginScriptCall(host, registered))
        return false;
    bool result = host->CallFunction(m_model->GetFolder(), &m_model->GetShortName(), function,
                                     static_cast<uint32_t>(length), 0, nullptr);
    EndScriptCall(host);
    return result;
}

inline bool AIInstance::CallCurrentStateFunction(const String& state, AIScriptHost::StateFunction function,
                                                 AIController* pass)
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    // Registering the model runs its chunks, which the call by name allows for.
    if (!host || !host->IsAIModelRegistered(m_model))
        return CallStateFunction(state.GetBuffer(), AIScriptHost::GetStateFunctionSuffix(function));
    if (!PushScriptCall(host))
        return false;
    // In the walk's batch only as the outermost call: an error in a call
    // that a script made must come back to that script.
    const bool batched = pass && g_runningDepth == 1 && host->IsInBatchFrame();
    if (batched)
        AIController::SetBatchCall(this, pass);
    // With the model registered already no script ran since the state was
    // read; the host binds "this" with the call.
    // Each way a call of its own, in line: neither tests the other's steps.
    const uint32_t current = static_cast<uint32_t>(m_currentState);
    const AIScriptHost::CallResult result = batched ? host->CallStateFunction(this, current, function, true)
                                                    : host->CallStateFunction(this, current, function, false);
    if (batched)
        AIController::SetBatchCall(nullptr, nullptr);
    EndScriptCall(host, batched && result != AIScriptHost::kCallByName);
    if (result == AIScriptHost::kCallByName)
        return CallStateFunction(state.GetBuffer(), AIScriptHost::GetStateFunctionSuffix(function));
    return result == AIScriptHost::kCallDone;
}

bool AIInstance::CallStateOnEnter(const char* state) { return CallStateFunction(state, "_onEnter"); }
bool AIInstance::CallStateOnLoop(const char* state) { return CallStateFunction(state, "_onLoop"); }
bool AIInstance::CallStateOnLeave(const char* state) { return CallStateFunction(state, "_onLeave"); }

void AIInstance::OnActivate()
{
    if (!IsInitialized())
    {
        Initialize();
        return;
    }
    if (HasEngineHandler("onActivate"))
        CallHandler("onActivate", 0, nullptr);
}

void AIInstance::OnDeactivate()
{
    if (IsInitialized() && HasEngineHandler("onDeactivate"))
        CallHandler("onDeactivate", 0, nullptr);
}

bool AIInstance::ReadSavedValueList(File& file)
{
    uint8_t count = 0;
    file.ReadUInt8(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        String name;
        file.ReadString(name);
        uint32_t declared, present;
        if (file.HasOverrun() || !m_model || !m_model->GetVariables().SearchIndex(name, declared) ||
            m_savedValues.SearchIndex(name, present) || !m_savedValues.AddEmpty(name) ||
            !m_savedValues.SearchIndex(name, present))
            return false;
        AIVariable& value = m_savedValues.GetValueAt(present);
        value.SetType(m_model->GetVariables().GetValueAt(declared).defaultValue.GetType());
        if (!value.Load(file))
            return false;
    }
    return !file.HasOverrun();
}

bool AIInstance::LoadVariables(File& file, uint8_t version)
{
    if (version < 3 && !ReadSavedValueList(file))
        return false;
    return ReadSavedValueList(file);
}

bool AIInstance::SaveVariables(File& file) const
{
    uint32_t count = m_savedValues.GetCount();
    if (count > 255)
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not save %u saved values of an AI instance (at most 255)",
                      static_cast<unsigned>(count));
        return false;
    }
    file.WriteUInt8(static_cast<uint8_t>(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        file.WriteString(m_savedValues.GetKeyAt(i));
        m_savedValues.GetValueAt(i).Save(file);
    }
    return true;
}

bool AIInstance::CopySavedValues(const AIInstance* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    m_savedValues.RemoveAll();
    return m_savedValues.Copy(other->m_savedValues);
}

void AIInstance::ClearObjectReferences(const Object* object)
{
    if (!object)
        return;
    for (uint32_t i = 0; i < m_variables.GetCount(); ++i)
        m_variables[i].ClearObjectReferences(object);
}

bool AIInstance::BeginScriptCall()
{
    bool registered = false;
    return BeginScriptCall(AIScriptHost::GetCurrent(), registered);
}

LUMO_CALL_STEP bool AIInstance::PushScriptCall(AIScriptHost* host)
{
    if (!host)
        return false;
    if (g_runningDepth == 0 && !host->ResetStringPool())
        return false;
    if (!PushRunning(this))
    {
        Log::ErrorF(kLogCategoryScripting, "Could not run a script of AIModel '%s': no room on the running stack",
                    m_model ? m_model->GetName().GetBuffer() : "");
        return false;
    }
    s_running = this;
    return true;
}

bool AIInstance::BeginScriptCall(AIScriptHost* host, bool& registered)
{
    if (!PushScriptCall(host))
        return false;
    if (m_model && !host->IsAIModelRegistered(m_model))
    {
        host->RegisterAIModel(m_model);
        registered = true;
    }
    if (!host->SetRunningInstance(this))
    {
        EndScriptCall(host);
        return false;
    }
    return true;
}

void AIInstance::EndScriptCall() { EndScriptCall(AIScriptHost::GetCurrent()); }

LUMO_CALL_STEP void AIInstance::EndScriptCall(AIScriptHost* host, bool batchedFrame)
{
    s_running = PopRunning();
    if (!host)
        return;
    if (g_runningDepth > 0)
        host->SetRunningInstance(s_running);
    else if (batchedFrame)
        host->EndBatchedScriptFrame();
    else
        host->EndScriptFrame();
}

// Local to this file: unity batches compile the files after it in the same unit.
#undef LUMO_CALL_STEP

bool AIInstance::PushRunningInstance(AIInstance* instance)
{
    if (!instance || !PushRunning(instance))
        return false;
    s_running = instance;
    return true;
}

bool AIInstance::IsRunning(const AIInstance* instance)
{
    for (uint32_t i = 0; i < g_runningDepth; ++i)
    {
        if ((i < kRunningBlockDepth ? g_runningBlock[i] : g_runningDeeper[i - kRunningBlockDepth]) == instance)
            return true;
    }
    return false;
}

void AIInstance::ClearRunningInstances()
{
    g_runningDeeper.RemoveAll();
    g_runningDepth = 0;
    s_running = nullptr;
}

} // namespace EngineCore
} // namespace Orrery
