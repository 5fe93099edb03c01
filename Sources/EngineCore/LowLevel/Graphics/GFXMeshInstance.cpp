#include "GFXMeshInstance.h"

#include "GFXCullingTree.h"
#include "GFXIndexBuffer.h"
#include "GFXMaterial.h"
#include "GFXMesh.h"
#include "GFXMeshSubset.h"
#include "GFXSkinningData.h"
#include "GFXVertexBuffer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

GFXMeshInstance::~GFXMeshInstance()
{
    DestroyCullingTrees();
    DestroySkinningData();
    ResizeMaterials(0);
    SetMesh(nullptr);
}

void GFXMeshInstance::ResizeMaterials(uint32_t count)
{
    for (uint32_t i = count; i < m_materials.GetCount(); ++i)
    {
        if (m_materials[i])
            m_materials[i]->Release();
    }
    if (count < m_materials.GetCount())
        m_materials.RemoveAt(count, m_materials.GetCount() - count);
    // Slots that cannot be had stay missing: the subsets past them draw
    // without a material.
    while (m_materials.GetCount() < count && m_materials.Add(nullptr) >= 0)
    {
    }
    if (count == 0)
        m_materials.RemoveAll(true);
}

void GFXMeshInstance::SetMesh(GFXMesh* mesh)
{
    if (mesh == m_mesh)
        return;
    // The index lists were sized for the old mesh's subsets.
    DestroyCullingTrees();
    ReplaceReference(m_mesh, mesh);
    ResizeMaterials(0);
    ResizeMaterials(mesh ? mesh->GetSubsetCount() : 0);
    if (mesh && mesh->IsSkinned() && mesh->GetSkeleton())
        CreateSkinningData(mesh->GetSkeleton());
    else
        DestroySkinningData();
}

GFXMaterial* GFXMeshInstance::GetSubsetMaterial(uint32_t subset) const
{
    return subset < m_materials.GetCount() ? m_materials[subset] : nullptr;
}

bool GFXMeshInstance::SetSubsetMaterial(uint32_t subset, GFXMaterial* material)
{
    if (subset >= m_materials.GetCount())
        return false;
    ReplaceReference(m_materials[subset], material);
    return true;
}

bool GFXMeshInstance::CreateSkinningData(GFXSkeleton* skeleton)
{
    DestroySkinningData();
    GFXSkinningData* skinning = Memory::New<GFXSkinningData>(kMemCategoryAnimations);
    if (!skinning)
        return false;
    if (!skinning->SetSkeleton(skeleton))
    {
        Memory::Delete(skinning);
        return false;
    }
    m_skinningData = skinning;
    m_flags |= kFlagHasSkinningData;
    return true;
}

void GFXMeshInstance::DestroySkinningData()
{
    Memory::DeleteAndClear(m_skinningData);
    m_flags &= ~static_cast<uint32_t>(kFlagHasSkinningData);
}

bool GFXMeshInstance::Load(File& file, uint8_t)
{
    const uint32_t size = file.GetReadableSize();
    m_record.SetSize(0);
    if (size && !m_record.AddData(size, nullptr))
        return false;
    file.ReadBytes(m_record.GetData(), 1, size);
    return !file.HasOverrun();
}

bool GFXMeshInstance::Save(File& file)
{
    if (m_mesh)
        return false;
    file.WriteBytes(m_record.GetData(), 1, m_record.GetSize());
    return true;
}

bool GFXMeshInstance::Copy(const GFXMeshInstance& source)
{
    SetMesh(source.m_mesh);
    for (uint32_t i = 0; i < m_materials.GetCount(); ++i)
        SetSubsetMaterial(i, source.GetSubsetMaterial(i));
    m_recordFlags = source.m_recordFlags;
    m_options = source.m_options;
    m_opacity = source.m_opacity;
    m_lightMask = source.m_lightMask;
    m_projectorMask = source.m_projectorMask;
    bool copied = m_materials.GetCount() == source.m_materials.GetCount();
    m_record = source.m_record;
    copied = copied && m_record.GetSize() == source.m_record.GetSize();
    if (source.m_skinningData)
        copied = CreateSkinningData(source.m_skinningData->GetSkeleton()) && copied;
    else
        DestroySkinningData();
    return copied;
}

bool GFXMeshInstance::CreateCullingTree(uint32_t index)
{
    GFXMeshSubset* subset = m_mesh && index < m_mesh->GetSubsetCount() ? m_mesh->GetSubsetAt(index) : nullptr;
    GFXVertexBuffer* vertices = subset ? subset->GetVertexBuffer() : nullptr;
    if (!vertices || !vertices->vertexCount)
        return false;
    if (vertices->vertexCount >= GFXCullingTree::kMaxVertexCount)
    {
        Log::Warning(kLogCategoryRendering, "Could not create culling tree (too much vertices)");
        return false;
    }
    if (!subset->GetCullingTree() && !subset->CreateCullingTree(GFXCullingTree::kSubsetDepthLimit))
        return false;
    if (GetCulledIndexBuffer(index))
        return true;
    while (m_culledIndices.GetCount() < m_mesh->GetSubsetCount())
    {
        if (m_culledIndices.Add(nullptr) < 0)
            return false;
    }
    const GFXIndexBuffer* indices = subset->GetIndexBuffer();
    const uint32_t count = indices ? indices->indexCount : vertices->vertexCount;
    GFXIndexBuffer* output = nullptr;
    if (!GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, 0, count, output))
        return false;
    output->drawCount = 0;
    m_culledIndices[index] = output;
    m_flags |= kFlagCullingTrees;
    return true;
}

void GFXMeshInstance::DestroyCullingTrees()
{
    for (uint32_t i = 0; i < m_culledIndices.GetCount(); ++i)
    {
        if (m_culledIndices[i])
            m_culledIndices[i]->Release();
    }
    m_culledIndices.RemoveAll();
    m_flags &= ~kFlagCullingTrees;
}

} // namespace EngineCore
} // namespace Orrery
