#include "AIInstance.h"

#include "AIModel.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Orrery {
namespace EngineCore {

namespace {
Array<AIInstance*, kMemCategoryAI>& RunningInstances()
{
    static Array<AIInstance*, kMemCategoryAI> stack;
    return stack;
}
} // namespace

AIInstance::~AIInstance() { SetModel(nullptr); }

void AIInstance::SetModel(AIModel* model)
{
    if (model)
        model->AddRef();
    if (m_model)
        m_model->Release();
    m_model = model;
    m_currentState = -1;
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
    m_variables.RemoveAll();
    if (!m_model)
        return true;
    const AIModel::VariableTable& declarations = m_model->GetVariables();
    m_variables.Grow(declarations.GetCount());
    for (uint32_t i = 0; i < declarations.GetCount(); ++i)
    {
        int32_t index = m_variables.AddEmpty(1, true);
        if (index >= 0)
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

bool AIInstance::CallHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments)
{
    uint32_t index;
    if (!name || !IsEnabled() || !m_model || !m_model->GetHandlers().SearchIndex(String(name), index))
        return false;
    m_flags |= kFlagInitialized;
    if (!BeginScriptCall())
        return false;
    bool result = AIScriptHost::GetCurrent()->CallFunction(m_model->GetFolder(), &m_model->GetShortName(),
                                                           String(name), argumentCount, arguments);
    EndScriptCall();
    return result;
}

bool AIInstance::BeginScriptCall()
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    if (!host)
        return false;
    if (RunningInstances().GetCount() == 0 && !host->ResetStringPool())
        return false;
    if (!PushRunningInstance(this))
        return false;
    if (m_model && !host->IsAIModelRegistered(m_model))
        host->RegisterAIModel(m_model);
    host->SetRunningInstance(this);
    return true;
}

void AIInstance::EndScriptCall()
{
    Array<AIInstance*, kMemCategoryAI>& stack = RunningInstances();
    if (stack.GetCount() > 0)
        stack.RemoveAt(stack.GetCount() - 1);
    AIScriptHost* host = AIScriptHost::GetCurrent();
    if (!host)
        return;
    if (stack.GetCount() > 0)
        host->SetRunningInstance(stack[stack.GetCount() - 1]);
    else
        host->EndScriptFrame();
}

AIInstance* AIInstance::GetRunningInstance()
{
    Array<AIInstance*, kMemCategoryAI>& stack = RunningInstances();
    return stack.GetCount() ? stack[stack.GetCount() - 1] : nullptr;
}

bool AIInstance::PushRunningInstance(AIInstance* instance)
{
    return instance && RunningInstances().Add(instance) >= 0;
}

bool AIInstance::IsRunning(const AIInstance* instance)
{
    const Array<AIInstance*, kMemCategoryAI>& stack = RunningInstances();
    for (uint32_t i = 0; i < stack.GetCount(); ++i)
    {
        if (stack[i] == instance)
            return true;
    }
    return false;
}

void AIInstance::ClearRunningInstances() { RunningInstances().RemoveAll(); }

} // namespace EngineCore
} // namespace Orrery
