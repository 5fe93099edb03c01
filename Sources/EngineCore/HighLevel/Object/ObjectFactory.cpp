#include "ObjectFactory.h"

#include "Object.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

Object* ObjectFactory::CreateObject(uint32_t objectID)
{
    Object* object = Memory::New<Object>(kMemCategoryObjects);
    if (!object)
        return nullptr;
    object->SetID(objectID);
    return object;
}

Object* ObjectFactory::CreateObjectFromModel(ObjectModel* model, uint32_t objectID)
{
    if (!model)
        return nullptr;
    Object* object = CreateObject(objectID);
    if (object)
    {
        object->SetModelName(model->GetName());
        object->SetTypeMask(model->GetTypeMask());
    }
    return object;
}

void ObjectFactory::Dump() const
{
    // Objects are not pooled yet, so there is no list of live ones to show.
    Log::Message(kLogCategoryDebug, "========================");
    Log::Message(kLogCategoryDebug, "Dumping Object Factory :");
    Log::Message(kLogCategoryDebug, "========================");
}

} // namespace EngineCore
} // namespace Orrery
