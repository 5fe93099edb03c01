/*
 * Checks what a renderer hands to the graphics device before a draw: lights, projectors, joint
 * matrices, listed mesh subsets and the model matrix. The fixture helpers add objects to a scene,
 * and one draw of that scene fills the renderer's pass lists. The selection tests then empty the
 * device's input lists, call a single selection method and read the lists back, so what they find
 * comes from that call and not from the draw. Lights are compared by address, since the device
 * lists hold pointers to records in the renderer's own array. Skinning and billboard tests need no
 * draw and call the setup methods directly.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "BinaryWriter.h"
#include "RendererSceneFixture.h"
#include "MathOracle.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const uint32_t kWhite = 0xFFFFFFFF;
// The base flags of the lights in these tests. Rows add further bits with OR, so such a light
// differs from a plain one by just those bits.
const uint32_t kLightWanted = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;

// A scene seen by a camera at the origin looking down -z, drawn once by a
// renderer on a small ES 2.0 window so that its pass lists hold the scene's
// lights and projectors.
class RendererDrawInputsTest : public RendererSceneFixture::Test
{
protected:
    // range: the light's reach, through its scale.
    Object* AddLight(uint16_t kind, const Vector3& position, float range = 1.0f, uint32_t color = kWhite,
                     uint32_t flags = kLightWanted)
    {
        // Attributes are fetched by the same type the object was added with, which is what makes
        // the static_cast valid.
        Object* object = Add(Object::kTypeLight, position);
        auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
        light->SetKind(kind);
        light->SetColor(color);
        light->SetFlags(flags);
        light->SetClipMask(0xFFFF);
        // The scale is uniform because the range is a radius: a range of 1.5 becomes the scale
        // (1.5, 1.5, 1.5). It is set before Update so that the update takes it in.
        object->GetTransform().SetScale(Vector3(range, range, range));
        object->Update(true);
        return object;
    }
    // A shape whose mesh has one subset with the box.
    Object* AddShape(const Vector3& position, const Box& box)
    {
        Object* object = Add(Object::kTypeShape, position);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        // The fixture's list keeps track of the temporary resource; nothing in this helper
        // releases it.
        m_resources.push_back(mesh);
        // The box is set on the subset as well as on the mesh, because light selection is called
        // with the subset while the object's own bounds are updated separately below.
        mesh->AddSubset()->SetBoundingBox(box);
        mesh->SetBox(box);
        shape->SetMesh(mesh);
        object->Update(true);
        object->UpdateBoundingVolumes();
        return object;
    }
    GFXMeshSubset* SubsetOf(Object* shape)
    {
        // Reaches the mesh through the shape's mesh instance, so the shape must already have a
        // mesh with at least one subset, as AddShape leaves it.
        auto* attributes = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
        return attributes->GetMeshInstance()->GetMesh()->GetSubsetAt(0);
    }
    // A shape of two one-triangle subsets (local positions), each drawn
    // through a culling tree.
    Object* AddCulledShape(const Vector3& position, float z0, float z1)
    {
        Object* object = AddShape(position, Box(Vector3(-1, -1, z0), Vector3(1, 1, z1)));
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        GFXMesh* mesh = shape->GetMeshInstance()->GetMesh();
        // AddShape made subset 0, so this one gets index 1. The indices matter: the culling test
        // names subsets by them.
        GFXMeshSubset* second = mesh->AddSubset();
        for (uint32_t k = 0; k < 2; ++k)
        {
            const float z = k ? z1 : z0;
            const float positions[3][3] = {{-1, -1, z}, {1, -1, z}, {0, 1, z}};
            GFXVertexBuffer* vertices = nullptr;
            EXPECT_TRUE(GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, 3, vertices));
            // A position is three floats, 12 bytes, at the start of its vertex. Stepping by the
            // stride rather than by 12 keeps this right when a vertex is larger than its position.
            for (int v = 0; v < 3; ++v)
                std::memcpy(vertices->memory + v * vertices->stride, positions[v], 12);
            GFXMeshSubset* subset = k ? second : mesh->GetSubsetAt(0);
            subset->SetVertexBuffer(vertices);
            // Each subset gets a flat box at its own z, replacing the box that AddShape gave
            // subset 0. With separate boxes, one subset can be out of view while the other is in
            // view.
            subset->SetBoundingBox(Box(Vector3(-1, -1, z), Vector3(1, 1, z)));
            // Gives up the reference that Create returned. The buffer is still needed by the
            // subset, so this relies on SetVertexBuffer having taken its own.
            vertices->Release();
        }
        // AddShape attached the mesh when it had one subset and no vertices. It is detached and
        // attached again so that the mesh instance is set up from both subsets before a culling
        // tree is made for each.
        shape->SetMesh(nullptr);
        shape->SetMesh(mesh);
        for (uint32_t k = 0; k < 2; ++k)
            EXPECT_TRUE(shape->GetMeshInstance()->CreateCullingTree(k));
        return object;
    }
    // Draws the scene once: the pass lists then hold what it collected.
    void Collect() { ASSERT_TRUE(m_renderer->Render(m_scene, true)); }
    // The lights the device holds for the next draw.
    std::set<const GFXLightRecord*> DeviceLights()
    {
        // The device keeps several light lists. Merging them into a set drops the grouping and the
        // order, and a record found in two lists counts once.
        std::set<const GFXLightRecord*> lights;
        for (auto& list : m_device->GetInputDatas().lights)
            for (uint32_t i = 0; i < list.GetCount(); ++i)
                lights.insert(list[i]);
        return lights;
    }
    uint32_t DeviceLightCount() { return static_cast<uint32_t>(DeviceLights().size()); }
    void EmptyDeviceLists()
    {
        // Must run between Collect and a selection call, since the draw itself leaves entries in
        // these lists. Only lights and projectors are emptied, not the joint matrices.
        for (auto& list : m_device->GetInputDatas().lights)
            list.RemoveAll(false);
        m_device->GetInputDatas().projectors.RemoveAll(false);
    }
    // Which of the pass's light objects were handed to the device.
    std::set<Object*> HandedLights()
    {
        // Turns device records back into scene objects. The renderer's light array and its light
        // object array run in parallel, so the record at index i belongs to the object at index i.
        // The addresses are those of the current pass, so call this before the next Collect.
        const std::set<const GFXLightRecord*> lights = DeviceLights();
        std::set<Object*> objects;
        for (uint32_t i = 0; i < m_renderer->GetLights().GetCount(); ++i)
            if (lights.count(&m_renderer->GetLights()[i]))
                objects.insert(m_renderer->GetLightObjects()[i]);
        return objects;
    }

};

// Half-extent 1 on each axis, so the sphere around it has radius sqrt 3, about 1.73.
const Box kUnitBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));

// Each row adds its own lights, draws once, then asks for the lights of the same shape and
// compares them with those its build function returned. The two shapes stay in the scene for the
// whole table.
TEST_F(RendererDrawInputsTest, LightsForAnObject)
{
    if (!m_renderer)
        return;
    Object* shape = AddShape(Vector3(0, 0, -10), kUnitBox);
    // Serves as a different parent, for the row where a light belongs to another object.
    Object* other = AddShape(Vector3(3, 0, -10), kUnitBox);
    const Vector3 near(0, 0, -9), middle(0.5f, 0, -9.5f), far(0, 0.5f, -10.5f);
    struct Row
    {
        const char* name;
        // Called inside the loop, not while the table is built, so a row's lights enter the scene
        // only when its turn comes.
        std::function<std::vector<Object*>(RendererDrawInputsTest&)> build; // the lights expected
        uint32_t maxLights;
        uint16_t mask;
    };
    const Row rows[] = {
        {"black light never added",
         [&](RendererDrawInputsTest&) {
             // The upper three bytes are zero here, and only the lowest is set. The second light
             // differs by a single step in one colour byte (0x0001 above the low byte) and is
             // kept, so the test is for exactly black, not for dark.
             AddLight(ObjectLightAttributes::kKindDirectional, near, 1, 0x000000FF);
             return std::vector<Object*>{AddLight(ObjectLightAttributes::kKindDirectional, near, 1, 0x000100FF)};
         },
         4, 0xFFFF},
        {"limit 0 gives none",
         [&](RendererDrawInputsTest&) {
             // The light is 1 from the centre with range 2, so it reaches the shape and only the
             // limit of 0 keeps it out.
             AddLight(ObjectLightAttributes::kKindPoint, near, 2);
             return std::vector<Object*>{};
         },
         0, 0xFFFF},
        {"limit 2 gives the two nearest",
         [&](RendererDrawInputsTest&) {
             Object* a = AddLight(ObjectLightAttributes::kKindPoint, near, 3);
             Object* b = AddLight(ObjectLightAttributes::kKindPoint, middle, 3);
             // Distances to the centre (0, 0, -10) are 1 for near, about 0.71 for middle and about
             // 1.58 for this one at (0, 0.5, -11.5). Its range of 3 reaches the shape, so it loses
             // on distance alone.
             AddLight(ObjectLightAttributes::kKindPoint, far + Vector3(0, 0, -1), 3);
             return std::vector<Object*>{a, b};
         },
         2, 0xFFFF},
        {"no shared mask bit",
         [&](RendererDrawInputsTest&) {
             // The light's clip mask is 0xFFFF and the row's mask is 0, so their AND is zero.
             AddLight(ObjectLightAttributes::kKindDirectional, near);
             return std::vector<Object*>{};
         },
         4, 0},
        {"light leaving shapes out",
         [&](RendererDrawInputsTest&) {
             AddLight(ObjectLightAttributes::kKindDirectional, near, 1, kWhite, kLightWanted | 0x40);
             return std::vector<Object*>{};
         },
         4, 0xFFFF},
        {"point light within its range of the centre",
         [&](RendererDrawInputsTest&) {
             return std::vector<Object*>{AddLight(ObjectLightAttributes::kKindPoint, near, 1.5f)};
         },
         4, 0xFFFF},
        // The sphere (radius sqrt 3) reaches; the slab along y does not.
        {"point light beyond a slab by more than its range",
         [&](RendererDrawInputsTest&) {
             // The box face is at y = 1 and the range is 1.5, so the reach ends at y = 2.5: 2.6 is
             // out and 2.4 is in. Both are well inside sqrt 3 + 1.5, about 3.23, so a sphere test
             // alone would accept both.
             AddLight(ObjectLightAttributes::kKindPoint, Vector3(0, 2.6f, -10), 1.5f);
             return std::vector<Object*>{AddLight(ObjectLightAttributes::kKindPoint, Vector3(0, 2.4f, -10), 1.5f)};
         },
         4, 0xFFFF},
        {"parent only",
         [&](RendererDrawInputsTest&) {
             Object* mine = AddLight(ObjectLightAttributes::kKindDirectional, near, 1, kWhite, kLightWanted | 0x8);
             mine->SetParent(shape, true);
             Object* others = AddLight(ObjectLightAttributes::kKindDirectional, near, 1, kWhite, kLightWanted | 0x8);
             others->SetParent(other, true);
             // Carries both parent bits but has no parent, so it matches no object.
             AddLight(ObjectLightAttributes::kKindDirectional, near, 1, kWhite, kLightWanted | 0x18);
             return std::vector<Object*>{mine};
         },
         4, 0xFFFF},
        // 0x10 reaches only below the parent, 0x18 the parent too.
        {"below parent only",
         [&](RendererDrawInputsTest&) {
             Object* below = AddLight(ObjectLightAttributes::kKindDirectional, near, 1, kWhite, kLightWanted | 0x10);
             below->SetParent(shape, true);
             Object* both = AddLight(ObjectLightAttributes::kKindDirectional, near, 1, kWhite, kLightWanted | 0x18);
             both->SetParent(shape, true);
             return std::vector<Object*>{both};
         },
         4, 0xFFFF},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<Object*> lights = row.build(*this);
        m_renderer->SetMaxLightsPerObject(row.maxLights);
        Collect();
        EmptyDeviceLists();
        // The result is true even in the rows that hand over no light; the projector counterpart
        // returns false in that case.
        EXPECT_TRUE(m_renderer->SelectLightsForObject(shape, SubsetOf(shape), row.mask));
        EXPECT_EQ(HandedLights(), std::set<Object*>(lights.begin(), lights.end()));
        // The device lists point at the pass's light records, so they are emptied before the
        // lights leave the scene. Removing the collected lights keeps them from counting in the
        // next row.
        EmptyDeviceLists();
        for (uint32_t i = 0; i < m_renderer->GetLightObjects().GetCount(); ++i)
            m_scene->RemoveObject(m_renderer->GetLightObjects()[i], false);
    }
}

// Compares selection for an object with selection for a bare box, and checks the colour, blend
// mode and map that a projector record carries to the device.
TEST_F(RendererDrawInputsTest, BoxVariantsAndProjectorOpacity)
{
    if (!m_renderer)
        return;
    Object* shape = AddShape(Vector3(0, 0, -10), kUnitBox);
    Object* directional = AddLight(ObjectLightAttributes::kKindDirectional, Vector3(0, 0, -5));
    // Same as the light before it apart from the 0x80 bit, which keeps it out of the box selection
    // below.
    AddLight(ObjectLightAttributes::kKindDirectional, Vector3(0, 0, -5), 1, kWhite, kLightWanted | 0x80);
    // The box queried below ends at x = 1, so a range of 2 reaches x = 3: this light at 2.5 is in,
    // the next at 3.5 is out.
    Object* close = AddLight(ObjectLightAttributes::kKindPoint, Vector3(2.5f, 0, -10), 2.0f);
    AddLight(ObjectLightAttributes::kKindPoint, Vector3(3.5f, 0, -10), 2.0f);
    GFXTexture* texture = static_cast<GFXTexture*>(m_factory->CreateTemporaryResource(kResourceTypeTexture));
    m_resources.push_back(texture);
    auto addProjector = [&](uint32_t flags, uint8_t blendMode) {
        Object* object = Add(Object::kTypeProjector, Vector3(0, 0, -2));
        auto* projector = static_cast<ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector));
        // The blend mode comes only from a record: its byte after the colour.
        BinaryWriter record;
        record.Section([&](BinaryWriter& w) {
            w.U32(0);
            for (float value : {0.1f, 50.0f, 1.0f, 0.5235988f, 2.0f})
                w.F32(value);
            w.U32(0x7F7F7FFF);
            w.U8(blendMode);
            w.U8(ObjectProjectorAttributes::kMapTypeNone);
            w.Str("");
            w.U8(1), w.U8(0);
        });
        // Opening for save provides a File with a buffer and leaves nothing on disk. The buffer is
        // emptied, filled with the record's bytes and then read by Load.
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(record.bytes.size()), record.bytes.data());
        EXPECT_TRUE(projector->Load(file, 52));
        // The setters come after Load because Load fills the attributes from the record, which has
        // its own colour and no map. Setting the texture also makes the map kind a texture,
        // checked further down.
        projector->SetTextureMap(texture);
        projector->SetColor(0xFFFFFF80u);
        projector->SetFlags(flags);
        projector->SetClipMask(0xFFFF);
        object->Update(true);
        object->UpdateBoundingVolumes();
        return object;
    };
    // The colour's low byte is 0x80 (128), and a fade opacity of 0.5 halves it to 0x40 (64). That
    // alpha later tells this projector from the 0x10 one, which keeps 0x80.
    Object* faded = addProjector(0, 3);
    faded->SetFlags(faded->GetFlags() | Object::kFlagDistanceClipping);
    faded->SetFadeOpacity(0.5f);
    addProjector(0x10, 1);
    addProjector(ObjectProjectorAttributes::kFlagSwitchedOff, 2);
    Collect();
    // The switched-off projector is among the three collected here; it is dropped only at
    // selection, where two remain.
    ASSERT_EQ(m_renderer->GetProjectorObjects().GetCount(), 3u);
    EmptyDeviceLists();

    ASSERT_TRUE(m_renderer->SelectLightsForBox(Vector3(-1, -1, -11), Vector3(1, 1, -9)));
    EXPECT_EQ(HandedLights(), (std::set<Object*>{directional, close}));

    EXPECT_TRUE(m_renderer->SelectProjectorsForObject(shape, 0xFFFF));
    // A reference to the live list, so the later checks through it see the result of each new
    // selection.
    const auto& projectors = m_device->GetInputDatas().projectors;
    ASSERT_EQ(projectors.GetCount(), 2u);
    // Collected without regard to order, so the test does not depend on which projector is handed
    // over first.
    std::multiset<uint32_t> alphas;
    for (uint32_t i = 0; i < projectors.GetCount(); ++i)
    {
        alphas.insert(projectors[i].color & 0xFF);
        // Alpha identifies the projector: 0x40 is the faded one, made with blend mode 3, and 0x80
        // the other, made with 1.
        EXPECT_EQ(projectors[i].blendMode, (projectors[i].color & 0xFF) == 0x40 ? 3 : 1) << "its own blend mode";
        // The whole map pointer reaches the device, not its low 32 bits.
        EXPECT_EQ(projectors[i].map, static_cast<RefCounter*>(texture));
        EXPECT_EQ(projectors[i].mapKind, ObjectProjectorAttributes::kMapTypeTexture);
    }
    EXPECT_EQ(alphas, (std::multiset<uint32_t>{0x40, 0x80}));
    EmptyDeviceLists();
    // A mask of 0 shares no bit with any projector's 0xFFFF, and with nothing selected the call
    // reports false.
    EXPECT_FALSE(m_renderer->SelectProjectorsForObject(shape, 0));
    // The box variant leaves the 0x10 projector out.
    EXPECT_TRUE(m_renderer->SelectProjectorsForBox(Vector3(-1, -1, -11), Vector3(1, 1, -9)));
    ASSERT_EQ(projectors.GetCount(), 1u);
    // Only the alpha byte is faded; the three colour bytes stay at 0xFF.
    EXPECT_EQ(projectors[0].color, 0xFFFFFF40u);
    EmptyDeviceLists();
    EXPECT_FALSE(m_renderer->SelectProjectorsForBox(Vector3(50, 50, 50), Vector3(51, 51, 51)));
}

// Joint matrices are listed in the order of the subset's joints, not of the skeleton's, and joints
// the skeleton lacks take no place in the list.
TEST_F(RendererDrawInputsTest, JointMatricesFollowTheJointMap)
{
    if (!m_renderer)
        return;
    GFXSkeleton* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateTemporaryResource(kResourceTypeSkeleton));
    m_resources.push_back(skeleton);
    GFXSkeleton::Joint joint;
    ASSERT_TRUE(skeleton->AddJoint(10u, joint));
    ASSERT_TRUE(skeleton->AddJoint(20u, joint));
    GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
    m_resources.push_back(mesh);
    GFXMeshSubset* mapped = mesh->AddSubset();
    // Skeleton indices are 0 for joint 10 and 1 for joint 20, so this subset maps to 1, 255, 0.
    // Skipping the 255 leaves two matrices: joint 20 first, then joint 10.
    mapped->AddJoint(20u);
    mapped->AddJoint(99u); // not in the skeleton: entry 255
    mapped->AddJoint(10u);
    GFXMeshSubset* unmapped = mesh->AddSubset();
    unmapped->AddJoint(98u);
    mesh->SetSkeleton(skeleton);
    GFXMeshInstance instance;
    instance.SetMesh(mesh);
    GFXSkinningData* skinning = instance.GetSkinningData();
    ASSERT_NE(skinning, nullptr);
    ASSERT_EQ(skinning->GetJointCount(), 2u);
    ASSERT_TRUE(skinning->Lock(GFXSkinningData::kLockModeWrite));
    // Record 1 is joint 20, the second one added. Moving only this joint makes the two matrices
    // distinguishable.
    skinning->GetPoseRecord(1).animPosition = Vector3(1, 2, 3);
    skinning->MarkPoseChanged();
    // The write lock has to be given back before SetupSkinning, which needs to read the pose.
    skinning->Unlock();

    m_renderer->SetupSkinning(mesh, &instance, mapped);
    const auto& list = m_device->GetInputDatas().jointMatrices;
    ASSERT_EQ(list.GetCount(), 2u);
    // Elements 12 to 14 of the matrix hold the translation, so the first entry shows x = 1 and z =
    // 3 of the moved joint, and the second shows the 0 of the joint left alone.
    EXPECT_EQ(list[0]->m[12], 1.0f);
    EXPECT_EQ(list[0]->m[14], 3.0f);
    EXPECT_EQ(list[1]->m[12], 0.0f);
    // SetupSkinning has returned its read lock; a lock left behind would still be counted here.
    EXPECT_EQ(skinning->GetReadLockCount(), 0u);

    m_renderer->SetupSkinning(mesh, &instance, unmapped);
    // The two matrices of the previous call are gone although nothing emptied the list in between:
    // each setup replaces the list, even when it has no joint to add.
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(skinning->GetReadLockCount(), 0u);
    // A write-locked pose cannot be read: the list stays empty.
    ASSERT_TRUE(skinning->Lock(GFXSkinningData::kLockModeWrite));
    m_renderer->SetupSkinning(mesh, &instance, mapped);
    EXPECT_EQ(list.GetCount(), 0u);
    skinning->Unlock();
}

// Objects smaller than the screen were culled too: a subset of theirs out of
// view left the draw lists although the passes draw such objects whole.
TEST_F(RendererDrawInputsTest, OnlyScreenSizedObjectsCullTheirSubsets)
{
    if (!m_renderer)
        return;
    // The camera looks down -z from the origin. The big shape's triangles lie at z = -10 and z =
    // 5, the second behind the camera. The small shape's lie at -48 and -52, either side of this
    // far distance of 50.
    static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera))->SetFarDistance(50.0f);
    // One triangle in front of the camera, one behind it; screen size 1.
    Object* big = AddCulledShape(Vector3(0, 0, -10), 0.0f, 15.0f);
    // One triangle in view, one beyond the far plane; a small screen size.
    Object* small = AddCulledShape(Vector3(0, 0, -48), 0.0f, -4.0f);
    Collect();
    // Pairs an object with a subset index. Both draw lists feed the set, so it does not matter
    // which of them a subset lands in.
    std::set<std::pair<Object*, uint32_t>> listed;
    for (Renderer::DrawList list : {Renderer::kListOpaque, Renderer::kListTransparent})
    {
        const Renderer::RenderInfoArray& records = m_renderer->GetDrawList(list);
        for (uint32_t i = 0; i < records.GetCount(); ++i)
        {
            if (records[i].object == big || records[i].object == small)
                listed.insert({records[i].object, records[i].index});
            if (records[i].object == small)
            {
                EXPECT_LT(records[i].screenSize, Renderer::kCulledScreenSize);
            }
        }
    }
    // The big shape loses subset 1, while the small one keeps both, including the one beyond the
    // far plane.
    EXPECT_EQ(listed, (std::set<std::pair<Object*, uint32_t>>{{big, 0}, {small, 0}, {small, 1}}));
    // Reads the index count left in a subset's culling index buffer. One visible triangle gives 3;
    // 0 means either that no triangle was kept or that the buffer was never filled.
    auto culled = [](Object* o, uint32_t k) {
        auto* shape = static_cast<ObjectShapeAttributes*>(o->GetAttributes(Object::kTypeShape));
        return shape->GetMeshInstance()->GetCullingIndexBuffer(k)->drawCount;
    };
    EXPECT_EQ(culled(big, 0), 3u);
    EXPECT_EQ(culled(big, 1), 0u);
    EXPECT_EQ(culled(small, 0), 0u) << "not culled, so not filled";
}

// The mesh instance passed to SetModelMatrix is a separate one, not the shape's own, so changing
// its options tries three modes on the same shape.
TEST_F(RendererDrawInputsTest, BillboardsTurnTowardsTheCamera)
{
    if (!m_renderer)
        return;
    // The camera is off the shape on every axis. The height of 1 matters: a fully facing billboard
    // tilts for it, while one turning about its y axis must not.
    m_camera->GetTransform().SetTranslation(Vector3(4, 1, 2), kSpaceGlobal);
    m_camera->Update(true);
    Object* shape = AddShape(Vector3(0, 0, -10), kUnitBox);
    shape->GetTransform().SetScale(Vector3(2, 2, 2));
    shape->Update(true);
    GFXMeshInstance instance;
    const glm::vec3 eye(4, 1, 2), position(0, 0, -10);
    const glm::vec3 toCamera = glm::normalize(eye - position);

    instance.SetMeshOptions(GFXMeshInstance::kMeshOptionFacingBillboard);
    m_renderer->SetModelMatrix(m_camera, shape, &instance);
    // Points into the device's own matrix, so the checks after the second call read the new values
    // through the same pointer.
    const float* m = m_device->GetInputDatas().model.m;
    // Local -z points at the camera, the local axes keep the scale of 2.
    const glm::vec3 z(m[8], m[9], m[10]);
    // Dividing by 2 removes the scale, leaving a unit vector; a dot product of 1 with the unit
    // direction to the camera then means the two point the same way.
    EXPECT_NEAR(glm::dot(-z / 2.0f, toCamera), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::length(glm::vec3(m[0], m[1], m[2])), 2.0f, 1e-5f);
    EXPECT_TRUE(MathOracle::Near(Vector3(m[12], m[13], m[14]), Vector3(0, 0, -10), 1e-5f));

    instance.SetMeshOptions(GFXMeshInstance::kMeshOptionAxisBillboard);
    m_renderer->SetModelMatrix(m_camera, shape, &instance);
    // Turned about its own y only: y stays up, z faces the camera in xz.
    EXPECT_TRUE(MathOracle::Near(Vector3(m[4], m[5], m[6]), Vector3(0, 2, 0), 1e-5f));
    // The direction (4, 1, 12) without its height becomes (4, 0, 12), normalized to about (0.316,
    // 0, 0.949).
    const glm::vec3 flat = glm::normalize(glm::vec3(toCamera.x, 0, toCamera.z));
    // The absolute value accepts z pointing towards the camera or straight away from it.
    EXPECT_NEAR(std::fabs(glm::dot(glm::vec3(m[8], m[9], m[10]) / 2.0f, flat)), 1.0f, 1e-5f);

    instance.SetMeshOptions(0);
    m_renderer->SetModelMatrix(m_camera, shape, &instance);
    // The tolerance is 0: without a billboard option the global matrix must arrive unchanged.
    EXPECT_TRUE(MathOracle::Near(m_device->GetInputDatas().model, shape->GetTransform().GetGlobalMatrix(), 0));
}

} // namespace
