// The terrain's vegetation pass: for the first observer, the chunks in view
// (sector sets, frustum) farthest first, and in each the instances of every
// layer within its view distance, as anchors with their fade alpha.
#include "Terrain.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <algorithm>
#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Marks a chunk wholly inside the frustum, whose instances need no plane tests.
constexpr uint32_t kVegetationInsideFrustum = 2;
// When half the squared view distance is smaller than this, the fade slope is set to 0 instead of
// dividing by almost nothing.
constexpr float kVegetationHalfEpsilon = 1e-6f;
// The scale byte over 255 and the basis bytes over 127 in one factor.
constexpr float kVegetationScaleDivisor = 255.0f * 127.0f;

// The instance radius of the layer; false when a model layer has no mesh.
bool VegetationRadius(const TerrainVegetationLayer& layer, float& radius)
{
    if (layer.kind != TerrainVegetationLayer::kKindModel)
    {
        // The full diagonal of the quad: 5 for a width of 3 and a height of 4.
        radius = std::sqrt(layer.width * layer.width + layer.height * layer.height);
        return true;
    }
    // Each step from the model down to its mesh may yield null, which then carries through to the
    // single test on the mesh.
    const Object* object = layer.GetModel() ? layer.GetModel()->GetDefaultObject() : nullptr;
    const ObjectAttributes* shape = object ? object->GetAttributes(Object::kTypeShape) : nullptr;
    const GFXMeshInstance* instance = shape ? static_cast<const ObjectShapeAttributes*>(shape)->GetMeshInstance() : nullptr;
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh)
        return false;
    radius = mesh->GetSphere().radius;
    return true;
}

// Full alpha up to half the squared view distance, none at the full one.
uint32_t VegetationAlpha(float distance2, float half, float inverse)
{
    if (distance2 <= half)
        return 255;
    // Alpha falls linearly with the squared distance. For a view distance of 10, half is 50 and
    // inverse 0.02: a squared distance of 75 gives (1 + (50 - 75) * 0.02) * 255 = 127.5 before
    // conversion, and 100 gives 0.
    const int32_t alpha = Math::SaturateToInteger<int32_t>((1.0f + (half - distance2) * inverse) * 255.0f);
    return static_cast<uint32_t>(alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha));
}
} // namespace

void Terrain::Update(const ObserverList& observers)
{
    if (observers.GetCount() == 0)
        return;
    m_chunkTree.Update(observers);
    // Each layer has one anchor list, and the pass empties it first, so a pass for a second
    // observer would wipe out this one's result.
    if (m_vegetationLayers.GetCount() != 0)
        UpdateVegetation(observers[0]);
}

void Terrain::UpdateVegetation(Object* observer)
{
    // Emptied before the camera test, so that a null observer or one without a camera leaves
    // nothing to draw, not the anchors of an earlier pass.
    for (uint32_t i = 0; i < m_vegetationLayers.GetCount(); ++i)
        m_vegetationLayers[i].GetAnchors().RemoveAll(false);
    const ObjectAttributes* camera = observer ? observer->GetAttributes(Object::kTypeCamera) : nullptr;
    if (!camera)
        return;
    const Frustum& frustum = static_cast<const ObjectCameraAttributes*>(camera)->GetFrustum();
    Vector3 eye;
    observer->GetTransform().GetGlobalTranslation(eye);
    SortVisibleChunks(frustum, eye);
    for (uint32_t i = 0; i < m_sortedChunks.GetCount(); ++i)
        AddChunkAnchors(m_sortedChunks[i], eye, frustum);
}

void Terrain::SortVisibleChunks(const Frustum& frustum, const Vector3& eye)
{
    const SceneSectorManager* sectors = m_scene ? m_scene->GetSectorManager() : nullptr;
    const int32_t eyeSector = sectors ? sectors->FindSectorOfPoint(eye) : -1;
    m_sortedChunks.RemoveAll(false);
    // Grow is given the room still lacking, not the total.
    if (m_sortedChunks.GetCapacity() < m_chunks.GetCount())
        m_sortedChunks.Grow(m_chunks.GetCount() - m_sortedChunks.GetCapacity());
    for (uint32_t k = 0; k < m_chunks.GetCount(); ++k)
    {
        const TerrainChunk& chunk = m_chunks[k];
        const int32_t sector = chunk.GetObject() ? chunk.GetObject()->GetSectorIndex() : -1;
        // Sectors can only rule a chunk out, and only when both the chunk's and the eye's are
        // known. Without a manager, a sector or a visibility set, the frustum test alone decides.
        if (sectors && sector >= 0 && eyeSector >= 0)
        {
            // The set belongs to the chunk's sector and is asked about the eye's sector, not the
            // other way round.
            const SceneSectorPVS* visible = sectors->GetVisibilitySet(sector);
            if (visible && !visible->IsSectorVisible(static_cast<uint32_t>(eyeSector)))
                continue;
        }
        const int classified = Frustum::ClassifyBox(frustum, chunk.GetBox());
        if (classified == 0)
            continue;
        // The squared length sorts like the length itself and saves a square root per chunk.
        const SortedChunk sorted = {(chunk.GetPosition() - eye).LengthSquared(),
                                    classified == 2 ? kVegetationInsideFrustum : 0u, k};
        m_sortedChunks.Add(sorted);
    }
    std::sort(m_sortedChunks.GetItems(), m_sortedChunks.GetItems() + m_sortedChunks.GetCount(), CompareSortedChunks);
}

void Terrain::AddChunkAnchors(const SortedChunk& sorted, const Vector3& eye, const Frustum& frustum)
{
    TerrainChunk& chunk = m_chunks[sorted.chunkIndex];
    const Vector3 q = chunk.GetPosition();
    const Box& box = chunk.GetBox();
    // Estimates how near the chunk comes to the eye: the distance to its position less half the
    // box diagonal, and 0 once the eye is closer than that. At distance 50 with a diagonal of 20
    // it is 40, so a layer with a view distance of 30 skips the chunk whole.
    const float chunkDistance = std::max(0.0f, (eye - q).Length() - (box.max - box.min).Length() * 0.5f);
    TerrainChunk::VegetationTable& sets = chunk.GetVegetation();
    for (uint32_t s = 0; s < sets.GetCount(); ++s)
    {
        const uint32_t key = sets.GetKeyAt(s);
        // The key is an index into the layer array, so a set whose layer does not exist is passed
        // over.
        if (key >= m_vegetationLayers.GetCount())
            continue;
        TerrainVegetationLayer& layer = m_vegetationLayers[key];
        const float view = layer.viewDistance, view2 = view * view, half = view2 * 0.5f;
        const float inverse = std::fabs(half) < kVegetationHalfEpsilon ? 0.0f : 1.0f / half;
        float radius = 0.0f;
        if (!VegetationRadius(layer, radius) || chunkDistance > view)
            continue;
        TerrainChunk::VegetationInfos& set = *sets.GetValueAt(s);
        // Sorted for the current eye before the anchors are appended. The order within a chunk,
        // together with the order of the chunks, is what GetFirstDrawnAnchor relies on when it
        // keeps the tail of the list.
        chunk.SortVegetationInstances(eye, set);
        for (uint32_t i = 0; i < set.instances.GetCount(); ++i)
        {
            const TerrainChunk::EntityAnchor& instance = set.instances[i];
            const Vector3 w = q + instance.offset;
            const float distance2 = (eye - w).LengthSquared();
            if (distance2 > view2)
                continue;
            bool outside = false;
            // Stops at the first plane that rejects the instance. The margin is twice the radius:
            // with a radius of 1.5, the instance goes only when its position is more than 3 behind
            // a plane.
            for (int p = 0; p < Frustum::kPlaneCount && sorted.visibility != kVegetationInsideFrustum && !outside; ++p)
                outside = frustum.planes[p].Evaluate(w) < -2.0f * radius;
            if (outside)
                continue;
            // The low byte of the instance's colour holds its scale. A scale byte of 255 and a
            // basis byte of 127 multiply out to 1, so the matrix row then gets exactly the layer's
            // width or height.
            const float scale = static_cast<float>(instance.color & 0xFF) / kVegetationScaleDivisor;
            const float rowScale[3] = {layer.width * scale, layer.height * scale, layer.width * scale};
            GFXEntityAnchor anchor;
            for (int row = 0; row < 3; ++row)
            {
                for (int column = 0; column < 3; ++column)
                    anchor.matrix.m[row * 4 + column] = instance.basis[row * 3 + column] * rowScale[row];
                anchor.matrix.m[row * 4 + 3] = 0.0f;
            }
            // The translation sits in the last row, elements 12 to 14, and the fourth column stays
            // 0, 0, 0, 1.
            anchor.matrix.m[12] = w.x;
            anchor.matrix.m[13] = w.y;
            anchor.matrix.m[14] = w.z;
            anchor.matrix.m[15] = 1.0f;
            // The fade alpha takes the place of the scale byte, which is already in the matrix;
            // the upper three bytes pass through unchanged.
            anchor.color = (instance.color & 0xFFFFFF00u) | VegetationAlpha(distance2, half, inverse);
            // An anchor that finds no room is dropped.
            layer.GetAnchors().Add(anchor);
        }
    }
}

} // namespace EngineCore
} // namespace Orrery
