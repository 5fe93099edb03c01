// Base of the ten attribute classes that give an Object its capabilities,
// one per Object::Type bit. Object layer; created and destroyed only by the
// owning object (memory category "Objects"), which calls the notifications
// in type-bit order. The base behaviour: copies succeed, searches find
// nothing, notifications do nothing, and the record section is kept as it
// was read and written back unchanged: a section a class's own reader
// leaves untouched still round-trips.
#pragma once

#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Box;
class File;
class GFXRenderMap;
class Object;
class ObjectModel;
class String;

typedef Array<ObjectModel*, kMemCategoryObjects> ObjectModelList;

class ObjectAttributes
{
public:
    virtual ~ObjectAttributes();
    ObjectAttributes(const ObjectAttributes&) = delete;
    ObjectAttributes& operator=(const ObjectAttributes&) = delete;

    // Keeps the section's bytes as read; false when the section is cut or
    // the bytes cannot be stored (nothing kept).
    virtual bool Load(File& file, uint8_t recordVersion);
    // Writes the kept bytes back (an empty section for new attributes).
    virtual bool Save(File& file);
    // Reads the source object's attribute of the same class.
    virtual bool Copy(const Object& source);
    // type is a resource type number or 0x7FFFFFFF; true when anything was added.
    virtual bool SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool skipModel);
    // type is an Object::Type mask or 0x7FFFFFFF.
    virtual bool SearchReferencedObjectModels(uint32_t type, ObjectModelList& out);
    virtual void OnObjectModelChanged();
    virtual void OnObjectParentChanged();
    virtual void OnObjectSceneWillChange();
    virtual void OnObjectSceneChanged();
    virtual void OnObjectUpdate();
    virtual void OnObjectReinit();
    virtual void OnObjectRunOneFrame(float dt);
    virtual void OnObjectChanged();
    virtual void OnObjectActivate();
    virtual void OnObjectDeactivate();
    // Writes a world-space box; false when the attribute covers nothing.
    virtual bool GetBoundingBox(Box& box) = 0;

    // Takes over the bytes another attribute of the same class kept.
    bool CopyKeptSection(const ObjectAttributes& source);
    uint32_t GetKeptSectionSize() const { return m_keptSection.GetSize(); }

    // Null until the object attaches the attribute.
    Object* GetOwner() const { return m_owner; }
    void SetOwner(Object* owner) { m_owner = owner; }

    // The attribute class of one Object::Type bit, made in category
    // "Objects"; null when the bit is no attribute type or memory runs out.
    static ObjectAttributes* Create(uint32_t typeBit);
    // Destroys and frees an attribute made by Create for that bit.
    static void Destroy(ObjectAttributes* attributes, uint32_t typeBit);

protected:
    ObjectAttributes() = default;
    // The render map of a stored name, relative to the Kernel's resource
    // loading path, with one reference for the caller; null for an empty
    // name, and null with the warning "Could not load render map" when it
    // cannot be had.
    static GFXRenderMap* LoadRenderMap(const String& name);

private:
    Object* m_owner = nullptr;
    Buffer m_keptSection;
};

} // namespace EngineCore
} // namespace Orrery
