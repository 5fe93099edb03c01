/*
 * Loads, saves, copies and measures a mesh that owns its subsets outright and shares one optional
 * skeleton by reference. The file order is flags, bounds, subset count, subsets and last the
 * skeleton name, which is present only under the skinned flag, so Load and Save must change
 * together. Subsets come before the skeleton in Load and Copy because SetSkeleton binds joints
 * only in the subsets present at the call. A skeleton that cannot be had leaves its name behind,
 * and Save writes that name back.
 */
#include "GFXMesh.h"

#include "GFXMeshSubset.h"
#include "GFXSkeleton.h"
#include "GFXIndexBuffer.h"
#include "GFXVertexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const uint8_t kMeshFirstVersionWithSphere = 3;
const uint8_t kMeshFirstVersionWithBox = 9;
const float kMeshBoxStart = 9999999.0f;
const float kMeshMinimumRadius = 0.01f;
// The radius of the start box, about 1e7 times the square root of 3.
const float kMeshUnboundedRadius = 17320506.0f;
// The smallest subset record: flags, primitive type and an old-form empty
// vertex record.
const uint32_t kMeshMinSubsetBytes = 4 + 4 + 6;

// Inverted, with min at +9999999 and max at -9999999, so the union with the first real box takes
// over both corners.
Box MeshStartBox()
{
    return Box(Vector3(kMeshBoxStart, kMeshBoxStart, kMeshBoxStart),
               Vector3(-kMeshBoxStart, -kMeshBoxStart, -kMeshBoxStart));
}
} // namespace

GFXMesh::GFXMesh() : Resource(kResourceTypeMesh) { SetFlag(kResourceFlagSavable); }

GFXMesh::~GFXMesh()
{
    // With null, SetSkeleton drops the mesh's reference and returns before its binding loop.
    RemoveAllSubsets();
    SetSkeleton(nullptr);
}

void GFXMesh::Release()
{
    // The mesh may free itself here, so a caller must not touch it after giving up its reference.
    if (DropReference())
        Memory::Delete(this);
}

uint32_t GFXMesh::GetGraphicMemorySize() const
{
    uint32_t bytes = Resource::GetGraphicMemorySize();
    for (uint32_t i = 0; i < m_subsets.GetCount(); ++i)
        bytes += m_subsets[i]->GetDataSize();
    return bytes;
}

GFXMeshSubset* GFXMesh::AddSubset()
{
    GFXMeshSubset* subset = Memory::New<GFXMeshSubset>(kMemCategoryMeshes);
    // A subset the list could not take has no owner. It is freed and the pointer cleared, so the
    // caller gets null.
    if (subset && m_subsets.Add(subset) < 0)
        Memory::DeleteAndClear(subset);
    return subset;
}

void GFXMesh::RemoveSubset(uint32_t index)
{
    if (index >= m_subsets.GetCount())
        return;
    // The list holds plain pointers, so the subset is freed while its entry can still be read.
    Memory::Delete(m_subsets[index]);
    m_subsets.RemoveAt(index);
}

void GFXMesh::RemoveAllSubsets()
{
    for (uint32_t i = 0; i < m_subsets.GetCount(); ++i)
        Memory::Delete(m_subsets[i]);
    m_subsets.RemoveAll(true);
}

void GFXMesh::SetSkinned(bool skinned)
{
    // Touches only the skinned bit; the other bits came from the file and go back to it.
    m_meshFlags = skinned ? (m_meshFlags | kMeshFlagSkinned) : (m_meshFlags & ~kMeshFlagSkinned);
}

void GFXMesh::SetSkeleton(GFXSkeleton* skeleton)
{
    // Comes before the early return, so even setting null on a mesh without a skeleton forgets the
    // name and a later save no longer writes it.
    m_missingSkeletonName.Empty();
    // The skeleton already held is not bound again, so subsets added since then stay unbound by
    // this call.
    if (skeleton == m_skeleton)
        return;
    ReplaceReference(m_skeleton, skeleton);
    SetSkinned(skeleton != nullptr);
    if (!skeleton)
        return;
    for (uint32_t i = 0; i < m_subsets.GetCount(); ++i)
    {
        GFXMeshSubset* subset = m_subsets[i];
        subset->BindJoints(skeleton);
        // Exactly 18 joints gives no warning, 19 does. This only logs; the choice of skinning path
        // is not made here.
        if (subset->IsSkinned() && subset->GetJointCount() > kMaxGPUSkinningJoints)
            Log::WarningF(kLogCategoryRendering,
                          "Detected %d skeleton joints for subset %d of mesh '%s', skinning will be performed on the CPU",
                          static_cast<int>(subset->GetJointCount()), static_cast<int>(i), GetName().GetBuffer());
    }
}

void GFXMesh::UpdateBoundingVolumes()
{
    m_box = MeshStartBox();
    // Lengths are compared squared, with one root at the end. Starting at 0.01 squared keeps the
    // radius at 0.01 when no position is read; a farthest position of (3, 4, 0) gives 25 and a
    // radius of 5.
    float radius2 = kMeshMinimumRadius * kMeshMinimumRadius;
    for (uint32_t i = 0; i < m_subsets.GetCount(); ++i)
    {
        GFXMeshSubset* subset = m_subsets[i];
        subset->ComputeBoundingBox();
        m_box.Extend(subset->GetBoundingBox());
        GFXVertexBuffer* vb = subset->GetVertexBuffer();
        // An offset of 0xFF means the vertices have no position. The lock is tried last, so a
        // skipped buffer is never left locked; its subset still counts in the box.
        if (!vb || static_cast<uint8_t>(vb->positionOffset) == 0xFF || !vb->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
            continue;
        for (uint32_t v = 0; v < vb->vertexCount; ++v)
        {
            Vector3 p;
            // Copied as bytes, because stride and offset need not align the position for a
            // Vector3.
            std::memcpy(&p, vb->locked + v * vb->stride + vb->positionOffset, sizeof(p));
            radius2 = p.LengthSquared() > radius2 ? p.LengthSquared() : radius2;
        }
        vb->Unlock();
    }
    // Centred at the origin, not at the box centre.
    m_sphere = Sphere(Vector3(), std::sqrt(radius2));
}

// Reads no vertices, so it suits subsets whose boxes are already known, at the price of a sphere
// that is a fixed bound and not a fit.
void GFXMesh::UpdateBoundingVolumesFromSubsets()
{
    m_box = MeshStartBox();
    for (uint32_t i = 0; i < m_subsets.GetCount(); ++i)
        m_box.Extend(m_subsets[i]->GetBoundingBox());
    m_sphere = Sphere(Vector3(), kMeshUnboundedRadius);
}

uint32_t GFXMesh::GetTriangleCount() const
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < m_subsets.GetCount(); ++i)
    {
        const GFXMeshSubset* subset = m_subsets[i];
        const GFXIndexBuffer* indices = subset->GetIndexBuffer();
        const GFXVertexBuffer* vertices = subset->GetVertexBuffer();
        // Divided per subset, so remainders do not add up: counts of 4 and 5 give 1 + 1 = 2, not
        // 3.
        total += (indices ? indices->indexCount : vertices ? vertices->vertexCount : 0) / 3;
    }
    return total;
}

uint32_t GFXMesh::GetVertexCount() const
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < m_subsets.GetCount(); ++i)
    {
        const GFXVertexBuffer* vertices = m_subsets[i]->GetVertexBuffer();
        total += vertices ? vertices->vertexCount : 0;
    }
    return total;
}

bool GFXMesh::Copy(const GFXMesh* source)
{
    if (!source)
        return false;
    // Without this, copying a mesh onto itself would delete the subsets it is about to read.
    if (source == this)
        return true;
    RemoveAllSubsets();
    m_meshFlags = source->m_meshFlags;
    m_sphere = source->m_sphere;
    m_box = source->m_box;
    bool copied = true;
    for (uint32_t i = 0; i < source->m_subsets.GetCount(); ++i)
    {
        GFXMeshSubset* subset = AddSubset();
        // The earlier result is tested last, so the remaining subsets are still copied after a
        // failure while the false result sticks.
        copied = subset && subset->Copy(source->m_subsets[i]) && copied;
    }
    // Clears the missing name and can rewrite the skinned bit, so both are taken from the source
    // only after this call.
    SetSkeleton(source->m_skeleton);
    m_missingSkeletonName = source->m_missingSkeletonName;
    // The skinned bit is carried even when the source names no skeleton.
    m_meshFlags = (m_meshFlags & ~kMeshFlagSkinned) | (source->m_meshFlags & kMeshFlagSkinned);
    return copied;
}

bool GFXMesh::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    // Later checks, here and in the subsets, then see version 10 at most.
    if (version > kFileVersion)
        version = kFileVersion;
    file.ReadUInt32(m_meshFlags);
    if (version >= kMeshFirstVersionWithSphere)
        file.ReadVector3(m_sphere.center).ReadFloat(m_sphere.radius);
    if (version >= kMeshFirstVersionWithBox)
        file.ReadVector3(m_box.min).ReadVector3(m_box.max);
    uint32_t count = 0;
    file.ReadUInt32(count);
    RemoveAllSubsets();
    // No more subsets than the bytes left could hold.
    const uint32_t room = file.GetReadableSize() / kMeshMinSubsetBytes;
    // With 1400 bytes left, a count of 1000000 reserves only 100 entries at 14 bytes each.
    m_subsets.Grow(count < room ? count : room);
    bool damaged = false;
    for (uint32_t i = 0; i < count && !file.HasOverrun() && file.GetReadableSize() >= kMeshMinSubsetBytes; ++i)
    {
        GFXMeshSubset* subset = AddSubset();
        if (!subset)
            break;
        if (!subset->Load(file, version, GetName().GetBuffer()))
        {
            // The refused record goes, and nothing after it can be placed.
            RemoveSubset(m_subsets.GetCount() - 1);
            damaged = true;
            break;
        }
    }
    m_missingSkeletonName.Empty();
    String skeletonName;
    // The name follows the last subset, so after a refused record its position is unknown and it
    // is not read.
    if ((m_meshFlags & kMeshFlagSkinned) && !damaged)
        file.ReadString(skeletonName);
    // Damage only warns: the subsets read so far stay and the load still succeeds.
    if (file.HasOverrun() || damaged)
        WarnCorruptedFile();
    file.Close();
    if (!skeletonName.IsEmpty())
    {
        String path(Kernel::GetInstance()->GetResourceLoadingPath());
        path += skeletonName;
        ResourceFactory* factory = GetResourceFactory();
        Resource* skeleton = factory ? factory->GetResource(kResourceTypeSkeleton, path, String(), false) : nullptr;
        if (skeleton)
        {
            // SetSkeleton takes the mesh's own reference first; only then is the one from the
            // factory released.
            SetSkeleton(static_cast<GFXSkeleton*>(skeleton));
            skeleton->Release();
        }
        else
        {
            // The mesh counts as unskinned while its skeleton is missing. Save sets the bit again
            // from the kept name.
            m_meshFlags &= ~kMeshFlagSkinned;
            m_missingSkeletonName = skeletonName;
            Log::Warning(kLogCategoryLoadSave, "Could not load skeleton");
        }
    }
    // Needs the loaded subsets. A version 5 file has a sphere but no box, and both are computed
    // here, replacing the sphere just read.
    if (version < kMeshFirstVersionWithBox)
        UpdateBoundingVolumes();
    // Replaces whatever bounds the file or the inverted start box left behind.
    if (!m_subsets.GetCount())
    {
        Log::WarningF(kLogCategoryLoadSave, "Mesh '%s' has no subsets", GetName().GetBuffer());
        m_sphere = Sphere();
        m_box = Box();
    }
    SetLocked(false);
    ClearFlag(kResourceFlagModified);
    NotifyLoaded();
    return true;
}

bool GFXMesh::Reload()
{
    // Dropping the skeleton matters: if Load were handed the same one while it was still held,
    // SetSkeleton would return early and leave the new subsets unbound.
    RemoveAllSubsets();
    SetSkeleton(nullptr);
    return Load() && OnReloaded();
}

bool GFXMesh::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    // A skeleton that could not be loaded is still named, as the file had it.
    const bool namesMissing = !m_skeleton && !m_missingSkeletonName.IsEmpty();
    // A local copy, so saving does not turn the loaded mesh into a skinned one.
    const uint32_t flags = namesMissing ? m_meshFlags | kMeshFlagSkinned : m_meshFlags;
    file.WriteUInt32(flags);
    // Bounds are measured afresh, so values given through SetBox or SetSphere are lost on save, in
    // the object as well as in the file.
    UpdateBoundingVolumes();
    file.WriteVector3(m_sphere.center).WriteFloat(m_sphere.radius);
    file.WriteVector3(m_box.min).WriteVector3(m_box.max);
    file.WriteUInt32(m_subsets.GetCount());
    for (uint32_t i = 0; i < m_subsets.GetCount(); ++i)
    {
        if (!m_subsets[i]->Save(file))
        {
            // Not written: the old file stays whole.
            file.Close(false);
            OnSaved();
            return false;
        }
    }
    // A skinned mesh without a skeleton (an empty name in its file) writes
    // an empty name.
    if (flags & kMeshFlagSkinned)
        file.WriteString(m_skeleton ? m_skeleton->GetName() : m_missingSkeletonName);
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
