// Cache of object models (templates scene objects are made from), loaded from
// "mdo" files under "Models/". High-level model layer; owned by the Kernel,
// created at its initialisation and deleted at its shutdown.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class ObjectModelFactory
{
public:
    ObjectModelFactory();
    ~ObjectModelFactory() = default;
    ObjectModelFactory(const ObjectModelFactory&) = delete;
    ObjectModelFactory& operator=(const ObjectModelFactory&) = delete;

    // "Models/": the folder of model files, also read by the cache-name rule.
    const String& GetFolder() const { return m_folder; }

    // Logs the cached models (category 0); the Kernel calls it at shutdown.
    void Dump() const;

private:
    String m_folder;
};

} // namespace EngineCore
} // namespace Orrery
