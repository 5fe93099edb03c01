/*
 * Checks which objects a renderer gathers for a camera, which draw, shadow, light and occlusion
 * lists they land in, and what camera set-up, stereo, render-map and sector state do to that.
 * Tests build objects through the Add helpers, then call Gather, which renders a frame, empties
 * the lists that would hide the result, sets up the camera and collects again. The lists are then
 * read back from the renderer, its shadow manager and the camera's occlusion data. Set-up must
 * precede collecting, because visibility is judged against the frustum it sets.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "RendererSceneFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// AddLight gives both flags to its lights, so a light missing from a list is missing because of
// its kind or place and not because it was switched off.
const uint32_t kCameraTestLightWanted = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
// The camera looks down -z, so z = -10 lies ahead of it and z = 10 at its back; a unit box at
// either place stays well clear of the eye.
const Vector3 kInFront(0, 0, -10);
const Vector3 kBehind(0, 0, 10);

// A scene seen by a camera at the origin looking down -z, on a small ES 2.0
// window; the renderer gathers its visible sets on demand.
class RendererCameraTest : public RendererSceneFixture::Test
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the factory used below belongs to it. If it
        // skipped or failed, m_material stays null and no resource is made.
        RendererSceneFixture::Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_material = static_cast<GFXMaterial*>(m_factory->CreateTemporaryResource(kResourceTypeMaterial));
        m_resources.push_back(m_material);
        // The two bits are added to the flags the material already has. The receiver and caster
        // expectations in the visibility table rest on them, as all shapes from AddShape use this
        // material.
        m_material->SetFlags(m_material->GetFlags() | GFXMaterial::kFlagBit13 | GFXMaterial::kFlagBit14);
    }

public:
    // A unit-box shape whose material casts and receives shadows.
    Object* AddShape(const Vector3& position, uint32_t options = 0,
                     const Box& box = Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)))
    {
        Object* object = Add(Object::kTypeShape, position);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        m_resources.push_back(mesh);
        // The box is given to the subset and to the mesh before the shape gets the mesh, so the
        // instance and the bounding volumes are worked out from final extents.
        mesh->AddSubset()->SetBoundingBox(box);
        mesh->SetBox(box);
        shape->SetMesh(mesh);
        GFXMeshInstance* instance = shape->GetMeshInstance();
        // Index 0 is valid because exactly one subset was added above. Materials are set on the
        // instance and not on the mesh, so shapes can differ in material.
        EXPECT_TRUE(instance->SetSubsetMaterial(0, m_material));
        instance->SetMeshOptions(options);
        // The transform is brought up to date before the bounding volumes, which depend on it.
        // Tests that query visibility without rendering a frame first rely on both being current
        // on return.
        object->Update(true);
        object->UpdateBoundingVolumes();
        return object;
    }
    // A shape with a subset worth a record (one with vertices) in material.
    Object* AddDrawnShape(const Vector3& position, const Box& box, GFXMaterial* material)
    {
        // Starts from a plain AddShape object, whose subset has no vertex buffer yet, and
        // completes it afterwards.
        Object* object = AddShape(position, 0, box);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        GFXMesh* mesh = shape->GetMeshInstance()->GetMesh();
        GFXVertexBuffer* vertices = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, 3, vertices));
        mesh->GetSubsetAt(0)->SetVertexBuffer(vertices);
        // Drops the local reference from Create; the subset keeps the buffer from here on.
        vertices->Release();
        // Detaching and attaching the same mesh makes the shape take it up again now that its
        // subset has vertices. The material must be assigned after this, to the instance the shape
        // then has, or the one set by AddShape would be what counts.
        shape->SetMesh(nullptr);
        shape->SetMesh(mesh);
        EXPECT_TRUE(shape->GetMeshInstance()->SetSubsetMaterial(0, material));
        return object;
    }
    Object* AddLight(uint16_t kind, const Vector3& position)
    {
        Object* object = Add(Object::kTypeLight, position);
        auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
        // Kind, colour and flags are all set before the update, so the bounding volumes are
        // computed for the light's final kind.
        light->SetKind(kind);
        light->SetColor(0xFFFFFFFF);
        light->SetFlags(kCameraTestLightWanted);
        object->Update(true);
        object->UpdateBoundingVolumes();
        return object;
    }
    // A render map of the size with its own framebuffer; null when the
    // device cannot make one.
    GFXRenderMap* MakeRenderMap(uint16_t width, uint16_t height)
    {
        auto* map = static_cast<GFXRenderMap*>(m_factory->CreateTemporaryResource(kResourceTypeRenderMap));
        if (!map)
            return nullptr;
        // The map is recorded before the resize is tried, so it is handled with the other
        // resources even when this returns null because of a failed resize or a framebuffer of 0.
        m_resources.push_back(map);
        map->SetDesiredWidth(width);
        map->SetDesiredHeight(height);
        return map->ResizeToDesired() && map->GetFramebuffer() != 0 ? map : nullptr;
    }
    ObjectCameraAttributes* Camera()
    {
        return static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera));
    }
    // Found occluded in more rounds than the manager's threshold.
    void Occlude(Object* object)
    {
        // The threshold itself is not enough: one round more is stored, so the count lies strictly
        // above it. A failed assertion here leaves this helper but not the calling test.
        ASSERT_TRUE(Camera()->GetOcclusionData().objectResults.Add(
            object, m_renderer->GetOcclusionManager().GetOccludedFramesThreshold() + 1));
    }
    // One frame, then one gathering of the visible sets as a main view or a
    // render-map pass would, with empty shadow lists and candidates.
    void Gather(bool mainView)
    {
        // The order matters. The frame runs first, then whatever it left in the shadow lists and
        // candidates is removed, so that an entry found afterwards must come from the collecting
        // call below. Without this a render-map pass could seem to have added casters that the
        // frame had added. As in Occlude, a failed assertion ends just this helper.
        ASSERT_TRUE(m_renderer->Render(m_scene, true));
        m_renderer->GetShadowManager().ClearFrameLists();
        Camera()->GetOcclusionData().objects.RemoveAll(false);
        ASSERT_TRUE(m_renderer->SetupCamera(m_camera, nullptr, nullptr));
        m_renderer->CollectVisibleObjects(m_camera, mainView);
    }
    template <typename List>
    static bool Holds(const List& list, const Object* object)
    {
        // Compares addresses, so it looks for this very object and not an equal one. An empty list
        // gives false.
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            if (list[i] == object)
                return true;
        return false;
    }
    bool IsCaster(const Object* object)
    {
        // Casters are records with an object member and not plain object pointers, which is why
        // Holds does not fit here.
        const auto& casters = m_renderer->GetShadowManager().GetCasters();
        for (uint32_t i = 0; i < casters.GetCount(); ++i)
            if (casters[i].object == object)
                return true;
        return false;
    }

    GFXMaterial* m_material = nullptr;
};

// Runs a table of objects through one gathering each. The rows share one scene and no row takes
// its object out again, so each check looks for the row's own object and not at list sizes.
TEST_F(RendererCameraTest, VisibleSetsShadowListsAndOcclusionCandidates)
{
    // Without a renderer the test ends here with no checks made and no failure reported. The other
    // tests open with the same guard.
    if (!m_renderer)
        return;
    struct Row
    {
        const char* what;
        std::function<Object*(RendererCameraTest&)> build;
        bool mainView, shadows;
        // The four expected outcomes: in the visible shapes (or lights, for a light), in the
        // shadow receivers, in the shadow casters, and among the occlusion candidates. They vary
        // independently; an occluded shape, for example, is false, false, true, true.
        bool collected, receiver, caster, candidate;
    };
    typedef RendererCameraTest F;
    const Row rows[] = {
        {"a shape in view", [](F& f) { return f.AddShape(kInFront); }, true, true, true, true, true, true},
        {"a shape behind the camera still casts", [](F& f) { return f.AddShape(kBehind); }, true, true, false,
         false, true, false},
        {"unless its instance has option 0x40",
         [](F& f) { return f.AddShape(kBehind, GFXMeshInstance::kMeshOptionIgnoreShadowsWhenOutOfFrustum); }, true,
         true, false, false, false, false},
        {"an occluded shape still casts",
         [](F& f) {
             // The shape is in view, so what keeps it from the visible list is its entry in the
             // occlusion table. It remains a candidate, which lets a later query find it visible
             // again.
             Object* o = f.AddShape(kInFront);
             f.Occlude(o);
             return o;
         },
         true, true, false, false, true, true},
        {"unless its instance has option 0x20",
         [](F& f) {
             Object* o = f.AddShape(kInFront, GFXMeshInstance::kMeshOptionIgnoreShadowsWhenOccluded);
             f.Occlude(o);
             return o;
         },
         true, true, false, false, false, true},
        {"a shape that cannot be occluded ignores the table",
         [](F& f) {
             Object* o = f.AddShape(kInFront);
             // The flag wins over the table entry added next: the shape is drawn although recorded
             // as occluded, and it is no candidate because a query on it would decide nothing.
             o->SetFlags(o->GetFlags() | Object::kFlagCannotBeOccluded);
             f.Occlude(o);
             return o;
         },
         true, true, true, true, true, false},
        {"an ancestor faded out hides, whatever a nearer one says",
         [](F& f) {
             Object* parent = f.AddShape(kInFront);
             parent->SetFlags(parent->GetFlags() | Object::kFlagDistanceClipping);
             // An opacity of 1e-7 is not zero but is expected to count as faded out. The child
             // below has full opacity and the same clipping flag, so a search that stopped at the
             // nearest object with the flag would wrongly show it.
             parent->SetFadeOpacity(1e-7f);
             Object* o = f.AddShape(kInFront);
             o->SetParent(parent, true);
             o->SetFlags(o->GetFlags() | Object::kFlagDistanceClipping);
             o->SetFadeOpacity(1.0f);
             return o;
         },
         true, true, false, false, false, false},
        {"a model without its drawn bit hides",
         [](F& f) {
             Object* o = f.AddShape(kInFront);
             ObjectModel* model = Memory::New<ObjectModel>(kMemCategoryObjects);
             // The value has one bit set, and it is not the drawn bit, so the model hides the
             // object while the object's own flags are untouched.
             model->SetFlags(0x2);
             EXPECT_TRUE(o->SetModel(model));
             // The object holds the model after SetModel, so the reference from New is given back
             // here.
             model->Release();
             return o;
         },
         true, true, false, false, false, false},
        {"shadows disabled keep the visible list only", [](F& f) { return f.AddShape(kInFront); }, true, false,
         true, false, false, true},
        {"a render-map pass gathers no candidates nor shadow lists", [](F& f) { return f.AddShape(kInFront); },
         false, true, true, false, false, false},
        {"a render-map pass still skips what its camera found occluded",
         [](F& f) {
             // Same object as in the main-view row, but the pass is a render-map one: the stored
             // result still hides it, while the caster and candidate lists stay without it.
             Object* o = f.AddShape(kInFront);
             f.Occlude(o);
             return o;
         },
         false, true, false, false, false, false},
        {"a directional light behind the camera is collected",
         [](F& f) { return f.AddLight(ObjectLightAttributes::kKindDirectional, kBehind); }, true, true, true, false,
         false, true},
        {"a point light behind the camera is not",
         [](F& f) { return f.AddLight(ObjectLightAttributes::kKindPoint, kBehind); }, true, true, false, false,
         false, false},
    };
    for (const Row& row : rows)
    {
        Object* object = row.build(*this);
        // Set after the object is built and before Gather, because the collecting call reads it.
        // It is switched on again at the end of the loop body so that a row with shadows off does
        // not affect the next.
        m_renderer->GetShadowManager().SetEnabled(row.shadows);
        Gather(row.mainView);
        // Attributes of the light type exist just for the light rows, so this picks the list in
        // which the row's object would appear.
        const bool collected = object->GetAttributes(Object::kTypeLight)
                                   ? Holds(m_renderer->GetLightObjects(), object)
                                   : Holds(m_renderer->GetVisibleShapes(), object);
        EXPECT_EQ(collected, row.collected) << row.what;
        EXPECT_EQ(Holds(m_renderer->GetShadowManager().GetReceivers(), object), row.receiver) << row.what;
        EXPECT_EQ(IsCaster(object), row.caster) << row.what;
        EXPECT_EQ(Holds(Camera()->GetOcclusionData().objects, object), row.candidate) << row.what;
        m_renderer->GetShadowManager().SetEnabled(true);
    }
}

// The list build sizes a record from the object's bounding sphere and the
// squared distance it already has: the camera's sizing of the object's box
// must come out the same to the bit, for tiny and flat boxes, one around the
// eye, one off the axis, and after an object moved.
TEST_F(RendererCameraTest, RecordsHaveTheScreenSizeOfTheirObjectsBoxes)
{
    if (!m_renderer)
        return;
    const auto addDrawn = [this](const Vector3& position, const Box& box) {
        return AddDrawnShape(position, box, m_material);
    };
    // Its extents' squares are subnormal.
    const float tiny = 1e-20f;
    const Box unit(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    // Together with the moved object below these make seven records. The tiny box has extents of
    // 1e-20, whose squares of 1e-40 fall below the smallest normal float of about 1.2e-38.
    const Object* objects[] = {
        addDrawn(Vector3(0, 0, -3), unit),
        addDrawn(Vector3(0, 0, -900), unit),
        addDrawn(Vector3(3, 2, -7), Box(Vector3(-0.3f, -2.0f, -0.7f), Vector3(1.1f, 0.5f, 0.9f))),
        addDrawn(Vector3(0, 0, -1), Box(Vector3(-tiny, -tiny, -tiny), Vector3(tiny, tiny, tiny))),
        addDrawn(Vector3(0, 0, 0), Box(Vector3(-5, -5, -5), Vector3(5, 5, 5))),
        addDrawn(Vector3(0, -1, -2), Box(Vector3(-1, 0, -1), Vector3(1, 0, 1))),
    };
    Object* moved = addDrawn(Vector3(1, 1, -4), unit);
    for (int pass = 0; pass < 2; ++pass)
    {
        Gather(true);
        Vector3 eye;
        m_camera->GetTransform().GetGlobalTranslation(eye);
        for (Renderer::DrawList list : {Renderer::kListOpaque, Renderer::kListTransparent})
        {
            const Renderer::RenderInfoArray& records = m_renderer->GetDrawList(list);
            for (uint32_t i = 0; i < records.GetCount(); ++i)
            {
                const float expected = Camera()->ComputeScreenSize(records[i].object->GetBoundingBox(), eye);
                // The bit patterns are compared as integers, since a float comparison would accept
                // 0 against -0 and would reject a NaN against the same NaN.
                uint32_t got = 0, want = 0;
                std::memcpy(&got, &records[i].screenSize, sizeof(got));
                std::memcpy(&want, &expected, sizeof(want));
                EXPECT_EQ(got, want) << "pass " << pass << ", object at " << records[i].object->GetBoundingBox().min.z;
            }
        }
        // Guards the loop above from passing on empty lists: six objects plus the moved one must
        // give seven records over both lists.
        EXPECT_EQ(m_renderer->GetDrawList(Renderer::kListOpaque).GetCount() +
                      m_renderer->GetDrawList(Renderer::kListTransparent).GetCount(),
                  std::size(objects) + 1);
        // Takes effect for the second pass, which must size the record from the new place and not
        // from distances or spheres kept from the first.
        moved->GetTransform().SetTranslation(Vector3(-2, 0.5f, -11), kSpaceGlobal);
        moved->Update(true);
    }
}

// Subsets of one material in a row share what the list build reads of it:
// alternating materials, and a material changed between two builds, still
// put every subset in the list its own material asks for.
TEST_F(RendererCameraTest, EverySubsetIsListedByItsOwnMaterial)
{
    if (!m_renderer)
        return;
    auto* other = static_cast<GFXMaterial*>(m_factory->CreateTemporaryResource(kResourceTypeMaterial));
    m_resources.push_back(other);
    // The additive flag is what sends this material's subsets to the transparent list in the first
    // build.
    other->SetFlags(other->GetFlags() | GFXMaterial::kFlagAdditive);
    const Box unit(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    std::vector<std::pair<Object*, GFXMaterial*>> shapes;
    // The sequence has both repeats and switches, so a value kept from the previous subset is
    // tested when it may be reused and when it may not. The size is read before the push, which
    // places the seven shapes at z = -5, -8 and so on to -23.
    for (GFXMaterial* material : {m_material, m_material, other, m_material, other, other, m_material})
        shapes.push_back({AddDrawnShape(Vector3(0, 0, -5.0f - 3.0f * shapes.size()), unit, material), material});
    // Counts matches instead of stopping at the first, so a subset listed twice fails as well as
    // one that is left out.
    const auto listedIn = [this](Renderer::DrawList list, const Object* object) {
        const Renderer::RenderInfoArray& records = m_renderer->GetDrawList(list);
        uint32_t found = 0;
        for (uint32_t i = 0; i < records.GetCount(); ++i)
            found += records[i].object == object ? 1 : 0;
        return found;
    };
    for (int build = 0; build < 2; ++build)
    {
        // The second build: the first material blends, the other no longer.
        GFXMaterial* opaque = build == 0 ? m_material : other;
        Gather(true);
        for (const auto& [object, material] : shapes)
        {
            const bool drawnOpaque = material == opaque;
            EXPECT_EQ(listedIn(Renderer::kListOpaque, object), drawnOpaque ? 1u : 0u)
                << "build " << build << ", object at " << object->GetBoundingBox().min.z;
            EXPECT_EQ(listedIn(Renderer::kListTransparent, object), drawnOpaque ? 0u : 1u)
                << "build " << build << ", object at " << object->GetBoundingBox().min.z;
        }
        // Swaps the roles for the second build: opacity 128 makes the first material blend, and
        // without the additive flag the other becomes opaque. The materials are changed in place
        // with the shapes left alone, so anything remembered from the first build would show up as
        // a wrong list.
        m_material->SetOpacity(128);
        other->SetFlags(other->GetFlags() & ~GFXMaterial::kFlagAdditive);
    }
}

// The sphere test reads the pass planes as laid out when the frustum was
// last set. A plane ten times its unit length puts the shape's sphere
// behind it while a corner of its box stays in front: only the sphere test
// hides the shape, so planes left from an earlier setting would show.
TEST_F(RendererCameraTest, VisibilityFollowsEveryWayTheFrustumIsSet)
{
    if (!m_renderer)
        return;
    Object* shape = AddShape(kInFront);
    ASSERT_TRUE(m_renderer->SetupCamera(m_camera, nullptr, nullptr));
    // A copy, taken after set-up has filled it in; the later rows change the renderer's frustum
    // and this one has to stay as it was.
    const Frustum plain = m_renderer->GetFrustum();
    // At the shape's centre, z = -10, the plane gives 100 - 105 = -5, which is beyond the sphere's
    // radius of about 1.73 on the far side. At the box face z = -11 it gives 110 - 105 = 5, so the
    // box still reaches in front. With a unit normal the centre would be at -0.5 and the sphere
    // would cross the plane.
    const Plane scaled(0.0f, 0.0f, -10.0f, -105.0f);
    Frustum clipped = plain;
    clipped.planes[Frustum::kPlaneNear] = scaled;
    struct Row
    {
        const char* what;
        std::function<void()> set;
        bool visible;
    };
    // The order is part of the test: visible and hidden rows alternate, so each row would fail if
    // it still used the planes of the one before. The three hidden rows bring in the scaled plane
    // by three different routes.
    const Row rows[] = {
        {"the camera's frustum", [&] { ASSERT_TRUE(m_renderer->SetupCamera(m_camera, nullptr, nullptr)); }, true},
        {"a set frustum with the scaled plane", [&] { m_renderer->SetFrustum(clipped); }, false},
        {"the camera's frustum set back", [&] { m_renderer->SetFrustum(plain); }, true},
        {"the scaled plane as clip plane",
         [&] { ASSERT_TRUE(m_renderer->SetupCamera(m_camera, &scaled, nullptr)); }, false},
        {"the camera's frustum again", [&] { ASSERT_TRUE(m_renderer->SetupCamera(m_camera, nullptr, nullptr)); },
         true},
        {"the scaled plane as far plane",
         [&] { ASSERT_TRUE(m_renderer->SetupCamera(m_camera, nullptr, &scaled)); }, false},
    };
    for (const Row& row : rows)
    {
        row.set();
        EXPECT_EQ(m_renderer->IsObjectVisible(shape), row.visible) << row.what;
        // The box test passes in all rows, which proves that the hidden results come from the
        // sphere test.
        EXPECT_TRUE(Frustum::IntersectsBox(m_renderer->GetFrustum(), shape->GetBoundingBox())) << row.what;
    }
}

// Covers the two flags an occluder can leave in the camera's occlusion data: while a query is
// outstanding the pending flag is up and the active one is not; once nothing is pending the active
// one is raised.
TEST_F(RendererCameraTest, AnOccluderRaisesTheActiveFlagUnlessResultsArePending)
{
    if (!m_renderer)
        return;
    Object* occluder = AddShape(kInFront, GFXMeshInstance::kMeshOptionDynamicOccluder);
    ObjectCameraAttributes::OcclusionData& occlusion = Camera()->GetOcclusionData();
    // A round whose result the device has not delivered yet stays pending
    // through the pass's reading.
    const GFXDevice::OcclusionQuerySeam seam{nullptr, [](void*, uint32_t, uint64_t&) { return false; }, nullptr};
    m_device->SetOcclusionQuerySeam(&seam);
    m_device->OverrideOcclusionQueryCapability(true);
    // Gives the occluder an entry before the frame, so there is an outstanding round to read. The
    // pointer is the integer 1 cast to a pointer, not the address of an object.
    occlusion.objectData.Add(occluder, reinterpret_cast<void*>(uintptr_t(1)));
    Gather(true);
    EXPECT_EQ(occlusion.flags[RendererOcclusionManager::kOcclusionPending], 1);
    EXPECT_EQ(occlusion.flags[RendererOcclusionManager::kOcclusionActive], 0);
    // The device was handed the address of a local, so the seam must be withdrawn before this test
    // returns. With the query capability override off as well, the next gathering finds nothing
    // pending.
    m_device->SetOcclusionQuerySeam(nullptr);
    m_device->OverrideOcclusionQueryCapability(false);
    Gather(true);
    EXPECT_EQ(occlusion.flags[RendererOcclusionManager::kOcclusionPending], 0);
    EXPECT_EQ(occlusion.flags[RendererOcclusionManager::kOcclusionActive], 1);
    // An occluder is never a candidate itself.
    EXPECT_FALSE(Holds(occlusion.objects, occluder));
}

// The candidates were never taken back, so every frame added its own.
TEST_F(RendererCameraTest, OcclusionCandidatesDoNotPileUpFromFrameToFrame)
{
    if (!m_renderer)
        return;
    AddShape(kInFront);
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_TRUE(m_renderer->Render(m_scene, true));
        EXPECT_EQ(Camera()->GetOcclusionData().objects.GetCount(), 0u) << frame;
    }
    // The count runs on over frames: one shape in three frames gives 3 requests. If candidates
    // stayed in the list and were queried again, it would be 1 + 2 + 3 = 6.
    EXPECT_EQ(m_renderer->GetOcclusionManager().GetQueryRequestCount(), 3u);
}

TEST_F(RendererCameraTest, AProjectorWithoutDistanceClippingHasFadeOne)
{
    // Also ends without checks on a device that reports projector passes.
    if (!m_renderer || !m_device->GetCapabilities().projectorPasses)
        return;
    GFXTexture* texture = static_cast<GFXTexture*>(m_factory->CreateTemporaryResource(kResourceTypeTexture));
    m_resources.push_back(texture);
    Object* object = Add(Object::kTypeProjector, Vector3(0, 0, -2));
    auto* projector = static_cast<ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector));
    projector->SetTextureMap(texture);
    // The low byte of 0x80 is there to show that the colour has no part in the fade, which must
    // still be exactly 1. The object is not given the distance clipping flag.
    projector->SetColor(0xFFFFFF80u);
    object->Update(true);
    object->UpdateBoundingVolumes();
    Gather(true);
    ASSERT_EQ(m_renderer->GetProjectorObjects().GetCount(), 1u);
    // Fades are stored in the same order as the projector objects, so index 0 belongs to the
    // single projector asserted above.
    EXPECT_EQ(m_renderer->GetProjectorFades()[0], 1.0f);
}

// 200 lights for 4 per object: the first 128 collected are ordered,
// directional first and then nearest first; the other 72 keep their order.
TEST_F(RendererCameraTest, OnlyTheFirst128LightsAreOrdered)
{
    if (!m_renderer)
        return;
    std::vector<Object*> lights;
    for (int i = 0; i < 200; ++i)
    {
        const bool directional = i == 50;
        // The first 128 run from far to near, the rest from near to far.
        const float z = i < 128 ? -(300.0f - i) : -(2.0f + (i - 128));
        lights.push_back(AddLight(directional ? ObjectLightAttributes::kKindDirectional
                                              : ObjectLightAttributes::kKindPoint,
                                  Vector3(0, 0, z)));
    }
    m_renderer->SetMaxLightsPerObject(4);
    Gather(true);
    const auto& collected = m_renderer->GetLightObjects();
    // Fatal on purpose, because the loops below index up to 199.
    ASSERT_EQ(collected.GetCount(), 200u);
    // The directional light was added at index 50 and must move to slot 0. Point lights fill slots
    // 1 to 127, which is why the next loop starts at 2 and compares each slot with the one before.
    EXPECT_EQ(collected[0], lights[50]);
    // Nearer (larger z) first among the point lights.
    for (uint32_t i = 2; i < 128; ++i)
        EXPECT_GT(collected[i - 1]->GetTransform().GetTranslation().z,
                  collected[i]->GetTransform().GetTranslation().z)
            << i;
    for (uint32_t i = 128; i < 200; ++i)
        EXPECT_EQ(collected[i], lights[i]) << i;
    // The records follow their objects.
    for (uint32_t i = 0; i < 200; ++i)
    {
        const Vector3 position = collected[i]->GetTransform().GetTranslation();
        if (collected[i] != lights[50])
        {
            // Light records sit in an array parallel to the objects, so ordering has to move both
            // together. The directional light is left out, as this comparison is about positions.
            EXPECT_EQ(m_renderer->GetLights()[i].vector.z, position.z) << i;
        }
    }
    // Enough room for every light: the collection order stays.
    m_renderer->SetMaxLightsPerObject(200);
    Gather(true);
    for (uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(m_renderer->GetLightObjects()[i], lights[i]) << i;
}

} // namespace

namespace {

// A renderer that notes, for each view it is asked to draw, where the
// camera stands, the viewport, the clear flag and the HUD trees still held.
class RendererEyeRecorder : public Renderer
{
public:
    // A snapshot by value, because the stereo call changes the camera and device again for the
    // second eye and puts them back at the end.
    struct Eye
    {
        Vector3 position;
        GFXRenderTarget::Viewport viewport;
        bool clear;
        uint8_t stereoEye;
        uint32_t hudTrees;
    };
    RendererEyeRecorder(GFXDevice* device, Object* camera) : Renderer(device), m_camera(camera) {}
    bool Render(Scene* scene, bool clear) override
    {
        // Recorded before the base class draws, so the values are those prepared for this eye and
        // not what drawing leaves behind.
        m_eyes.push_back(Eye{m_camera->GetTransform().GetTranslation(),
                             GetDevice()->GetCurrentRenderTarget()->GetViewport(), clear,
                             GetDevice()->GetStereoEye(), GetHUDManager().GetHUDTreeCount()});
        return Renderer::Render(scene, clear);
    }

    // Borrowed from the test, which has to keep the camera alive for as long as the recorder.
    Object* m_camera;
    std::vector<Eye> m_eyes;
};

// Relies on RenderStereoscopic calling the virtual Render once per eye, which puts the left eye at
// index 0 and the right at index 1.
TEST_F(RendererCameraTest, StereoEyesStandApartInTheirViewportsAndTheCameraIsRestored)
{
    if (!m_renderer)
        return;
    const float offset[2] = {0, 0}, distortion[4] = {0, 0, 0, 0}, scale[2] = {1, 1};
    struct Row
    {
        uint32_t mode;
        GFXRenderTarget::Viewport left, right;
        bool eyeClear;
    };
    const GFXRenderTarget::Viewport whole{0, 0, 1, 1};
    // Mode 1 splits the target side by side and mode 2 one above the other, and both pass on the
    // caller's clear flag. Modes 3 and 4 give each eye the whole target, and there the eyes are
    // asked not to clear although the caller passes true.
    const Row rows[] = {
        {1, {0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}, true},
        {2, {0, 0.5f, 1, 0.5f}, {0, 0, 1, 0.5f}, true},
        {3, whole, whole, false},
        {4, whole, whole, false},
    };
    HUDTree* tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
    ASSERT_NE(tree, nullptr);
    for (const Row& row : rows)
    {
        RendererEyeRecorder recorder(m_device, m_camera);
        // A new recorder is made per mode, with a HUD manager of its own, so the same tree can be
        // added again after the previous one let it go.
        recorder.GetHUDManager().AddHUDTree(tree);
        const float savedScale = Camera()->GetAspectRatioScale();
        // The separation of 0.06 is split evenly around the camera's place at x = 0, hence -0.03
        // for the left eye and 0.03 for the right.
        EXPECT_TRUE(recorder.RenderStereoscopic(m_scene, 0.06f, 2.0f, offset, distortion, scale, row.mode, true));
        // Must be fatal, since the references below would point outside the vector if fewer than
        // two views were drawn.
        ASSERT_EQ(recorder.m_eyes.size(), 2u) << row.mode;
        const RendererEyeRecorder::Eye& left = recorder.m_eyes[0];
        const RendererEyeRecorder::Eye& right = recorder.m_eyes[1];
        EXPECT_NEAR(left.position.x, -0.03f, 1e-6f) << row.mode;
        EXPECT_NEAR(right.position.x, 0.03f, 1e-6f) << row.mode;
        EXPECT_EQ(left.stereoEye, 1) << row.mode;
        EXPECT_EQ(right.stereoEye, 2) << row.mode;
        for (const auto& pair : {std::make_pair(left.viewport, row.left), std::make_pair(right.viewport, row.right)})
        {
            EXPECT_FLOAT_EQ(pair.first.x, pair.second.x) << row.mode;
            EXPECT_FLOAT_EQ(pair.first.y, pair.second.y) << row.mode;
            EXPECT_FLOAT_EQ(pair.first.width, pair.second.width) << row.mode;
            EXPECT_FLOAT_EQ(pair.first.height, pair.second.height) << row.mode;
        }
        EXPECT_EQ(left.clear, row.eyeClear) << row.mode;
        EXPECT_EQ(right.clear, row.eyeClear) << row.mode;
        // The HUD tree outlives the first eye and is released at the end.
        EXPECT_EQ(right.hudTrees, 1u) << row.mode;
        EXPECT_EQ(recorder.GetHUDManager().GetHUDTreeCount(), 0u) << row.mode;
        const Vector3 after = m_camera->GetTransform().GetTranslation();
        EXPECT_NEAR(after.x, 0.0f, 1e-6f) << row.mode;
        EXPECT_FLOAT_EQ(Camera()->GetAspectRatioScale(), savedScale) << row.mode;
        EXPECT_EQ(recorder.GetStereoMode(), 0) << row.mode;
        EXPECT_EQ(m_device->GetStereoEye(), 0) << row.mode;
    }
    // After four modes just the test's own reference remains, so each manager gave back what it
    // took when the tree was added.
    EXPECT_EQ(tree->GetReferenceCount(), 1u);
    tree->Release();
}

TEST_F(RendererCameraTest, ATerrainGetsTheActiveCameraAsItsOnlyViewCameraOnce)
{
    if (!m_renderer)
        return;
    ASSERT_TRUE(m_renderer->Render(m_scene, true));
    EXPECT_EQ(m_scene->GetViewCameraCount(), 0u) << "no terrain, no view camera";
    ASSERT_TRUE(m_scene->CreateTerrain());
    // Rendered twice so that a camera added afresh on each frame would show as a count of 2.
    ASSERT_TRUE(m_renderer->Render(m_scene, true));
    ASSERT_TRUE(m_renderer->Render(m_scene, true));
    ASSERT_EQ(m_scene->GetViewCameraCount(), 1u);
    EXPECT_EQ(m_scene->GetViewCameraAt(0), m_camera);
}

} // namespace

namespace {

// The map is cleared to the scene's colour through its own framebuffer, and
// the view it was drawn with is given back.
TEST_F(RendererCameraTest, ARenderMapIsDrawnThroughItsFramebuffer)
{
    if (!m_renderer || !m_device->GetCapabilities().framebufferObjects)
        return;
    GFXRenderMap* map = MakeRenderMap(8, 4);
    ASSERT_NE(map, nullptr);
    Object* mapCamera = Add(Object::kTypeCamera, Vector3());
    auto* attributes = static_cast<ObjectCameraAttributes*>(mapCamera->GetAttributes(Object::kTypeCamera));
    // This second camera is what makes the frame draw into the map; the scene is still rendered
    // through the fixture's camera.
    attributes->SetRenderMap(map);
    const float savedScale = attributes->GetAspectRatioScale();
    m_scene->GetRenderSettings().backgroundColor = 0x336699FF;
    // Half the width differs from a whole-target viewport, so the check after the frame can tell a
    // restored viewport from one that was merely reset.
    m_device->GetCurrentRenderTarget()->SetViewport(GFXRenderTarget::Viewport{0, 0, 0.5f, 1});
    ASSERT_TRUE(m_renderer->Render(m_scene, true));
    EXPECT_FLOAT_EQ(attributes->GetAspectRatioScale(), savedScale);
    EXPECT_FLOAT_EQ(m_device->GetCurrentRenderTarget()->GetViewport().width, 0.5f);
    EXPECT_EQ(m_device->GetInputDatas().textureFBO[0], nullptr) << "unbound afterwards";

    // The frame unbinds the map's framebuffer when it is done, so it has to be bound again for
    // glReadPixels to read the map and not the window.
    ASSERT_TRUE(m_device->BindTextureFBO(map->GetFramebuffer()));
    // 8 by 4 pixels at 4 bytes each make 128 bytes, which matches the RGBA read below. The colour
    // 0x336699FF must come back as 0x33, 0x66 and 0x99; the alpha byte is not compared.
    std::vector<uint8_t> pixels(8 * 4 * 4, 0);
    glReadPixels(0, 0, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_TRUE(m_device->UnbindTextureFBO());
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        EXPECT_EQ(pixels[i], 0x33) << i / 4;
        EXPECT_EQ(pixels[i + 1], 0x66) << i / 4;
        EXPECT_EQ(pixels[i + 2], 0x99) << i / 4;
    }
}

} // namespace

namespace {

// The set-up looked at the main framebuffer binding, so a pass into a render
// map's framebuffer was turned with the display.
TEST_F(RendererCameraTest, OnlyABoundTextureFramebufferKeepsThePassUnturned)
{
    if (!m_renderer || !m_device->GetCapabilities().framebufferObjects)
        return;
    GFXRenderMap* map = MakeRenderMap(8, 8);
    ASSERT_NE(map, nullptr);
    m_device->SetRotationAngle(90);
    struct Row
    {
        bool textureFramebuffer, reflection;
        int16_t rotation;
    };
    // With the display at 90 degrees, a main-framebuffer pass is turned by 90 whether or not it is
    // a reflection. Into a texture framebuffer an ordinary pass gets 0 and a reflection pass gets
    // -90, so the reflection flag matters just in that case.
    const Row rows[] = {{false, false, 90}, {true, false, 0}, {true, true, -90}, {false, true, 90}};
    for (const Row& row : rows)
    {
        if (row.textureFramebuffer)
        {
            ASSERT_TRUE(m_device->BindTextureFBO(map->GetFramebuffer()));
        }
        // Both the binding and the reflection flag must be in place before SetupCamera, which is
        // where the rotation is chosen.
        m_renderer->SetReflectionPass(row.reflection);
        ASSERT_TRUE(m_renderer->SetupCamera(m_camera, nullptr, nullptr));
        EXPECT_EQ(Camera()->GetViewRotationInUse(), row.rotation)
            << row.textureFramebuffer << " " << row.reflection;
        // Unbound again within the row, so the next one starts from the main framebuffer.
        if (row.textureFramebuffer)
        {
            EXPECT_TRUE(m_device->UnbindTextureFBO());
        }
    }
    m_renderer->SetReflectionPass(false);
    m_device->SetRotationAngle(0);
}

TEST_F(RendererCameraTest, SectorsTheFrustumMissedOrTheCamerasSectorDoesNotSeeHideTheirObjects)
{
    if (!m_renderer)
        return;
    // Shapes around the camera and ahead of it, cut into small sectors.
    AddShape(Vector3(0, 0, 0));
    Object* left = AddShape(Vector3(-2, 0, -10));
    Object* right = AddShape(Vector3(2, 0, -10));
    SceneSectorManager* sectors = m_scene->GetSectorManager();
    // The two shapes are 4 units apart in x, so sectors this small let them fall into different
    // ones; the assertion below confirms it, as hiding one sector must not hide the other shape.
    sectors->SetMinSectorSize(Vector3(1, 1, 1));
    ASSERT_TRUE(sectors->Sectorize());
    ASSERT_GE(left->GetSectorIndex(), 0);
    ASSERT_NE(left->GetSectorIndex(), right->GetSectorIndex());
    Gather(true);
    EXPECT_TRUE(Holds(m_renderer->GetVisibleShapes(), left));
    EXPECT_TRUE(Holds(m_renderer->GetVisibleShapes(), right));

    // A frame stamp that marked nothing: boxes in the frustum do not count.
    Frustum away;
    // The plane needs y of at least 1000 to be in front, so at the height of the shapes it gives
    // about -1000 and no sector can pass.
    for (Plane& plane : away.planes)
        plane = Plane(0.0f, 1.0f, 0.0f, -1000.0f);
    sectors->MarkSectorsInFrustum(away);
    // Collects directly instead of through Gather, whose frame and camera set-up would work from
    // the camera's own frustum again and lose the marks just made.
    m_renderer->CollectVisibleObjects(m_camera, true);
    EXPECT_FALSE(Holds(m_renderer->GetVisibleShapes(), left));
    EXPECT_FALSE(Holds(m_renderer->GetVisibleShapes(), right));

    // The camera's sector sees every sector but the left shape's; a shape
    // that cannot be occluded is drawn all the same.
    const int32_t eye = sectors->FindSectorOfPoint(Vector3(0, 0, 0));
    ASSERT_GE(eye, 0);
    // The set belongs to the sector that contains the eye, so it governs what this camera sees.
    // The loop below gives each sector an explicit value, leaving nothing to the set's initial
    // state.
    SceneSectorPVS* seen = sectors->MakeVisibilitySet(eye);
    ASSERT_NE(seen, nullptr);
    for (uint32_t i = 0; i < sectors->GetSectorCount(); ++i)
        seen->SetSectorVisible(i, int32_t(i) != left->GetSectorIndex());
    Gather(true);
    EXPECT_FALSE(Holds(m_renderer->GetVisibleShapes(), left));
    EXPECT_TRUE(Holds(m_renderer->GetVisibleShapes(), right));
    // The visibility set is left as it was, so the flag alone brings the shape back.
    left->SetFlags(left->GetFlags() | Object::kFlagCannotBeOccluded);
    Gather(true);
    EXPECT_TRUE(Holds(m_renderer->GetVisibleShapes(), left));
}

TEST_F(RendererCameraTest, EffectsWithLiveTrailsAreCollectedAndListed)
{
    if (!m_renderer)
        return;
    auto* trail = static_cast<GFXPolygonTrail*>(m_factory->CreateTemporaryResource(kResourceTypePolygonTrail));
    ASSERT_NE(trail, nullptr);
    m_resources.push_back(trail);
    trail->SetFlags(GFXPolygonTrail::kFlagAutomaticStart);
    // Far shorter than the 0.02 steps used below, so even one frame spans some 20 intervals and
    // the running trail is sure to have points.
    trail->SetEmissionInterval(0.001f);
    // Each object's frame steps its trail: a running one lays pairs, a
    // paused one none, so only the first is alive to draw.
    Object* running = Add(Object::kTypeSfx, kInFront);
    Object* paused = Add(Object::kTypeSfx, kInFront + Vector3(1, 0, 0));
    GFXPolygonTrailInstance* instances[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        Object* object = i == 0 ? running : paused;
        auto* sfx = static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
        instances[i] = sfx->CreatePolygonTrailInstance(trail);
        ASSERT_NE(instances[i], nullptr);
    }
    // Paused before the first step, so this trail has no earlier points that could keep it alive.
    instances[1]->Pause();
    for (int frame = 0; frame < 3; ++frame)
    {
        running->RunOneFrame(0.02f, nullptr);
        paused->RunOneFrame(0.02f, nullptr);
    }
    // Confirms the starting conditions, so that a wrong list below points to the gathering and not
    // to the trails.
    ASSERT_GT(instances[0]->GetPointCount(), 0u);
    ASSERT_EQ(instances[1]->GetPointCount(), 0u);
    Gather(true);
    EXPECT_TRUE(Holds(m_renderer->GetVisibleEffects(), running));
    EXPECT_FALSE(Holds(m_renderer->GetVisibleEffects(), paused)) << "nothing alive to draw";
    // A reference to the renderer's own list and not a copy, so after the second Gather it shows
    // the rebuilt contents.
    const Renderer::RenderInfoArray& near = m_renderer->GetDrawList(Renderer::kListTrailsNear);
    ASSERT_EQ(near.GetCount(), 1u);
    EXPECT_EQ(near[0].object, running);
    EXPECT_EQ(near[0].instance, instances[0]);
    EXPECT_EQ(near[0].sortKey, 127u);
    EXPECT_FLOAT_EQ(near[0].fade, 1.0f);
    // Without an ocean nothing lies across its surface.
    EXPECT_EQ(m_renderer->GetDrawList(Renderer::kListTrailsAcross).GetCount(), 0u);
    // A hidden effect is not gathered, nor listed.
    running->SetFlags(running->GetFlags() & ~Object::kFlagVisible);
    // The trail still has its points, so the empty results below come from the visibility flag
    // alone.
    Gather(true);
    EXPECT_FALSE(Holds(m_renderer->GetVisibleEffects(), running));
    EXPECT_EQ(near.GetCount(), 0u);
}

} // namespace
