// Cache of object models (templates scene objects are made from), loaded from
// "mdo" files under "Models/". High-level model layer; owned by the Kernel,
// created at its initialisation and deleted at its shutdown. The cache holds
// no reference of its own: a model leaves it when destroyed, and the
// factory's destruction releases none. Models are found by name alone
// (case-sensitive); the pack path arguments change nothing.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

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

    // "Models/": the folder of model files.
    const String& GetFolder() const { return m_folder; }

    // The cached or loaded model with one more reference for the caller;
    // null for an empty name, and with "Cannot load object model '%s'" when
    // it cannot be loaded.
    ObjectModel* GetObjectModel(const String& name, const String& packPath);
    // The same without a word when no file holds the model: for a name a
    // script gave, whose mistake its caller says.
    ObjectModel* RequestObjectModel(const String& name, const String& packPath);
    // The cached model; no reference added.
    ObjectModel* FindObjectModel(const String& name, const String& packPath) const;
    // Reads the model's file into a new cached model (one reference), which
    // stays cached even when the file was bad. Null, silently, when the file
    // is missing; refused while the Kernel stops.
    ObjectModel* LoadObjectModel(const String& name, const String& packPath);
    // A new cached model (one reference) with an empty name and a default
    // object of typeMask; null when memory runs out.
    ObjectModel* CreateObjectModel(uint32_t typeMask);
    // The same, named: for tools and tests that build models in memory.
    ObjectModel* CreateObjectModel(const String& name, uint32_t typeMask = 0);
    // Called by the model's destructor; false when absent.
    bool RemoveObjectModel(ObjectModel* model);
    uint32_t GetObjectModelCount() const { return m_models.GetCount(); }

    // Logs the cached models (category 0); the Kernel calls it at shutdown.
    void Dump() const;

private:
    String m_folder;
    Array<ObjectModel*, kMemCategoryNone> m_models;
};

} // namespace EngineCore
} // namespace Orrery
