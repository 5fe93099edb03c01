// The Renderer's draw lists: classification of mesh subsets, the records of
// shapes and effects, the comparators and the light order.
#include "Renderer.h"
#include "RendererSubsetStreams.h"
#include "RendererSubsetTraits.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Orrery {
namespace EngineCore {

namespace {

const float kDrawListsEpsilon = 1e-6f;
// Trails all share one sort key.
const uint16_t kTrailSortKey = 127;

// Ascending order of two keys as -1, 0, 1.
template <typename T>
int DrawListsOrder(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Ties go by object identifier, then by the process-wide serial number, so
// that the drawing order does not depend on where objects were allocated.
int DrawListsOrderObjects(const Object* a, const Object* b)
{
    if (a == b)
        return 0;
    if (!a || !b)
        return a ? 1 : -1;
    if (int c = DrawListsOrder(a->GetID(), b->GetID()))
        return c;
    return DrawListsOrder(a->GetSerialNumber(), b->GetSerialNumber());
}

// Materials group by name; only distinct materials of the same name fall
// back to their addresses.
int DrawListsOrderMaterials(const GFXMaterial* a, const GFXMaterial* b)
{
    if (a == b)
        return 0;
    if (!a || !b)
        return a ? 1 : -1;
    if (int c = a->GetName().Compare(b->GetName()))
        return c < 0 ? -1 : 1;
    return DrawListsOrder(a, b);
}

// The last tie-break of the subset lists: object order, then subset index.
int DrawListsOrderSubsets(const RenderInfo& a, const RenderInfo& b)
{
    if (int c = DrawListsOrderObjects(a.object, b.object))
        return c;
    return DrawListsOrder(a.index, b.index);
}

} // namespace

bool Renderer::IsAlphaPixelFormat(uint8_t format)
{
    return RendererSubsetRules::IsAlphaPixelFormat(format);
}

int Renderer::CompareOpaqueByMaterial(const RenderInfo& a, const RenderInfo& b)
{
    if (int c = DrawListsOrder(b.sortKey, a.sortKey))
        return c;
    if (int c = DrawListsOrderMaterials(a.material, b.material))
        return c;
    if (int c = DrawListsOrder(a.distance, b.distance))
        return c;
    return DrawListsOrderSubsets(a, b);
}

int Renderer::CompareOpaque(const RenderInfo& a, const RenderInfo& b)
{
    if (int c = DrawListsOrder(b.sortKey, a.sortKey))
        return c;
    if (int c = DrawListsOrder(a.distance, b.distance))
        return c;
    return DrawListsOrderSubsets(a, b);
}

int Renderer::CompareTransparent(const RenderInfo& a, const RenderInfo& b)
{
    if (int c = DrawListsOrder(b.sortKey, a.sortKey))
        return c;
    if (int c = DrawListsOrder(b.distance, a.distance))
        return c;
    return DrawListsOrderSubsets(a, b);
}

int Renderer::CompareParticles(const RenderInfo& a, const RenderInfo& b)
{
    if (int c = DrawListsOrder(b.sortKey, a.sortKey))
        return c;
    if (int c = DrawListsOrder(b.distance, a.distance))
        return c;
    return DrawListsOrderObjects(a.object, b.object);
}

int Renderer::CompareTrails(const RenderInfo& a, const RenderInfo& b)
{
    if (int c = DrawListsOrder(b.sortKey, a.sortKey))
        return c;
    return DrawListsOrderObjects(a.object, b.object);
}

int Renderer::CompareLights(const RenderInfo& a, const RenderInfo& b)
{
    if (int c = DrawListsOrder(a.distance, b.distance))
        return c;
    return DrawListsOrderObjects(a.object, b.object);
}

namespace {

// Hoare partition around the middle record; recursion on the smaller side
// keeps the stack depth logarithmic. A template so that the lists the frame
// sorts get their comparison inlined.
template <typename Compare>
void DrawListsSort(RenderInfo* items, uint32_t count, Compare compare)
{
    while (count > 1)
    {
        // The lower middle keeps both sides non-empty.
        const RenderInfo pivot = items[(count - 1) / 2];
        int64_t i = -1, j = count;
        for (;;)
        {
            do
                ++i;
            while (compare(items[i], pivot) < 0);
            do
                --j;
            while (compare(pivot, items[j]) < 0);
            if (i >= j)
                break;
            std::swap(items[i], items[j]);
        }
        const uint32_t left = static_cast<uint32_t>(j + 1);
        if (left < count - left)
        {
            DrawListsSort(items, left, compare);
            items += left;
            count -= left;
        }
        else
        {
            DrawListsSort(items + left, count - left, compare);
            count = left;
        }
    }
}

} // namespace

void Renderer::SortRenderInfos(RenderInfo* items, uint32_t count, RenderInfoCompare compare)
{
    DrawListsSort(items, count, compare);
}

namespace {

// The distance's bits in an order that integer comparison keeps; both zeros
// share one key, as they compare equal.
uint32_t DrawListsOrderedBits(float distance)
{
    uint32_t bits = 0;
    const float value = distance == 0.0f ? 0.0f : distance;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// Insertion sort while the records it moves stay a few per key, which is
// all a list taken in the last frame's order needs when little moved; the
// library sort otherwise. Both give the one order of a total order.
template <typename Less>
void DrawListsSortNearlySorted(Renderer::RenderInfoSortKey* keys, uint32_t count, Less less)
{
    const uint64_t moveLimit = 2 * uint64_t(count);
    uint64_t moves = 0;
    for (uint32_t i = 1; i < count; ++i)
    {
        if (!less(keys[i], keys[i - 1]))
            continue;
        const Renderer::RenderInfoSortKey key = keys[i];
        uint32_t j = i;
        do
        {
            keys[j] = keys[j - 1];
            --j;
        } while (j > 0 && less(key, keys[j - 1]));
        keys[j] = key;
        moves += i - j;
        if (moves > moveLimit)
        {
            std::sort(keys, keys + count, less);
            return;
        }
    }
}

} // namespace

// CompareOpaque is a total order on the records of one list (an object
// gives each subset once, and ties end at object identifier, serial and
// subset), so any correct sort gives the partition sort's order; integer
// keys make most comparisons one instruction. A NaN distance compares equal
// to everything, where only the partition sort's own order is the answer:
// that list, and one whose keys cannot have their space, go through it.
// The records of a frame much like the last come in the same order: keys
// left by the last call for as many records (a permutation of their
// indices) lay this call's keys out in the order that call found. The
// records then go to their places along the permutation's cycles, each
// moved once, with one held aside per cycle.
void Renderer::SortOpaqueByKeys(RenderInfoArray& list, RenderInfoSortKeyArray& keys)
{
    RenderInfo* items = list.GetItems();
    const uint32_t count = list.GetCount();
    const bool fromPrevious = keys.GetCount() == count;
    if (!fromPrevious)
        keys.RemoveAll(false);
    bool keyed = fromPrevious || keys.GetCapacity() >= count || keys.Grow(count - keys.GetCapacity());
    if (keyed && !fromPrevious)
        keys.AddEmpty(count, false);
    // Fresh keys take the records in the list's order; the last call's
    // keep theirs. Placing a key clears its moved mark. A NaN anywhere
    // sends the list to the partition sort.
    RenderInfoSortKey* placed = keys.GetItems();
    bool nan = false;
    const auto place = [items, placed, &nan](uint32_t at, uint32_t i) {
        const RenderInfo& info = items[i];
        const uint64_t high = static_cast<uint64_t>(0xFFFFu - info.sortKey) << 32;
        placed[at] = {high | DrawListsOrderedBits(info.distance), i, 0};
        nan |= std::isnan(info.distance);
    };
    if (keyed && fromPrevious)
    {
        for (uint32_t at = 0; at < count; ++at)
            place(at, placed[at].index);
    }
    else if (keyed)
    {
        for (uint32_t at = 0; at < count; ++at)
            place(at, at);
    }
    keyed = keyed && !nan;
    if (!keyed)
    {
        keys.RemoveAll(false);
        DrawListsSort(items, count, [](const RenderInfo& a, const RenderInfo& b) { return CompareOpaque(a, b); });
        return;
    }
    const auto less = [items](const RenderInfoSortKey& a, const RenderInfoSortKey& b) {
        return a.key != b.key ? a.key < b.key : CompareOpaque(items[a.index], items[b.index]) < 0;
    };
    // Records in the scene's own order have no reason to be nearly sorted.
    if (fromPrevious)
        DrawListsSortNearlySorted(placed, count, less);
    else
        std::sort(placed, placed + count, less);
    // Place i takes the record at placed[i].index: along each cycle, every
    // place takes its record before that record's own place is written.
    for (uint32_t start = 0; start < count; ++start)
    {
        if (placed[start].moved || placed[start].index == start)
            continue;
        const RenderInfo held = items[start];
        uint32_t at = start;
        for (;;)
        {
            placed[at].moved = 1;
            const uint32_t from = placed[at].index;
            if (from == start)
            {
                items[at] = held;
                break;
            }
            items[at] = items[from];
            at = from;
        }
    }
}

namespace {

// The material's fields of a subset's traits (the defaults without a
// material). time picks the frame of an animated map.
void DrawListsReadMaterialTraits(RendererSubsetTraits& traits, const GFXMaterial* material, float time)
{
    const GFXMaterial::EffectMapParams* map0 = material ? material->GetEffectMap0Params() : nullptr;
    const GFXMaterial::EffectMapParams* map1 = material ? material->GetEffectMap1Params() : nullptr;
    const GFXTexture* texture = material ? material->GetEffectMap0Texture(time) : nullptr;
    traits.materialFlags = material ? material->GetFlags() : 0;
    traits.materialFlags2 = material ? material->GetFlags2() : 0;
    traits.shadingMode = material ? material->GetShadingMode() : 0;
    traits.materialOpacity = material ? material->GetOpacity() : 255;
    traits.materialSortByte = material ? material->GetSortBias() : 0;
    traits.effectMap0Source = map0 ? map0->uvMode : 0;
    traits.effectMap1Source = map1 ? map1->uvMode : 0;
    traits.effectMap0TextureFormat = texture ? texture->GetFormat() : -1;
}

// The rest of a subset's traits, every field written: the instance's
// options, opacity and overrides for the subset, the vertices and the fade.
void DrawListsReadSubsetTraits(RendererSubsetTraits& traits, const GFXMeshInstance* instance, uint32_t index,
                               const GFXVertexBuffer* vertices, float fade, float time)
{
    traits.vertexCount = vertices->vertexCount;
    traits.vertexFormat = vertices->format;
    traits.fade = fade;
    traits.instanceOptions = instance->GetMeshOptions();
    traits.instanceState = instance->GetStateFlags();
    traits.instanceOpacity = instance->GetOpacity();
    traits.replacementBuffer = Renderer::UsesReplacementBuffer(instance, index);
    // Only an instance that lists overrides up to the subset can have one.
    const GFXTexture* texture =
        index < instance->GetOverriddenParamsCount() ? instance->GetOverriddenEffectMap0Texture(index, time) : nullptr;
    traits.overrideTextureFormat = texture ? texture->GetFormat() : -1;
    const GFXMeshInstance::OverriddenParams* overrides = Renderer::GetSubsetOverrides(instance, index);
    traits.hasOverride = overrides != nullptr;
    traits.overrideBits = overrides ? overrides->flags : 0;
    traits.overrideOpacity = overrides ? overrides->opacity[0] : 1.0f;
    traits.overrideOpacityWeight = overrides ? overrides->opacity[1] : 0.0f;
}

// The camera's screen size of the object's box, from its bounding sphere:
// the object writes the sphere with its box, as the box's centre and half
// its diagonal. Halving and doubling the diagonal are exact (a root of a sum
// of float squares is 0 or far above the subnormals), and the root of the
// squared distance at hand is the centre's distance, so the bits are those
// of the box's own sizing.
float DrawListsScreenSize(const ObjectCameraAttributes& camera, const Object& object, float distanceSquared)
{
    return camera.ComputeScreenSizeOfDiagonal(object.GetBoundingSphere().radius * 2.0f, std::sqrt(distanceSquared));
}

} // namespace

// The traits of the last material a list build read, kept for the subsets
// after it with the same material: nothing the build calls writes a
// material, and the build reads every map at one time. A material whose
// effect map 0 is a movie is read again for each subset, as each read asks
// the movie for its latest frame.
struct Renderer::MaterialRun
{
    const GFXMaterial* material = nullptr;
    bool readEachTime = true;
    RendererSubsetTraits traits;
};

// With the instance's culling on and the object at least screen-sized, the
// subset's triangles in view go to the instance's index list (the only size
// at which the passes draw through it); false when none are, so the subset
// is not drawn.
bool Renderer::CullSubsetTriangles(Object* object, GFXMeshInstance* instance, uint32_t index, float screenSize) const
{
    GFXIndexBuffer* output = RendererCulledIndices(instance, index);
    if (!output || !instance->GetMesh()->GetSubsetAt(index)->GetCullingTree() || screenSize < kCulledScreenSize)
        return true;
    const Transform& transform = object->GetTransform();
    return instance->QueryCullingTree(index, m_frustum, &transform.GetGlobalMatrix(),
                                      &transform.GetInverseGlobalMatrix()) &&
           output->drawCount > 0;
}

// Inline in the list build's loop over the visible shapes.
__attribute__((always_inline)) inline void Renderer::AddShapeSubsets(const ShapeListView& view, MaterialRun& run,
                                                                     Object* object)
{
    auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!shape || (!mesh && shape->GetCurveCount() == 0))
        return;
    RenderInfo info;
    info.object = object;
    info.instance = instance;
    info.distance = (object->GetBoundingSphere().center - view.eye).LengthSquared();
    info.screenSize = view.camera ? DrawListsScreenSize(*view.camera, *object, info.distance) : 0.0f;
    const float fade = ComputeChainFade(object);
    info.fade = fade;
    const float time = view.time;
    const uint32_t subsetCount = mesh ? mesh->GetSubsetCount() : 0;
    for (uint32_t k = 0; k < subsetCount; ++k)
    {
        const GFXVertexBuffer* vertices = RendererSubsetVertices(instance, k, view.perInstanceCopies);
        if (!vertices || vertices->vertexCount == 0 || !CullSubsetTriangles(object, instance, k, info.screenSize))
            continue;
        GFXMaterial* material = instance->GetSubsetMaterial(k);
        if (!material)
            material = m_materials[kMaterialSubstitute];
        RendererSubsetTraits& traits = run.traits;
        if (material != run.material || run.readEachTime)
        {
            DrawListsReadMaterialTraits(traits, material, time);
            run.material = material;
            const Resource* map0 = material ? material->GetMap(GFXMaterial::kMapEffect0) : nullptr;
            run.readEachTime = map0 && map0->GetType() == kResourceTypeMovie;
        }
        DrawListsReadSubsetTraits(traits, instance, k, vertices, fade, time);
        const bool opaque = RendererSubsetRules::IsOpaque(traits);
        info.material = material;
        info.index = k;
        info.vertexFormat = traits.vertexFormat;
        info.flags = RendererSubsetRules::IsBatchable(traits, m_batchVertexLimit) ? RenderInfo::kFlagBatchable : 0;
        if (GetSubsetColors(instance, k))
            info.flags |= RenderInfo::kFlagInstanceColors;
        info.sortKey = RendererSubsetRules::SortKey(traits, opaque);
        m_drawLists[opaque ? kListOpaque : kListTransparent].Add(info);
    }
    for (uint32_t c = 0; c < shape->GetCurveCount(); ++c)
    {
        RenderInfo curve;
        curve.object = object;
        curve.instance = &shape->GetCurveAt(c);
        curve.screenSize = info.screenSize;
        curve.fade = fade;
        curve.distance = 0.0f;
        m_drawLists[kListCurves].Add(curve);
    }
}

void Renderer::BuildShapeDrawLists(Object* camera)
{
    m_drawLists[kListOpaque].RemoveAll(false);
    m_drawLists[kListTransparent].RemoveAll(false);
    m_drawLists[kListCurves].RemoveAll(false);
    ShapeListView view;
    view.camera = nullptr;
    if (camera)
    {
        view.camera = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
        camera->GetTransform().GetGlobalTranslation(view.eye);
    }
    view.time = m_device ? m_device->GetPresentTime() : 0.0f;
    view.perInstanceCopies = HasPerInstanceVertexCopies();
    MaterialRun run;
    for (uint32_t i = 0; i < m_visibleShapes.GetCount(); ++i)
        AddShapeSubsets(view, run, m_visibleShapes[i]);
    RenderInfoArray& opaque = m_drawLists[kListOpaque];
    if (m_device && m_device->GetCapabilities().stateGrouping)
        DrawListsSort(opaque.GetItems(), opaque.GetCount(),
                      [](const RenderInfo& a, const RenderInfo& b) { return CompareOpaqueByMaterial(a, b); });
    else
        SortOpaqueByKeys(opaque, m_sortKeys);
    RenderInfoArray& transparent = m_drawLists[kListTransparent];
    DrawListsSort(transparent.GetItems(), transparent.GetCount(),
                  [](const RenderInfo& a, const RenderInfo& b) { return CompareTransparent(a, b); });
}

// An instance with nothing to show is stamped as seen all the same, so that
// its steps do not slow down as an unseen one's would.
void Renderer::AddEffectInstances(Object* object, const Vector3& eye, bool across)
{
    auto* sfx = static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
    if (!sfx)
        return;
    RenderInfo info;
    info.object = object;
    info.fade = ComputeChainFade(object);
    info.distance = (object->GetBoundingSphere().center - eye).LengthSquared();
    RenderInfoArray& particles = m_drawLists[across ? kListParticlesAcross : kListParticlesNear];
    for (uint32_t i = 0; i < sfx->GetParticleSystemInstanceCount(); ++i)
    {
        GFXParticleSystemInstance* instance = sfx->GetParticleSystemInstanceAt(i);
        const GFXParticleSystem* system = instance->GetParticleSystem();
        if (instance->GetParticleCount() == 0 || !(instance->GetOpacity() > kDrawListsEpsilon) || !system)
        {
            instance->MarkRendered();
            continue;
        }
        info.instance = instance;
        // The system's sort byte is its first carried byte (127 by default,
        // the trails' key).
        info.sortKey = system->GetParameters().auxByte0;
        particles.Add(info);
    }
    RenderInfoArray& trails = m_drawLists[across ? kListTrailsAcross : kListTrailsNear];
    info.distance = 0.0f;
    info.sortKey = kTrailSortKey;
    for (uint32_t i = 0; i < sfx->GetPolygonTrailInstanceCount(); ++i)
    {
        GFXPolygonTrailInstance* instance = sfx->GetPolygonTrailInstanceAt(i);
        if (instance->GetPointCount() == 0 || !(instance->GetOpacity() > kDrawListsEpsilon))
        {
            instance->MarkRendered();
            continue;
        }
        info.instance = instance;
        trails.Add(info);
    }
}

// Effects across the ocean surface from the camera go to the lists drawn
// before the ocean, when the ocean refracts the frame buffer.
void Renderer::BuildEffectDrawLists(Object* camera)
{
    for (uint32_t list = kListParticlesAcross; list <= kListTrailsNear; ++list)
        m_drawLists[list].RemoveAll(false);
    if (!camera)
        return;
    Vector3 eye;
    camera->GetTransform().GetGlobalTranslation(eye);
    const bool ocean = m_scene && m_scene->HasOcean();
    const float level = ocean ? m_scene->GetOcean().center.y : 0.0f;
    const bool split = ocean && (m_scene->GetOcean().flags & SceneOcean::kFlagFramebufferRefraction);
    const bool above = level < eye.y;
    for (uint32_t i = 0; i < m_visibleEffects.GetCount(); ++i)
    {
        Object* object = m_visibleEffects[i];
        if (!(ComputeChainFade(object) > kDrawListsEpsilon))
            continue;
        const float y = object->GetBoundingSphere().center.y;
        AddEffectInstances(object, eye, split && (above ? y < level : y > level));
    }
    for (DrawList list : {kListParticlesAcross, kListParticlesNear})
        SortRenderInfos(m_drawLists[list].GetItems(), m_drawLists[list].GetCount(), CompareParticles);
    for (DrawList list : {kListTrailsAcross, kListTrailsNear})
        SortRenderInfos(m_drawLists[list].GetItems(), m_drawLists[list].GetCount(), CompareTrails);
}

void Renderer::SortLights(Object* camera)
{
    const uint32_t count = m_lightObjects.GetCount();
    if (m_maxLightsPerObject >= count || !camera)
        return;
    const uint32_t sorted = count < kSortedLightLimit ? count : kSortedLightLimit;
    Vector3 eye;
    camera->GetTransform().GetGlobalTranslation(eye);
    RenderInfo keys[kSortedLightLimit];
    GFXLight lights[kSortedLightLimit];
    for (uint32_t i = 0; i < sorted; ++i)
    {
        keys[i].object = m_lightObjects[i];
        keys[i].index = i;
        const GFXLight& light = m_lights[i];
        keys[i].distance =
            light.type == GFXLightRecord::kTypeDirectional ? 0.0f : (light.vector - eye).LengthSquared();
        lights[i] = light;
    }
    SortRenderInfos(keys, sorted, CompareLights);
    for (uint32_t i = 0; i < sorted; ++i)
    {
        m_lightObjects[i] = keys[i].object;
        m_lights[i] = lights[keys[i].index];
    }
}

} // namespace EngineCore
} // namespace Orrery
