/*
 * Bakes the shapes of a group's direct children into one mesh on a target object. The children are
 * checked first, then a plan assigns their subsets to target subsets by vertex format, indexing,
 * material and the presence of vertex colours. The target's buffers are then made at full size and
 * filled in the same visiting order as the plan, with vertices moved into the group's space. The
 * plan's list of pieces ties the two passes together, so both must walk children and subsets
 * alike. At the end the buffers become static and the target takes over the group's placement.
 */
#include "Object.h"
#include "ObjectGroupAttributes.h"
#include "ObjectAttributes/ObjectSensorAttributes.h"
#include "ObjectAttributes/ObjectShapeAttributes.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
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
// Object flag bits 6 to 10; a child with one of them set makes the whole combine fail.
const uint32_t kCombineControllerFlags = 0x7C0;
// One child of these types refuses the combine. Colliders and sensors are left out of the mask
// because the target can take them over.
const uint32_t kCombineRefusedTypes = Object::kTypeCamera | Object::kTypeGroup | Object::kTypeLight |
                                      Object::kTypeSfx | Object::kTypeReflector | Object::kTypeProjector;

// An override that changes how the child looks beyond what the bake keeps.
bool CombineOverrideChangesLook(const GFXMeshInstance::OverriddenParams& o)
{
    // A colour override with an alpha of 0 counts as having no effect.
    if (GFXColorAlpha(o.emissive) || GFXColorAlpha(o.ambient) || GFXColorAlpha(o.diffuse) || GFXColorAlpha(o.specular))
        return true;
    for (uint8_t kind : o.mapKinds)
    {
        if (kind != GFXMeshInstance::kMapNone)
            return true;
    }
    // Only the second value of each pair decides. The UV offset and scale are not tested here,
    // because the fill loop bakes them into the vertices.
    return o.opacity[1] > 1e-6f || o.opacityThreshold[1] > 1e-6f || o.effectIntensity[1] > 1e-6f ||
           o.shininess[1] != 0;
}

// Only reads the child, so a refusal leaves nothing to undo. The casts and look-ups in the later
// passes rely on the shape attributes confirmed here.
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
    // A shape without an instance has no geometry to add, but its child may still bring sensors
    // and counts towards the collider check.
    if (!instance)
        return true;
    const GFXMesh* mesh = instance->GetMesh();
    // The combined mesh gets neither a skeleton nor a lightmap, so a child that needs one of them
    // cannot be merged.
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
    // A flattened child, for example one scaled to 0 along an axis, has no inverse. The 3 x 3 part
    // of out then stays zero, and det is still set for the caller. The limit also catches tiny
    // scales: a uniform 1e-7 gives a determinant of 1e-21.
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
    // A pure rotation equals its own inverse transpose. A scale of 2, 0.5 and 1 has a determinant
    // of 1, yet its normal matrix holds 0.5, 2 and 1, which this comparison catches.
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

// One target subset as the plan sees it: the keys that select it and the
// totals it will hold, so that each of its buffers is allocated once.
struct CombinePlanSubset
{
    uint8_t format = 0;
    bool indexed = false;
    // Compared by address and held without a reference; two materials with equal settings still
    // get separate subsets.
    GFXMaterial* material = nullptr;
    bool colored = false;
    // Taken from the first piece assigned to the subset, like colorFormat. Neither is a key, so a
    // later piece may come with another size or format.
    uint8_t indexSize = 0;
    uint8_t colorFormat = 0;
    // Sums over the assigned pieces; they set the buffer sizes, so the fill positions must not run
    // past them.
    uint32_t vertexTotal = 0;
    uint32_t indexTotal = 0;
    uint32_t vertexFill = 0; // appended so far while filling
    uint32_t indexFill = 0;
    int32_t meshSubset = -1; // -1 when the mesh subset could not be added
};
typedef Array<CombinePlanSubset, kMemCategoryObjects> CombinePlanSubsets;
// The plan subset of each child subset in visiting order, -1 for none.
typedef Array<int32_t, kMemCategoryObjects> CombinePlanPieces;

// The first planned subset that takes n more vertices of these keys, or -1.
int32_t CombineFindPlanned(const CombinePlanSubsets& planned, uint8_t format, bool indexed,
                           GFXMaterial* material, bool colored, uint32_t n)
{
    // First fit, so an earlier subset can still be topped up after a later one was opened. With
    // 40000 vertices planned, a piece of 30000 would make 70000 and opens a new subset, while a
    // following piece of 20000 makes 60000 and joins the first.
    for (uint32_t t = 0; t < planned.GetCount(); ++t)
    {
        const CombinePlanSubset& p = planned[t];
        if (p.format == format && p.indexed == indexed && p.material == material && p.colored == colored &&
            p.vertexTotal + n < kCombineSubsetVertexLimit)
            return static_cast<int32_t>(t);
    }
    return -1;
}

// Assigns every child subset to a target subset in child order, counting
// each target's vertices and indices. False when the plan cannot be stored.
bool CombinePlan(const ObjectGroupAttributes& group, CombinePlanSubsets& planned, CombinePlanPieces& pieces)
{
    // Relies on CombineChildEligible having passed for each child, since the shape attributes are
    // used without a null test.
    for (uint32_t c = 0; c < group.GetChildCount(); ++c)
    {
        const GFXMeshInstance* instance =
            static_cast<const ObjectShapeAttributes*>(group.GetChildAt(c)->GetAttributes(Object::kTypeShape))
                ->GetMeshInstance();
        const GFXMesh* childMesh = instance ? instance->GetMesh() : nullptr;
        for (uint32_t s = 0; childMesh && s < childMesh->GetSubsetCount(); ++s)
        {
            const GFXMeshSubset* from = childMesh->GetSubsetAt(s);
            const GFXVertexBuffer* vertices = from->GetVertexBuffer();
            // A subset without vertices keeps -1 but still gets an entry in pieces; leaving it out
            // would shift the entries of the subsets after it.
            int32_t t = -1;
            if (vertices && vertices->vertexCount)
            {
                const GFXIndexBuffer* indices = from->GetIndexBuffer();
                // A subset beyond the instance's material slots is planned with a null material,
                // which is a key like the others.
                GFXMaterial* material = s < instance->GetMaterialCount() ? instance->GetSubsetMaterial(s) : nullptr;
                const GFXVertexBuffer* colors = instance->GetSubsetVertexColorBuffer(s);
                t = CombineFindPlanned(planned, vertices->format, indices != nullptr, material, colors != nullptr,
                                       vertices->vertexCount);
                // A fresh subset is not measured against the limit, so a piece that reaches it
                // alone gets a subset of its own. No later piece can join that one.
                if (t < 0)
                {
                    CombinePlanSubset fresh;
                    fresh.format = vertices->format;
                    fresh.indexed = indices != nullptr;
                    fresh.material = material;
                    fresh.colored = colors != nullptr;
                    fresh.indexSize = indices ? indices->indexSize : 0;
                    fresh.colorFormat = colors ? colors->format : 0;
                    t = planned.Add(fresh);
                    if (t < 0)
                        return false;
                }
                planned[static_cast<uint32_t>(t)].vertexTotal += vertices->vertexCount;
                planned[static_cast<uint32_t>(t)].indexTotal += indices ? indices->indexCount : 0;
            }
            if (pieces.Add(t) < 0)
                return false;
        }
    }
    return true;
}

// Adds the planned subsets to the mesh with their buffers at full size,
// memory-only until the end. A subset that cannot be added is left out.
void CombineReserve(GFXMesh& mesh, GFXMeshInstance& out, CombinePlanSubsets& planned)
{
    for (uint32_t p = 0; p < planned.GetCount(); ++p)
    {
        CombinePlanSubset& plan = planned[p];
        GFXMeshSubset* into = mesh.AddSubset();
        // The plan keeps meshSubset at -1 here, which makes the fill loop pass over its pieces.
        if (!into)
            continue;
        const uint32_t t = mesh.GetSubsetCount() - 1;
        // Set before the buffers are made, so a subset whose vertex buffer fails stays in the
        // mesh. The fill loop recognises it by its null vertex buffer.
        plan.meshSubset = static_cast<int32_t>(t);
        out.SetSubsetMaterial(t, plan.material);
        GFXVertexBuffer* vb = nullptr;
        if (!GFXVertexBuffer::Create(plan.format, GFXVertexBuffer::kUsageMemoryOnly, 0, plan.vertexTotal, vb))
            continue;
        into->SetVertexBuffer(vb);
        // The subset keeps the buffer alive from here on, so the creation reference is given up.
        // The colour and index buffers below follow the same pattern.
        vb->Release();
        // Losing the colour buffer costs only the colours, as the fill loop then goes on without
        // them. Losing the index buffer further down makes the loop give up the pieces of this
        // subset after their vertex copy.
        GFXVertexBuffer* cb = nullptr;
        if (plan.colored &&
            GFXVertexBuffer::Create(plan.colorFormat, GFXVertexBuffer::kUsageMemoryOnly, 0, plan.vertexTotal, cb))
        {
            out.SetSubsetVertexColorBuffer(t, cb);
            cb->Release();
        }
        GFXIndexBuffer* ib = nullptr;
        if (plan.indexed &&
            GFXIndexBuffer::Create(plan.indexSize, GFXIndexBuffer::kUsageMemoryOnly, 0, plan.indexTotal, ib))
        {
            into->SetIndexBuffer(ib);
            ib->Release();
        }
    }
}

// Turns the winding of unindexed triangles by exchanging the first and third vertex of each
// triple, byte by byte over the whole stride. A null buffer is accepted, because the caller also
// passes a colour buffer that may not exist.
void CombineSwapVertices(GFXVertexBuffer* buffer, uint32_t first, uint32_t count)
{
    if (!buffer || !buffer->Lock(GFXVertexBuffer::kLockReadWrite, first, count, 0))
        return;
    const uint32_t stride = buffer->stride;
    // Positions count from the locked range, not from the buffer's start. An incomplete last
    // triple is left alone: with 7 vertices, triples start at 0 and 3, and vertex 6 stays put.
    for (uint32_t t = 0; t + 3 <= count; t += 3)
    {
        uint8_t* a = buffer->locked + t * stride;
        uint8_t* c = a + 2 * stride;
        for (uint32_t b = 0; b < stride; ++b)
            std::swap(a[b], c[b]);
    }
    buffer->Unlock();
}

// Index counterpart of CombineSwapVertices: the vertices stay where they are and only their order
// of use changes. The buffer must not be null.
void CombineReverseIndexTriples(GFXIndexBuffer* buffer, uint32_t first, uint32_t count)
{
    if (!buffer->Lock(GFXIndexBuffer::kLockReadWrite, first, count, 0))
        return;
    for (uint32_t t = 0; t + 3 <= count; t += 3)
    {
        if (buffer->indexSize == 2)
        {
            // The offset is added after the cast, so t counts indices and not bytes.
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
    // A format without this attribute is passed over, since its offset would not lead to usable
    // data.
    if (!GFXVertexBuffer::HasAttribute(offset) || !buffer->Lock(GFXVertexBuffer::kLockReadWrite, first, count, 0))
        return;
    for (uint32_t v = 0; v < count; ++v)
    {
        // The floats go through a local copy, so the attribute need not be aligned for float
        // access within the vertex.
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
    // A run-time combine needs a target whose ID has its top bit set: 0x80000001 passes,
    // 0x00000001 does not. Otherwise a mesh name is required.
    if (runtime ? static_cast<int32_t>(target->GetID()) >= 0 : meshName.IsEmpty())
        return false;
    ObjectGroupAttributes* group = GetGroupAttributes();
    // The object must be a group and nothing else, and the target may not lie below it.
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
    // The target gets one set of collider attributes for the whole mesh, so a mixture of children
    // with and without colliders cannot be kept. Sensors are copied one by one and may be mixed.
    if (colliders != 0 && colliders != childCount)
        return false;

    // Plan first, so that each target buffer is allocated once and filled in place.
    CombinePlanSubsets planned;
    CombinePlanPieces pieces;
    // Planning comes before the mesh is created and the target is touched, so running out of
    // memory here leaves both out of it.
    if (!CombinePlan(*group, planned, pieces))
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
    // From here until the end the function holds its own reference on the mesh, so an early return
    // has to release it. SetMesh also discards the instance that the target had before.
    if (!shape || !shape->SetMesh(mesh) || !shape->GetMeshInstance())
    {
        mesh->Release();
        return false;
    }
    GFXMeshInstance& out = *shape->GetMeshInstance();
    // Made before targetSensors is looked up, or sensors of the children would find no place to
    // go.
    if (sensors)
        target->CreateAttributes(kTypeSensor, true);
    ObjectSensorAttributes* targetSensors = static_cast<ObjectSensorAttributes*>(target->GetAttributes(kTypeSensor));

    CombineReserve(*mesh, out, planned);

    const Matrix44& groupInverse = m_transform.GetInverseGlobalMatrix();
    // Running position in pieces. It has to advance exactly as CombinePlan added entries: once for
    // each subset of a child that has a mesh.
    uint32_t piece = 0;
    for (uint32_t c = 0; c < childCount; ++c)
    {
        const Object* child = group->GetChildAt(c);
        // Leads from the child's space to the group's. Without rotation or scale, a group at x =
        // 10 and a child at x = 13 bring a vertex at local x = 1 to 14 and then to 4.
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
            // Advanced before the tests below, so that a skipped subset still uses up its entry.
            const int32_t p = pieces[piece++];
            if (p < 0 || planned[static_cast<uint32_t>(p)].meshSubset < 0)
                continue;
            CombinePlanSubset& plan = planned[static_cast<uint32_t>(p)];
            const uint32_t t = static_cast<uint32_t>(plan.meshSubset);
            GFXMeshSubset* into = mesh->GetSubsetAt(t);
            GFXVertexBuffer* vb = into->GetVertexBuffer();
            if (!vb)
                continue;
            const GFXMeshSubset* from = childMesh->GetSubsetAt(s);
            const GFXVertexBuffer* vertices = from->GetVertexBuffer();
            const GFXIndexBuffer* indices = from->GetIndexBuffer();
            const GFXVertexBuffer* colors = instance->GetSubsetVertexColorBuffer(s);
            const uint32_t n = vertices->vertexCount;
            // The range is claimed before copying, so a failed copy does not move the pieces after
            // it. Pieces of 100 and 50 vertices start at 0 and 100.
            const uint32_t first = plan.vertexFill;
            plan.vertexFill += n;
            bool copied = vb->CopyVertices(vertices, 0, first, n, &m, invertible ? &normals : nullptr);

            GFXVertexBuffer* cb = colors ? out.GetSubsetVertexColorBuffer(t) : nullptr;
            if (cb)
                copied = cb->CopyVertices(colors, 0, first, n) && copied;
            const uint32_t indexFirst = plan.indexFill;
            GFXIndexBuffer* ib = indices ? into->GetIndexBuffer() : nullptr;
            if (indices)
            {
                plan.indexFill += indices->indexCount;
                // The piece's indices count from its own first vertex, hence the last argument:
                // index 3 of a piece placed at 100 has to refer to vertex 103.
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
                    // Scale comes before offset: with a scale of 2 and an offset of 0.5, a
                    // coordinate of 0.25 becomes 1.0. An override that differs only in rotation
                    // leaves the coordinates as they are.
                    f[0] = f[0] * o->effectMap0UVScale[0] + o->effectMap0UVOffset[0];
                    f[1] = f[1] * o->effectMap0UVScale[1] + o->effectMap0UVOffset[1];
                });
            }
            // A negative determinant means mirroring, which turns the triangles inside out;
            // reversing each triple restores the facing. Without indices the colours must be
            // swapped along with the vertices to stay matched. The index buffer is not null here,
            // because copied would otherwise be false.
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
                    // Normals shorter than about 0.00001 become zero instead of being divided by
                    // almost nothing.
                    const float r = length2 > 1e-10f ? 1.0f / std::sqrt(length2) : 0.0f;
                    f[0] *= r;
                    f[1] *= r;
                    f[2] *= r;
                });
            }
        }
    }

    // Done after the last edit, because the fill loop locks the buffers for reading and writing.
    // The null tests cover buffers that could not be made.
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
    // The group has at least one child, so this cannot hold when no child has a collider.
    if (colliders == childCount)
        target->CreateAttributes(kTypeCollider, true);
    mesh->UpdateBoundingVolumes();

    Transform& placed = target->GetTransform();
    // The vertices are in the group's space, so the target needs the group's translation, rotation
    // and scale to show them in place. The group and its children are left as they were.
    placed.SetTranslation(m_transform.GetTranslation(), kSpaceParent);
    placed.SetRotation(m_transform.GetRotation(), kSpaceParent);
    placed.SetScale(m_transform.GetScale());
    target->Update(true);
    // Gives up the creation reference; the target's mesh instance keeps the mesh alive.
    mesh->Release();
    return true;
}

} // namespace EngineCore
} // namespace Orrery
