#include "Object.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Live objects by serial number. Serials only grow, so registration appends;
// the storage goes with the last object, so no block outlives the objects.
struct SerialRegistry
{
    IntegerHashTable<Object*, kMemCategoryObjects> objects;
    uint32_t next = 1;
};

SerialRegistry& Serials()
{
    static SerialRegistry* registry = new SerialRegistry();
    return *registry;
}

uint32_t RegisterSerial(Object* object)
{
    SerialRegistry& registry = Serials();
    uint32_t serial = registry.next++;
    uint32_t index;
    // After a wrap a serial may still be held: skip it, and 0.
    while (serial == 0 || registry.objects.SearchIndex(serial, index))
        serial = registry.next++;
    registry.objects.DoubleWhenFull();
    // Without room the object has no serial: messages naming it name nothing.
    return registry.objects.Add(serial, object) ? serial : 0;
}
} // namespace

Object::Object() : m_serialNumber(RegisterSerial(this))
{
    m_transform.SetInheritanceFlags(Transform::kFlagInheritanceMask);
}

Object::~Object()
{
    DestroyAIController();
    SerialRegistry& registry = Serials();
    if (m_serialNumber != 0 && registry.objects.Remove(m_serialNumber) && registry.objects.GetCount() == 0)
        registry.objects.RemoveAll(true);
}

Object* Object::FindBySerialNumber(uint32_t serialNumber)
{
    uint32_t index;
    const auto& objects = Serials().objects;
    return serialNumber != 0 && objects.SearchIndex(serialNumber, index) ? objects.GetValueAt(index) : nullptr;
}

void Object::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool Object::CreateAIController()
{
    if (m_aiController)
        return true;
    m_aiController = Memory::New<AIController>(kMemCategoryAI);
    if (!m_aiController)
        return false;
    m_aiController->SetOwnerObject(this);
    m_flags |= kFlagHasAIController;
    return true;
}

void Object::DestroyAIController()
{
    Memory::Delete(m_aiController);
    m_aiController = nullptr;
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
