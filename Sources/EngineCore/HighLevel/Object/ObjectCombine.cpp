#include "Object.h"
#include "ObjectGroupAttributes.h"
#include "ObjectAttributes/ObjectSensorAttributes.h"
#include "ObjectAttributes/ObjectShapeAttributes.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Orrery {
namespace EngineCore {

namespace {
// Subsets stay below this many vertices so that 2-byte indices reach them all.
const uint32_t kCombineSubsetVertexLimit = 0xFFFF;
const uint32_t kCombineControllerFlags = 0x7C0;
const uint32_t kCombineRefusedTypes = Object::kTypeCamera | Object::kTypeGroup | Object::kTypeLight |
                                      Object::kTypeSfx | Object::kTypeReflector | Object::kTypeProjector;

// An override that changes how the child looks beyond what the bake keeps.
bool CombineOverrideChangesLook(const GFXMeshInstance::OverriddenParams& o)
{
    if (GFXColorAlpha(o.emissive) || GFXColorAlpha(o.ambient) || GFXColorAlpha(o.diffuse) || GFXColorAlpha(o.specular))
        return true;
    for (uint8_t kind : o.mapKinds)
    {
        if (kind != GFXMeshInstance::kMapNone)
            return true;
    }
    return o.opacity[1] > 1e-6f || o.opacityThreshold[1] > 1e-6f || o.effectIntensity[1] > 1e-6f ||
           o.shininess[1] != 0;
}

bool CombineChildEligible(const Object* child)
{
    const uint32_t mask = child->GetTypeMask();
    if (!(mask & Object::kTypeShape) || (mask & kCombineRefusedTypes) || (child->GetFlags() & kCombineControllerFlags))
        return false;
    const ObjectShapeAttributes* shape =
        static_cast<const ObjectShapeAttributes*>(child->GetAttributes(Object::kTypeShape));
    if (!shape || (shape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves))
        return false;
    const GFXMeshInstance* instance = shape->GetMeshInstance();
    if (!instance)
        return true;
    const GFXMesh* mesh = instance->GetMesh();
    if ((mesh && mesh->IsSkinned()) || instance->GetLightmapTexture())
        return false;
    if (mesh && (instance->GetStateFlags() & GFXMeshInstance::kStateOverrides))
    {
        for (uint32_t s = 0; s < mesh->GetSubsetCount(); ++s)
        {
            const GFXMeshInstance::OverriddenParams* o = instance->GetOverriddenParams(s);
            if (o && CombineOverrideChangesLook(*o))
                return false;
        }
    }
    return true;
}

// Normals under M: the inverse transpose of its 3 x 3 part, no translation.
bool CombineNormalMatrix(const Matrix44& m, Matrix44& out, float& det)
{
    const float* a = m.m;
    det = a[0] * (a[5] * a[10] - a[6] * a[9]) - a[1] * (a[4] * a[10] - a[6] * a[8]) +
          a[2] * (a[4] * a[9] - a[5] * a[8]);
    out = Matrix44();
    std::memset(out.m, 0, sizeof(out.m));
    out.m[15] = 1.0f;
    if (std::fabs(det) < 1e-20f)
        return false;
    const float r = 1.0f / det;
    // The cofactor matrix over det is the inverse transpose.
    out.m[0] = (a[5] * a[10] - a[6] * a[9]) * r;
    out.m[1] = (a[6] * a[8] - a[4] * a[10]) * r;
    out.m[2] = (a[4] * a[9] - a[5] * a[8]) * r;
    out.m[4] = (a[2] * a[9] - a[1] * a[10]) * r;
    out.m[5] = (a[0] * a[10] - a[2] * a[8]) * r;
    out.m[6] = (a[1] * a[8] - a[0] * a[9]) * r;
    out.m[8] = (a[1] * a[6] - a[2] * a[5]) * r;
    out.m[9] = (a[2] * a[4] - a[0] * a[6]) * r;
    out.m[10] = (a[0] * a[5] - a[1] * a[4]) * r;
    return true;
}

// Whether the 3 x 3 parts differ: M is then not a pure rotation.
bool CombineDiffers3x3(const Matrix44& a, const Matrix44& b)
{
    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 3; ++col)
        {
            if (std::fabs(a.m[row * 4 + col] - b.m[row * 4 + col]) > 1e-5f)
                return true;
        }
    }
    return false;
}

// The first target subset that takes the child subset, or -1.
int32_t CombineFindSubset(const GFXMesh& mesh, const GFXMeshInstance& instance, const GFXVertexBuffer& vertices,
                          bool indexed, const GFXMaterial* material, bool colored)
{
    for (uint32_t t = 0; t < mesh.GetSubsetCount(); ++t)
    {
        const GFXMeshSubset* subset = mesh.GetSubsetAt(t);
        const GFXVertexBuffer* have = subset->GetVertexBuffer();
        if (have && have->format == vertices.format && (subset->GetIndexBuffer() != nullptr) == indexed &&
            instance.GetSubsetMaterial(t) == material &&
            (instance.GetSubsetVertexColorBuffer(t) != nullptr) == colored &&
            have->vertexCount + vertices.vertexCount < kCombineSubsetVertexLimit)
            return static_cast<int32_t>(t);
    }
    return -1;
}

// Makes room for count more vertices at the end of *buffer, creating it
// memory-only when there is none; the first new vertex, or -1.
int64_t CombineGrowVertices(GFXVertexBuffer*& buffer, uint8_t format, uint32_t count, bool& created)
{
    created = false;
    if (!buffer)
    {
        if (!GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageMemoryOnly, 0, count, buffer))
            return -1;
        created = true;
        return 0;
    }
    const uint32_t first = buffer->vertexCount;
    return buffer->Resize(first + count) ? first : -1;
}

void CombineSwapVertices(GFXVertexBuffer* buffer, uint32_t first, uint32_t count)
{
    if (!buffer || !buffer->Lock(GFXVertexBuffer::kLockReadWrite, first, count, 0))
        return;
    const uint32_t stride = buffer->stride;
    for (uint32_t t = 0; t + 3 <= count; t += 3)
    {
        uint8_t* a = buffer->locked + t * stride;
        uint8_t* c = a + 2 * stride;
        for (uint32_t b = 0; b < stride; ++b)
            std::swap(a[b], c[b]);
    }
    buffer->Unlock();
}

void CombineReverseIndexTriples(GFXIndexBuffer* buffer, uint32_t first, uint32_t count)
{
    if (!buffer->Lock(GFXIndexBuffer::kLockReadWrite, first, count, 0))
        return;
    for (uint32_t t = 0; t + 3 <= count; t += 3)
    {
        if (buffer->indexSize == 2)
        {
            uint16_t* i = reinterpret_cast<uint16_t*>(buffer->locked) + t;
            std::swap(i[0], i[2]);
        }
        else
        {
            uint32_t* i = reinterpret_cast<uint32_t*>(buffer->locked) + t;
            std::swap(i[0], i[2]);
        }
    }
    buffer->Unlock();
}

// Edits the first `floats` (2 or 3) floats of one attribute of each vertex.
template <uint32_t floats, typename Edit>
void CombineEditVertices(GFXVertexBuffer* buffer, uint32_t first, uint32_t count, uint8_t offset, Edit edit)
{
    if (!GFXVertexBuffer::HasAttribute(offset) || !buffer->Lock(GFXVertexBuffer::kLockReadWrite, first, count, 0))
        return;
    for (uint32_t v = 0; v < count; ++v)
    {
        float f[floats];
        uint8_t* at = buffer->locked + v * buffer->stride + offset;
        std::memcpy(f, at, sizeof(f));
        edit(f);
        std::memcpy(at, f, sizeof(f));
    }
    buffer->Unlock();
}
} // namespace

bool Object::CombineGroupChildrenShapes(Object* target, const String& meshName, bool runtime)
{
    if (!target || target == this)
        return false;
    if (runtime ? static_cast<int32_t>(target->GetID()) >= 0 : meshName.IsEmpty())
        return false;
    ObjectGroupAttributes* group = GetGroupAttributes();
    if (m_typeMask != kTypeGroup || !group || group->GetChildCount() == 0 || IsAncestorOf(target))
        return false;
    const uint32_t childCount = group->GetChildCount();
    uint32_t colliders = 0, sensors = 0;
    for (uint32_t i = 0; i < childCount; ++i)
    {
        const Object* child = group->GetChildAt(i);
        if (!child || !CombineChildEligible(child))
            return false;
        colliders += (child->GetTypeMask() & kTypeCollider) ? 1 : 0;
        sensors += (child->GetTypeMask() & kTypeSensor) ? 1 : 0;
    }
    if (colliders != 0 && colliders != childCount)
        return false;

    Update(true);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!factory)
        return false;
    GFXMesh* mesh = static_cast<GFXMesh*>(runtime ? factory->CreateTemporaryResource(kResourceTypeMesh)
                                                  : factory->CreateResource(kResourceTypeMesh, meshName, true));
    if (!mesh)
        return false;
    target->CreateAttributes(kTypeShape, true);
    ObjectShapeAttributes* shape = static_cast<ObjectShapeAttributes*>(target->GetAttributes(kTypeShape));
    if (!shape || !shape->SetMesh(mesh) || !shape->GetMeshInstance())
    {
        mesh->Release();
        return false;
    }
    GFXMeshInstance& out = *shape->GetMeshInstance();
    if (sensors)
        target->CreateAttributes(kTypeSensor, true);
    ObjectSensorAttributes* targetSensors = static_cast<ObjectSensorAttributes*>(target->GetAttributes(kTypeSensor));

    const Matrix44& groupInverse = m_transform.GetInverseGlobalMatrix();
    for (uint32_t c = 0; c < childCount; ++c)
    {
        const Object* child = group->GetChildAt(c);
        Matrix44 m;
        // The child's placement applies first.
        Matrix44::Multiply(m, groupInverse, child->GetTransform().GetGlobalMatrix());

        const ObjectSensorAttributes* childSensors =
            static_cast<const ObjectSensorAttributes*>(child->GetAttributes(kTypeSensor));
        for (uint32_t s = 0; childSensors && targetSensors && s < childSensors->GetSensorCount(); ++s)
        {
            int32_t index = -1;
            targetSensors->CopySensorFrom(index, *child, s, &m);
        }

        const GFXMeshInstance* instance =
            static_cast<const ObjectShapeAttributes*>(child->GetAttributes(kTypeShape))->GetMeshInstance();
        const GFXMesh* childMesh = instance ? instance->GetMesh() : nullptr;
        if (!childMesh)
            continue;
        Matrix44 normals;
        float det = 1.0f;
        const bool invertible = CombineNormalMatrix(m, normals, det);
        // Non-uniform scale with a determinant of 1 stretches normals too.
        const bool renormalise = std::fabs(det - 1.0f) >= 1e-6f || CombineDiffers3x3(m, normals);
        for (uint32_t s = 0; s < childMesh->GetSubsetCount(); ++s)
        {
            const GFXMeshSubset* from = childMesh->GetSubsetAt(s);
            const GFXVertexBuffer* vertices = from->GetVertexBuffer();
            if (!vertices || vertices->vertexCount == 0)
                continue;
            const GFXIndexBuffer* indices = from->GetIndexBuffer();
            GFXMaterial* material = s < instance->GetMaterialCount() ? instance->GetSubsetMaterial(s) : nullptr;
            const GFXVertexBuffer* colors = instance->GetSubsetVertexColorBuffer(s);

            int32_t t = CombineFindSubset(*mesh, out, *vertices, indices != nullptr, material, colors != nullptr);
            if (t < 0)
            {
                if (!mesh->AddSubset())
                    continue;
                t = static_cast<int32_t>(mesh->GetSubsetCount() - 1);
            }
            GFXMeshSubset* into = mesh->GetSubsetAt(static_cast<uint32_t>(t));
            out.SetSubsetMaterial(static_cast<uint32_t>(t), material);

            const uint32_t n = vertices->vertexCount;
            GFXVertexBuffer* vb = into->GetVertexBuffer();
            bool created = false;
            const int64_t base = CombineGrowVertices(vb, vertices->format, n, created);
            if (base < 0)
                continue;
            if (created)
            {
                into->SetVertexBuffer(vb);
                vb->Release();
            }
            const uint32_t first = static_cast<uint32_t>(base);
            bool copied = vb->CopyVertices(vertices, 0, first, n, &m, invertible ? &normals : nullptr);

            GFXVertexBuffer* cb = nullptr;
            if (colors)
            {
                cb = out.GetSubsetVertexColorBuffer(static_cast<uint32_t>(t));
                const int64_t colorBase = CombineGrowVertices(cb, colors->format, n, created);
                if (colorBase >= 0 && created)
                {
                    out.SetSubsetVertexColorBuffer(static_cast<uint32_t>(t), cb);
                    cb->Release();
                }
                if (colorBase >= 0)
                    copied = cb->CopyVertices(colors, 0, static_cast<uint32_t>(colorBase), n) && copied;
                else
                    cb = nullptr;
            }
            uint32_t indexFirst = 0;
            GFXIndexBuffer* ib = indices ? into->GetIndexBuffer() : nullptr;
            if (indices)
            {
                if (!ib)
                {
                    if (GFXIndexBuffer::Create(indices->indexSize, GFXIndexBuffer::kUsageMemoryOnly, 0,
                                               indices->indexCount, ib))
                    {
                        into->SetIndexBuffer(ib);
                        ib->Release();
                    }
                    else
                        ib = nullptr;
                }
                else
                {
                    indexFirst = ib->indexCount;
                    if (!ib->Resize(indexFirst + indices->indexCount))
                        ib = nullptr;
                }
                copied = ib && ib->CopyIndices(indices, 0, indexFirst, indices->indexCount, first) && copied;
            }
            if (!copied)
                continue;

            const GFXMeshInstance::OverriddenParams* o = instance->GetOverriddenParams(s);
            if (o && (o->effectMap0UVOffset[0] != 0.0f || o->effectMap0UVOffset[1] != 0.0f ||
                      o->effectMap0UVScale[0] != 1.0f || o->effectMap0UVScale[1] != 1.0f ||
                      o->effectMap0UVRotation[2] != 0.0f))
            {
                // Offset and scale are baked; a rotation cannot be and is dropped.
                CombineEditVertices<2>(vb, first, n, vb->uv0Offset, [o](float* f) {
                    f[0] = f[0] * o->effectMap0UVScale[0] + o->effectMap0UVOffset[0];
                    f[1] = f[1] * o->effectMap0UVScale[1] + o->effectMap0UVOffset[1];
                });
            }
            if (det < 0.0f)
            {
                if (indices)
                    CombineReverseIndexTriples(ib, indexFirst, indices->indexCount);
                else
                {
                    CombineSwapVertices(vb, first, n);
                    CombineSwapVertices(cb, first, n);
                }
            }
            if (renormalise)
            {
                CombineEditVertices<3>(vb, first, n, vb->normalOffset, [](float* f) {
                    const float length2 = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
                    const float r = length2 > 1e-10f ? 1.0f / std::sqrt(length2) : 0.0f;
                    f[0] *= r;
                    f[1] *= r;
                    f[2] *= r;
                });
            }
        }
    }

    for (uint32_t t = 0; t < mesh->GetSubsetCount(); ++t)
    {
        GFXMeshSubset* subset = mesh->GetSubsetAt(t);
        if (GFXVertexBuffer* vb = subset->GetVertexBuffer())
            vb->SetUsage(GFXVertexBuffer::kUsageStatic);
        if (GFXIndexBuffer* ib = subset->GetIndexBuffer())
            ib->SetUsage(GFXIndexBuffer::kUsageStatic);
        if (GFXVertexBuffer* cb = out.GetSubsetVertexColorBuffer(t))
            cb->SetUsage(GFXVertexBuffer::kUsageStatic);
    }
    if (colliders == childCount)
        target->CreateAttributes(kTypeCollider, true);
    mesh->UpdateBoundingVolumes();

    Transform& placed = target->GetTransform();
    placed.SetTranslation(m_transform.GetTranslation(), kSpaceParent);
    placed.SetRotation(m_transform.GetRotation(), kSpaceParent);
    placed.SetScale(m_transform.GetScale());
    target->Update(true);
    mesh->Release();
    return true;
}

} // namespace EngineCore
} // namespace Orrery
