// The shape natives of subset materials, map overrides, texture-coordinate
// transforms, effect map 0 movies and colour and value overrides, through
// the native table.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace ShapeMaterialsNativeTest {

// The short name lets the case tables point at a field of a record, as in &Record::diffuse.
typedef GFXMeshInstance::OverriddenParams Record;

// o: a shape whose mesh has three subsets; m: a shape whose instance shows
// no mesh; n: a shape without an instance; p: an object without the shape bit.
class AINative_ShapeMaterialsTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        // The two shapes differ in their mesh: m_three shows three subsets, while m_bare is an
        // instance that exists without a mesh.
        m_shape = NewShape(100, 3, &m_three);
        m_meshless = NewShape(101, 0, &m_bare, false);
        // SetMesh is not called for this object, which is what leaves it without an instance,
        // unlike m_meshless.
        m_noInstance = NewPlainObject(102, Object::kTypeShape);
        m_plain = NewPlainObject(103);
        Begin();
    }

    // A shape object with a mesh of the subsets (or no mesh at all).
    Object* NewShape(uint32_t id, uint32_t subsets, GFXMeshInstance** instance, bool withMesh = true)
    {
        Object* object = NewPlainObject(id, Object::kTypeShape);
        GFXMesh* mesh =
            withMesh ? static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh)) : nullptr;
        // The mesh is null when withMesh is false, so subsets must be 0 in that case or this loop
        // would use a null pointer.
        for (uint32_t i = 0; i < subsets; ++i)
            EXPECT_NE(mesh->AddSubset(), nullptr);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        // SetMesh is called with null as well, since that is how the meshless shape still gets an
        // instance.
        EXPECT_TRUE(shape->SetMesh(mesh));
        // The local reference is given back after the shape has taken the mesh. Released any
        // earlier, the mesh could be destroyed before it is set.
        if (mesh)
            mesh->Release();
        *instance = shape->GetMeshInstance();
        return object;
    }

    Value O() { return ObjectHandle(m_shape); }
    Value M() { return ObjectHandle(m_meshless); }
    // Reads the record straight from the instance, so that a native setter can be checked without
    // relying on the native getter.
    const Record* At(uint32_t subset) const { return m_three->GetOverriddenParams(subset); }

    Object* m_shape = nullptr;
    Object* m_meshless = nullptr;
    Object* m_noInstance = nullptr;
    Object* m_plain = nullptr;
    GFXMeshInstance* m_three = nullptr;
    GFXMeshInstance* m_bare = nullptr;
};

// ---------------------------------------------------------------------------
// Subset materials

TEST_F(AINative_ShapeMaterialsTest, SubsetMaterialsAreSetByNameAndEmptiedByAnEmptyName)
{
    // The fixture's own reference to red counts as 1 in all the reference checks below; each slot
    // that holds it adds one more.
    GFXMaterial* red = Named<GFXMaterial>(kResourceTypeMaterial, "Red");
    EXPECT_EQ(Call("shape.getMeshSubsetCount", {O()}), "3");
    EXPECT_EQ(Call("shape.getMeshSubsetCount", {M()}), "0");

    EXPECT_EQ(Call("shape.setMeshSubsetMaterial", {O(), Number(-1), Text("Red")}), "");
    EXPECT_EQ(m_three->GetSubsetMaterial(0), red);
    EXPECT_EQ(red->GetReferenceCount(), 2u) << "the slot's reference; the look-up's was released";
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialName", {O(), Number(-1)}), "'Red'") << "-1 reads slot 0";
    // An empty slot and an index past the slots give the same empty name, so a script cannot tell
    // them apart by this getter.
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialName", {O(), Number(1)}), "''");
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialName", {O(), Number(7)}), "''");

    // A name that finds nothing is not treated like an empty name: the first keeps the old
    // material, the second removes it.
    Call("shape.setMeshSubsetMaterial", {O(), Number(0), Text("Missing")});
    EXPECT_EQ(m_three->GetSubsetMaterial(0), red) << "a name that does not load leaves the slot";

    // The whole mesh: every subset of the mesh, and only those.
    m_three->SetSubsetMaterial(3, red);
    // Slot 3 was filled directly on the instance, although the mesh has just subsets 0 to 2. It
    // serves as a marker for how far the whole-mesh call reaches.
    Call("shape.setMeshMaterial", {O(), Text("Red")});
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(m_three->GetSubsetMaterial(i), red) << i;
    // One reference of the fixture's own plus one for each of the slots 0 to 3 makes 5, so setting
    // red over itself in slot 0 leaked nothing.
    EXPECT_EQ(red->GetReferenceCount(), 5u);
    Call("shape.setMeshMaterial", {O(), Text("")});
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_three->GetSubsetMaterial(i), nullptr) << i;
    EXPECT_EQ(m_three->GetSubsetMaterial(3), red) << "slot 3 lies past the mesh's subsets";

    // Without a mesh: one slot is emptied all the same, the whole mesh is not.
    m_bare->SetSubsetMaterial(0, red);
    m_bare->SetSubsetMaterial(2, red);
    // The whole-mesh form walks the subsets of the mesh. With no mesh there are none to walk, so
    // both filled slots keep their material.
    Call("shape.setMeshMaterial", {M(), Text("")});
    EXPECT_EQ(m_bare->GetSubsetMaterial(0), red);
    // The form for one subset goes by the index alone and does not need a mesh, so it empties slot
    // 2 and then slot 0.
    Call("shape.setMeshSubsetMaterial", {M(), Number(2), Text("")});
    Call("shape.setMeshSubsetMaterial", {M(), Number(0), Nil()});
    EXPECT_EQ(m_bare->GetSubsetMaterial(0), nullptr) << "no name counts as empty";
    EXPECT_EQ(m_bare->GetSubsetMaterial(2), nullptr);
    // What remains is the fixture's own reference and the one of slot 3 on the three-subset
    // instance.
    EXPECT_EQ(red->GetReferenceCount(), 2u);
}

TEST_F(AINative_ShapeMaterialsTest, ANumberNamesTheMaterialUnderTheRunningModelsFolder)
{
    // Both names exist, so the number 12 finds a material either way and the test can see which of
    // the two was chosen.
    GFXMaterial* plain = Named<GFXMaterial>(kResourceTypeMaterial, "12");
    GFXMaterial* inFolder = Named<GFXMaterial>(kResourceTypeMaterial, "Props/12");
    // No model with a folder is running yet, so the number becomes the plain name \"12\".
    Call("shape.setMeshSubsetMaterial", {O(), Number(0), Number(12)});
    EXPECT_EQ(m_three->GetSubsetMaterial(0), plain);

    // The folder is the part of the model's name before the slash, so under Props/Crate the number
    // 12 becomes \"Props/12\".
    AIModel* model = NewModel("Props/Crate", {});
    Object* crate = GameFixture::Test::NewObject(9, {model});
    End();
    // The natives now run for the crate's first AI instance, and the number form takes its folder
    // from there. The earlier run has to be ended first.
    Begin(crate->GetAIController()->GetAIInstanceAt(0));
    Call("shape.setMeshSubsetMaterial", {O(), Number(1), Number(12)});
    // With the folder put in front this would become Props/Props/12 and find nothing. Slot 2 is
    // the proof, since slot 1 already held the material from the line before.
    Call("shape.setMeshMaterial", {O(), Text("Props/12")});
    EXPECT_EQ(m_three->GetSubsetMaterial(1), inFolder);
    EXPECT_EQ(m_three->GetSubsetMaterial(2), inFolder) << "a name with '/' is taken as it is";
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialName", {O(), Number(1)}), "'Props/12'");
}

TEST_F(AINative_ShapeMaterialsTest, MapGettersReportTheSourceKindInTheirOrder)
{
    GFXTexture* stone = Named<GFXTexture>(kResourceTypeTexture, "Stone");
    GFXTexture* unnamed = Named<GFXTexture>(kResourceTypeTexture, "Unnamed");
    // The name is removed after the texture was made, which gives a map that is present but
    // nameless. Its kind of 1 is then the sole sign that a resource is there.
    unnamed->SetName(String());
    GFXRenderMap* mirror = Named<GFXRenderMap>(kResourceTypeRenderMap, "Mirror");
    GFXTextureClip* waves = Named<GFXTextureClip>(kResourceTypeTextureClip, "Waves");
    GFXPixelMap* canvas = Named<GFXPixelMap>(kResourceTypePixelMap, "Canvas");
    MOVMovie* film = Named<MOVMovie>(kResourceTypeMovie, "Film");
    GFXMaterial* a = Named<GFXMaterial>(kResourceTypeMaterial, "A");
    GFXMaterial* b = Named<GFXMaterial>(kResourceTypeMaterial, "B");
    GFXMaterial* c = Named<GFXMaterial>(kResourceTypeMaterial, "C");
    // Together the three materials use each source kind a getter can report: texture 1, texture
    // clip 2, render map 3, movie 4 and pixel map 5.
    a->SetEffectMap0RenderMap(mirror);
    a->SetEffectMap1PixelMap(canvas);
    a->SetNormalMapTextureClip(waves);
    a->SetSpecularMapTexture(stone);
    b->SetEffectMap0Texture(stone);
    b->SetEffectMap1Movie(film);
    b->SetNormalMapTexture(unnamed);
    // The sixth kind of effect map 0 carries no resource, whatever its texture.
    c->SetEffectMap0Texture(stone);
    c->SetFlags2(c->GetFlags2() | GFXMaterial::kFlag2EffectMap0Textureless);
    c->SetEffectMap1TextureClip(waves);
    m_three->SetSubsetMaterial(0, a);
    m_three->SetSubsetMaterial(1, b);
    m_three->SetSubsetMaterial(2, c);

    const struct
    {
        const char* native;
        float subset;
        const char* expected;
    } cases[] = {
        {"shape.getMeshSubsetMaterialEffectMap0", 0, "'Mirror',3"},
        {"shape.getMeshSubsetMaterialEffectMap1", 0, "'Canvas',5"},
        {"shape.getMeshSubsetMaterialNormalMap", 0, "'Waves',2"},
        {"shape.getMeshSubsetMaterialSpecularMap", 0, "'Stone',1"},
        {"shape.getMeshSubsetMaterialEffectMap0", 1, "'Stone',1"},
        {"shape.getMeshSubsetMaterialEffectMap1", 1, "'Film',4"},
        {"shape.getMeshSubsetMaterialNormalMap", 1, "'',1"}, // a resource without a name
        {"shape.getMeshSubsetMaterialSpecularMap", 1, "'',0"},
        {"shape.getMeshSubsetMaterialEffectMap0", 2, "'',0"},
        {"shape.getMeshSubsetMaterialEffectMap1", 2, "'Waves',2"},
        {"shape.getMeshSubsetMaterialEffectMap0", 3, "'',0"}, // no material in the slot
    };
    // Subset 0 covers kinds 1, 2, 3 and 5, subset 1 adds the movie and the nameless texture, and
    // subsets 2 and 3 show the ways to get a kind of 0.
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.native, {O(), Number(c.subset)}), c.expected) << c.native << " " << c.subset;

    // Normal and specular maps know only textures and clips: flags of the
    // effect maps' other kinds never make them report 3, 4 or 5.
    a->SetFlags(a->GetFlags() | GFXMaterial::kFlagEffectMap0Movie | GFXMaterial::kFlagEffectMap1RenderMap);
    a->SetFlags2(a->GetFlags2() | GFXMaterial::kFlag2EffectMap0PixelMap | GFXMaterial::kFlag2EffectMap1PixelMap);
    // The answers are the same as in the table, although the material now carries flags for a
    // movie, a render map and pixel maps on its effect maps.
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialNormalMap", {O(), Number(0)}), "'Waves',2");
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialSpecularMap", {O(), Number(0)}), "'Stone',1");
}

// ---------------------------------------------------------------------------
// Colour and value overrides

TEST_F(AINative_ShapeMaterialsTest, ColourOverridesClampEachChannelBeforeTheByte)
{
    // Each channel is held to 0..1, multiplied by 255 and cut to a byte. 0.5 gives 127.5, stored
    // as 7F, and reads back as 127 / 255, which prints as 0.498039. Red takes the high byte and
    // the factor the low one, so 1, 0.5, 0, 1 becomes 0xFF7F00FF.
    const struct
    {
        const char* setter;
        const char* getter;
        // A pointer to member, so that one loop can check a different colour of the record for
        // each row.
        GFXColor Record::*field;
        // Red, green, blue and the factor, in the order in which the setter takes them.
        float channels[4];
        GFXColor word;
        const char* readBack;
    } cases[] = {
        {"shape.overrideMeshSubsetMaterialDiffuse", "shape.getMeshSubsetMaterialDiffuseOverride", &Record::diffuse,
         {1, 0.5f, 0, 1}, 0xFF7F00FF, "1,0.498039,0,1"},
        {"shape.overrideMeshSubsetMaterialSpecular", "shape.getMeshSubsetMaterialSpecularOverride",
         &Record::specular, {2, -1, NAN, 0.5f}, 0xFF00007F, "1,0,0,0.498039"},
        // A factor of 0 stores the colour with the override off.
        {"shape.overrideMeshSubsetMaterialEmissive", "shape.getMeshSubsetMaterialEmissiveOverride",
         &Record::emissive, {0.2f, 0.4f, 0.6f, 0}, 0x33669900, "0.2,0.4,0.6,0"},
        {"shape.overrideMeshSubsetMaterialAmbient", "shape.getMeshSubsetMaterialAmbientOverride", &Record::ambient,
         {0, 0, 1, 0.003f}, 0x0000FF00, "0,0,1,0"},
    };
    for (const auto& c : cases)
    {
        Call(c.setter, {O(), Number(1), Number(c.channels[0]), Number(c.channels[1]), Number(c.channels[2]),
                        Number(c.channels[3])});
        ASSERT_NE(At(1), nullptr);
        // The stored word is checked before the getter runs, so two mistakes that cancel out
        // between setter and getter would still show.
        EXPECT_EQ(At(1)->*c.field, c.word) << c.setter;
        EXPECT_EQ(Call(c.getter, {O(), Number(1)}), c.readBack) << c.getter;
    }
    // Whether an override is on follows from the stored byte of the factor. Emissive has a factor
    // of 0, and the ambient 0.003 * 255 is 0.765, cut to 0, so both are off; diffuse and specular
    // stay on.
    EXPECT_EQ(At(1)->flags & (GFXMeshInstance::kOverrideEmissive | GFXMeshInstance::kOverrideAmbient |
                              GFXMeshInstance::kOverrideDiffuse | GFXMeshInstance::kOverrideSpecular),
              GFXMeshInstance::kOverrideDiffuse | GFXMeshInstance::kOverrideSpecular);
    // Writing to subset 1 grows the records up to that index, which makes two: the untouched
    // record 0 and record 1.
    EXPECT_EQ(m_three->GetOverriddenParamsCount(), 2u);

    // Fresnel: the intensity in the low byte, the factor a clamped float.
    Call("shape.overrideMeshSubsetMaterialFresnel",
         {O(), Number(0), Number(1), Number(1), Number(1), Number(0.5f), Number(2)});
    // Here 0.5 is the intensity and becomes the low byte 7F. The factor is kept as a float outside
    // the word, where 2 is held to 1, the last value read back below.
    EXPECT_EQ(At(0)->fresnel, 0xFFFFFF7Fu);
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialFresnelOverride", {O(), Number(0)}), "1,1,1,0.498039,1");
}

TEST_F(AINative_ShapeMaterialsTest, WholeMeshOverridesReachEverySubsetAndKeepLaterRecords)
{
    // The argument is the highest index and not a count: 5 gives the six records counted below.
    ASSERT_TRUE(m_three->EnsureOverriddenParams(5));
    // Record 4 lies past the three subsets of the mesh and gets a value of its own, so a
    // whole-mesh call that went too far would overwrite it.
    m_three->OverrideSubsetMaterialAmbient(4, 0x10203040);
    Call("shape.overrideMeshMaterialAmbient", {O(), Number(1), Number(0), Number(0), Number(1)});
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(At(i)->ambient, 0xFF0000FFu) << i;
    // Record 3 is the first one behind the mesh's subsets and must still hold its initial 0.
    EXPECT_EQ(At(3)->ambient, 0u);
    EXPECT_EQ(At(4)->ambient, 0x10203040u);
    // The whole-mesh call needs three records and finds six. It must not shrink the array to its
    // own size, or the later records would be lost.
    EXPECT_EQ(m_three->GetOverriddenParamsCount(), 6u);

    Call("shape.overrideMeshMaterialFresnel", {O(), Number(0), Number(1), Number(0), Number(1), Number(-3)});
    // The intensity 1 is kept and the factor -3 is held to 0, hence the two last values 1 and 0.
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialFresnelOverride", {O(), Number(2)}), "0,1,0,1,0");
    EXPECT_EQ(At(3)->fresnel, 0u);

    // Without a mesh the whole-mesh forms make no record.
    for (const char* native : {"shape.overrideMeshMaterialEmissive", "shape.overrideMeshMaterialDiffuse",
                               "shape.overrideMeshMaterialSpecular", "shape.overrideMeshMaterialFresnel"})
        Call(native, {M(), Number(1), Number(1), Number(1), Number(1), Number(1)});
    // A mesh of no subsets gives the loop nothing to do, so neither a record nor the state flag
    // that goes with records may appear.
    EXPECT_EQ(m_bare->GetOverriddenParamsCount(), 0u);
    EXPECT_FALSE(m_bare->GetStateFlags() & GFXMeshInstance::kStateOverrides);
}

TEST_F(AINative_ShapeMaterialsTest, ValueOverridesStoreClampedValuesAndReadThemBack)
{
    // Opacity, threshold and effect intensity are kept as floats, so 0.75 reads back exactly,
    // while shininess loses precision through its bytes.
    const struct
    {
        const char* setter;
        const char* getter;
        float value, factor;
        const char* readBack;
    } cases[] = {
        {"shape.overrideMeshSubsetMaterialOpacity", "shape.getMeshSubsetMaterialOpacityOverride", 1.5f, 0.5f,
         "1,0.5"},
        {"shape.overrideMeshSubsetMaterialOpacityThreshold", "shape.getMeshSubsetMaterialOpacityThresholdOverride",
         -2, 0.25f, "0,0.25"},
        {"shape.overrideMeshSubsetMaterialEffectIntensity", "shape.getMeshSubsetMaterialEffectIntensityOverride",
         0.75f, 4, "0.75,1"},
        {"shape.overrideMeshSubsetMaterialEffectIntensity", "shape.getMeshSubsetMaterialEffectIntensityOverride",
         0.75f, NAN, "0.75,0"},
        // Shininess goes to bytes: 2 saturates, 0.5 gives 127.
        {"shape.overrideMeshSubsetMaterialShininess", "shape.getMeshSubsetMaterialShininessOverride", 2, 0.5f,
         "1,0.498039"},
    };
    // Value and factor are each held to 0..1 on their own: 1.5 becomes 1, -2 becomes 0, a factor
    // of 4 becomes 1 and a factor of NAN becomes 0. The rows share record 0, so each getter is
    // read right after its setter.
    for (const auto& c : cases)
    {
        Call(c.setter, {O(), Number(0), Number(c.value), Number(c.factor)});
        EXPECT_EQ(Call(c.getter, {O(), Number(0)}), c.readBack) << c.setter;
    }
    // The value 2 is held to 1 and then stored as the full byte.
    EXPECT_EQ(At(0)->shininess[0], 255);
    EXPECT_TRUE(At(0)->flags & GFXMeshInstance::kOverrideOpacity);
    // The flag was on from the factor of 0.5 in the table. A factor of 1e-7 is positive yet too
    // small to count, so the override goes off.
    Call("shape.overrideMeshSubsetMaterialOpacity", {O(), Number(0), Number(1), Number(1e-7f)});
    EXPECT_FALSE(At(0)->flags & GFXMeshInstance::kOverrideOpacity) << "off at a factor of 1e-6 or less";
}

TEST_F(AINative_ShapeMaterialsTest, OverrideGettersGiveTheirDefaultsPastTheRecords)
{
    // The two columns are kept apart for the sake of shininess, the one row where they differ: 0,0
    // on a valid shape without a record, but 1,0 when there is no usable shape.
    const struct
    {
        const char* getter;
        const char* noRecord;   // a valid shape, no record at the index
        const char* badHandle;  // bad handle, no shape bit or no instance
    } cases[] = {
        {"shape.getMeshSubsetMaterialEmissiveOverride", "0,0,0,0", "0,0,0,0"},
        {"shape.getMeshSubsetMaterialAmbientOverride", "0,0,0,0", "0,0,0,0"},
        {"shape.getMeshSubsetMaterialDiffuseOverride", "0,0,0,0", "0,0,0,0"},
        {"shape.getMeshSubsetMaterialSpecularOverride", "0,0,0,0", "0,0,0,0"},
        {"shape.getMeshSubsetMaterialFresnelOverride", "0,0,0,0,0", "0,0,0,0,0"},
        {"shape.getMeshSubsetMaterialOpacityOverride", "1,0", "1,0"},
        {"shape.getMeshSubsetMaterialOpacityThresholdOverride", "0,0", "0,0"},
        {"shape.getMeshSubsetMaterialEffectIntensityOverride", "1,0", "1,0"},
        {"shape.getMeshSubsetMaterialShininessOverride", "0,0", "1,0"},
    };
    for (const auto& c : cases)
    {
        // No override has been set yet, so the instance has no records at all at this point.
        EXPECT_EQ(Call(c.getter, {O(), Number(2)}), c.noRecord) << c.getter << " without records";
        EXPECT_EQ(Call(c.getter, {ObjectHandle(m_plain), Number(0)}), c.badHandle) << c.getter;
        EXPECT_EQ(Call(c.getter, {ObjectHandle(m_noInstance), Number(0)}), c.badHandle) << c.getter;
        ExpectBadHandlesGive(c.getter, {O(), Number(0)}, 0, c.badHandle);
    }
    // Records reaching subset 0 only: subset 2 exists but reads the defaults.
    Call("shape.overrideMeshSubsetMaterialShininess", {O(), Number(0), Number(1), Number(1)});
    // Now record 0 exists and subset 2 lies just behind the array. The getters must compare the
    // index with the number of records and not merely ask whether there are some.
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.getter, {O(), Number(2)}), c.noRecord) << c.getter << " past the records";
}

// ---------------------------------------------------------------------------
// Map overrides

TEST_F(AINative_ShapeMaterialsTest, MapOverridesReadTheKindOnlyFromExactlyFourArguments)
{
    // Four resources of different types share one name, so the result depends on the kind number
    // alone: 1 is the texture, 2 the clip, 4 the movie and 5 the pixel map.
    GFXTexture* texture = Named<GFXTexture>(kResourceTypeTexture, "Tex");
    MOVMovie* movie = Named<MOVMovie>(kResourceTypeMovie, "Tex");
    GFXTextureClip* clip = Named<GFXTextureClip>(kResourceTypeTextureClip, "Tex");
    GFXPixelMap* pixelMap = Named<GFXPixelMap>(kResourceTypePixelMap, "Tex");
    const char* const kSet = "shape.overrideMeshSubsetMaterialEffectMap0";
    const char* const kGet = "shape.getMeshSubsetMaterialEffectMap0Override";
    EXPECT_EQ(Call(kGet, {O(), Number(0)}), "'',0") << "no override reached the subset";

    // Each row follows the one before it.
    const struct
    {
        // A vector and not a fixed list, because the number of arguments changes from step to step
        // and is itself what the test is about.
        std::vector<Value> arguments;
        const Resource* expected;
        const char* readBack;
    } steps[] = {
        {{O(), Number(0), Text("Tex")}, texture, "'Tex',1"},
        {{O(), Number(0), Text("Tex"), Number(4)}, movie, "'Tex',4"},
        {{O(), Number(0), Text("Tex"), Number(5), Number(0)}, texture, "'Tex',1"}, // five: a texture
        {{O(), Number(0), Text("Tex"), Number(2.7f)}, clip, "'Tex',2"},
        {{O(), Number(0), Text("Tex"), Number(9)}, clip, "'Tex',2"},  // no such kind
        {{O(), Number(0), Text("Tex"), Number(0)}, clip, "'Tex',2"},
        {{O(), Number(0), Text("Nothing"), Number(4)}, clip, "'Tex',2"}, // does not load
        {{O(), Number(0), Text(""), Number(9)}, nullptr, "'',0"},        // removes, whatever the kind
        {{O(), Number(0), Text("Tex"), Number(4)}, movie, "'Tex',4"},
        {{O(), Number(0), Nil(), Number(4)}, nullptr, "'',0"},
    };
    // The steps share subset 0, so a refused step shows as the replacement of the step before. 2.7
    // is cut to 2 and sets the clip; the kinds 9 and 0 and the name that does not load then leave
    // that clip in place.
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        const auto& step = steps[i];
        const Value* in = step.arguments.data();
        // The native is called through its slot with the vector's size as the argument count, so
        // three, four or five arguments reach it exactly as listed.
        m_returned = m_natives.GetSlot(SlotOf(kSet))(static_cast<int32_t>(step.arguments.size()), in, m_results);
        EXPECT_EQ(m_returned, 0);
        ASSERT_NE(At(0), nullptr);
        EXPECT_EQ(At(0)->maps[GFXMeshInstance::kSlotEffectMap0], step.expected) << "step " << i;
        EXPECT_EQ(Call(kGet, {O(), Number(0)}), step.readBack) << "step " << i;
    }
    // The movie was set in two steps and replaced or removed after each, so just the fixture's own
    // reference may be left.
    EXPECT_EQ(movie->GetReferenceCount(), 1u) << "the removed replacement was released";

    // The normal map takes a pixel map; the readers of the other three maps
    // answer the name alone.
    Call("shape.overrideMeshSubsetMaterialNormalMap", {O(), Number(1), Text("Tex"), Number(5)});
    EXPECT_EQ(At(1)->maps[GFXMeshInstance::kSlotNormalMap], pixelMap);
    // The kind is stored beside the pointer, so both have to be right for the replacement to be
    // used as a pixel map.
    EXPECT_EQ(At(1)->mapKinds[GFXMeshInstance::kSlotNormalMap], GFXMeshInstance::kMapPixelMap);
    Call("shape.overrideMeshSubsetMaterialEffectMap1", {O(), Number(1), Text("Tex")});
    Call("shape.overrideMeshSubsetMaterialSpecularMap", {O(), Number(1), Text("Tex"), Number(2)});
    // CallNative gives one string per returned value. Comparing with a vector of one element
    // therefore proves that no kind follows the name, as it does for effect map 0.
    EXPECT_EQ(CallNative("shape.getMeshSubsetMaterialEffectMap1Override", {O(), Number(1)}),
              std::vector<std::string>{"'Tex'"});
    EXPECT_EQ(CallNative("shape.getMeshSubsetMaterialNormalMapOverride", {O(), Number(1)}),
              std::vector<std::string>{"'Tex'"});
    EXPECT_EQ(CallNative("shape.getMeshSubsetMaterialSpecularMapOverride", {O(), Number(1)}),
              std::vector<std::string>{"'Tex'"});
    // Subset 2 has no record, and the getter still returns one value, the empty name.
    EXPECT_EQ(CallNative("shape.getMeshSubsetMaterialSpecularMapOverride", {O(), Number(2)}),
              std::vector<std::string>{"''"});
}

TEST_F(AINative_ShapeMaterialsTest, WholeMeshMapOverridesReadTheKindOnlyFromExactlyThreeArguments)
{
    GFXTexture* texture = Named<GFXTexture>(kResourceTypeTexture, "Tex");
    GFXTextureClip* clip = Named<GFXTextureClip>(kResourceTypeTextureClip, "Tex");
    // The whole-mesh form has no subset index, so shape, name and kind make three arguments where
    // the form for one subset has four.
    Call("shape.overrideMeshMaterialSpecularMap", {O(), Text("Tex"), Number(2)});
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(At(i)->maps[GFXMeshInstance::kSlotSpecularMap], clip) << i;
    EXPECT_EQ(m_three->GetOverriddenParamsCount(), 3u);
    // The fixture's own reference plus one for each of the three records makes 4. A look-up
    // reference that was not released would make it 5.
    EXPECT_EQ(clip->GetReferenceCount(), 4u) << "one look-up reference, released once";
    Call("shape.overrideMeshMaterialSpecularMap", {O(), Text("Tex"), Number(2), Number(0)});
    EXPECT_EQ(At(2)->maps[GFXMeshInstance::kSlotSpecularMap], texture) << "four arguments: a texture";
    // An empty name removes the replacement before the kind matters, so even 7, which names no
    // kind, does not stop it.
    Call("shape.overrideMeshMaterialSpecularMap", {O(), Text(""), Number(7)});
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(At(i)->maps[GFXMeshInstance::kSlotSpecularMap], nullptr) << i;
    // All three records have let the texture go, which leaves the fixture's own reference.
    EXPECT_EQ(texture->GetReferenceCount(), 1u);

    // Neither setting nor removing may create records when there is no subset to hold them.
    Call("shape.overrideMeshMaterialEffectMap0", {M(), Text("Tex")});
    Call("shape.overrideMeshMaterialNormalMap", {M(), Text("")});
    EXPECT_EQ(m_bare->GetOverriddenParamsCount(), 0u) << "no mesh, no record";
}

// ---------------------------------------------------------------------------
// Texture-coordinate transforms

TEST_F(AINative_ShapeMaterialsTest, TransformsGrowTheRecordsAndReadBackInDegrees)
{
    // A shape of its own with four subsets is used, so that m_shape stays without records and can
    // serve below for the reads past the records.
    GFXMeshInstance* four = nullptr;
    Object* object = NewShape(104, 4, &four);
    const Value o = ObjectHandle(object);
    // Writing to the last subset first makes the records 0 to 3 in one go. Records 0 to 2 then
    // exist although nothing was set in them.
    Call("shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset", {o, Number(3), Number(0.25f), Number(-2)});
    EXPECT_EQ(four->GetOverriddenParamsCount(), 4u);
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialEffectMap0AdditionalUVOffset", {o, Number(3)}), "0.25,-2");
    for (const char* map : {"0", "1"})
    {
        // The native's name is put together from its parts, for instance EffectMap, 0,
        // AdditionalUV and then Offset, so one loop covers both effect maps.
        const std::string get = std::string("shape.getMeshSubsetMaterialEffectMap") + map + "AdditionalUV";
        // Record 2 was made by the growth alone. It must start with a transform that changes
        // nothing, which for the scale means 1,1 and not zeros.
        EXPECT_EQ(Call((get + "Offset").c_str(), {o, Number(2)}), "0,0") << map;
        EXPECT_EQ(Call((get + "Scale").c_str(), {o, Number(2)}), "1,1") << map;
        EXPECT_EQ(Call((get + "Rotation").c_str(), {o, Number(2)}), "0,0,0") << map;
        // Past the records, and on a bad handle, the same defaults.
        EXPECT_EQ(Call((get + "Scale").c_str(), {ObjectHandle(m_shape), Number(0)}), "1,1") << map;
        ExpectBadHandlesGive((get + "Rotation").c_str(), {o, Number(0)}, 0, "0,0,0");
    }

    // The first two values pass through unchanged. The third is given in degrees and kept in
    // radians: 30 * pi / 180 is 0.5235988, and the getter turns it back.
    Call("shape.setMeshSubsetMaterialEffectMap1AdditionalUVRotation",
         {o, Number(0), Number(0.5f), Number(0.5f), Number(30)});
    const std::vector<std::string> rotation =
        CallNative("shape.getMeshSubsetMaterialEffectMap1AdditionalUVRotation", {o, Number(0)});
    ASSERT_EQ(rotation.size(), 3u);
    EXPECT_EQ(rotation[0] + "," + rotation[1], "0.5,0.5");
    // The angle goes through two conversions in float and may not come back as exactly 30, so it
    // is compared as a number with a tolerance and not as text.
    EXPECT_NEAR(m_results[2].number, 30.0f, 1e-4f);
    EXPECT_NEAR(four->GetOverriddenParams(0)->effectMap1UVRotation[2], 0.5235988f, 1e-6f);

    Call("shape.setMeshSubsetMaterialEffectMap0AdditionalUVRotation", {o, Number(1), Number(0), Number(1), Number(-45)});
    // A rotation that is not zero switches its transform on in the record.
    EXPECT_TRUE(four->GetOverriddenParams(1)->flags & GFXMeshInstance::kOverrideEffectMap0UVRotation);
    Call("shape.setMeshSubsetMaterialEffectMap1AdditionalUVScale", {o, Number(1), Number(2), Number(3)});
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialEffectMap1AdditionalUVScale", {o, Number(1)}), "2,3");
    Call("shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset", {o, Number(1), Number(1), Number(0)});
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialEffectMap1AdditionalUVOffset", {o, Number(1)}), "1,0");
    // A scale of exactly 1, 1 is stored with the transform off.
    Call("shape.setMeshSubsetMaterialEffectMap0AdditionalUVScale", {o, Number(1), Number(3), Number(1)});
    // The flag is shown to be on at a scale of 3, 1 first. Without this step its absence after the
    // scale of 1, 1 would prove nothing.
    EXPECT_TRUE(four->GetOverriddenParams(1)->flags & GFXMeshInstance::kOverrideEffectMap0UVScale);
    Call("shape.setMeshSubsetMaterialEffectMap0AdditionalUVScale", {o, Number(1), Number(1), Number(1)});
    EXPECT_FALSE(four->GetOverriddenParams(1)->flags & GFXMeshInstance::kOverrideEffectMap0UVScale);
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialEffectMap0AdditionalUVScale", {o, Number(1)}), "1,1");
}

// ---------------------------------------------------------------------------
// Effect map 0 movies

TEST_F(AINative_ShapeMaterialsTest, TheMovieIsAMovieReplacementsElseTheMaterialsOwn)
{
    MOVMovie* own = Named<MOVMovie>(kResourceTypeMovie, "Own");
    MOVMovie* other = Named<MOVMovie>(kResourceTypeMovie, "Other");
    // The returned pointer is not needed. The texture just has to exist so that its name can be
    // found further down.
    Named<GFXTexture>(kResourceTypeTexture, "Plain");
    GFXMaterial* screen = Named<GFXMaterial>(kResourceTypeMaterial, "Screen");
    GFXMaterial* still = Named<GFXMaterial>(kResourceTypeMaterial, "Still");
    // Subset 0 gets a material with a movie, subset 1 one without, and subset 2 keeps an empty
    // slot, so each way of having no movie is covered.
    screen->SetEffectMap0Movie(own);
    m_three->SetSubsetMaterial(0, screen);
    m_three->SetSubsetMaterial(1, still);

    const char* const getters[] = {"shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress",
                                   "shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress",
                                   "shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor"};
    // A movie that has not been played answers 0, whereas -1 means that there is no movie to ask.
    // A script can therefore tell the two apart.
    for (const char* getter : getters)
    {
        EXPECT_EQ(Call(getter, {O(), Number(0)}), "0") << getter;
        EXPECT_EQ(Call(getter, {O(), Number(1)}), "-1") << "no movie: " << getter;
        EXPECT_EQ(Call(getter, {O(), Number(2)}), "-1") << "empty slot: " << getter;
        EXPECT_EQ(Call(getter, {O(), Number(9)}), "-1") << "past the slots: " << getter;
        ExpectBadHandlesGive(getter, {O(), Number(0)}, 0, "-1");
    }

    // A texture replacement (kind 1) leaves the material's movie in charge.
    Call("shape.overrideMeshSubsetMaterialEffectMap0", {O(), Number(0), Text("Plain")});
    // The calls reach the material's own movie although a texture replaces the map: play ends the
    // pause, pause brings it back, and stop both pauses and asks for a rewind.
    Call("shape.playMeshSubsetMaterialEffectMap0Movie", {O(), Number(0)});
    EXPECT_FALSE(own->IsPaused());
    Call("shape.pauseMeshSubsetMaterialEffectMap0Movie", {O(), Number(0)});
    EXPECT_TRUE(own->IsPaused());
    Call("shape.stopMeshSubsetMaterialEffectMap0Movie", {O(), Number(0)});
    // The flags are compared as a whole, so this also shows that the colour key is off before the
    // table below begins.
    EXPECT_EQ(own->GetPlayFlags(), MOVMovie::kFlagPaused | MOVMovie::kFlagRewindRequested);

    const struct
    {
        // A negative or NAN tolerance switches the colour key off.
        float red, green, blue, tolerance;
        bool keyed;
        uint32_t word;
    } colours[] = {
        {1, 0, 0, 0.1f, true, 0xFF000019}, {0, 1, 0, -1, false, 0xFF000019},  {2, -1, 0.5f, 3, true, 0xFF007FFF},
        {0, 0, 1, NAN, false, 0xFF007FFF}, {0, 0, 1, 0, true, 0x0000FF00},
    };
    // The tolerance goes into the low byte: 0.1 * 255 is 25.5, cut to 25, or 19 in hex. The rows
    // build on each other: a tolerance of -1 or NAN clears the flag and keeps the word of the row
    // before, while 0 is a valid tolerance and leaves the key on.
    for (const auto& c : colours)
    {
        Call("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor",
             {O(), Number(0), Number(c.red), Number(c.green), Number(c.blue), Number(c.tolerance)});
        EXPECT_EQ((own->GetPlayFlags() & MOVMovie::kFlagColorKey) != 0, c.keyed) << c.tolerance;
        EXPECT_EQ(own->GetTransparentColor(), c.word) << c.tolerance;
    }

    // A movie replacement (kind 4) takes over.
    Call("shape.overrideMeshSubsetMaterialEffectMap0", {O(), Number(0), Text("Other"), Number(4)});
    // The material's own movie was paused by the stop above. It stays paused here, so the play
    // reached the replacement and not both movies.
    Call("shape.playMeshSubsetMaterialEffectMap0Movie", {O(), Number(0)});
    EXPECT_FALSE(other->IsPaused());
    EXPECT_TRUE(own->IsPaused());
    // Without a material in the slot, a movie replacement is not reached.
    Call("shape.overrideMeshSubsetMaterialEffectMap0", {O(), Number(2), Text("Other"), Number(4)});
    // The other movie is playing from the step above, so a pause that got through to it would
    // show. The slot's material is looked up first, and with none there the replacement is not
    // asked.
    Call("shape.pauseMeshSubsetMaterialEffectMap0Movie", {O(), Number(2)});
    EXPECT_FALSE(other->IsPaused());
}

// ---------------------------------------------------------------------------
// Hostile indices and bad handles

// Every per-subset setter, with its index at position 1.
const char* const kSubsetSetters[] = {
    "shape.setMeshSubsetMaterial",
    "shape.overrideMeshSubsetMaterialEffectMap0",
    "shape.overrideMeshSubsetMaterialEffectMap1",
    "shape.overrideMeshSubsetMaterialNormalMap",
    "shape.overrideMeshSubsetMaterialSpecularMap",
    "shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset",
    "shape.setMeshSubsetMaterialEffectMap0AdditionalUVScale",
    "shape.setMeshSubsetMaterialEffectMap0AdditionalUVRotation",
    "shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset",
    "shape.setMeshSubsetMaterialEffectMap1AdditionalUVScale",
    "shape.setMeshSubsetMaterialEffectMap1AdditionalUVRotation",
    "shape.overrideMeshSubsetMaterialEmissive",
    "shape.overrideMeshSubsetMaterialAmbient",
    "shape.overrideMeshSubsetMaterialDiffuse",
    "shape.overrideMeshSubsetMaterialSpecular",
    "shape.overrideMeshSubsetMaterialOpacity",
    "shape.overrideMeshSubsetMaterialOpacityThreshold",
    "shape.overrideMeshSubsetMaterialEffectIntensity",
    "shape.overrideMeshSubsetMaterialShininess",
    "shape.overrideMeshSubsetMaterialFresnel",
};

// An index of 4,000,000,000 once asked the instance for billions of slots
// and records; indexes past the cap now reach nothing.
TEST_F(AINative_ShapeMaterialsTest, HostileSubsetIndexesAllocateNothing)
{
    // A material and a texture with the name both exist, so the look-ups could succeed and the
    // index is what must stop the calls.
    Named<GFXMaterial>(kResourceTypeMaterial, "M");
    Named<GFXTexture>(kResourceTypeTexture, "M");
    // 65536 is the first index past the cap. The larger values and infinity do not fit a 32-bit
    // integer safely or at all, or would ask for billions of entries, so they have to be refused
    // before anything grows.
    for (float index : {4.0e9f, 65536.0f, 1e30f, INFINITY})
    {
        // One argument list serves every setter. The map overrides receive seven arguments and not
        // four, so they ignore the kind and look for a texture.
        for (const char* setter : kSubsetSetters)
            Call(setter, {O(), Number(index), Text("M"), Number(1), Number(1), Number(1), Number(1)});
        // Both arrays must still be empty, which shows that the refusal comes before the growth
        // and not after a part of it.
        EXPECT_EQ(m_three->GetMaterialCount(), 0u) << index;
        EXPECT_EQ(m_three->GetOverriddenParamsCount(), 0u) << index;
        EXPECT_EQ(Call("shape.getMeshSubsetMaterialName", {O(), Number(index)}), "''");
        EXPECT_EQ(Call("shape.getMeshSubsetMaterialDiffuseOverride", {O(), Number(index)}), "0,0,0,0");
    }
    // The last index under the cap still works on a three-subset mesh.
    Call("shape.setMeshSubsetMaterial", {O(), Number(65535), Text("M")});
    // The limit is a fixed one and does not depend on the mesh, which has three subsets. Index
    // 65535 makes the arrays grow to 65536 entries, the largest size an index under the cap can
    // ask for.
    Call("shape.overrideMeshSubsetMaterialDiffuse", {O(), Number(65535), Number(1), Number(0), Number(0), Number(1)});
    EXPECT_EQ(m_three->GetMaterialCount(), 65536u);
    EXPECT_EQ(m_three->GetOverriddenParamsCount(), 65536u);
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialName", {O(), Number(65535)}), "'M'");
    EXPECT_EQ(Call("shape.getMeshSubsetMaterialDiffuseOverride", {O(), Number(65535)}), "1,0,0,1");
}

TEST_F(AINative_ShapeMaterialsTest, BadHandlesGiveTheDefaultsAndChangeNothing)
{
    // The names can be found, so a setter that does nothing below was stopped by its handle and
    // not by a failed look-up.
    Named<GFXMaterial>(kResourceTypeMaterial, "M");
    Named<GFXTexture>(kResourceTypeTexture, "M");
    const struct
    {
        const char* getter;
        const char* defaults;
    } getters[] = {
        {"shape.getMeshSubsetCount", "0"},
        {"shape.getMeshSubsetMaterialName", "''"},
        {"shape.getMeshSubsetMaterialEffectMap0", "'',0"},
        {"shape.getMeshSubsetMaterialEffectMap1", "'',0"},
        {"shape.getMeshSubsetMaterialNormalMap", "'',0"},
        {"shape.getMeshSubsetMaterialSpecularMap", "'',0"},
        {"shape.getMeshSubsetMaterialEffectMap0Override", "'',0"},
        {"shape.getMeshSubsetMaterialEffectMap1Override", "''"},
        {"shape.getMeshSubsetMaterialNormalMapOverride", "''"},
        {"shape.getMeshSubsetMaterialSpecularMapOverride", "''"},
        {"shape.getMeshSubsetMaterialEffectMap0AdditionalUVOffset", "0,0"},
        {"shape.getMeshSubsetMaterialEffectMap0AdditionalUVScale", "1,1"},
        {"shape.getMeshSubsetMaterialEffectMap1AdditionalUVOffset", "0,0"},
        {"shape.getMeshSubsetMaterialEffectMap1AdditionalUVScale", "1,1"},
    };
    // Three ways of having no usable shape must give the same defaults: a bad handle, an object
    // without the shape bit and a shape without an instance. The subset index is passed to
    // getMeshSubsetCount too, which does not need it.
    for (const auto& g : getters)
    {
        ExpectBadHandlesGive(g.getter, {O(), Number(0)}, 0, g.defaults);
        EXPECT_EQ(Call(g.getter, {ObjectHandle(m_plain), Number(0)}), g.defaults) << g.getter;
        EXPECT_EQ(Call(g.getter, {ObjectHandle(m_noInstance), Number(0)}), g.defaults) << g.getter;
    }
    // Setters, the whole-mesh ones and the movie controls: nothing written,
    // nothing returned, for the shape given nowhere.
    std::vector<const char*> setters(std::begin(kSubsetSetters), std::end(kSubsetSetters));
    // These natives take no subset index or act on a movie, so they are missing from the shared
    // list and are added for this test.
    for (const char* other :
         {"shape.setMeshMaterial", "shape.overrideMeshMaterialEffectMap0", "shape.overrideMeshMaterialEffectMap1",
          "shape.overrideMeshMaterialNormalMap", "shape.overrideMeshMaterialSpecularMap",
          "shape.overrideMeshMaterialEmissive", "shape.overrideMeshMaterialAmbient", "shape.overrideMeshMaterialDiffuse",
          "shape.overrideMeshMaterialSpecular", "shape.overrideMeshMaterialFresnel",
          "shape.playMeshSubsetMaterialEffectMap0Movie", "shape.pauseMeshSubsetMaterialEffectMap0Movie",
          "shape.stopMeshSubsetMaterialEffectMap0Movie", "shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor"})
        setters.push_back(other);
    for (const char* setter : setters)
    {
        // The empty expected text means that no value was returned, which is different from
        // returning nil or an empty string.
        ExpectBadHandlesGive(setter, {O(), Number(0), Text("M"), Number(1), Number(1), Number(1), Number(1)}, 0, "");
        EXPECT_EQ(Call(setter, {ObjectHandle(m_plain), Number(0), Text("M"), Number(1), Number(1), Number(1)}), "");
    }
    // The valid shape must be untouched after all the calls: no material slot and no override
    // record was made on its instance.
    EXPECT_EQ(m_three->GetMaterialCount(), 0u);
    EXPECT_EQ(m_three->GetOverriddenParamsCount(), 0u);
}

} // namespace ShapeMaterialsNativeTest
