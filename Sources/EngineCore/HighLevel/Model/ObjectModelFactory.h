// Cache of object models (templates scene objects are made from), loaded from
// "mdo" files under "Models/". High-level model layer; owned by the Kernel,
// created at its initialisation and deleted at its shutdown. The cache holds
// no reference of its own: a model leaves it when destroyed. No model file is
// read yet: only models made with CreateObjectModel are found.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class ObjectModel;

class ObjectModelFactory
{
public:
    ObjectModelFactory();
    ~ObjectModelFactory() = default;
    ObjectModelFactory(const ObjectModelFactory&) = delete;
    ObjectModelFactory& operator=(const ObjectModelFactory&) = delete;

    // "Models/": the folder of model files, also read by the cache-name rule.
    const String& GetFolder() const { return m_folder; }

    // The cached model of that name with one more reference; otherwise null
    // with "Cannot load object model '%s'". Refused while the Kernel stops.
    ObjectModel* GetObjectModel(const String& name, const String& packName);
    // A new cached model of that name with one reference; null when memory
    // runs out or the name is cached already.
    ObjectModel* CreateObjectModel(const String& name);
    // Called by the model's destructor; false when absent.
    bool RemoveObjectModel(ObjectModel* model);
    uint32_t GetObjectModelCount() const { return m_models.GetCount(); }

    // Logs the cached models (category 0); the Kernel calls it at shutdown.
    void Dump() const;

private:
    ObjectModel* Find(const String& name) const;

    String m_folder;
    Array<ObjectModel*, kMemCategoryNone> m_models;
};

} // namespace EngineCore
} // namespace Orrery
