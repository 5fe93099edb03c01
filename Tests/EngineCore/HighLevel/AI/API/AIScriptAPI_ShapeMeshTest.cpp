#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Mesh.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach: s, a shape whose run-time mesh m (built through the mesh
// package) has subset 0 of 100 vertices, subset 1 of 4 vertices indexed by
// 30 indices and subset 2 of 10 unindexed vertices; n, a shape without an
// instance; p, a plain object.
class AIScriptAPI_ShapeMeshTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Shape::GetInstance()));
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Mesh::GetInstance()));
        m_shape = NewPlainObject(100);
        m_bare = NewPlainObject(101, Object::kTypeShape);
        m_plain = NewPlainObject(102);
        Begin();
        SetHandle("s", AIScriptHost::kHandleObject, m_shape);
        SetHandle("n", AIScriptHost::kHandleObject, m_bare);
        SetHandle("p", AIScriptHost::kHandleObject, m_plain);
        Run("m = shape.createRuntimeMesh(s) "
            "for i = 0, 2 do mesh.addSubset(m) end "
            "mesh.createSubsetVertexBuffer(m, 0, 100) "
            "mesh.createSubsetVertexBuffer(m, 1, 4) mesh.createSubsetIndexBuffer(m, 1, 0, 30) "
            "mesh.createSubsetVertexBuffer(m, 2, 10)");
        m_instance = Instance(m_shape);
        ASSERT_NE(m_instance, nullptr);
        ASSERT_EQ(m_instance->GetMesh()->GetSubsetCount(), 3u);
    }
    static ObjectShapeAttributes* Shape(Object* object)
    {
        return static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    }
    static GFXMeshInstance* Instance(Object* object)
    {
        return Shape(object) ? Shape(object)->GetMeshInstance() : nullptr;
    }
    using Texts = std::vector<std::string>;

    Object* m_shape = nullptr;
    Object* m_bare = nullptr;
    Object* m_plain = nullptr;
    GFXMeshInstance* m_instance = nullptr;
};

TEST_F(AIScriptAPI_ShapeMeshTest, MaskBitsAndOptionsAreBitSets)
{
    // A new instance is lit and projected on by group 0.
    EXPECT_EQ(Results("shape.getMeshLightMaskBit(s, 0), shape.getMeshProjectorMaskBit(s, 0)"),
              (Texts{"true", "true"}));
    Run("shape.setMeshLightMaskBit(s, 16, true) shape.setMeshLightMaskBit(s, 2^32, true)"
        " shape.setMeshProjectorMaskBit(s, 16, true)");
    EXPECT_EQ(m_instance->GetLightMask(), 1u);
    EXPECT_EQ(m_instance->GetProjectorMask(), 1u);
    EXPECT_EQ(Result("shape.getMeshLightMaskBit(s, 16)"), "false");
    Run("shape.setMeshLightMaskBit(s, 15, true) shape.setMeshLightMaskBit(s, 0, false)"
        " shape.setMeshProjectorMaskBit(s, 3, 1)");
    EXPECT_EQ(m_instance->GetLightMask(), 0x8000u);
    EXPECT_EQ(m_instance->GetProjectorMask(), 0x9u);
    EXPECT_EQ(Results("shape.getMeshLightMaskBit(s, 15), shape.getMeshProjectorMaskBit(s, 3)"),
              (Texts{"true", "true"}));

    // Static occluder + ignore shadows when occluded.
    Run("shape.setMeshOption(s, 36, true)");
    EXPECT_EQ(m_instance->GetMeshOptions(), 36u);
    EXPECT_EQ(Results("shape.getMeshOption(s, 4), shape.getMeshOption(s, 36), shape.getMeshOption(s, 1)"),
              (Texts{"true", "true", "false"}));
    Run("shape.setMeshOption(s, shape.kMeshOptionStaticOccluder, false)");
    EXPECT_EQ(m_instance->GetMeshOptions(), 32u);

    // Objects without an instance: setters do nothing, getters say false.
    for (const char* target : {"n", "p", "nil", "m"})
    {
        const std::string t = target;
        Run("shape.setMeshOption(" + t + ", 4, true) shape.setMeshLightMaskBit(" + t + ", 1, true)");
        EXPECT_EQ(Results("shape.getMeshOption(" + t + ", 4), shape.getMeshLightMaskBit(" + t +
                          ", 0), shape.getMeshProjectorMaskBit(" + t + ", 0)"),
                  (Texts{"false", "false", "false"}))
            << t;
    }
}

TEST_F(AIScriptAPI_ShapeMeshTest, ColourBuffersAreZeroedAndWrittenThroughTheirLock)
{
    EXPECT_EQ(Result("shape.createMeshSubsetVertexColorBuffer(s, 0)"), "true");
    EXPECT_EQ(Result("shape.getMeshSubsetVertexColorCount(s, 0)"), "100");
    GFXVertexBuffer* colors = m_instance->GetSubsetVertexColorBuffer(0);
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->format, 3);
    EXPECT_EQ(colors->usage, GFXVertexBuffer::kUsageStatic);

    EXPECT_EQ(Result("shape.lockMeshSubsetVertexColorBuffer(s, 0, shape.kLockModeWrite)"), "true");
    Run("zeros = 0 for v = 0, 99 do local r, g, b, a = shape.getMeshSubsetVertexColor(s, 0, v) "
        "if r == 0 and g == 0 and b == 0 and a == 0 then zeros = zeros + 1 end end");
    EXPECT_EQ(Result("zeros"), "100");
    Run("shape.setMeshSubsetVertexColor(s, 0, 5, 255, 128, 0, 255)");
    const uint8_t* at = colors->memory + 5 * colors->stride + colors->colorOffset;
    EXPECT_EQ(std::vector<uint8_t>(at, at + 4), (std::vector<uint8_t>{0xFF, 0x80, 0x00, 0xFF}));
    // Truncated toward zero, then held to a byte.
    Run("shape.setMeshSubsetVertexColor(s, 0, 6, 12.9, -3, 300, 0/0)");
    EXPECT_EQ(Results("shape.getMeshSubsetVertexColor(s, 0, 6)"), (Texts{"12", "0", "255", "0"}));
    EXPECT_EQ(Results("shape.getMeshSubsetVertexColor(s, 0, 5)"), (Texts{"255", "128", "0", "255"}));
    Run("shape.unlockMeshSubsetVertexColorBuffer(s, 0)");
    EXPECT_EQ(colors->uploadCount, 1u);
    EXPECT_EQ(colors->locked, nullptr);

    // A read lock never uploads; nothing is reachable once unlocked.
    Run("shape.lockMeshSubsetVertexColorBuffer(s, 0, shape.kLockModeRead) shape.unlockMeshSubsetVertexColorBuffer(s, 0)");
    EXPECT_EQ(colors->uploadCount, 1u);
    Run("shape.setMeshSubsetVertexColor(s, 0, 5, 1, 1, 1, 1)");
    EXPECT_EQ(at[0], 0xFF);
    const Texts nils = {"nil", "nil", "nil", "nil"};
    EXPECT_EQ(Results("shape.getMeshSubsetVertexColor(s, 0, 5)"), nils);

    // Usage switch.
    Run("shape.setMeshSubsetVertexColorBufferDynamic(s, 0, true)");
    EXPECT_EQ(Result("shape.isMeshSubsetVertexColorBufferDynamic(s, 0)"), "true");
    Run("shape.setMeshSubsetVertexColorBufferDynamic(s, 0, false)");
    EXPECT_EQ(Result("shape.isMeshSubsetVertexColorBufferDynamic(s, 0)"), "false");

    // Hostile reads and writes: past the vertices, no buffer, no subset.
    Run("shape.lockMeshSubsetVertexColorBuffer(s, 0, shape.kLockModeReadWrite)");
    for (const char* call : {"s, 0, 100", "s, 0, 1e9", "s, 0, 1/0", "s, 1, 0", "s, 3, 0", "s, 2^32, 0", "n, 0, 0",
                             "p, 0, 0", "m, 0, 0"})
    {
        Run(std::string("shape.setMeshSubsetVertexColor(") + call + ", 9, 9, 9, 9)");
        EXPECT_EQ(Results(std::string("shape.getMeshSubsetVertexColor(") + call + ")"), nils) << call;
    }
    EXPECT_EQ(Result("shape.getMeshSubsetVertexColorCount(s, 1)"), "0");
    EXPECT_EQ(Result("shape.lockMeshSubsetVertexColorBuffer(s, 1, 2)"), "false");
    EXPECT_EQ(Result("shape.createMeshSubsetVertexColorBuffer(s, 3)"), "false");
    EXPECT_EQ(Result("shape.createMeshSubsetVertexColorBuffer(n, 0)"), "false");
    Run("shape.unlockMeshSubsetVertexColorBuffer(s, 0)");

    // Destroying drops the buffer; an index past the subsets does nothing.
    Run("shape.createMeshSubsetVertexColorBuffer(s, 2) shape.destroyMeshSubsetVertexColorBuffer(s, 0)"
        " shape.destroyMeshSubsetVertexColorBuffer(s, 9)");
    EXPECT_EQ(Results("shape.getMeshSubsetVertexColorCount(s, 0), shape.getMeshSubsetVertexColorCount(s, 2)"),
              (Texts{"0", "10"}));
}

TEST_F(AIScriptAPI_ShapeMeshTest, MeshNameAndCounts)
{
    // 100 / 3, 30 indices / 3, and 10 unindexed vertices / 3.
    EXPECT_EQ(Result("shape.getMeshTriangleCount(s)"), "46");
    EXPECT_EQ(Result("shape.getMeshVertexCount(s)"), "114");
    EXPECT_EQ(Result("shape.getMeshName(s)").rfind("Temporary resource ", 0), 0u);
    for (const char* target : {"n", "p", "nil"})
    {
        const std::string t = target;
        EXPECT_EQ(Results("shape.getMeshTriangleCount(" + t + "), shape.getMeshVertexCount(" + t +
                          "), shape.getMeshName(" + t + "), shape.getMesh(" + t + ")"),
                  (Texts{"0", "0", "", "nil"}))
            << t;
    }
    // An instance without a mesh answers every mesh row with its default.
    Object* meshless = NewPlainObject(103, Object::kTypeShape);
    ASSERT_TRUE(Shape(meshless)->CreateMeshInstance());
    SetHandle("x", AIScriptHost::kHandleObject, meshless);
    Run("shape.enableMeshFrustumCulling(x, true) shape.destroyMeshSubsetVertexColorBuffer(x, 0)"
        " shape.setMeshSubsetVertexColor(x, 0, 0, 1, 1, 1, 1)");
    EXPECT_EQ(Results("shape.getMeshTriangleCount(x), shape.getMeshVertexCount(x), shape.getMeshName(x), "
                      "shape.getMesh(x), shape.createMeshSubsetVertexColorBuffer(x, 0)"),
              (Texts{"0", "0", "", "nil", "false"}));
    Run("xm = shape.createRuntimeMesh(x, true)");
    EXPECT_EQ(Result("mesh.getSubsetCount(xm)"), "0");

    // A subset whose buffer goes counts nothing.
    Run("mesh.destroySubsetVertexBuffer(m, 0)");
    EXPECT_EQ(Results("shape.getMeshTriangleCount(s), shape.getMeshVertexCount(s)"), (Texts{"13", "14"}));
}

TEST_F(AIScriptAPI_ShapeMeshTest, RuntimeMeshesAreEmptyOrCopiesAndSetMeshKeepsTheInstance)
{
    // A plain object gets a shape with an empty mesh.
    Run("pm = shape.createRuntimeMesh(p)");
    ASSERT_NE(Instance(m_plain), nullptr);
    EXPECT_EQ(Instance(m_plain)->GetMesh()->GetSubsetCount(), 0u);
    EXPECT_EQ(Result("mesh.getSubsetCount(pm)"), "0");
    EXPECT_EQ(Result("shape.getMeshName(p)").rfind("Temporary resource ", 0), 0u);

    // Copying needs the second argument and true.
    Run("shape.overrideMeshSubsetMaterialOpacity(s, 1, 0.5, 1)");
    const GFXMesh* original = m_instance->GetMesh();
    const GFXVertexBuffer* originalVertices = original->GetSubsetAt(0)->GetVertexBuffer();
    // n shows the copy, which a handle alone would not keep alive.
    Run("c = shape.createRuntimeMesh(s, true) shape.setMesh(n, c)");
    const GFXMesh* copy = m_instance->GetMesh();
    EXPECT_NE(copy, original);
    EXPECT_EQ(Results("mesh.getSubsetCount(c), mesh.getSubsetVertexCount(c, 0), mesh.getSubsetIndexCount(c, 1, 0)"),
              (Texts{"3", "100", "30"}));
    EXPECT_NE(copy->GetSubsetAt(0)->GetVertexBuffer(), originalVertices) << "a deep copy";
    Run("e = shape.createRuntimeMesh(s, false)");
    EXPECT_EQ(Result("mesh.getSubsetCount(e)"), "0");
    Run("shape.createRuntimeMesh(s, nil)");
    EXPECT_EQ(Result("shape.getMeshSubsetCount(s)"), "0");

    // setMesh: the instance keeps its overrides; getMesh hands the mesh back.
    EXPECT_EQ(Result("shape.setMesh(s, c)"), "true");
    EXPECT_EQ(m_instance, Instance(m_shape));
    EXPECT_EQ(m_instance->GetMesh(), copy);
    EXPECT_EQ(Results("shape.getMeshSubsetMaterialOpacityOverride(s, 1)"), (Texts{"0.5", "1"}));
    Run("g = shape.getMesh(s)");
    EXPECT_EQ(Result("mesh.getSubsetVertexCount(g, 0)"), "100");
    // An object without a shape gets one.
    EXPECT_EQ(Result("shape.setMesh(p, g)"), "true");
    EXPECT_EQ(Instance(m_plain)->GetMesh(), copy);

    // Handles of another kind, or none, are bad mesh handles.
    for (const char* call : {"shape.setMesh(s, p)", "shape.setMesh(s, nil)", "shape.setMesh(s, handle(9999))",
                             "shape.setMesh(nil, g)"})
        EXPECT_EQ(Result(call), "false") << call;
    EXPECT_EQ(m_instance->GetMesh(), copy);
    EXPECT_EQ(Results("shape.createRuntimeMesh(nil), mesh.getSubsetCount(s)"), (Texts{"nil", "0"}));
}

TEST_F(AIScriptAPI_ShapeMeshTest, HandlesToAReplacedMeshStopResolving)
{
    // Only the instance holds m: replacing it frees it while the script keeps
    // the handle, which must then answer as a bad handle.
    Run("old = m shape.createRuntimeMesh(s)");
    EXPECT_EQ(Results("mesh.getSubsetCount(old), mesh.addSubset(old), mesh.getSubsetVertexCount(old, 0)"),
              (Texts{"0", "false", "0"}));
    EXPECT_EQ(Result("shape.setMesh(n, old)"), "false");
    EXPECT_EQ(Instance(m_bare), nullptr);

    // The same through setMesh; a mesh still shown elsewhere stays reachable.
    Run("a = shape.createRuntimeMesh(p) b = shape.createRuntimeMesh(s) mesh.addSubset(b) shape.setMesh(n, b)");
    Run("shape.setMesh(p, b)");
    EXPECT_EQ(Result("mesh.getSubsetCount(a)"), "0");
    EXPECT_EQ(Result("mesh.addSubset(a)"), "false");
    Run("shape.setMesh(s, shape.createRuntimeMesh(n))");
    EXPECT_EQ(Result("mesh.getSubsetCount(b)"), "1") << "p still shows b";
}

TEST_F(AIScriptAPI_ShapeMeshTest, VertexLightingNeedsAScene)
{
    EXPECT_EQ(Result("shape.computeMeshSubsetVertexColors(s, 0)"), "false");
    Scene* scene = NewScene("Lit");
    Object* placed = NewPlainObject(200, 0, scene);
    SetHandle("q", AIScriptHost::kHandleObject, placed);
    Run("shape.setMesh(q, m) shape.createMeshSubsetVertexColorBuffer(q, 0)");
    for (const char* call : {"q, 0", "q, 7", "q, 2^32", "p, 0", "nil, 0"})
        EXPECT_EQ(Result(std::string("shape.computeMeshSubsetVertexColors(") + call + ")"), "false") << call;

    // With a vertex-coloured material and no light, every vertex takes the
    // material's emissive red, green and blue; the operation still answers
    // false.
    GFXMaterial* glow = Named<GFXMaterial>(kResourceTypeMaterial, "Glow");
    glow->SetFlags(glow->GetFlags() | GFXMaterial::kFlagVertexColors);
    glow->SetColor(GFXMaterial::kColorEmissive, 0x20406080);
    glow->SetColor(GFXMaterial::kColorAmbient, 0);
    Run("shape.setMeshSubsetMaterial(q, 0, 'Glow')");
    EXPECT_EQ(Result("shape.computeMeshSubsetVertexColors(q, 0)"), "false");
    Run("shape.lockMeshSubsetVertexColorBuffer(q, 0, shape.kLockModeRead)");
    Texts colour = Results("shape.getMeshSubsetVertexColor(q, 0, 99)");
    ASSERT_EQ(colour.size(), 4u);
    EXPECT_EQ(Texts(colour.begin(), colour.begin() + 3), (Texts{"32", "64", "96"}));
    Run("shape.unlockMeshSubsetVertexColorBuffer(q, 0)");
}

TEST_F(AIScriptAPI_ShapeMeshTest, FrustumCullingBuildsAListPerSubsetWithVertices)
{
    // A grid of points for subsets 0 and 2; subset 3 has no vertices.
    Run("for k = 0, 2, 2 do mesh.lockSubsetVertexBuffer(m, k, mesh.kLockModeWrite) "
        "for v = 0, mesh.getSubsetVertexCount(m, k) - 1 do "
        "mesh.setSubsetVertexPosition(m, k, v, v % 10, math.floor(v / 10), v % 3) end "
        "mesh.unlockSubsetVertexBuffer(m, k) end "
        "mesh.addSubset(m) shape.enableMeshFrustumCulling(s, true)");
    EXPECT_NE(m_instance->GetCullingIndexBuffer(0), nullptr);
    EXPECT_NE(m_instance->GetCullingIndexBuffer(2), nullptr);
    EXPECT_EQ(m_instance->GetCullingIndexBuffer(3), nullptr) << "no vertices";
    Run("shape.enableMeshFrustumCulling(s, false)");
    EXPECT_EQ(m_instance->GetCullingIndexBuffer(0), nullptr);
    Run("shape.enableMeshFrustumCulling(n, true) shape.enableMeshFrustumCulling(p, true)");
}

// Scripts reach k, a shape showing the skinned mesh "Body" whose skeleton
// "Bones" has a root joint "root" and its child "arm" (one unit up, turned
// 90 degrees about z); c, a second shape of the same mesh; u, a shape of
// "Statue", which names the skeleton but is not skinned.
class AIScriptAPI_ShapeSkeletonTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Shape::GetInstance()));
        m_skeleton = Named<GFXSkeleton>(kResourceTypeSkeleton, "Bones");
        GFXSkeleton::Joint root;
        ASSERT_TRUE(m_skeleton->AddJoint("root", root));
        GFXSkeleton::Joint arm;
        arm.bindPosition = Vector3(0.0f, 1.0f, 0.0f);
        Quaternion::SetEulerAngles(arm.bindRotation, 0.0f, 0.0f, 90.0f * 0.017453292f);
        arm.parentKey = ComputeCRC32OfString("root");
        ASSERT_TRUE(m_skeleton->AddJoint("arm", arm));
        m_skeleton->ComputeGlobalBindPose();
        GFXMesh* body = NewMesh("Body", true);
        GFXMesh* statue = NewMesh("Statue", false);
        m_skinned = NewPlainObject(100, Object::kTypeShape);
        m_clone = NewPlainObject(101, Object::kTypeShape);
        m_unskinned = NewPlainObject(102, Object::kTypeShape);
        ASSERT_TRUE(Shape(m_skinned)->SetMesh(body));
        ASSERT_TRUE(Shape(m_clone)->SetMesh(body));
        ASSERT_TRUE(Shape(m_unskinned)->SetMesh(statue));
        m_pose = Shape(m_skinned)->GetMeshInstance()->GetSkinningData();
        ASSERT_NE(m_pose, nullptr);
        ASSERT_TRUE(m_skeleton->FindJoint(ComputeCRC32OfString("root"), m_root));
        ASSERT_TRUE(m_skeleton->FindJoint(ComputeCRC32OfString("arm"), m_arm));
        Begin();
        SetHandle("k", AIScriptHost::kHandleObject, m_skinned);
        SetHandle("c", AIScriptHost::kHandleObject, m_clone);
        SetHandle("u", AIScriptHost::kHandleObject, m_unskinned);
    }
    void TearDown() override
    {
        for (Object* object : {m_skinned, m_clone, m_unskinned})
        {
            if (object && Shape(object))
                Shape(object)->DestroyMeshInstance();
        }
        for (GFXMesh* mesh : m_meshes)
            mesh->SetSkeleton(nullptr);
        ScriptAPIFixture::Test::TearDown();
    }
    GFXMesh* NewMesh(const char* name, bool skinned)
    {
        GFXMesh* mesh = Named<GFXMesh>(kResourceTypeMesh, name);
        mesh->AddSubset();
        mesh->SetSkeleton(m_skeleton);
        mesh->SetSkinned(skinned);
        m_meshes.push_back(mesh);
        return mesh;
    }
    static ObjectShapeAttributes* Shape(Object* object)
    {
        return static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    }
    GFXSkinningData::Joint& Pose(uint32_t joint) { return m_pose->GetJointAt(joint); }
    void ExpectNear(const std::string& call, const Vector3& want, float tolerance = 1e-4f)
    {
        const std::vector<float> got = Numbers(call);
        ASSERT_EQ(got.size(), 3u) << call;
        EXPECT_NEAR(got[0], want.x, tolerance) << call;
        EXPECT_NEAR(got[1], want.y, tolerance) << call;
        EXPECT_NEAR(got[2], want.z, tolerance) << call;
    }
    using Texts = std::vector<std::string>;

    GFXSkeleton* m_skeleton = nullptr;
    std::vector<GFXMesh*> m_meshes;
    Object* m_skinned = nullptr;
    Object* m_clone = nullptr;
    Object* m_unskinned = nullptr;
    GFXSkinningData* m_pose = nullptr;
    uint32_t m_root = 0;
    uint32_t m_arm = 0;
};

TEST_F(AIScriptAPI_ShapeSkeletonTest, NamesCountsAndParents)
{
    EXPECT_EQ(Results("shape.getSkeletonName(k), shape.getSkeletonJointCount(k)"), (Texts{"Bones", "2"}));
    EXPECT_EQ(Result("shape.getSkeletonJointNameAt(k, 0)"), m_skeleton->GetJointAt(0).name.GetBuffer());
    EXPECT_EQ(Result("shape.getSkeletonJointNameAt(k, 1)"), m_skeleton->GetJointAt(1).name.GetBuffer());
    for (const char* call : {"shape.getSkeletonJointNameAt(k, -1)", "shape.getSkeletonJointNameAt(k, 2)",
                             "shape.getSkeletonJointParentJointName(k, 'root')",
                             "shape.getSkeletonJointParentJointName(k, 'leg')",
                             "shape.getSkeletonJointParentJointName(k, nil)"})
        EXPECT_EQ(Result(call), "") << call;
    EXPECT_EQ(Result("shape.getSkeletonJointParentJointName(k, 'arm')"), "root");

    // Not skinned: the skeleton is named, every joint row does nothing.
    EXPECT_EQ(Result("shape.getSkeletonName(u)"), "Bones");
    EXPECT_EQ(Results("shape.getSkeletonJointCount(u), shape.getSkeletonJointNameAt(u, 0), "
                      "shape.getSkeletonJointParentJointName(u, 'arm')"),
              (Texts{"0", "", ""}));
    Run("shape.overrideSkeletonJointTranslation(u, 'arm', 1, 1, 1, 2, 1) shape.setSkeletonJointCustomScale(u, 'arm', 2, 2, 2)");
    for (const char* reader : {"Translation", "Rotation", "XAxis", "YAxis", "ZAxis"})
        for (const char* target : {"u, 'arm'", "k, 'leg'", "nil, 'arm'"})
            EXPECT_EQ(Results(std::string("shape.getSkeletonJoint") + reader + "(" + target + ", 2)"),
                      (Texts{"nil", "nil", "nil"}))
                << reader << " " << target;
}

TEST_F(AIScriptAPI_ShapeSkeletonTest, TranslationOverridesBlendByTheirFactor)
{
    const Vector3 before = Pose(m_arm).position;
    Run("shape.overrideSkeletonJointTranslation(k, 'arm', 3, 4, 5, shape.kLocalSpace or 2, 0)");
    EXPECT_EQ(Pose(m_arm).translationOverride.x, 3.0f) << "stored";
    EXPECT_EQ(Pose(m_arm).translationOverrideFactor, 0.0f);
    EXPECT_EQ(Pose(m_arm).position.y, before.y) << "the pose stays as animated";
    Run("shape.overrideSkeletonJointTranslation(k, 'arm', 3, 4, 5, 2, 0.5)");
    ExpectNear("shape.getSkeletonJointTranslation(k, 'arm', 2)", (before + Vector3(3, 4, 5)) * 0.5f);
    Run("shape.overrideSkeletonJointTranslation(k, 'arm', 3, 4, 5, 2, 7)");
    EXPECT_EQ(Pose(m_arm).translationOverrideFactor, 1.0f);
    ExpectNear("shape.getSkeletonJointTranslation(k, 'arm', 2)", Vector3(3, 4, 5));

    // Global space goes through the object's transform, both ways.
    m_skinned->GetTransform().SetTranslation(Vector3(10, 0, 0), kSpaceGlobal);
    ExpectNear("shape.getSkeletonJointTranslation(k, 'arm', 0)", Vector3(13, 4, 5));
    Run("shape.overrideSkeletonJointTranslation(k, 'arm', 11, 1, 1, 0, 1)");
    ExpectNear("shape.getSkeletonJointTranslation(k, 'arm', 2)", Vector3(1, 1, 1));
}

TEST_F(AIScriptAPI_ShapeSkeletonTest, RotationOverridesAndReaders)
{
    // Identity: axes are the unit vectors.
    ExpectNear("shape.getSkeletonJointXAxis(k, 'root', 2)", Vector3(1, 0, 0));
    ExpectNear("shape.getSkeletonJointYAxis(k, 'root', 2)", Vector3(0, 1, 0));
    ExpectNear("shape.getSkeletonJointZAxis(k, 'root', 2)", Vector3(0, 0, 1));

    Run("shape.overrideSkeletonJointRotation(k, 'root', 0, 90, 0, 2, 1)");
    ExpectNear("shape.getSkeletonJointRotation(k, 'root', 2)", Vector3(0, 90, 0), 1e-2f);
    // The same override again stores nothing and resolves nothing: an
    // animation change the pose was not told of stays unseen.
    Pose(m_root).animPosition = Vector3(0, 7, 0);
    Run("shape.overrideSkeletonJointRotation(k, 'root', 0, 90, 0, 2, 1)");
    EXPECT_EQ(Pose(m_root).position.y, 0.0f);
    Run("shape.overrideSkeletonJointRotation(k, 'root', 0, 45, 0, 2, 1)");
    EXPECT_EQ(Pose(m_root).position.y, 7.0f);

    // Quaternions: w is stored negated and normalised above 1e-6 only.
    Run("shape.overrideSkeletonJointRotationQuaternion(k, 'arm', 0, 0, 0, 2, 2, 1)");
    EXPECT_EQ(Pose(m_arm).rotationOverride.w, -1.0f);
    Run("shape.overrideSkeletonJointRotationQuaternion(k, 'arm', 0, 0, 0, 0, 2, 1)");
    const Quaternion& zero = Pose(m_arm).rotationOverride;
    EXPECT_EQ(zero.x * zero.x + zero.y * zero.y + zero.z * zero.z + zero.w * zero.w, 0.0f);

    // Parent space takes the object's rotation off on the way in and puts
    // it back on the way out.
    Quaternion turn;
    Quaternion::SetEulerAngles(turn, 0.0f, 0.0f, 30.0f * 0.017453292f);
    m_skinned->GetTransform().SetRotation(turn, kSpaceGlobal);
    Run("shape.overrideSkeletonJointRotation(k, 'root', 10, 20, 30, 1, 1)");
    ExpectNear("shape.getSkeletonJointRotation(k, 'root', 1)", Vector3(10, 20, 30), 1e-2f);
}

// The object is turned 90 degrees about y; an override given in one space is
// read back in another. The expected numbers were worked out apart from the
// engine, in Python, with a hand-written Hamilton product: Euler angles
// (a, b, c) are the quaternion Y(b) x Z(c) x X(a); script rotations enter a
// joint with w negated; a parent-space rotation q is stored as q x r* and read
// as q x r (r the object's rotation, the object has no parent, so global
// space gives the same); the axes are r* x v x r of the stored rotation.
TEST_F(AIScriptAPI_ShapeSkeletonTest, RotationsMoveBetweenSpacesThroughTheObjectsTurn)
{
    Quaternion turn;
    Quaternion::SetEulerAngles(turn, 0.0f, 90.0f * 0.017453292f, 0.0f);
    m_skinned->GetTransform().SetRotation(turn, kSpaceGlobal);
    struct Case
    {
        const char* set;
        int readSpace;
        Vector3 angles, xAxis, yAxis, zAxis;
    };
    const Case cases[] = {
        // 30 degrees about x given in parent space.
        {"shape.overrideSkeletonJointRotation(k, 'root', 30, 0, 0, 1, 1)", 2, Vector3(30, 90, 0), Vector3(0, 0, -1),
         Vector3(0.5f, 0.8660254f, 0), Vector3(0.8660254f, -0.5f, 0)},
        {"shape.overrideSkeletonJointRotation(k, 'root', 30, 0, 0, 1, 1)", 1, Vector3(30, 0, 0), Vector3(1, 0, 0),
         Vector3(0, 0.8660254f, 0.5f), Vector3(0, -0.5f, 0.8660254f)},
        // The same rotation as a quaternion given in global space.
        {"shape.overrideSkeletonJointRotationQuaternion(k, 'root', 0.25881905, 0, 0, 0.96592583, 0, 1)", 2,
         Vector3(30, 90, 0), Vector3(0, 0, -1), Vector3(0.5f, 0.8660254f, 0), Vector3(0.8660254f, -0.5f, 0)},
        {"shape.overrideSkeletonJointRotationQuaternion(k, 'root', 0.25881905, 0, 0, 0.96592583, 0, 1)", 0,
         Vector3(30, 0, 0), Vector3(1, 0, 0), Vector3(0, 0.8660254f, 0.5f), Vector3(0, -0.5f, 0.8660254f)},
        // 45 degrees about z given in local space.
        {"shape.overrideSkeletonJointRotation(k, 'root', 0, 0, 45, 2, 1)", 1, Vector3(0, -90, 45),
         Vector3(0, 0.70710678f, 0.70710678f), Vector3(0, 0.70710678f, -0.70710678f), Vector3(-1, 0, 0)},
        {"shape.overrideSkeletonJointRotation(k, 'root', 0, 0, 45, 2, 1)", 0, Vector3(0, -90, 45),
         Vector3(0, 0.70710678f, 0.70710678f), Vector3(0, 0.70710678f, -0.70710678f), Vector3(-1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.set) + " read in space " + std::to_string(c.readSpace));
        Run(c.set);
        const std::string args = "(k, 'root', " + std::to_string(c.readSpace) + ")";
        ExpectNear("shape.getSkeletonJointRotation" + args, c.angles, 1e-2f);
        ExpectNear("shape.getSkeletonJointXAxis" + args, c.xAxis, 1e-4f);
        ExpectNear("shape.getSkeletonJointYAxis" + args, c.yAxis, 1e-4f);
        ExpectNear("shape.getSkeletonJointZAxis" + args, c.zAxis, 1e-4f);
    }
}

TEST_F(AIScriptAPI_ShapeSkeletonTest, ScalesFlagsAndLegacyRows)
{
    Run("shape.setSkeletonJointCustomScale(k, 'arm', 1, 2, 3)");
    EXPECT_EQ(Pose(m_arm).customScale.z, 3.0f);
    Run("shape.setSkeletonJointScale(k, 'arm', 4, 5, 6)");
    EXPECT_EQ(Pose(m_arm).customScale.x, 4.0f);
    Run("shape.setSkeletonJointUniformScale(k, 'root', 2)");
    EXPECT_EQ(Pose(m_root).customScale.y, 2.0f);

    // The inherit flag: a second call with the same value does not even lock
    // (a lock would clear the dirty bit the test leaves).
    Run("shape.setSkeletonJointInheritsParentUniformScale(k, 'arm', true)");
    EXPECT_TRUE(Pose(m_arm).jointFlags & GFXSkinningData::kJointFlagInheritUniformScale);
    EXPECT_EQ(Pose(m_arm).scale.x, 8.0f) << "4 times the root's uniform 2";
    m_pose->MarkPoseChanged();
    Run("shape.setSkeletonJointInheritsParentUniformScale(k, 'arm', true)");
    EXPECT_TRUE(m_pose->GetFlags() & GFXSkinningData::kFlagDirty);
    Run("shape.setSkeletonJointInheritsParentUniformScale(k, 'arm', false)");
    EXPECT_FALSE(m_pose->GetFlags() & GFXSkinningData::kFlagDirty);
    EXPECT_FALSE(Pose(m_arm).jointFlags & GFXSkinningData::kJointFlagInheritUniformScale);

    // The legacy offset moves a child along its own axes; a root ignores it.
    const Vector3 root = Pose(m_root).position;
    const Vector3 arm = Pose(m_arm).position;
    Run("shape.setSkeletonJointTranslation(k, 'root', 1, 0, 0) shape.setSkeletonJointTranslation(k, 'arm', 1, 0, 0)");
    EXPECT_EQ(Pose(m_root).position.x, root.x);
    const Vector3 along = Pose(m_arm).rotation.Rotate(Vector3(1, 0, 0));
    EXPECT_GT(std::fabs(along.y), 0.99f) << "the arm's x axis is turned onto y";
    EXPECT_NEAR(Pose(m_arm).position.x, arm.x + along.x, 1e-5f);
    EXPECT_NEAR(Pose(m_arm).position.y, arm.y + along.y, 1e-5f);

    // The legacy rotation is kept but moves nothing.
    const Quaternion kept = Pose(m_arm).rotation;
    Run("shape.setSkeletonJointRotation(k, 'arm', 0, 90, 0)");
    EXPECT_NE(Pose(m_arm).customRotation, Quaternion());
    EXPECT_EQ(Pose(m_arm).rotation, kept);

    // Another lock held: writers do nothing.
    ASSERT_TRUE(m_pose->Lock(GFXSkinningData::kLockModeRead));
    Run("shape.setSkeletonJointCustomScale(k, 'arm', 9, 9, 9)");
    m_pose->Unlock();
    EXPECT_EQ(Pose(m_arm).customScale.x, 4.0f);
}

TEST_F(AIScriptAPI_ShapeSkeletonTest, CloneModifiersFollowTheMaster)
{
    Run("shape.addSkeletonCloneModifier(c, k) shape.addSkeletonCloneModifier(c, k)"
        " shape.addSkeletonCloneModifier(u, k) shape.addSkeletonCloneModifier(c, nil)");
    EXPECT_EQ(m_pose->GetCloneModifierCount(), 1u);
    Run("shape.overrideSkeletonJointTranslation(k, 'root', 0, 0, 3, 2, 1)");
    ExpectNear("shape.getSkeletonJointTranslation(c, 'root', 2)", Vector3(0, 0, 3));
}

} // namespace
