#include "ObjectModelFactory.h"

#include "ObjectModel.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kModelSeparator = "============================================================";
} // namespace

ObjectModel::~ObjectModel()
{
    if (ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory())
        factory->RemoveObjectModel(this);
}

void ObjectModel::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

ObjectModelFactory::ObjectModelFactory() : m_folder("Models/") {}

ObjectModel* ObjectModelFactory::Find(const String& name) const
{
    for (uint32_t i = 0; i < m_models.GetCount(); ++i)
    {
        if (m_models[i]->GetName() == name)
            return m_models[i];
    }
    return nullptr;
}

ObjectModel* ObjectModelFactory::GetObjectModel(const String& name, const String&)
{
    if (Kernel::GetInstance()->IsStopRequested())
    {
        Log::Warning(kLogCategoryLoadSave, "Cancelled model loading because engine will shutdown");
        return nullptr;
    }
    if (ObjectModel* model = Find(name))
    {
        model->AddRef();
        return model;
    }
    Log::WarningF(kLogCategoryLoadSave, "Cannot load object model '%s'", name.GetBuffer());
    return nullptr;
}

ObjectModel* ObjectModelFactory::CreateObjectModel(const String& name)
{
    if (Find(name))
        return nullptr;
    ObjectModel* model = Memory::New<ObjectModel>(kMemCategoryNone);
    if (!model)
        return nullptr;
    model->SetName(name);
    if (m_models.Add(model) < 0)
    {
        model->Release();
        return nullptr;
    }
    return model;
}

bool ObjectModelFactory::RemoveObjectModel(ObjectModel* model)
{
    for (uint32_t i = 0; i < m_models.GetCount(); ++i)
    {
        if (m_models[i] == model)
        {
            m_models.RemoveAt(i);
            return true;
        }
    }
    return false;
}

void ObjectModelFactory::Dump() const
{
    Log::Message(kLogCategoryNone, kModelSeparator);
    Log::Message(kLogCategoryNone, "Dumping Object Model Factory :");
    Log::Message(kLogCategoryNone, kModelSeparator);
    for (uint32_t i = 0; i < m_models.GetCount(); ++i)
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%u)", m_models[i]->GetName().GetBuffer(),
                      m_models[i]->GetReferenceCount());
    Log::Message(kLogCategoryNone, kModelSeparator);
}

} // namespace EngineCore
} // namespace Orrery
