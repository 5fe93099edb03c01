/*
 * Checks that a group's shape children are merged into one mesh on a target object, or that the
 * call fails and leaves the target as it was. The fixture builds a moved and turned group, an
 * empty target and a small triangle mesh; Child adds shapes to the group, and the tests then
 * combine them and read the raw vertex and index buffers. Expected positions come from GLM through
 * Placement, which uses the objects' global matrices. The tests also cover subset splitting,
 * colliders, sensors and baked texture coordinates.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "MathOracle.h"
#include "ObjectFixture.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// The top bit is set. A target with this id accepts an empty mesh name, while the object with id 7
// further down is refused without one.
const uint32_t kRuntimeId = 0x80000001u;

// Owns the group, target, material and mesh of a test. The children belong to the group and are
// only listed here.
class ObjectCombineTest : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        ObjectFixture::Test::SetUp();
        m_group = New(Object::kTypeGroup, 1);
        // The group is moved and turned, so group space and global space differ and a result left
        // in the wrong space cannot pass.
        m_group->GetTransform().SetTranslation(Vector3(5, 0, 0), kSpaceGlobal);
        Quaternion turn;
        Quaternion::SetAxisAngle(turn, Vector3(0, 1, 0), 0.5f);
        m_group->GetTransform().SetRotation(turn, kSpaceGlobal);
        // Starts without any attributes, so whatever is found on it later was added by the combine
        // call.
        m_target = New(0, kRuntimeId);
        m_material = static_cast<GFXMaterial*>(m_factory->CreateResource(kResourceTypeMaterial, String("m"), true));
        m_mesh = Triangles(3);
    }
    void TearDown() override
    {
        m_target->Release();
        m_group->Release();
        m_mesh->Release();
        m_material->Release();
        ObjectFixture::Test::TearDown();
    }

    // count vertices (a multiple of 3) of format 1 on a slope, indexed in order.
    GFXMesh* Triangles(uint32_t count)
    {
        GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        // All vertices go into a single subset, to which SetSubsetMaterial(0, ...) in Child
        // refers.
        GFXMeshSubset* subset = mesh->AddSubset();
        GFXVertexBuffer* vb = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, count, vb));
        EXPECT_TRUE(vb->Lock(GFXVertexBuffer::kLockWrite, 0, count, 0));
        for (uint32_t i = 0; i < count; ++i)
        {
            // Corners 0, 1 and 2 lie at (0, y, 0), (1, y, 0) and (0, y, 1), and each further
            // triangle is 0.01 higher. Vertex 4 is corner 1 of triangle 1, so it lies at (1, 0.01,
            // 0).
            const float corner = static_cast<float>(i % 3);
            const float p[3] = {corner == 1 ? 1.0f : 0.0f, static_cast<float>(i / 3) * 0.01f, corner == 2 ? 1.0f : 0.0f};
            // Unit length, with both y and z parts, so that an uneven scale changes its direction
            // and not only its length.
            const float n[3] = {0.0f, 0.6f, 0.8f};
            // Corner 1 gets (0.5, 0.25), the pair that the UV check reads back later.
            const float uv[2] = {corner * 0.5f, 0.25f};
            // Goes by the buffer's own stride and offsets, so the test does not depend on how
            // format 1 is laid out.
            uint8_t* at = vb->locked + i * vb->stride;
            std::memcpy(at + vb->positionOffset, p, sizeof(p));
            std::memcpy(at + vb->normalOffset, n, sizeof(n));
            std::memcpy(at + vb->uv0Offset, uv, sizeof(uv));
        }
        vb->Unlock();
        subset->SetVertexBuffer(vb);
        // The subset keeps the buffer from here on, so the creating reference is given back; the
        // index buffer is treated the same way.
        vb->Release();
        GFXIndexBuffer* ib = nullptr;
        EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageMemoryOnly, 0, count, ib));
        EXPECT_TRUE(ib->Lock(GFXIndexBuffer::kLockWrite, 0, count, 0));
        // Indices are 16 bits wide, so count must not go beyond 65,536.
        for (uint32_t i = 0; i < count; ++i)
            reinterpret_cast<uint16_t*>(ib->locked)[i] = static_cast<uint16_t>(i);
        ib->Unlock();
        subset->SetIndexBuffer(ib);
        ib->Release();
        return mesh;
    }
    // A shape child of the group placed in the group's parent space.
    Object* Child(const Vector3& at, const Vector3& scale, uint32_t extraTypes = 0, GFXMesh* mesh = nullptr)
    {
        // The id follows from the number of children so far, which keeps ids distinct within one
        // group.
        Object* child = New(Object::kTypeShape | extraTypes, 10 + static_cast<uint32_t>(m_children.size()));
        ObjectShapeAttributes* shape = static_cast<ObjectShapeAttributes*>(child->GetAttributes(Object::kTypeShape));
        // Without a mesh of its own the child shares m_mesh; sharing both mesh and material is
        // what lets children merge into one subset.
        EXPECT_TRUE(shape->SetMesh(mesh ? mesh : m_mesh));
        shape->GetMeshInstance()->SetSubsetMaterial(0, m_material);
        child->GetTransform().SetTranslation(at, kSpaceGlobal);
        child->GetTransform().SetScale(scale);
        EXPECT_TRUE(m_group->GetGroupAttributes()->AddChild(child, true, -1));
        child->Release(); // the group holds it
        // A plain pointer without a reference, valid only as long as the group holds the child.
        m_children.push_back(child);
        return child;
    }
    // Returns null while the target has no shape or no mesh instance, which is how the tests see
    // that nothing was created.
    GFXMesh* Combined() const
    {
        const ObjectShapeAttributes* shape =
            static_cast<const ObjectShapeAttributes*>(m_target->GetAttributes(Object::kTypeShape));
        return shape && shape->GetMeshInstance() ? shape->GetMeshInstance()->GetMesh() : nullptr;
    }
    // The group-space placement of a child, by the oracle.
    glm::mat4 Placement(const Object* child) const
    {
        // Takes the child's global placement and undoes the group's: inverse(group) * child.
        return glm::inverse(MathOracle::ToGlm(m_group->GetTransform().GetGlobalMatrix())) *
               MathOracle::ToGlm(child->GetTransform().GetGlobalMatrix());
    }
    static glm::vec3 Read(const GFXVertexBuffer* vb, uint32_t vertex, uint8_t offset)
    {
        float f[3];
        // Copies the bytes out, so no assumption is made about the alignment of the vertex data.
        std::memcpy(f, vb->memory + vertex * vb->stride + offset, sizeof(f));
        return glm::vec3(f[0], f[1], f[2]);
    }
    static uint32_t Index(const GFXIndexBuffer* ib, uint32_t i) { return ib->IndexAt(i); }

    Object* m_group = nullptr;
    Object* m_target = nullptr;
    GFXMaterial* m_material = nullptr;
    GFXMesh* m_mesh = nullptr;
    std::vector<Object*> m_children;
};

void ExpectNear(const glm::vec3& got, const glm::vec3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

TEST_F(ObjectCombineTest, ChildrenSharingMeshAndMaterialBecomeOneSubsetPlacedInTheGroupsSpace)
{
    Child(Vector3(1, 2, 3), Vector3(1, 1, 1));
    // Mirrored on x and stretched on y: reversed winding, normals by the inverse transpose.
    Object* mirrored = Child(Vector3(-4, 0, 2), Vector3(-1, 3, 1));
    // An empty name is accepted here because the target has the runtime id.
    ASSERT_TRUE(m_group->CombineGroupChildrenShapes(m_target, String(), true));
    GFXMesh* mesh = Combined();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetSubsetCount(), 1u);
    const GFXVertexBuffer* vb = mesh->GetSubsetAt(0)->GetVertexBuffer();
    const GFXIndexBuffer* ib = mesh->GetSubsetAt(0)->GetIndexBuffer();
    // Three vertices and three indices from each of the two children.
    ASSERT_EQ(vb->vertexCount, 6u);
    ASSERT_EQ(ib->indexCount, 6u);
    EXPECT_EQ(vb->usage, GFXVertexBuffer::kUsageStatic);
    EXPECT_EQ(Index(ib, 0), 0u);
    EXPECT_EQ(Index(ib, 2), 2u);
    // The second child's triangle is offset by 3 and turned round.
    EXPECT_EQ(Index(ib, 3), 5u);
    EXPECT_EQ(Index(ib, 4), 4u);
    EXPECT_EQ(Index(ib, 5), 3u);
    EXPECT_EQ(static_cast<const ObjectShapeAttributes*>(m_target->GetAttributes(Object::kTypeShape))
                  ->GetMeshInstance()
                  ->GetSubsetMaterial(0),
              m_material);

    const GFXVertexBuffer* source = m_mesh->GetSubsetAt(0)->GetVertexBuffer();
    for (uint32_t c = 0; c < 2; ++c)
    {
        const glm::mat4 m = Placement(m_children[c]);
        // Positions use the full matrix, but normals need the inverse transpose. In the second
        // child's own axes, (0, 0.6, 0.8) under a y scale of 3 becomes (0, 0.2, 0.8), normalized
        // about (0, 0.243, 0.970).
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(m)));
        for (uint32_t v = 0; v < 3; ++v)
        {
            const glm::vec3 p = Read(source, v, source->positionOffset);
            // Vertices are stored in the order of the children, so child c begins at vertex c * 3.
            ExpectNear(Read(vb, c * 3 + v, vb->positionOffset), glm::vec3(m * glm::vec4(p, 1.0f)), "position");
            const glm::vec3 n = glm::normalize(normalMatrix * Read(source, v, source->normalOffset));
            ExpectNear(Read(vb, c * 3 + v, vb->normalOffset), n, "normal");
        }
    }
    // A negative determinant confirms that the second child really is mirrored in group space,
    // which is the reason for its reversed indices.
    EXPECT_LT(glm::determinant(glm::mat3(Placement(mirrored))), 0.0f);
    // The target sits where the group is.
    EXPECT_EQ(m_target->GetTransform().GetTranslation(), m_group->GetTransform().GetTranslation());
    // None of the children had a collider, so the target gets none.
    EXPECT_EQ(m_target->GetAttributes(Object::kTypeCollider), nullptr);
}

TEST_F(ObjectCombineTest, AnyChildThatCannotBeCombinedFailsTheWholeCallWithNothingChanged)
{
    // A case names one property that prevents combining; spoil applies it to the middle one of
    // three otherwise valid children.
    struct Case
    {
        const char* name;
        std::function<void(Object*)> spoil;
    };
    const Case cases[] = {
        {"light", [](Object* c) { c->CreateAttributes(Object::kTypeLight, true); }},
        {"camera", [](Object* c) { c->CreateAttributes(Object::kTypeCamera, true); }},
        {"sfx", [](Object* c) { c->CreateAttributes(Object::kTypeSfx, true); }},
        {"controller", [](Object* c) { ASSERT_TRUE(c->CreateAIController()); }},
        {"curves",
         [](Object* c) { static_cast<ObjectShapeAttributes*>(c->GetAttributes(Object::kTypeShape))->AddCurve(); }},
        {"skinned mesh", [this](Object*) { m_mesh->SetSkinned(true); }},
        {"lightmap",
         [this](Object* c) {
             GFXTexture* map = static_cast<GFXTexture*>(m_factory->CreateTemporaryResource(kResourceTypeTexture));
             static_cast<ObjectShapeAttributes*>(c->GetAttributes(Object::kTypeShape))
                 ->GetMeshInstance()
                 ->SetLightmapTexture(map);
             // The creating reference is no longer needed once the mesh instance has the lightmap.
             map->Release();
         }},
        {"diffuse override",
         [](Object* c) {
             static_cast<ObjectShapeAttributes*>(c->GetAttributes(Object::kTypeShape))
                 ->GetMeshInstance()
                 ->OverrideSubsetMaterialDiffuse(0, 0xFF0000FF);
         }},
        {"opacity override",
         [](Object* c) {
             static_cast<ObjectShapeAttributes*>(c->GetAttributes(Object::kTypeShape))
                 ->GetMeshInstance()
                 ->OverrideSubsetMaterialOpacity(0, 0.5f, 1.0f);
         }},
        {"two of three colliders", [](Object* c) { c->CreateAttributes(Object::kTypeCollider, true); }},
    };
    for (const Case& c : cases)
    {
        // Every case gets a new group. Swapping it into m_group lets Child and the combine call
        // work on it, and swapping back restores the fixture's own group.
        Object* group = New(Object::kTypeGroup, 50);
        std::swap(group, m_group);
        // The list must start empty, since it still names children of the previous group and the
        // collider case relies on index 0.
        m_children.clear();
        Child(Vector3(0, 0, 0), Vector3(1, 1, 1));
        Object* spoiled = Child(Vector3(1, 0, 0), Vector3(1, 1, 1));
        Child(Vector3(2, 0, 0), Vector3(1, 1, 1));
        // Colliders must be on all children or on none. Here the first and the second have one and
        // the third does not, so the mixture is refused.
        if (std::string(c.name) == "two of three colliders")
            m_children[0]->CreateAttributes(Object::kTypeCollider, true);
        c.spoil(spoiled);
        EXPECT_FALSE(m_group->CombineGroupChildrenShapes(m_target, String(), true)) << c.name;
        // A type mask of 0 shows that the target has not been left with a half-built shape.
        EXPECT_EQ(m_target->GetTypeMask(), 0u) << c.name;
        // The skinned case marks the mesh shared by all children, so the mark has to be removed
        // before the next case.
        m_mesh->SetSkinned(false);
        std::swap(group, m_group);
        // Releases the case's group, and with it the children it holds.
        group->Release();
    }

    // The call's own conditions.
    Child(Vector3(0, 0, 0), Vector3(1, 1, 1));
    // Its id lacks the top bit, so an empty name is refused with either value of the last
    // argument.
    Object* fileObject = New(0, 7);
    EXPECT_FALSE(m_group->CombineGroupChildrenShapes(fileObject, String(), true));
    EXPECT_FALSE(m_group->CombineGroupChildrenShapes(fileObject, String(), false));
    EXPECT_EQ(fileObject->GetTypeMask(), 0u);
    // A group without children has nothing to combine and is refused too.
    Object* empty = New(Object::kTypeGroup, 8);
    EXPECT_FALSE(empty->CombineGroupChildrenShapes(m_target, String(), true));
    // The same object is accepted once the mesh has a name.
    EXPECT_TRUE(m_group->CombineGroupChildrenShapes(fileObject, String("Merged"), false));
    EXPECT_EQ(Combined(), nullptr); // the runtime target was left alone
    empty->Release();
    fileObject->Release();
}

TEST_F(ObjectCombineTest, CollidersSensorsUVBakeAndTheSubsetVertexLimit)
{
    // 13,333 triangles: one child fits into 16-bit indices, but two together have 79,998 vertices.
    GFXMesh* big = Triangles(39999);
    // Both children carry a collider and a sensor, so the target is expected to receive both
    // kinds.
    Object* a = Child(Vector3(0, 0, 0), Vector3(1, 1, 1), Object::kTypeCollider | Object::kTypeSensor, big);
    Object* b = Child(Vector3(0, 0, 4), Vector3(2, 2, 2), Object::kTypeCollider | Object::kTypeSensor, big);
    // The two shapes keep the mesh alive from here on.
    big->Release();
    for (Object* child : {a, b})
    {
        ObjectSensorAttributes* sensors = static_cast<ObjectSensorAttributes*>(child->GetAttributes(Object::kTypeSensor));
        int32_t index = -1;
        ASSERT_TRUE(sensors->AddSensor(index));
        // An off-centre sphere, so that each child's scale and position affect the result. For the
        // second child, (0.5, 1, 0) is scaled by 2 and moved by 4 on z to (1, 2, 4), before the
        // change into group space.
        sensors->SetSensorSphereAt(static_cast<uint32_t>(index), Sphere(Vector3(0.5f, 1.0f, 0.0f), 0.25f));
    }
    GFXMeshInstance* instance =
        static_cast<ObjectShapeAttributes*>(a->GetAttributes(Object::kTypeShape))->GetMeshInstance();
    // Set on the first child's instance only, so the mesh both children share stays unchanged and
    // the second child can serve as a comparison.
    instance->SetSubsetMaterialEffectMap0AdditionalUVOffset(0, 0.5f, 1.0f);
    instance->SetSubsetMaterialEffectMap0AdditionalUVScale(0, 2.0f, 4.0f);

    ASSERT_TRUE(m_group->CombineGroupChildrenShapes(m_target, String(), true));
    GFXMesh* mesh = Combined();
    ASSERT_NE(mesh, nullptr);
    // 2 x 39,999 would pass 65,535: one subset per child.
    ASSERT_EQ(mesh->GetSubsetCount(), 2u);
    EXPECT_EQ(mesh->GetSubsetAt(0)->GetVertexBuffer()->vertexCount, 39999u);
    EXPECT_NE(m_target->GetAttributes(Object::kTypeCollider), nullptr);
    // Each child's sensor centre lands where its own placement puts it.
    const ObjectSensorAttributes* sensors =
        static_cast<const ObjectSensorAttributes*>(m_target->GetAttributes(Object::kTypeSensor));
    ASSERT_NE(sensors, nullptr);
    ASSERT_EQ(sensors->GetSensorCount(), 2u);
    for (uint32_t c = 0; c < 2; ++c)
    {
        // Sensors are expected in the order of the children, one for each.
        const glm::vec4 want = Placement(m_children[c]) * glm::vec4(0.5f, 1.0f, 0.0f, 1.0f);
        const Vector3& got = sensors->GetSensorAt(c).first;
        ExpectNear(glm::vec3(got.x, got.y, got.z), glm::vec3(want), "sensor centre");
    }
    // (u, v) = (0.5, 0.25) of vertex 1 baked to (0.5 * 2 + 0.5, 0.25 * 4 + 1).
    const GFXVertexBuffer* vb = mesh->GetSubsetAt(0)->GetVertexBuffer();
    // Vertex 1 starts one stride into the buffer; it is used because its u is not 0, so both scale
    // and offset show.
    float uv[2];
    std::memcpy(uv, vb->memory + vb->stride + vb->uv0Offset, sizeof(uv));
    EXPECT_FLOAT_EQ(uv[0], 1.5f);
    EXPECT_FLOAT_EQ(uv[1], 2.0f);
    // The second child had no UV transform.
    const GFXVertexBuffer* second = mesh->GetSubsetAt(1)->GetVertexBuffer();
    std::memcpy(uv, second->memory + second->stride + second->uv0Offset, sizeof(uv));
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
}

} // namespace
