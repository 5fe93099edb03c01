// Maker of scene objects. High-level object layer; owned by the Kernel,
// created at its initialisation and deleted at its shutdown after every scene
// and model is gone. Objects come from the heap one by one (the recycling
// pool comes with the object attributes).
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Object;
class ObjectModel;

class ObjectFactory
{
public:
    ObjectFactory() = default;
    ~ObjectFactory() = default;
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    // A new object of that identifier with one reference; null when memory
    // runs out.
    Object* CreateObject(uint32_t objectID);
    // As CreateObject, named and typed after the model; null for a null model.
    Object* CreateObjectFromModel(ObjectModel* model, uint32_t objectID);

    // Logs the objects still alive (category 1); the Kernel calls it at shutdown.
    void Dump() const;
};

} // namespace EngineCore
} // namespace Orrery
