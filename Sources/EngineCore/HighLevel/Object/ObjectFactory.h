// Maker and recycler of scene objects (a pool of objects and heap overflow).
// High-level object layer; owned by the Kernel, created at its initialisation
// and deleted at its shutdown after every scene and model is gone.
#pragma once

namespace Orrery {
namespace EngineCore {

class ObjectFactory
{
public:
    ObjectFactory() = default;
    ~ObjectFactory() = default;
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    // Logs the objects still alive (category 1); the Kernel calls it at shutdown.
    void Dump() const;
};

} // namespace EngineCore
} // namespace Orrery
