/*
 * Turns an Object type bit into a concrete attribute object and later frees it, and supplies the
 * behaviour an attribute class has until it overrides it. Create and Destroy look the bit up in
 * one table whose rows pair an allocating function with the matching freeing one, so both must be
 * given the same bit. The default Load, Save and CopyKeptSection share one byte buffer, which
 * carries an uninterpreted record section from one file or object to the next. LoadRenderMap is a
 * helper for derived classes that store a render map by name.
 */
#include "ObjectAttributes.h"

#include "Object.h"
#include "ObjectGroupAttributes.h"
#include "ObjectAttributes/ObjectCameraAttributes.h"
#include "ObjectAttributes/ObjectColliderAttributes.h"
#include "ObjectAttributes/ObjectLightAttributes.h"
#include "ObjectAttributes/ObjectOccluderAttributes.h"
#include "ObjectAttributes/ObjectProjectorAttributes.h"
#include "ObjectAttributes/ObjectReflectorAttributes.h"
#include "ObjectAttributes/ObjectSensorAttributes.h"
#include "ObjectAttributes/ObjectSfxAttributes.h"
#include "ObjectAttributes/ObjectShapeAttributes.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Assert.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Gives each class a plain function of one signature, which a constructor cannot be, so that the
// table can point to it.
template <typename T>
ObjectAttributes* MakeAttributes()
{
    return Memory::New<T>(kMemCategoryObjects);
}

// Freed through its own class: the block is that class's size.
template <typename T>
void FreeAttributes(ObjectAttributes* attributes)
{
    Memory::Delete(static_cast<T*>(attributes));
}

// Both functions of a row must be made for the same class, because destroy casts down without a
// check.
struct AttributeKind
{
    uint32_t typeBit;
    ObjectAttributes* (*create)();
    void (*destroy)(ObjectAttributes*);
};

// One row per type bit, in type-bit order.
const AttributeKind kAttributeKinds[Object::kAttributeKindCount] = {
    {Object::kTypeCamera, MakeAttributes<ObjectCameraAttributes>, FreeAttributes<ObjectCameraAttributes>},
    {Object::kTypeGroup, MakeAttributes<ObjectGroupAttributes>, FreeAttributes<ObjectGroupAttributes>},
    {Object::kTypeLight, MakeAttributes<ObjectLightAttributes>, FreeAttributes<ObjectLightAttributes>},
    {Object::kTypeSfx, MakeAttributes<ObjectSfxAttributes>, FreeAttributes<ObjectSfxAttributes>},
    {Object::kTypeShape, MakeAttributes<ObjectShapeAttributes>, FreeAttributes<ObjectShapeAttributes>},
    {Object::kTypeSensor, MakeAttributes<ObjectSensorAttributes>, FreeAttributes<ObjectSensorAttributes>},
    {Object::kTypeOccluder, MakeAttributes<ObjectOccluderAttributes>, FreeAttributes<ObjectOccluderAttributes>},
    {Object::kTypeCollider, MakeAttributes<ObjectColliderAttributes>, FreeAttributes<ObjectColliderAttributes>},
    {Object::kTypeReflector, MakeAttributes<ObjectReflectorAttributes>, FreeAttributes<ObjectReflectorAttributes>},
    {Object::kTypeProjector, MakeAttributes<ObjectProjectorAttributes>, FreeAttributes<ObjectProjectorAttributes>},
};

// Compares for equality, so a mask of several bits finds no row: 0x11, camera and shape together,
// gives null just as 0 does.
const AttributeKind* FindKind(uint32_t typeBit)
{
    for (const AttributeKind& kind : kAttributeKinds)
    {
        if (kind.typeBit == typeBit)
            return &kind;
    }
    return nullptr;
}
} // namespace

ObjectAttributes::~ObjectAttributes() = default;

bool ObjectAttributes::Load(File& file, uint8_t)
{
    // Bytes of an earlier load go first, so that a failed load cannot leave them to be saved
    // again.
    m_keptSection.SetSize(0);
    bool whole = file.BeginReadSection();
    const uint32_t size = file.GetCurrentSectionSize();
    // AddData with a null source makes the room that ReadBytes then fills. An empty section needs
    // no room and counts as kept.
    bool kept = whole && (size == 0 || m_keptSection.AddData(size, nullptr));
    if (kept)
        file.ReadBytes(m_keptSection.GetData(), 1, size);
    else
        m_keptSection.SetSize(0);
    // Closed after a failure too, so that begin and end stay paired.
    file.EndReadSection();
    return kept && !file.HasOverrun();
}

bool ObjectAttributes::Save(File& file)
{
    bool result = file.BeginWriteSection();
    file.WriteBytes(m_keptSection.GetData(), 1, m_keptSection.GetSize());
    // EndWriteSection stands on the left so that a failed begin cannot short-circuit past it.
    return file.EndWriteSection() && result;
}

bool ObjectAttributes::CopyKeptSection(const ObjectAttributes& source)
{
    // Emptying the buffer below would destroy the bytes to be copied if the source were this very
    // attribute.
    if (&source == this)
        return true;
    m_keptSection.SetSize(0);
    return source.m_keptSection.GetSize() == 0 ||
           m_keptSection.AddData(source.m_keptSection.GetSize(), source.m_keptSection.GetData());
}

bool ObjectAttributes::Copy(const Object&) { return true; }

GFXRenderMap* ObjectAttributes::LoadRenderMap(const String& name)
{
    if (name.IsEmpty())
        return nullptr;
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    String path(kernel->GetResourceLoadingPath());
    path += name;
    Resource* map = factory ? factory->GetResource(kResourceTypeRenderMap, path, String(), false) : nullptr;
    // The cast at the end holds only for a render map, so a resource of another type gives its
    // reference back and counts as not found.
    if (map && map->GetType() != kResourceTypeRenderMap)
    {
        map->Release();
        map = nullptr;
    }
    if (!map)
        Log::WarningF(kLogCategoryLoadSave, "Could not load render map : '%s'", name.GetBuffer());
    return static_cast<GFXRenderMap*>(map);
}

bool ObjectAttributes::SearchReferencedResources(uint32_t, ResourceRefList&, bool, bool) { return false; }

bool ObjectAttributes::SearchReferencedObjectModels(uint32_t, ObjectModelList&) { return false; }

void ObjectAttributes::OnObjectModelChanged() {}

void ObjectAttributes::OnObjectParentChanged() {}

void ObjectAttributes::OnObjectSceneWillChange() {}

void ObjectAttributes::OnObjectSceneChanged() {}

void ObjectAttributes::OnObjectUpdate() {}

void ObjectAttributes::OnObjectReinit() {}

void ObjectAttributes::OnObjectRunOneFrame(float) {}

void ObjectAttributes::OnObjectChanged() {}

void ObjectAttributes::OnObjectActivate() {}

void ObjectAttributes::OnObjectDeactivate() {}

ObjectAttributes* ObjectAttributes::Create(uint32_t typeBit)
{
    const AttributeKind* kind = FindKind(typeBit);
    return kind ? kind->create() : nullptr;
}

// A null attribute is accepted with any bit. A real one needs the bit it was created with, since
// the bit alone selects the class it is freed as.
void ObjectAttributes::Destroy(ObjectAttributes* attributes, uint32_t typeBit)
{
    const AttributeKind* kind = FindKind(typeBit);
    LUMO_ASSERT(kind || !attributes);
    if (kind && attributes)
        kind->destroy(attributes);
}

} // namespace EngineCore
} // namespace Orrery
