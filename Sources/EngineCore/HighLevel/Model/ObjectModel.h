// A template objects are made from, read from an "mdo" file. High-level model
// layer; reference counted, made and cached by the ObjectModelFactory (listed
// there until destroyed). So far only its name and type mask: the model file
// reader comes with the objects' attributes.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Object;

class ObjectModel : public RefCounter
{
public:
    ObjectModel() = default;
    // Leaves the factory's cache.
    ~ObjectModel() override;
    // The last reference destroys the model and frees its Memory block.
    void Release() override;

    const String& GetName() const { return m_name; }
    void SetName(const String& name) { m_name = name; }
    uint32_t GetTypeMask() const { return m_typeMask; }
    void SetTypeMask(uint32_t mask) { m_typeMask = mask; }

    // The object new objects copy; null while the model has none. It takes
    // no reference on its model, so the two do not keep each other alive.
    Object* GetDefaultObject() const { return m_defaultObject; }
    void SetDefaultObject(Object* object) { m_defaultObject = object; }

    // Reads the model's file again; false, as no model file can be read yet.
    bool Reload() { return false; }

private:
    String m_name;
    uint32_t m_typeMask = 0;
    Object* m_defaultObject = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
