#include "Object.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <new>

namespace Orrery {
namespace EngineCore {

Object::~Object() { DestroyAIController(); }

void Object::Release()
{
    if (DropReference())
        Destroy(this);
}

bool Object::CreateAIController()
{
    if (m_aiController)
        return true;
    void* block = LUMO_ALLOC(sizeof(AIController), kMemCategoryAI);
    if (!block)
        return false;
    m_aiController = new (block) AIController();
    m_aiController->SetOwnerObject(this);
    m_flags |= kFlagHasAIController;
    return true;
}

void Object::DestroyAIController()
{
    if (m_aiController)
    {
        m_aiController->~AIController();
        Memory::Free(m_aiController, sizeof(AIController));
        m_aiController = nullptr;
    }
    m_flags &= ~static_cast<uint32_t>(kFlagHasAIController);
}

void Object::Reinit()
{
    if (m_aiController)
        m_aiController->Reset();
}

void Object::Activate()
{
    SetStateFlag(kStateActive);
    if (m_aiController)
        m_aiController->OnActivate();
}

void Object::Deactivate()
{
    ClearStateFlag(kStateActive);
    if (m_aiController)
        m_aiController->OnDeactivate();
}

void Object::RunOneFrame()
{
    if ((m_flags & kFlagHasAIController) && m_aiController)
        m_aiController->Update();
}

} // namespace EngineCore
} // namespace Orrery
