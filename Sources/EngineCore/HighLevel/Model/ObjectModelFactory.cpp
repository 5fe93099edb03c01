/*
 * Keeps the list of live models and finds, loads or creates them by name. GetObjectModel wraps
 * RequestObjectModel, which shares a listed model or goes on to LoadObjectModel, and that creates
 * a model, lists it and fills it from its file. The list takes no reference of its own: callers
 * hold the references, and the model's destructor calls RemoveObjectModel to leave the list.
 */
#include "ObjectModelFactory.h"

#include "ObjectModel.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kModelSeparator = "============================================================";
} // namespace

ObjectModelFactory::ObjectModelFactory() : m_folder("Models/") {}

// A linear search for the exact name. The pack path is ignored, so two packs with a model of the
// same name share one entry.
ObjectModel* ObjectModelFactory::FindObjectModel(const String& name, const String&) const
{
    for (uint32_t i = 0; i < m_models.GetCount(); ++i)
    {
        if (m_models[i]->GetName() == name)
            return m_models[i];
    }
    return nullptr;
}

ObjectModel* ObjectModelFactory::RequestObjectModel(const String& name, const String& packPath)
{
    if (name.IsEmpty())
        return nullptr;
    if (ObjectModel* model = FindObjectModel(name, packPath))
    {
        // Each successful request gives the caller a reference to release later.
        model->AddRef();
        return model;
    }
    return LoadObjectModel(name, packPath);
}

ObjectModel* ObjectModelFactory::GetObjectModel(const String& name, const String& packPath)
{
    ObjectModel* model = RequestObjectModel(name, packPath);
    if (!model && !name.IsEmpty())
    {
        Log::WarningF(kLogCategoryNone, "Cannot load object model '%s'", name.GetBuffer());
        // A model the game names and does not have.
        ContentDamage::RecordMissing(name.GetBuffer());
    }
    return model;
}

ObjectModel* ObjectModelFactory::LoadObjectModel(const String& name, const String&)
{
    if (Kernel::GetInstance()->IsStopRequested())
    {
        Log::Warning(kLogCategoryLoadSave, "Cancelled model loading because engine will shutdown");
        return nullptr;
    }
    if (name.IsEmpty())
    {
        Log::Warning(kLogCategoryNone, "Trying to load a model with an empty name");
        return nullptr;
    }
    File file;
    if (!file.OpenForLoad(ObjectModel::GetFilePathFor(name).GetBuffer(), true, "", false, 0, false))
        return nullptr;
    // The model is named and listed before its content is read. Load needs the name to resolve
    // resources, and a request for the same name during the load finds this model instead of
    // opening the file again.
    ObjectModel* model = CreateObjectModel(name, 0);
    // What a damaged file gave is kept, as ever; the damage is told.
    if (model && !model->Load(file, false))
        ContentDamage::RecordFile(file.GetRequestedPath(), "cut short or corrupted");
    file.Close();
    return model;
}

ObjectModel* ObjectModelFactory::CreateObjectModel(uint32_t typeMask)
{
    ObjectModel* model = Memory::New<ObjectModel>(kMemCategoryObjects);
    if (!model)
    {
        Log::Warning(kLogCategoryNone, "Cannot allocate memory for a model object");
        return nullptr;
    }
    // The result is not checked: a model without a default object is still listed, and its
    // searches return false.
    model->CreateDefaultObject(typeMask);
    if (m_models.Add(model) < 0)
    {
        // Releasing runs the destructor, which looks for the model in the list, finds nothing and
        // carries on.
        model->Release();
        Log::Warning(kLogCategoryNone, "Cannot allocate memory for a model object");
        return nullptr;
    }
    return model;
}

ObjectModel* ObjectModelFactory::CreateObjectModel(const String& name, uint32_t typeMask)
{
    ObjectModel* model = CreateObjectModel(typeMask);
    if (model)
        model->SetName(name);
    return model;
}

bool ObjectModelFactory::RemoveObjectModel(ObjectModel* model)
{
    for (uint32_t i = 0; i < m_models.GetCount(); ++i)
    {
        if (m_models[i] == model)
        {
            // Only the pointer leaves the list; no reference is dropped here.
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
    {
        const String& name = m_models[i]->GetName();
        // The index is padded to three digits, so entry 7 shows as 007.
        Log::MessageF(kLogCategoryNone, "    [%.3d] '%s' (ref:%d)", static_cast<int>(i),
                      name.IsEmpty() ? "Unknown" : name.GetBuffer(), static_cast<int>(m_models[i]->GetReferenceCount()));
    }
    Log::Message(kLogCategoryNone, kModelSeparator);
}

} // namespace EngineCore
} // namespace Orrery
