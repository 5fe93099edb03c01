/*
 * Checks the shape script package from both ends: test cases run script text through the host,
 * then compare what the script gets back with what the engine objects hold underneath. The fixture
 * registers the package, builds its objects, opens a script call and only then publishes the
 * objects as script globals, because handles are valid just within an open call. Setters are
 * judged on the mesh instance's override records, material slots, movies or curves, and getters on
 * the values they hand back to the script. Resources named in a script have to be made before the
 * line that names them runs. The table of functions and constants is checked directly, without a
 * script.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "NumpyOracle.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach: s, a shape whose mesh has two subsets; e, a shape whose
// mesh has none; n, a shape without a mesh instance; p, a plain object.
// Named resources are made in the factory, as a loaded pack would hold them.
class AIScriptAPI_ShapeTest : public ScriptAPIFixture::Test
{
protected:
    // The order matters: the package is registered and the objects exist before Begin opens the
    // script call, and the handles are set inside that call. The log is cleared last, so what a
    // test finds there comes from its own calls and not from this setup.
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be asked
        // about here before m_host and m_kernel are used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Shape::GetInstance()));
        m_shape = NewShape("s", 2);
        m_empty = NewShape("e", 0);
        m_bare = NewObject("n", Object::kTypeShape);
        m_plain = NewObject("p", 0);
        Begin();
        SetHandles();
        LogCapture::Clear();
    }

    // Creates an object and queues it to become a script global; the script sees it only after
    // SetHandles has run.
    Object* NewObject(const char* global, uint32_t typeMask)
    {
        // The id follows the number of handles so far, giving 100, 101, 102 and 103 to s, e, n and
        // p. Tests that create objects by hand pick ids outside this run, such as 9 and 300.
        const uint32_t id = 100 + static_cast<uint32_t>(m_handles.size());
        Object* object = m_kernel->GetObjectFactory()->CreateObject(typeMask, id);
        m_objects.push_back(object);
        m_handles.emplace_back(global, object);
        return object;
    }
    // Handles live until the outermost script call ends.
    void SetHandles()
    {
        for (const auto& handle : m_handles)
            SetHandle(handle.first.c_str(), AIScriptHost::kHandleObject, handle.second);
    }
    // Builds a shape around a temporary mesh with the given number of subsets and returns the
    // instance that SetMesh created. The subsets are added before SetMesh, so the mesh is complete
    // when the shape takes it.
    GFXMeshInstance* NewShape(const char* global, uint32_t subsets)
    {
        Object* object = NewObject(global, Object::kTypeShape);
        GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        for (uint32_t i = 0; i < subsets; ++i)
            EXPECT_NE(mesh->AddSubset(), nullptr);
        EXPECT_TRUE(Shape(object)->SetMesh(mesh));
        // Drops the reference gained by creating the mesh; the shape's instance keeps using it,
        // and the local pointer is not touched again.
        mesh->Release();
        return Shape(object)->GetMeshInstance();
    }
    // Gives the shape attributes of any object. For the plain object p they exist only once a
    // script has added a curve, so the curve test checks the result for null before using it.
    static ObjectShapeAttributes* Shape(Object* object)
    {
        return static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    }
    // Fetches an override record of s. If the subset has none, the test fails but carries on with
    // an empty record instead of dereferencing null. The reference points into the instance, so it
    // shows later changes to the same record.
    const GFXMeshInstance::OverriddenParams& Record(uint32_t subset)
    {
        static const GFXMeshInstance::OverriddenParams kNone;
        const GFXMeshInstance::OverriddenParams* record = m_shape->GetOverriddenParams(subset);
        EXPECT_NE(record, nullptr) << subset;
        return record ? *record : kNone;
    }
    // Evaluates the expressions in one script call and compares the numbers in order. The default
    // tolerance is far below one byte step (1/255, about 0.0039), so 127/255 and 128/255 are told
    // apart. A NaN result fails too, since no NaN is near anything.
    void ExpectNumbers(const std::string& expressions, const std::vector<float>& expected, float tolerance = 1e-5f)
    {
        const std::vector<float> actual = Numbers(expressions);
        // The sizes are asserted first because the loop indexes both vectors by the same counter.
        ASSERT_EQ(actual.size(), expected.size()) << expressions;
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << expressions << " [" << i << "]";
    }

    // The two instances belong to their shape objects; these are plain pointers for looking at the
    // state behind s and e.
    GFXMeshInstance* m_shape = nullptr;
    GFXMeshInstance* m_empty = nullptr;
    Object* m_bare = nullptr;
    Object* m_plain = nullptr;
    // Pairs of script global and object, in creation order. SetHandles can publish the same list
    // again whenever a new script call has been opened.
    std::vector<std::pair<std::string, Object*>> m_handles;
};

// What 0.5 becomes after a trip through a byte: 0.5 * 255 = 127.5 is cut to 127, and the getter
// divides by 255 again, giving about 0.498.
const float k127 = 127.0f / 255.0f;

// Pins the position of the rows as well as their content. Rows are counted from 1 here while
// GetFunctionAt counts from 0, hence the row - 1.
TEST(AIScriptAPI_ShapeEntriesTest, RowsKeepTheirPlaces)
{
    const AIScriptAPI_Shape& package = AIScriptAPI_Shape::GetInstance();
    // Both counts are asserted because the loops below index the tables up to these numbers.
    ASSERT_EQ(package.GetFunctionCount(), 129u);
    ASSERT_EQ(package.GetConstantCount(), 17u);
    for (uint32_t row = 1; row <= 129; ++row)
    {
        const ScriptAPIFunction* f = package.GetFunctionAt(row - 1);
        ASSERT_NE(f, nullptr);
        EXPECT_NE(f->name, nullptr) << row;
        EXPECT_NE(f->function, nullptr) << row;
        // The last ten rows, 120 to 129, carry flag 1 and the others 0; row 103 alone has a
        // remark.
        EXPECT_EQ(f->flags, row >= 120 ? 1u : 0u) << row;
        EXPECT_STREQ(f->remark, row == 103 ? "Call this function to link the transformations of the skeleton attached "
                                             "to the object with the ones of the specified master object."
                                           : "")
            << row;
    }
    // A sample of rows spread over the table, so that an inserted, removed or swapped row shows up
    // as a wrong name even where the total still fits.
    const struct
    {
        uint32_t row;
        const char* name;
        const char* returns;
        const char* arguments;
    } rows[] = {
        {1, "setMeshOpacity", "", "hObject, nOpacity"},
        {22, "getMeshSubsetMaterialFresnelOverride", "nRed, nGreen, nBlue, nIntensity, nFactor",
         "hObject, nSubsetIndex"},
        {33, "overrideMeshMaterialEffectMap0", "", "hObject, sMapName, kMapType"},
        {41, "getMeshSubsetMaterialEffectMap1Override", "sMapName, kMapType", "hObject, nSubsetIndex"},
        {66, "setMeshSubsetMaterialEffectMap0MovieTransparentColor", "",
         "hObject, nSubsetIndex, nRed, nGreen, nBlue, nTolerance"},
        {104, "addCurve", "bOK", "hObject, kCurveType"},
        {8, "enableMeshFrustumCulling", "", "hObject, bEnable"},
        {79, "getMeshSubsetVertexColor", "r, g, b, a", "hObject, nSubset, nVertex"},
        {89, "createRuntimeMesh", "hMesh", "hObject, bCloneExisting"},
        {94, "overrideSkeletonJointRotationQuaternion", "", "hObject, sJointName, qx, qy, qz, qw, kSpace, nFactor"},
        {118, "evaluateCurve", "x, y, z, r, g, b, a", "hObject, nCurveIndex, nFactor"},
        {123, "setSkeletonJointScale", "", "hObject, sJointName, sx, sy, sz"},
        {129, "setMeshAdditionalDiffuse", "", "hObject, nRed, nGreen, nBlue"},
    };
    for (const auto& row : rows)
    {
        const ScriptAPIFunction* f = package.GetFunctionAt(row.row - 1);
        EXPECT_STREQ(f->name, row.name);
        EXPECT_STREQ(f->returns, row.returns) << row.name;
        EXPECT_STREQ(f->arguments, row.arguments) << row.name;
    }
    // The legacy scale row is the custom scale's binding.
    EXPECT_EQ(package.GetFunctionAt(122)->function, package.GetFunctionAt(94)->function);
    // The order is the table's, not that of the values: kMapTypePixelMap (5) stands before
    // kMapTypeMovie (4). The mesh options are single bits, and the read-write lock mode is the
    // read and write bits together, 1 + 2 = 3.
    const std::pair<const char*, float> constants[] = {
        {"kCurveTypePolyLine", 0},
        {"kCurveTypeBSpline", 1},
        {"kCurveTypeBezier", 2},
        {"kCurveTypeCatmullRom", 3},
        {"kMapTypeUnknown", 0},
        {"kMapTypeTexture", 1},
        {"kMapTypeTextureClip", 2},
        {"kMapTypeRenderMap", 3},
        {"kMapTypePixelMap", 5},
        {"kMapTypeMovie", 4},
        {"kMeshOptionDynamicOccluder", 1},
        {"kMeshOptionStaticOccluder", 4},
        {"kMeshOptionIgnoreShadowsWhenOccluded", 32},
        {"kMeshOptionIgnoreShadowsWhenOutOfFrustum", 64},
        {"kLockModeRead", 1},
        {"kLockModeWrite", 2},
        {"kLockModeReadWrite", 3},
    };
    for (uint32_t i = 0; i < 17; ++i)
    {
        const ScriptAPIConstant* c = package.GetConstantAt(i);
        EXPECT_STREQ(c->name, constants[i].first);
        EXPECT_EQ(c->kind, ScriptAPIConstant::kKindNumber);
        EXPECT_EQ(c->value.number, constants[i].second) << c->name;
    }
}

// Setter, stored field, getter, with the clamps of each family.
TEST_F(AIScriptAPI_ShapeTest, OverridesStoreClampedBytesAndReadBack)
{
    // The instance keeps opacity as a byte, so 0.5 is stored as 127 and read back as 127/255. The
    // 7 is clamped to 1 before scaling and gives 255.
    Run("shape.setMeshOpacity(s, 0.5)");
    EXPECT_EQ(m_shape->GetOpacity(), 127);
    ExpectNumbers("shape.getMeshOpacity(s)", {k127});
    Run("shape.setMeshOpacity(s, 7)");
    EXPECT_EQ(m_shape->GetOpacity(), 255);

    // Each row ties a setter and getter to the record field they share through a member pointer,
    // so one loop can check the stored value and not just that setter and getter agree with each
    // other.
    const struct
    {
        const char* set;
        GFXColor GFXMeshInstance::OverriddenParams::*field;
        const char* get;
    } colors[] = {
        {"overrideMeshSubsetMaterialEmissive", &GFXMeshInstance::OverriddenParams::emissive,
         "getMeshSubsetMaterialEmissiveOverride"},
        {"overrideMeshSubsetMaterialAmbient", &GFXMeshInstance::OverriddenParams::ambient,
         "getMeshSubsetMaterialAmbientOverride"},
        {"overrideMeshSubsetMaterialDiffuse", &GFXMeshInstance::OverriddenParams::diffuse,
         "getMeshSubsetMaterialDiffuseOverride"},
        {"overrideMeshSubsetMaterialSpecular", &GFXMeshInstance::OverriddenParams::specular,
         "getMeshSubsetMaterialSpecularOverride"},
    };
    for (const auto& c : colors)
    {
        // After the subset index come red 2, green -1, blue 0.5 and intensity 1. Clamped and
        // scaled they are FF, 00, 7F and FF, packed with red in the highest byte and intensity in
        // the lowest.
        Run(std::string("shape.") + c.set + "(s, 0, 2, -1, 0.5, 1)");
        EXPECT_EQ(Record(0).*c.field, 0xFF007FFFu) << c.set;
        ExpectNumbers(std::string("shape.") + c.get + "(s, 0)", {1, 0, k127, 1});
    }
    // Intensity 0.2 * 255 = 51 = 0x33 goes into the low byte of the colour. The factor is a
    // separate field, clamped from 1.5 to 1.
    Run("shape.overrideMeshSubsetMaterialFresnel(s, 1, 1, 0.5, 0, 0.2, 1.5)");
    EXPECT_EQ(Record(1).fresnel, 0xFF7F0033u);
    ExpectNumbers("shape.getMeshSubsetMaterialFresnelOverride(s, 1)", {1, k127, 0, 51.0f / 255.0f, 1});

    // Unclamped into the instance, which stores bytes (shininess) or clamps.
    const struct
    {
        const char* call;
        const char* get;
        std::vector<float> expected;
    } parameters[] = {
        {"overrideMeshSubsetMaterialShininess(s, 0, 0.5, 2)", "getMeshSubsetMaterialShininessOverride", {k127, 1}},
        {"overrideMeshSubsetMaterialOpacity(s, 0, 2, 0.5)", "getMeshSubsetMaterialOpacityOverride", {1, 0.5f}},
        {"overrideMeshSubsetMaterialOpacityThreshold(s, 0, -1, 0.25)",
         "getMeshSubsetMaterialOpacityThresholdOverride", {0, 0.25f}},
        {"overrideMeshSubsetMaterialEffectIntensity(s, 0, 0.3, 7)", "getMeshSubsetMaterialEffectIntensityOverride",
         {0.3f, 1}},
        // NaN was stored as it came and read back as NaN; it clamps to 0.
        {"overrideMeshSubsetMaterialOpacity(s, 0, 0/0, 0/0)", "getMeshSubsetMaterialOpacityOverride", {0, 0}},
        {"overrideMeshSubsetMaterialOpacityThreshold(s, 0, 0/0, 0/0)", "getMeshSubsetMaterialOpacityThresholdOverride",
         {0, 0}},
        {"overrideMeshSubsetMaterialEffectIntensity(s, 0, 0/0, 0/0)", "getMeshSubsetMaterialEffectIntensityOverride",
         {0, 0}},
    };
    for (const auto& p : parameters)
    {
        // The rows run in order against subset 0, so the NaN cases overwrite values that the rows
        // before them left. Reading 0 therefore shows that the NaN was really stored as 0 and not
        // ignored.
        Run(std::string("shape.") + p.call);
        ExpectNumbers(std::string("shape.") + p.get + "(s, 0)", p.expected);
    }
    // Shininess was last set by the first row, to 0.5, so its byte still stands at 127 after the
    // other parameters were written.
    EXPECT_EQ(Record(0).shininess[0], 127);

    // Index -1 addresses subset 0.
    Run("shape.overrideMeshSubsetMaterialDiffuse(s, -1, 0, 1, 0, 1)");
    EXPECT_EQ(Record(0).diffuse, 0x00FF00FFu);
}

// A getter gives its full number of results even when there is nothing to read, so a script can
// unpack them without checking the handle first.
TEST_F(AIScriptAPI_ShapeTest, GettersGiveTheirDefaultsWithoutARecord)
{
    // Bad handle, no shape, no instance, then an instance without records.
    for (const char* target : {"nil", "p", "n", "s"})
    {
        const std::string t = target;
        // Only s has a mesh instance. With an instance but no record, shininess reads 0, while
        // without an instance it reads 1; mesh opacity goes the other way, 1 with an instance and
        // 0 without. The target s comes last and no override has been set on it yet.
        const bool instance = t == "s";
        ExpectNumbers("shape.getMeshSubsetMaterialEmissiveOverride(" + t + ", 0)", {0, 0, 0, 0});
        ExpectNumbers("shape.getMeshSubsetMaterialFresnelOverride(" + t + ", 0)", {0, 0, 0, 0, 0});
        ExpectNumbers("shape.getMeshSubsetMaterialShininessOverride(" + t + ", 0)", {instance ? 0.0f : 1.0f, 0});
        ExpectNumbers("shape.getMeshSubsetMaterialOpacityOverride(" + t + ", 0)", {1, 0});
        ExpectNumbers("shape.getMeshSubsetMaterialOpacityThresholdOverride(" + t + ", 0)", {0, 0});
        ExpectNumbers("shape.getMeshSubsetMaterialEffectIntensityOverride(" + t + ", 0)", {1, 0});
        ExpectNumbers("shape.getMeshSubsetMaterialEffectMap0AdditionalUVScale(" + t + ", 0)", {1, 1});
        ExpectNumbers("shape.getMeshSubsetMaterialEffectMap1AdditionalUVRotation(" + t + ", 0)", {0, 0, 0});
        EXPECT_EQ(Results("shape.getMeshSubsetMaterialEffectMap0Override(" + t + ", 0)"),
                  (std::vector<std::string>{"", "0"}));
        ExpectNumbers("shape.getMeshOpacity(" + t + ")", {instance ? 1.0f : 0.0f});
        ExpectNumbers("shape.getMeshSubsetCount(" + t + ")", {instance ? 2.0f : 0.0f});
    }
    // A record for subset 3 does not make one for subset 5.
    Run("shape.overrideMeshSubsetMaterialOpacity(s, 3, 0.5, 0.5)");
    ExpectNumbers("shape.getMeshSubsetMaterialOpacityOverride(s, 5)", {1, 0});
    ExpectNumbers("shape.getMeshSubsetMaterialShininessOverride(s, 5)", {0, 0});
}

// Follows how far a call reaches: whole-mesh functions go over the subsets of the mesh, while
// per-subset functions go by the index and may add records beyond the mesh.
TEST_F(AIScriptAPI_ShapeTest, WholeMeshAndLegacyRowsCoverTheMeshSubsets)
{
    GFXMaterial* lit = Named<GFXMaterial>(kResourceTypeMaterial, "Lit");
    lit->SetColor(GFXMaterial::kColorEmissive, 0x204060FF);
    m_shape->SetSubsetMaterial(0, lit);

    // The whole-mesh form writes white to both subsets and ignores the emissive colour of the
    // material in slot 0. Exactly two records result, one for each subset of the mesh.
    Run("shape.setMeshAdditionalEmissive(s, 1, 1, 1)");
    EXPECT_EQ(Record(0).emissive, 0xFFFFFFFFu);
    EXPECT_EQ(Record(1).emissive, 0xFFFFFFFFu);
    EXPECT_EQ(m_shape->GetOverriddenParamsCount(), 2u);
    // The material's colour plus the script's, saturated; black without one.
    Run("shape.setMeshSubsetAdditionalEmissive(s, 0, 0.5, 0, 1)");
    EXPECT_EQ(Record(0).emissive, 0x9F40FFFFu);
    // The same sum on the diffuse colour the material has by default, 7F in each channel: red is
    // 7F + 7F = FE, green and blue stay at 7F.
    Run("shape.setMeshSubsetAdditionalDiffuse(s, 0, 0.5, 0, 0)");
    EXPECT_EQ(Record(0).diffuse, 0xFE7F7FFFu);
    // Slot 3 has no material, so the sum starts from black. The call also lengthens the record
    // list to four entries, which the fresnel check further down relies on.
    Run("shape.setMeshSubsetAdditionalAmbient(s, 3, 0.5, 0, 0)");
    EXPECT_EQ(Record(3).ambient, 0x7F0000FFu);
    Run("shape.overrideMeshMaterialSpecular(s, 0, 0, 1, 0.5)");
    EXPECT_EQ(Record(1).specular, 0x0000FF7Fu);
    Run("shape.overrideMeshMaterialFresnel(s, 1, 1, 1, 1, 0.25)");
    EXPECT_EQ(Record(1).fresnel, 0xFFFFFFFFu);
    EXPECT_EQ(Record(1).fresnelFactor, 0.25f);
    // Record 3 exists by now, yet the whole-mesh call leaves it alone, because it counts the two
    // subsets of the mesh and not the entries in the list.
    EXPECT_EQ(Record(3).fresnel, 0u) << "only the mesh's subsets";

    // A mesh without subsets: whole-mesh rows do nothing, per-subset rows grow.
    for (const char* call : {"overrideMeshMaterialEmissive(e, 1, 1, 1, 1)", "setMeshAdditionalDiffuse(e, 1, 1, 1)",
                             "setMeshMaterial(e, 'Lit')", "overrideMeshMaterialEffectMap0(e, 'Lit')"})
        Run(std::string("shape.") + call);
    EXPECT_EQ(m_empty->GetOverriddenParamsCount(), 0u);
    EXPECT_EQ(m_empty->GetMaterialCount(), 0u);
    EXPECT_FALSE(m_empty->GetStateFlags() & GFXMeshInstance::kStateOverrides);
    // Index 2 needs three records, 0 to 2, although the mesh has no subset at all.
    Run("shape.overrideMeshSubsetMaterialAmbient(e, 2, 1, 1, 1, 1)");
    EXPECT_EQ(m_empty->GetOverriddenParamsCount(), 3u);
}

// Slots hold counted references, so the tests watch the counts as well as the pointers: a lookup
// that kept its reference or a slot that failed to drop one would change them.
TEST_F(AIScriptAPI_ShapeTest, SubsetMaterialsComeFromTheFactoryByFullName)
{
    GFXMaterial* red = Named<GFXMaterial>(kResourceTypeMaterial, "Red");
    GFXMaterial* wood = Named<GFXMaterial>(kResourceTypeMaterial, "Props/Wood");

    Run("shape.setMeshSubsetMaterial(s, 1, 'Red')");
    EXPECT_EQ(m_shape->GetSubsetMaterial(1), red);
    EXPECT_EQ(red->GetReferenceCount(), 2u) << "the slot's reference; the factory's was released";
    EXPECT_EQ(Result("shape.getMeshSubsetMaterialName(s, 1)"), "Red");
    EXPECT_EQ(Result("shape.getMeshSubsetMaterialName(s, 9)"), "");
    // "" empties a slot, growing the list up to the index.
    Run("shape.setMeshSubsetMaterial(s, 3, '')");
    // Emptying slot 3 still makes four slots, 0 to 3, with the last one null.
    EXPECT_EQ(m_shape->GetMaterialCount(), 4u);
    EXPECT_EQ(m_shape->GetSubsetMaterial(3), nullptr);

    Run("shape.setMeshMaterial(s, 'Missing')");
    EXPECT_EQ(m_shape->GetSubsetMaterial(1), red) << "an unknown name changes no slot";
    // Both slots now hold the new material, and the old one loses the reference slot 1 had on it,
    // falling from 2 to 1.
    Run("shape.setMeshMaterial(s, 'Props/Wood')");
    EXPECT_EQ(m_shape->GetSubsetMaterial(0), wood);
    EXPECT_EQ(m_shape->GetSubsetMaterial(1), wood);
    EXPECT_EQ(red->GetReferenceCount(), 1u);
    // The comparison needs the full name including the folder. An empty slot does not match the
    // empty name, and an object without a shape gives false as well.
    EXPECT_EQ(Results("shape.compareMeshSubsetMaterial(s, 0, 'Props/Wood'), shape.compareMeshSubsetMaterial(s, 0, "
                      "'Wood'), shape.compareMeshSubsetMaterial(s, 3, ''), shape.compareMeshSubsetMaterial(p, 0, "
                      "'Props/Wood')"),
              (std::vector<std::string>{"true", "false", "false", "false"}));
    // A nil name acts like the empty one: the slots are cleared and their references to the
    // material released.
    Run("shape.setMeshMaterial(s, nil)");
    EXPECT_EQ(m_shape->GetSubsetMaterial(0), nullptr);
    EXPECT_EQ(wood->GetReferenceCount(), 1u);

    // A model in the folder Props names the material short, and the slot
    // then holds the folder's material; the comparison takes no folder.
    AIModel* model = NewModel("Props/Crate", {});
    Object* crate = GameFixture::Test::NewObject(9, {model});
    // The model's instance has to be the running one for its folder to apply, so the open call is
    // ended and a new one begun for it. The handles ended with the first call and must be set
    // again before a script can use s.
    End();
    Begin(crate->GetAIController()->GetAIInstanceAt(0));
    SetHandles();
    Run("shape.setMeshSubsetMaterial(s, 0, 'Wood')");
    EXPECT_EQ(m_shape->GetSubsetMaterial(0), wood);
    // The slot holds Props/Wood and the comparison looks at that full name, so the short name that
    // has just set the slot does not equal it.
    EXPECT_EQ(Result("shape.compareMeshSubsetMaterial(s, 0, 'Wood')"), "false");
}

TEST_F(AIScriptAPI_ShapeTest, MapOverridesReadTheTypeOnlyAsTheLastArgument)
{
    // Four resources of different types share one name, so the pointer that ends up in the slot
    // shows which type the call looked up.
    GFXTexture* texture = Named<GFXTexture>(kResourceTypeTexture, "Tex");
    MOVMovie* movie = Named<MOVMovie>(kResourceTypeMovie, "Tex");
    GFXTextureClip* clip = Named<GFXTextureClip>(kResourceTypeTextureClip, "Tex");
    GFXRenderMap* renderMap = Named<GFXRenderMap>(kResourceTypeRenderMap, "Tex");
    const GFXMeshInstance::OverriddenParams* record = nullptr;
    auto effectMap0 = [&]() -> const Resource* { return record->maps[GFXMeshInstance::kSlotEffectMap0]; };

    Run("shape.overrideMeshSubsetMaterialEffectMap0(s, 0, 'Tex')");
    // The record can be fetched only after the first override has made it. The pointer serves
    // while subset 0 alone is written; once subset 1 gets a record, the checks go through Record
    // again.
    record = &Record(0);
    EXPECT_EQ(effectMap0(), texture);
    Run("shape.overrideMeshSubsetMaterialEffectMap0(s, 0, 'Tex', shape.kMapTypeMovie)");
    EXPECT_EQ(effectMap0(), movie);
    EXPECT_EQ(Results("shape.getMeshSubsetMaterialEffectMap0Override(s, 0)"), (std::vector<std::string>{"Tex", "4"}));
    // The type counts only in fourth place with nothing after it. The extra 0 makes the call fall
    // back to the texture type, even though a pixel map was asked for.
    Run("shape.overrideMeshSubsetMaterialEffectMap0(s, 0, 'Tex', shape.kMapTypePixelMap, 0)");
    EXPECT_EQ(effectMap0(), texture) << "five arguments keep the texture type";
    // Numbers outside the map types 1 to 5, and NaN, are treated as the texture type and raise no
    // script error.
    for (const char* type : {"0", "6", "-1", "0/0"})
    {
        Run(std::string("shape.overrideMeshSubsetMaterialEffectMap0(s, 0, 'Tex', ") + type + ")");
        EXPECT_EQ(effectMap0(), texture) << type;
    }
    // The fraction is cut off, so 2.7 reads as 2, the texture clip type. The record stores its own
    // kind next to the pointer, and the two have to change together.
    Run("shape.overrideMeshSubsetMaterialEffectMap0(s, 0, 'Tex', 2.7)");
    EXPECT_EQ(effectMap0(), clip);
    EXPECT_EQ(record->mapKinds[GFXMeshInstance::kSlotEffectMap0], GFXMeshInstance::kMapTextureClip);
    Run("shape.overrideMeshSubsetMaterialEffectMap0(s, 0, 'Nothing', shape.kMapTypeRenderMap)");
    EXPECT_EQ(effectMap0(), clip) << "a name that does not load changes nothing";

    Run("shape.overrideMeshSubsetMaterialNormalMap(s, 0, 'Tex', shape.kMapTypeRenderMap)");
    EXPECT_EQ(record->maps[GFXMeshInstance::kSlotNormalMap], renderMap);
    EXPECT_EQ(renderMap->GetReferenceCount(), 2u);
    // This getter hands back the name alone, while the one for effect map 0 adds the type as a
    // second result.
    EXPECT_EQ(Results("shape.getMeshSubsetMaterialNormalMapOverride(s, 0)"), (std::vector<std::string>{"Tex"}));
    // The empty name clears pointer and kind and releases the slot's reference, taking the count
    // from 2 back to 1.
    Run("shape.overrideMeshSubsetMaterialNormalMap(s, 0, '')");
    EXPECT_EQ(record->maps[GFXMeshInstance::kSlotNormalMap], nullptr);
    EXPECT_EQ(record->mapKinds[GFXMeshInstance::kSlotNormalMap], GFXMeshInstance::kMapNone);
    EXPECT_EQ(renderMap->GetReferenceCount(), 1u);

    Run("shape.overrideMeshSubsetMaterialEffectMap1(s, 1, 'Tex')");
    EXPECT_EQ(Results("shape.getMeshSubsetMaterialEffectMap1Override(s, 1)"), (std::vector<std::string>{"Tex"}));
    Run("shape.overrideMeshMaterialSpecularMap(s, 'Tex', shape.kMapTypeTextureClip)");
    EXPECT_EQ(Record(0).maps[GFXMeshInstance::kSlotSpecularMap], clip);
    EXPECT_EQ(Record(1).maps[GFXMeshInstance::kSlotSpecularMap], clip);
    // The whole-mesh form has no subset index, so its type belongs in third place. The empty name
    // clears the maps here whatever arguments follow it.
    Run("shape.overrideMeshMaterialSpecularMap(s, '', 1, 1)");
    EXPECT_EQ(Record(1).maps[GFXMeshInstance::kSlotSpecularMap], nullptr);
}

// These getters read the material in the slot and not the override record. Between them, the two
// materials put different kinds of source into the four map slots, so a getter that looked at
// another slot's flags would report the wrong kind.
TEST_F(AIScriptAPI_ShapeTest, MaterialMapsAreClassifiedByTheirSourceFlags)
{
    GFXTexture* texture = Named<GFXTexture>(kResourceTypeTexture, "Stone");
    GFXRenderMap* renderMap = Named<GFXRenderMap>(kResourceTypeRenderMap, "Mirror");
    GFXTextureClip* clip = Named<GFXTextureClip>(kResourceTypeTextureClip, "Waves");
    GFXPixelMap* pixelMap = Named<GFXPixelMap>(kResourceTypePixelMap, "Canvas");
    GFXMaterial* a = Named<GFXMaterial>(kResourceTypeMaterial, "A");
    GFXMaterial* b = Named<GFXMaterial>(kResourceTypeMaterial, "B");
    a->SetEffectMap0RenderMap(renderMap);
    a->SetEffectMap1PixelMap(pixelMap);
    a->SetNormalMapTextureClip(clip);
    a->SetSpecularMapTexture(texture);
    b->SetEffectMap0Texture(texture);
    b->SetEffectMap1TextureClip(clip);
    m_shape->SetSubsetMaterial(0, a);
    m_shape->SetSubsetMaterial(1, b);

    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"getMeshSubsetMaterialEffectMap0(s, 0)", {"Mirror", "3"}},
        {"getMeshSubsetMaterialEffectMap1(s, 0)", {"Canvas", "5"}},
        // The second kind bit of a normal or specular map reports 2.
        {"getMeshSubsetMaterialNormalMap(s, 0)", {"Waves", "2"}},
        {"getMeshSubsetMaterialSpecularMap(s, 0)", {"Stone", "1"}},
        {"getMeshSubsetMaterialEffectMap0(s, 1)", {"Stone", "1"}},
        {"getMeshSubsetMaterialEffectMap1(s, 1)", {"Waves", "2"}},
        {"getMeshSubsetMaterialNormalMap(s, 1)", {"", "0"}},
        {"getMeshSubsetMaterialEffectMap0(s, 2)", {"", "0"}},
        {"getMeshSubsetMaterialEffectMap0(n, 0)", {"", "0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Results(std::string("shape.") + c.first), c.second) << c.first;
}

// Scripts give and receive angles in degrees, while the record holds radians: 90 is stored as
// about 1.5708. The looser tolerance on the rotations leaves room for converting there and back in
// floats.
TEST_F(AIScriptAPI_ShapeTest, UVTransformsRoundTripInDegrees)
{
    Run("shape.setMeshSubsetMaterialEffectMap0AdditionalUVRotation(s, 0, 0.5, 0.5, 90)");
    ExpectNumbers("shape.getMeshSubsetMaterialEffectMap0AdditionalUVRotation(s, 0)", {0.5f, 0.5f, 90}, 1e-4f);
    EXPECT_NEAR(Record(0).effectMap0UVRotation[2], 1.5707964f, 1e-6f);
    EXPECT_TRUE(Record(0).flags & GFXMeshInstance::kOverrideEffectMap0UVRotation);
    // Setting the rotation has made a record for subset 0, but its scale was not touched and still
    // reads 1, 1.
    ExpectNumbers("shape.getMeshSubsetMaterialEffectMap0AdditionalUVScale(s, 0)", {1, 1});
    Run("shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset(s, 0, 0.25, -2)");
    Run("shape.setMeshSubsetMaterialEffectMap1AdditionalUVScale(s, 1, 2, 3)");
    Run("shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(s, 1, 1, 0)");
    Run("shape.setMeshSubsetMaterialEffectMap1AdditionalUVRotation(s, 1, 0, 1, -45)");
    ExpectNumbers("shape.getMeshSubsetMaterialEffectMap0AdditionalUVOffset(s, 0)", {0.25f, -2});
    ExpectNumbers("shape.getMeshSubsetMaterialEffectMap1AdditionalUVScale(s, 1)", {2, 3});
    ExpectNumbers("shape.getMeshSubsetMaterialEffectMap1AdditionalUVOffset(s, 1)", {1, 0});
    ExpectNumbers("shape.getMeshSubsetMaterialEffectMap1AdditionalUVRotation(s, 1)", {0, 1, -45}, 1e-4f);
    EXPECT_EQ(Record(1).flags,
              GFXMeshInstance::kOverrideEffectMap1UVScale | GFXMeshInstance::kOverrideEffectMap1UVOffset);
}

// Looks for the movie first in the override record and then in the material, so one set of
// functions controls whichever movie the subset uses.
TEST_F(AIScriptAPI_ShapeTest, EffectMap0MovieIsTheOverridesFirstThenTheMaterials)
{
    MOVMovie* own = Named<MOVMovie>(kResourceTypeMovie, "Own");
    MOVMovie* other = Named<MOVMovie>(kResourceTypeMovie, "Other");
    GFXTexture* texture = Named<GFXTexture>(kResourceTypeTexture, "Plain");
    GFXMaterial* screen = Named<GFXMaterial>(kResourceTypeMaterial, "Screen");
    GFXMaterial* plain = Named<GFXMaterial>(kResourceTypeMaterial, "PlainMaterial");
    screen->SetEffectMap0Movie(own);
    plain->SetEffectMap0Texture(texture);
    m_shape->SetSubsetMaterial(0, screen);
    m_shape->SetSubsetMaterial(1, plain);

    // The getters tell two cases apart: 0 for a movie that has not started, and -1 when the subset
    // has no movie to ask, be it for lack of one in the material or of a material in the slot.
    const char* const getters[] = {"getMeshSubsetMaterialEffectMap0MovieBufferingProgress",
                                   "getMeshSubsetMaterialEffectMap0MoviePlaybackProgress",
                                   "getMeshSubsetMaterialEffectMap0MoviePlaybackCursor"};
    for (const char* getter : getters)
    {
        EXPECT_EQ(Result(std::string("shape.") + getter + "(s, 0)"), "0") << getter;
        EXPECT_EQ(Result(std::string("shape.") + getter + "(s, 1)"), "-1") << "no movie: " << getter;
        EXPECT_EQ(Result(std::string("shape.") + getter + "(s, 2)"), "-1") << "no material: " << getter;
    }
    Run("shape.playMeshSubsetMaterialEffectMap0Movie(s, 0)");
    EXPECT_FALSE(own->IsPaused());
    Run("shape.stopMeshSubsetMaterialEffectMap0Movie(s, 0)");
    // Stopping pauses the movie and asks for a rewind, where pausing would keep the position; the
    // two flags together are the whole state expected here.
    EXPECT_EQ(own->GetPlayFlags(), MOVMovie::kFlagPaused | MOVMovie::kFlagRewindRequested);

    // The tolerance takes the low byte: 0.1 * 255 = 25.5, cut to 25 = 0x19. Green 1 gives the FF
    // in the second byte.
    Run("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(s, 0, 0, 1, 0, 0.1)");
    EXPECT_EQ(own->GetTransparentColor(), 0x00FF0019u);
    EXPECT_TRUE(own->GetPlayFlags() & MOVMovie::kFlagColorKey);
    Run("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(s, 0, 2, -1, 0.5, 3)");
    EXPECT_EQ(own->GetTransparentColor(), 0xFF007FFFu) << "saturated, not clamped first";
    // A negative tolerance switches the colour key off instead of being stored as 0.
    Run("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(s, 0, 0, 1, 0, -1)");
    EXPECT_FALSE(own->GetPlayFlags() & MOVMovie::kFlagColorKey);

    // The override's movie wins over the material's.
    Run("shape.overrideMeshSubsetMaterialEffectMap0(s, 0, 'Other', shape.kMapTypeMovie)");
    // The material's movie was stopped earlier, so it is still paused unless this call wrongly
    // reaches it too.
    Run("shape.playMeshSubsetMaterialEffectMap0Movie(s, 0)");
    EXPECT_FALSE(other->IsPaused());
    EXPECT_TRUE(own->IsPaused());
    Run("shape.pauseMeshSubsetMaterialEffectMap0Movie(s, 0)");
    EXPECT_TRUE(other->IsPaused());
    // A movie kind over an empty map (as a stale record could hold) is no
    // movie, and the material's is not used instead.
    auto& record = const_cast<GFXMeshInstance::OverriddenParams&>(Record(0));
    Resource* held = record.maps[GFXMeshInstance::kSlotEffectMap0];
    record.maps[GFXMeshInstance::kSlotEffectMap0] = nullptr;
    EXPECT_EQ(Result("shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(s, 0)"), "-1");
    record.maps[GFXMeshInstance::kSlotEffectMap0] = held;
}

// One curve on p is taken through its life: added without points, coloured, given points, edited
// and removed. The steps build on each other, so the values expected late in the test depend on
// the calls before them.
TEST_F(AIScriptAPI_ShapeTest, CurvesAreAddedEditedAndEvaluated)
{
    // Adding a curve gives the plain object its shape attributes. It still has no mesh, so its
    // subset count stays 0.
    EXPECT_EQ(Results("shape.addCurve(p, shape.kCurveTypeBezier), shape.getCurveCount(p), shape.getMeshSubsetCount(p)"),
              (std::vector<std::string>{"true", "1", "0"}));
    ObjectShapeAttributes* shape = Shape(m_plain);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetCurveAt(0).GetType(), GFXCurve::kCurveTypeBezier);
    // 256 + 3 = 259 = 0x103, whose low byte is 3, the Catmull-Rom type.
    Run("shape.addCurve(p, 256 + 3)");
    EXPECT_EQ(shape->GetCurveAt(1).GetType(), GFXCurve::kCurveTypeCatmullRom) << "the low 8 bits";
    EXPECT_EQ(Result("shape.addCurve(nil, 0)"), "false");

    ExpectNumbers("shape.getCurveStartColor(p, 0)", {1, 1, 1});
    // A curve without points has its position at the origin, while colour and opacity are still
    // blended between start and end, both opaque white at first.
    ExpectNumbers("shape.evaluateCurve(p, 0, 0.5)", {0, 0, 0, 1, 1, 1, 1});
    Run("shape.setCurveStartOpacity(p, 0, 0)");
    // Opacity runs from 0 to 1, so a quarter of the way gives 0.25. The blend is done in floats:
    // rounded to a byte it would be 63/255, about 0.247, and miss the tolerance.
    ExpectNumbers("shape.evaluateCurve(p, 0, 0.25)", {0, 0, 0, 1, 1, 1, 0.25f});
    Run("shape.setCurveStartColor(p, 0, 2, -1, 0.5)");
    EXPECT_EQ(shape->GetCurveAt(0).GetStartColor(), 0xFF007F00u) << "opacity kept";
    // Opacity and colour share one packed value and each setter leaves the other's part alone, so
    // 0.5 remains as the low 7F after the colour is set to 00, 7F and FF.
    Run("shape.setCurveEndOpacity(p, 0, 0.5)");
    Run("shape.setCurveEndColor(p, 0, 0, 0.5, 9)");
    EXPECT_EQ(shape->GetCurveAt(0).GetEndColor(), 0x007FFF7Fu);
    ExpectNumbers("shape.getCurveEndColor(p, 0)", {0, k127, 1});

    // Points: the object's and its parent's bounds go stale; the curve's box follows.
    Object* parent = m_kernel->GetObjectFactory()->CreateObject(Object::kTypeGroup, 300);
    m_objects.push_back(parent);
    ASSERT_TRUE(parent->GetGroupAttributes()->AddChild(m_plain, false, -1));
    // Both flags are cleared first, since adding the child or the curve may have set them; what is
    // found below then comes from adding the points.
    m_plain->ClearStateFlag(Object::kStateBoundingVolumesStale);
    parent->ClearStateFlag(Object::kStateBoundingVolumesStale);
    Run("shape.addCurvePoint(p, 0, 1, 2, 3) shape.addCurvePoint(p, 0, 4, 6, 3)");
    EXPECT_TRUE(m_plain->GetState() & Object::kStateBoundingVolumesStale);
    EXPECT_TRUE(parent->GetState() & Object::kStateBoundingVolumesStale);
    EXPECT_EQ(shape->GetCurveAt(0).GetBox().max.y, 6.0f);
    // From (1, 2, 3) to (4, 6, 3) the steps are 3, 4 and 0, so the length is 5. A factor of 1.5
    // acts as 1 and gives the last point with the end colour and opacity.
    ExpectNumbers("shape.getCurveLength(p, 0)", {5});
    ExpectNumbers("shape.evaluateCurve(p, 0, 1.5)", {4, 6, 3, 0, k127, 1, k127});
    ExpectNumbers("shape.getCurvePoint(p, 0, 1)", {4, 6, 3});

    // Out-of-range curve and point indices change nothing and read zeros.
    Run("shape.addCurvePoint(p, 0, 7, 6, 3)");
    // There are three points and two curves at this stage, so point 3 is the first index out of
    // range, and curves 5 and 9 lie well beyond.
    Run("shape.setCurvePoint(p, 0, 3, 9, 9, 9) shape.removeCurve(p, 5) shape.addCurvePoint(p, 9, 1, 1, 1)");
    EXPECT_EQ(Results("shape.getCurvePointCount(p, 0), shape.getCurveCount(p), shape.getCurvePointCount(p, 9)"),
              (std::vector<std::string>{"3", "2", "0"}));
    ExpectNumbers("shape.getCurvePoint(p, 0, 3)", {0, 0, 0});
    ExpectNumbers("shape.getCurvePoint(p, 7, 0)", {0, 0, 0});
    // With no such curve all seven results are 0, colour and opacity included, unlike the white of
    // a curve that merely has no points.
    ExpectNumbers("shape.evaluateCurve(p, 2, 0.5)", {0, 0, 0, 0, 0, 0, 0});
    ExpectNumbers("shape.getCurveLength(p, 2)", {0});
    // Point 2 is moved to (4, 9, 3) and then becomes point 1 when point 0 is removed; removing
    // point 8 does nothing, which leaves two points.
    Run("shape.setCurvePoint(p, 0, 2, 4, 9, 3) shape.removeCurvePoint(p, 0, 0) shape.removeCurvePoint(p, 0, 8)");
    ExpectNumbers("shape.getCurvePoint(p, 0, 1)", {4, 9, 3});
    ExpectNumbers("shape.getCurvePointCount(p, 0)", {2});
    Run("shape.removeCurve(p, 0)");
    EXPECT_EQ(shape->GetCurveCount(), 1u);
    EXPECT_EQ(shape->GetCurveAt(0).GetType(), GFXCurve::kCurveTypeCatmullRom) << "later curves move down";
}

// Arc lengths and arc-length positions against a dense sampling of the
// textbook curves (Catmull-Rom ends doubled, one cubic Bezier group). The
// B-spline is left to the curve's own tests: its last point is
// (P(n-2) + 5 P(n-1)) / 6, not where its last segment arrives, so its length
// is no textbook arc length.
TEST_F(AIScriptAPI_ShapeTest, CurveLengthsAndPositionsMatchADenseSampling)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    // Takes the type, five points and the factors as one flat list. The curve is cut into 20001
    // samples for each segment and the chord lengths are summed up; a factor picks the first
    // sample whose distance reaches that share of the total. It prints the length and then one
    // position for each factor.
    const char* const script =
        "t = int(a[0]); P = a[1:16].reshape(5, 3); fs = a[16:]\n"
        "def seg(q0, q1, q2, q3, s):\n"
        "    s = s[:, None]\n"
        "    return 0.5*(2*q1 + (q2-q0)*s + (2*q0-5*q1+4*q2-q3)*s**2 + (3*q1-q0-3*q2+q3)*s**3)\n"
        "s = np.linspace(0, 1, 20001)\n"
        "if t == 0: pts = np.concatenate([P[i] + (P[i+1]-P[i])*s[:, None] for i in range(4)])\n"
        "elif t == 2: pts = (1-s[:, None])**3*P[0] + 3*(1-s[:, None])**2*s[:, None]*P[1] + "
        "3*(1-s[:, None])*s[:, None]**2*P[2] + s[:, None]**3*P[3]\n"
        "else:\n"
        "    X = np.vstack([P[0], P, P[4]])\n"
        "    pts = np.concatenate([seg(X[i], X[i+1], X[i+2], X[i+3], s) for i in range(4)])\n"
        "d = np.concatenate([[0], np.cumsum(np.linalg.norm(np.diff(pts, axis=0), axis=1))])\n"
        "out = [d[-1]]\n"
        "for f in fs:\n"
        "    k = np.searchsorted(d, f*d[-1]); out += list(pts[min(k, len(pts)-1)])\n"
        "print(' '.join(repr(float(v)) for v in out))\n";
    const std::vector<double> points = {0, 0, 0, 1, 2, 0, 3, 2, 1, 4, 0, 1, 6, 1, 0};
    const std::vector<double> factors = {0.3, 0.7};
    for (int type : {0, 2, 3})
    {
        // The Bezier group uses its first four points.
        const int count = type == 2 ? 4 : 5;
        std::vector<double> input = {static_cast<double>(type)};
        input.insert(input.end(), points.begin(), points.end());
        input.insert(input.end(), factors.begin(), factors.end());
        const std::vector<double> oracle = NumpyOracle::Run(script, input);
        // One length and two positions of three coordinates make seven numbers.
        ASSERT_EQ(oracle.size(), 7u) << type;

        std::ostringstream lua;
        // The global __c keeps the index of the new curve, read before the curve is added, so the
        // later calls in this round address it while earlier curves stay in place.
        lua << "__c = shape.getCurveCount(p) shape.addCurve(p, " << type << ")";
        for (int i = 0; i < count; ++i)
            lua << " shape.addCurvePoint(p, __c, " << points[3 * i] << ", " << points[3 * i + 1] << ", "
                << points[3 * i + 2] << ")";
        Run(lua.str());
        // Lengths have to agree within a thousandth. Positions get 0.005 of the total length,
        // since they also carry the error of turning a distance back into a place on the curve.
        const float length = Numbers("shape.getCurveLength(p, __c)")[0];
        EXPECT_NEAR(length, oracle[0], 1e-3 * oracle[0]) << "type " << type;
        for (size_t f = 0; f < factors.size(); ++f)
        {
            const std::vector<float> at = Numbers("shape.evaluateCurve(p, __c, " + std::to_string(factors[f]) + ")");
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(at[axis], oracle[1 + 3 * f + axis], 5e-3 * oracle[0])
                    << "type " << type << " factor " << factors[f] << " axis " << axis;
        }
    }
    // A polyline measures exactly the sum of its segments.
    EXPECT_NEAR(Numbers("shape.getCurveLength(p, 0)")[0], 3.0 * std::sqrt(5.0) + std::sqrt(6.0), 1e-5);
}

// A per-subset setter grew the instance's lists up to any index: 4e9 asked
// for billions of records. Indices past 65535 now address nothing.
TEST_F(AIScriptAPI_ShapeTest, HostileSubsetAndCurveIndicesAllocateAndReadNothing)
{
    Named<GFXMaterial>(kResourceTypeMaterial, "M");
    Named<GFXTexture>(kResourceTypeTexture, "T");
    // The curve and its point give the curve getters something at index 0, and the count at the
    // end shows that this point was left alone.
    Run("shape.addCurve(s, 0) shape.addCurvePoint(s, 0, 1, 1, 1)");
    const char* const setters[] = {
        "setMeshSubsetMaterial(s, %, 'M')",
        "overrideMeshSubsetMaterialEmissive(s, %, 1, 1, 1, 1)",
        "overrideMeshSubsetMaterialFresnel(s, %, 1, 1, 1, 1, 1)",
        "overrideMeshSubsetMaterialShininess(s, %, 1, 1)",
        "overrideMeshSubsetMaterialEffectIntensity(s, %, 1, 1)",
        "overrideMeshSubsetMaterialEffectMap1(s, %, 'T')",
        "overrideMeshSubsetMaterialSpecularMap(s, %, '')",
        "setMeshSubsetMaterialEffectMap0AdditionalUVRotation(s, %, 1, 1, 1)",
        "setMeshSubsetMaterialEffectMap1AdditionalUVScale(s, %, 2, 2)",
        "setMeshSubsetAdditionalDiffuse(s, %, 1, 1, 1)",
    };
    // A % stands for the index, and getCurvePoint takes it twice, as curve and as point.
    const char* const getters[] = {
        "getMeshSubsetMaterialName(s, %)",
        "getMeshSubsetMaterialDiffuseOverride(s, %)",
        "getMeshSubsetMaterialEffectMap0(s, %)",
        "getMeshSubsetMaterialEffectMap0MoviePlaybackCursor(s, %)",
        "getCurvePoint(s, %, %)",
        "getCurvePointCount(s, %)",
        "evaluateCurve(s, %, 0.5)",
    };
    // Replaces each % in turn. The loop ends because none of the index texts contains a % itself.
    auto with = [](std::string call, const char* index) {
        for (size_t at; (at = call.find('%')) != std::string::npos;)
            call.replace(at, 1, index);
        return "shape." + call;
    };
    // 65536 is the first index past the limit. 2^32 has only zeros in its low 32 bits, so it would
    // land on index 0 if it were merely cut to that width, and 1/0 is infinity in Lua.
    for (const char* index : {"4e9", "65536", "2^32", "1e30", "1/0"})
    {
        for (const char* setter : setters)
            Run(with(setter, index));
        for (const char* getter : getters)
            EXPECT_FALSE(Results(with(getter, index)).empty()) << getter;
        // Both lists must still be empty after the setters have run, so these indices are tried
        // before the ones that do reach index 0 and grow the lists.
        EXPECT_EQ(m_shape->GetMaterialCount(), 0u) << index;
        EXPECT_EQ(m_shape->GetOverriddenParamsCount(), 0u) << index;
    }
    // NaN and -1e30 read as index 0.
    for (const char* index : {"0/0", "-1e30"})
        for (const char* setter : setters)
            Run(with(setter, index));
    // All the setters met at index 0, so there is one slot and one record however many calls were
    // made.
    EXPECT_EQ(m_shape->GetMaterialCount(), 1u);
    EXPECT_EQ(m_shape->GetOverriddenParamsCount(), 1u);
    EXPECT_EQ(Results("shape.getCurvePointCount(s, 0)"), (std::vector<std::string>{"1"}));
}

// Runs the checks written in Lua inside the same script call, with the material they name made
// first. The lower bound on the number of checks keeps a script that stops early, or checks next
// to nothing, from passing with an empty list of failures.
TEST_F(AIScriptAPI_ShapeTest, ScriptedShapePackage)
{
    Named<GFXMaterial>(kResourceTypeMaterial, "Red");
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPIShape.lua");
    EXPECT_GT(outcome.checks, 10);
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
}

} // namespace
