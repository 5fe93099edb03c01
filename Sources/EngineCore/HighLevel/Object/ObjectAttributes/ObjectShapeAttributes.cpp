/*
 * Holds an object's mesh instance and curves and answers for them when the object is loaded,
 * saved, copied, searched for resources or measured. A new instance comes from SetMesh, whether
 * for a load, a copy onto a bare shape or a run-time mesh; the other methods work on that instance
 * and accept its absence. The flags byte tells what the shape holds, but it can differ from the
 * real members until Save brings it in line. Bounds go from a local box through its corners to a
 * world box, which is cached with a sphere.
 */
#include "ObjectShapeAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
const float kFloatMax = 3.4028235e38f;

// Adds {type, name} when the filter and the modified test let it through.
void AddShapeResource(const Resource* resource, uint32_t filter, ResourceRefList& out, bool modifiedOnly)
{
    if (!resource || (filter != resource->GetType() && filter != kResourceTypeAll))
        return;
    if (modifiedOnly && !resource->IsModified())
        return;
    AddUniqueResourceRef(out, static_cast<uint8_t>(resource->GetType()), resource->GetName());
}
} // namespace

ObjectShapeAttributes::~ObjectShapeAttributes() { Memory::DeleteAndClear(m_meshInstance); }

// The old instance goes first, so a mesh that only it kept alive needs a reference held by the
// caller. When allocation fails, the flag keeps its former value.
bool ObjectShapeAttributes::SetMesh(GFXMesh* mesh)
{
    Memory::DeleteAndClear(m_meshInstance);
    m_meshInstance = Memory::New<GFXMeshInstance>(kMemCategoryMeshes);
    if (!m_meshInstance)
        return false;
    m_meshInstance->SetMesh(mesh);
    m_flags |= kFlagHasMeshInstance;
    return true;
}

bool ObjectShapeAttributes::ReplaceMesh(GFXMesh* mesh)
{
    if (!m_meshInstance)
        return SetMesh(mesh);
    m_meshInstance->SetMesh(mesh);
    return true;
}

GFXMesh* ObjectShapeAttributes::CreateRuntimeMesh(bool copyCurrent)
{
    ResourceFactory* factory = Kernel::GetInstance() ? Kernel::GetInstance()->GetResourceFactory() : nullptr;
    GFXMesh* mesh = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(kResourceTypeMesh)) : nullptr;
    if (!mesh)
        return nullptr;
    // The copy has to be taken before ReplaceMesh, which makes the instance turn to the new mesh.
    const GFXMesh* current = m_meshInstance ? m_meshInstance->GetMesh() : nullptr;
    if (copyCurrent && current)
        mesh->Copy(current);
    const bool held = ReplaceMesh(mesh);
    // The instance holds its own reference.
    mesh->Release();
    // Without an instance to hold it, the mesh has just lost the reference made here, so its
    // pointer must not be returned.
    return held ? mesh : nullptr;
}

void ObjectShapeAttributes::DestroyMeshInstance()
{
    Memory::DeleteAndClear(m_meshInstance);
    m_flags &= ~kFlagHasMeshInstance;
}

bool ObjectShapeAttributes::CreateMeshInstance() { return m_meshInstance || SetMesh(nullptr); }

GFXCurve* ObjectShapeAttributes::AddCurve()
{
    // The returned pointer leads into the array's own storage, so adding or removing a curve later
    // may invalidate it.
    int32_t index = m_curves.AddEmpty(1, true);
    if (index < 0)
        return nullptr;
    m_flags |= kFlagHasCurves;
    return &m_curves[static_cast<uint32_t>(index)];
}

void ObjectShapeAttributes::RemoveCurveAt(uint32_t index)
{
    if (index < m_curves.GetCount())
        m_curves.RemoveAt(index);
}

bool ObjectShapeAttributes::Load(File& file, uint8_t recordVersion)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    if (file.GetCurrentSectionSize() == 0)
    {
        file.EndReadSection();
        return true;
    }
    // Older records imply an instance and no curves: flags of 0x4 become 0x2 here.
    if (recordVersion >= kRecordVersionWithFlags)
        file.ReadUInt8(m_flags);
    else
        m_flags = static_cast<uint8_t>((m_flags | kFlagHasMeshInstance) & ~kFlagHasCurves);
    // An instance that cannot be allocated leaves the flag as read; the
    // next save clears it.
    const bool hasInstance = (m_flags & kFlagHasMeshInstance) != 0;
    if (hasInstance && !SetMesh(nullptr))
        Log::Warning(kLogCategoryLoadSave, "Could not allocate a mesh instance: the shape is loaded without it");
    else if (hasInstance && !m_meshInstance->Load(file, recordVersion))
    {
        // Removes the partly read instance together with its flag, so that the shape does not
        // claim data it failed to read.
        DestroyMeshInstance();
        Log::Warning(kLogCategoryLoadSave, "Could not load mesh instance data");
        file.EndReadSection();
        return false;
    }
    file.EndReadSection();
    return true;
}

bool ObjectShapeAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
    {
        file.EndWriteSection();
        return false;
    }
    // The flags are corrected before they are written, because Load decides from them whether to
    // read instance data.
    if (!m_meshInstance)
        m_flags &= ~kFlagHasMeshInstance;
    if (m_curves.GetCount() == 0)
        m_flags &= ~kFlagHasCurves;
    file.WriteUInt8(m_flags);
    if ((m_flags & kFlagHasMeshInstance) && !m_meshInstance->Save(file))
    {
        Log::Warning(kLogCategoryLoadSave, "Could not save mesh instance data");
        file.EndWriteSection();
        return false;
    }
    file.EndWriteSection();
    return true;
}

bool ObjectShapeAttributes::Copy(const Object& source)
{
    // A source without a shape or an instance counts as success and changes nothing here.
    // Otherwise an instance that already exists is reused.
    const auto* other = static_cast<const ObjectShapeAttributes*>(source.GetAttributes(Object::kTypeShape));
    if (!other || other == this || !other->m_meshInstance)
        return true;
    if (!CreateMeshInstance())
        return false;
    return m_meshInstance->Copy(other->m_meshInstance);
}

bool ObjectShapeAttributes::SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool)
{
    const GFXMesh* mesh = m_meshInstance ? m_meshInstance->GetMesh() : nullptr;
    if (!mesh)
        return false;
    // The result tells whether the list grew, not whether the shape refers to a matching resource.
    const uint32_t countBefore = out.GetCount();
    AddShapeResource(mesh, type, out, modifiedOnly);
    if (mesh->IsSkinned())
        AddShapeResource(mesh->GetSkeleton(), type, out, modifiedOnly);
    // Subsets and material slots can differ in number, so the loop stops at the smaller count.
    for (uint32_t i = 0; i < mesh->GetSubsetCount() && i < m_meshInstance->GetMaterialCount(); ++i)
    {
        const GFXMaterial* material = m_meshInstance->GetSubsetMaterial(i);
        if (!material)
            continue;
        AddShapeResource(material, type, out, modifiedOnly);
        // Asked even when the material itself was filtered out, since what it refers to may still
        // match.
        material->GetReferencedResources(type, out, modifiedOnly);
    }
    return out.GetCount() != countBefore;
}

void ObjectShapeAttributes::OnObjectReinit()
{
    if (GFXSkinningData* skinning = m_meshInstance ? m_meshInstance->GetSkinningData() : nullptr)
        skinning->ResetPose();
}

bool ObjectShapeAttributes::ComputeLocalBox(Box& box) const
{
    const GFXMesh* mesh = m_meshInstance ? m_meshInstance->GetMesh() : nullptr;
    // Starts inside out, so that the first curve's box takes over when there is no mesh. With
    // neither mesh nor curves it stays that way, and the false result tells the caller not to use
    // it.
    box = Box(Vector3(kFloatMax, kFloatMax, kFloatMax), Vector3(-kFloatMax, -kFloatMax, -kFloatMax));
    if (mesh)
    {
        box = mesh->GetBox();
        const GFXSkinningData* skinning = m_meshInstance->GetSkinningData();
        // An all-zero pose box counts as not set; extending by it would pull the origin into the
        // bounds.
        if (skinning && !skinning->GetBox().IsAllZero())
            box.Extend(skinning->GetBox());
    }
    for (uint32_t i = 0; i < m_curves.GetCount(); ++i)
        box.Extend(m_curves[i].GetBox());
    return mesh || m_curves.GetCount() != 0;
}

Box ObjectShapeAttributes::ToWorld(const Box& local) const
{
    const Object* owner = GetOwner();
    Box world;
    // After a rotation the outermost points can come from any corner, so all eight are converted.
    // A box from -1 to 1 turned by 45 degrees about one axis reaches about 1.414 along the other
    // two.
    for (int i = 0; i < 8; ++i)
    {
        Vector3 corner = local.GetCorner(i);
        if (owner)
            owner->GetTransform().LocalToGlobal(corner, true, true, true, false);
        if (i == 0)
            world = Box(corner, corner);
        else
            world.Extend(Box(corner, corner));
    }
    return world;
}

bool ObjectShapeAttributes::GetBoundingBox(Box& box)
{
    Box local;
    const bool covers = ComputeLocalBox(local);
    Box result;
    if (covers)
    {
        result = ToWorld(local);
        Vector3 center = (result.min + result.max) * 0.5f;
        float radius = (result.max - result.min).Length() * 0.5f;
        // A billboard turns, so its box becomes a cube that contains it in any orientation about
        // its centre. A world box of 2 x 2 x 2 has a half diagonal of about 1.732, which gives a
        // cube of side 3.464.
        const uint32_t cubeFlags = GFXMeshInstance::kMeshOptionFacingBillboard | GFXMeshInstance::kMeshOptionAxisBillboard;
        if (m_meshInstance && (m_meshInstance->GetMeshOptions() & cubeFlags))
            result = Box(center - Vector3(radius, radius, radius), center + Vector3(radius, radius, radius));
    }
    // Stored even when nothing is covered, so that the cached box and sphere do not keep earlier
    // geometry.
    m_box = result;
    m_sphere = Sphere((result.min + result.max) * 0.5f, (result.max - result.min).Length() * 0.5f);
    box = result;
    return covers;
}

} // namespace EngineCore
} // namespace Orrery
