/*
 * Checks mesh instances: how their records load and save in the different versions, and how the
 * data of one instance combines with the shared mesh. Record lays out the bytes for a version, and
 * LoadRecord passes them to the instance inside a section and checks where the reader stops. The
 * fixture provides a mesh "Crate" with three subsets of 12 vertices and a material "Wood", both of
 * which records find by name through the factory. Colour and lightmap buffers set on an instance
 * end up in a combined vertex buffer that is drawn in place of the subset's own. The remaining
 * tests cover overrides, culling trees, skinning data, copying and limits on subset indices.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "BinaryWriter.h"
#include "GFXMeshTestSupport.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace MeshTest;

namespace {

using RGBA = std::array<uint8_t, 4>;

// Appends the two bytes as they lie in memory, so the low byte comes first on a little-endian
// machine.
void U16(BinaryWriter& w, uint16_t v) { w.bytes.append(reinterpret_cast<const char*>(&v), 2); }

// The bytes a vertex buffer writes as its record (the buffer's own format,
// tested with the buffer).
std::string BufferRecord(GFXVertexBuffer* buffer)
{
    // The null device serves as the target because the bytes are taken from the file's memory and
    // nothing has to reach the disk.
    File file;
    EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
    EXPECT_TRUE(buffer->Save(file));
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

// One list of a record: per entry, 255 and a record, or 0.
void List(BinaryWriter& w, const std::vector<std::string>& entries, uint32_t count = ~0u)
{
    // The default ~0u stands for the real number of entries. Another value is written as it is,
    // which lets a test claim more entries than follow.
    w.U32(count == ~0u ? static_cast<uint32_t>(entries.size()) : count);
    for (const std::string& entry : entries)
    {
        // An empty string means an entry that is absent: a 0 and nothing after it.
        w.U8(entry.empty() ? 0 : 255);
        w.bytes += entry;
    }
}

// A material entry that is present but names nothing.
const std::string kEmptyMaterialName = "\x01";

// A mesh instance record of the object record version, laid out by the
// version rules alone.
struct RecordSpec
{
    uint8_t version;
    uint32_t options = 0;
    float opacity = 1.0f;
    std::string mesh;
    std::vector<std::string> materials; // names, "" for none
    std::vector<std::string> colors;    // buffer records, "" for none
    std::vector<std::string> lightmaps;
};

// The order of the blocks is the record layout, and each version test decides whether a block is
// there at all. The opacity has three forms, depending on the version, and versions below 9 have
// none.
std::string Record(const RecordSpec& r)
{
    BinaryWriter w;
    const uint8_t v = r.version;
    if (v >= 2)
        w.U32(r.options);
    if (v >= 33)
    {
        // 0.5 * 255 = 127.5 is cut to 127, the value the tests expect back.
        w.U8(static_cast<uint8_t>(r.opacity * 255));
        if (v >= 46)
            U16(w, 3);
        if (v >= 48)
            U16(w, 5);
    }
    else if (v >= 11)
    {
        w.U8(static_cast<uint8_t>(r.opacity * 255));
        // Versions 11 to 13 have two more bytes here and version 14 has one. The reader must skip
        // them, or the sections that follow start at the wrong place.
        for (int dropped = 0; dropped < (v <= 13 ? 2 : v <= 14 ? 1 : 0); ++dropped)
            w.U8(0xEE);
    }
    else if (v >= 9)
    {
        w.F32(r.opacity);
        // A second float that versions 9 and 10 store and the reader has to pass over.
        w.F32(123.0f);
    }
    // Records below version 5 name no mesh, so an instance loaded from one has none.
    if (v >= 5)
        w.Section([&](BinaryWriter& s) { s.Str(r.mesh); });
    if (v >= 4)
        w.Section([&](BinaryWriter& s) {
            s.U32(static_cast<uint32_t>(r.materials.size()));
            for (const std::string& name : r.materials)
            {
                // The presence byte goes by the string in the spec, so kEmptyMaterialName gives a
                // 255 followed by an empty name, while "" gives just a 0.
                s.U8(name.empty() ? 0 : 255);
                if (!name.empty())
                    s.Str(name == kEmptyMaterialName ? std::string() : name);
            }
        });
    // Version 3 and below store the colour list bare, without the section around it.
    if (v >= 4)
        w.Section([&](BinaryWriter& s) { List(s, r.colors); });
    else
        List(w, r.colors);
    // Lightmap coordinates follow from version 23 on.
    if (v >= 23)
        w.Section([&](BinaryWriter& s) { List(s, r.lightmaps); });
    return w.bytes;
}

class GFXMeshInstanceTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        m_mesh = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("Crate"), true));
        // Three subsets of 12 equal vertices: the tests count on 12 as the size of a fitting
        // buffer and on (1, 2, 3) as the position copied from the mesh.
        for (int i = 0; i < 3; ++i)
            Fill(*m_mesh->AddSubset(), 1, std::vector<Vector3>(12, Vector3(1, 2, 3)));
        m_material = Material("Wood");
    }
    // Buffers and materials made by the helpers are released here, then the mesh, before the base
    // fixture is torn down. Instances are locals of the tests and have gone by then.
    void TearDown() override
    {
        for (RefCounter* r : m_resources)
            r->Release();
        m_mesh->Release();
        ResourceFixture::Test::TearDown();
    }
    // The fixture keeps the reference, so the test must not release the material.
    GFXMaterial* Material(const char* name)
    {
        auto* material = static_cast<GFXMaterial*>(m_factory->CreateResource(kResourceTypeMaterial, String(name), true));
        m_resources.push_back(material);
        return material;
    }
    // A format 3 buffer of count colours, all rgba; the caller holds it.
    GFXVertexBuffer* Colors(uint32_t count, RGBA rgba = {10, 20, 30, 40})
    {
        GFXVertexBuffer* buffer = NewVertices(3, count);
        // Written at the start of each vertex, which is where a format 3 buffer has its colour.
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(buffer->memory + i * buffer->stride, rgba.data(), 4);
        m_resources.push_back(buffer);
        return buffer;
    }
    GFXVertexBuffer* LightmapUVs(uint32_t count)
    {
        GFXVertexBuffer* buffer = NewVertices(7, count);
        // The second coordinate differs per vertex (0.00, 0.01, 0.02 and so on), so a wrong stride
        // or order shows after copying.
        for (uint32_t i = 0; i < count; ++i)
            SetUV(buffer, i, Vector2(0.5f, i * 0.01f));
        m_resources.push_back(buffer);
        return buffer;
    }
    static RGBA ColorAt(const GFXVertexBuffer* buffer, uint32_t i)
    {
        RGBA rgba;
        // Goes through colorOffset, so it reads combined formats, where the colour comes after
        // other data, as well as plain colour buffers.
        std::memcpy(rgba.data(), buffer->memory + i * buffer->stride + buffer->colorOffset, 4);
        return rgba;
    }
    // Loads bytes inside a section, as the shape attributes hand them over,
    // and checks the reader left at the section's end.
    void LoadRecord(GFXMeshInstance& instance, const std::string& record, uint8_t version)
    {
        BinaryWriter w;
        w.Section([&](BinaryWriter& s) { s.bytes = record; });
        w.U8(0x5A); // what follows the section stays unread
        File file;
        ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
        // The file was opened for saving, so whatever its buffer holds is dropped first and the
        // record's bytes become its whole content.
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(w.bytes.size()), w.bytes.data());
        file.BeginReadSection();
        EXPECT_TRUE(instance.Load(file, version));
        file.EndReadSection();
        // All but the one byte after the section. This has to hold even when the record is cut
        // short or holds more than Load uses.
        EXPECT_EQ(file.GetCursor(), w.bytes.size() - 1);
    }
    // Gives the bare record without a section, which is the form LoadRecord expects.
    static std::string SaveRecord(GFXMeshInstance& instance)
    {
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        EXPECT_TRUE(instance.Save(file));
        return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    }

    GFXMesh* m_mesh = nullptr;
    GFXMaterial* m_material = nullptr;
    // One entry per reference to release at teardown.
    std::vector<RefCounter*> m_resources;
};

TEST_F(GFXMeshInstanceTest, RecordVersionsDecideOptionsOpacityAndMasks)
{
    struct Case
    {
        // Each record stores options 0x7F and opacity 0.5; the other columns are what a load of
        // that version must make of them. Versions below 9 have no opacity and give 255, and a
        // mask that is not stored gives 1, as the projector mask does at version 46.
        uint8_t version;
        uint32_t options;
        uint8_t opacity;
        uint16_t lightMask, projectorMask;
        bool mesh;
    } cases[] = {
        {52, 0x7F, 127, 3, 5, true}, {48, 0x7F, 127, 3, 5, true},  {46, 0x7F, 127, 3, 1, true},
        {33, 0x7F, 127, 1, 1, true}, {20, 0x12, 127, 1, 1, true},  {14, 0x12, 127, 1, 1, true},
        {12, 0x12, 127, 1, 1, true}, {9, 0x12, 127, 1, 1, true},   {6, 0x12, 255, 1, 1, true},
        {3, 0x12, 255, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        RecordSpec spec{c.version, 0x7F, 0.5f, "Crate", {"Wood"}, {}, {}};
        GFXMeshInstance instance;
        LoadRecord(instance, Record(spec), c.version);
        EXPECT_EQ(instance.GetMeshOptions(), c.options) << int(c.version);
        EXPECT_EQ(instance.GetOpacity(), c.opacity) << int(c.version);
        EXPECT_EQ(instance.GetLightMask(), c.lightMask) << int(c.version);
        EXPECT_EQ(instance.GetProjectorMask(), c.projectorMask) << int(c.version);
        EXPECT_EQ(instance.GetMesh(), c.mesh ? m_mesh : nullptr) << int(c.version);
        // The material section starts at version 4, one version before the mesh name, so version 3
        // is the one case here without either.
        EXPECT_EQ(instance.GetSubsetMaterial(0), c.version >= 4 ? m_material : nullptr) << int(c.version);
    }
}

TEST_F(GFXMeshInstanceTest, LoadWarnsOfWhatItCannotFind)
{
    struct Case
    {
        RecordSpec spec;
        // Null for a material entry that is absent, for which no particular warning is looked for.
        const char* warning;
    } cases[] = {
        {{52, 0, 1, "", {}, {}, {}}, "Trying to load a mesh instance with empty mesh name"},
        {{52, 0, 1, "Barrel", {}, {}, {}}, "Trying to load a mesh instance with unknown mesh name"},
        {{52, 0, 1, "Crate", {"Stone"}, {}, {}}, "Invalid material 'Stone', discarding it."},
        {{52, 0, 1, "Crate", {kEmptyMaterialName}, {}, {}}, "Null material name, discarding it."},
        {{52, 0, 1, "Crate", {std::string()}, {}, {}}, nullptr},
    };
    for (const Case& c : cases)
    {
        LogCapture::Clear();
        GFXMeshInstance instance;
        LoadRecord(instance, Record(c.spec), c.spec.version);
        if (c.warning)
        {
            EXPECT_TRUE(LoggedIn('W', 3, c.warning)) << c.warning;
        }
        EXPECT_EQ(instance.GetSubsetMaterial(0), nullptr);
        // A material that is discarded still takes up its place in the list, so the entries after
        // it keep their subset index.
        EXPECT_EQ(instance.GetMaterialCount(), c.spec.materials.size());
    }
}

TEST_F(GFXMeshInstanceTest, LoadedColorsAreFittedToTheirSubsets)
{
    // Vertex colours on, mode 1, with alpha: a kept colour buffer stays as loaded.
    m_material->SetFlagBit11(true);
    m_material->SetShadingMode(3);
    RecordSpec spec{52, 0, 1, "Crate", {"Wood", "Wood", "Wood"}, {}, {}};
    // Buffer 0 has 10 colours for 12 vertices and is to be fitted. Buffer 5 has the right size,
    // but the mesh has just three subsets, so it is to be discarded.
    spec.colors = {BufferRecord(Colors(10)), "", "", "", "", BufferRecord(Colors(12))};
    GFXMeshInstance instance;
    LoadRecord(instance, Record(spec), 52);
    EXPECT_TRUE(LoggedIn('W', 3, "Invalid mesh instance vertex colors : fixed (Crate.msh)"));
    EXPECT_TRUE(LoggedIn('W', 3, "Invalid mesh instance vertex colors : discarded (Crate.msh)"));
    ASSERT_NE(instance.GetSubsetVertexColorBuffer(0), nullptr);
    EXPECT_EQ(instance.GetSubsetVertexColorBuffer(0)->vertexCount, 12u);
    // Index 9 is the last colour that was in the record, and fitting must not change it.
    EXPECT_EQ(ColorAt(instance.GetSubsetVertexColorBuffer(0), 9), (RGBA{10, 20, 30, 40}));
    EXPECT_EQ(instance.GetSubsetVertexColorBuffer(5), nullptr);
    EXPECT_TRUE(instance.GetStateFlags() & GFXMeshInstance::kStateColorBuffers);
    // Built at load: the subset draws its combined buffer.
    GFXVertexBuffer* combined = instance.GetCombinedVertexBuffer(0);
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(instance.GetSubsetDrawVertexBuffer(0), combined);
    // Vertices 10 and 11 had no colour in the record and are filled with zeros.
    EXPECT_EQ(ColorAt(combined, 11), (RGBA{0, 0, 0, 0}));
    EXPECT_EQ(ColorAt(combined, 3), (RGBA{10, 20, 30, 40}));
}

TEST_F(GFXMeshInstanceTest, ValidationKeepsWhatTheMaterialUses)
{
    // Mode 1 uses the colour itself, and shading mode 3 uses alpha where shading mode 1 does not.
    // The parts not used are neutralised: {10, 20, 30, 40} becomes {0, 0, 0, 40} if only alpha
    // counts and {10, 20, 30, 255} if only the colour does. If neither counts, the buffer is
    // dropped. The lightmap stays just where vertex colours are on with mode 2.
    struct Case
    {
        const char* what;
        bool vertexColors;
        uint8_t colorMode;
        uint8_t shadingMode;
        bool keepsColors;
        RGBA color;
        bool keepsLightmap;
    } cases[] = {
        {"colours, mode 2, shading 3", true, 2, 3, true, {0, 0, 0, 40}, true},
        {"colours, mode 2, shading 1", true, 2, 1, false, {}, true},
        {"colours, mode 1, shading 1", true, 1, 1, true, {10, 20, 30, 255}, false},
        {"colours, mode 1, shading 3", true, 1, 3, true, {10, 20, 30, 40}, false},
        {"no colours, shading 1", false, 1, 1, false, {}, false},
        {"no colours, shading 3", false, 1, 3, true, {0, 0, 0, 40}, false},
    };
    for (const Case& c : cases)
    {
        GFXMaterial* material = Material(c.what);
        material->SetFlagBit11(c.vertexColors);
        material->SetFlagBit16Mode(c.colorMode);
        material->SetShadingMode(c.shadingMode);
        GFXMeshInstance instance;
        instance.SetMesh(m_mesh);
        instance.SetSubsetMaterial(0, material);
        // Both buffers fit the 12 vertices, so anything dropped below is dropped because of the
        // material.
        ASSERT_TRUE(instance.SetSubsetVertexColorBuffer(0, Colors(12)));
        ASSERT_TRUE(instance.SetSubsetLightmapUVBuffer(0, LightmapUVs(12)));
        instance.SetLightmapTexture(nullptr);
        instance.ValidateSubsetBuffers();
        GFXVertexBuffer* colors = instance.GetSubsetVertexColorBuffer(0);
        EXPECT_EQ(colors != nullptr, c.keepsColors) << c.what;
        // The null test keeps a failed expectation above from turning into a crash.
        if (colors && c.keepsColors)
        {
            EXPECT_EQ(ColorAt(colors, 7), c.color) << c.what;
        }
        EXPECT_EQ(instance.GetSubsetLightmapUVBuffer(0) != nullptr, c.keepsLightmap) << c.what;
        // Subset 0 is the only one with lightmap coordinates, so when they are dropped the state
        // bit must fall too.
        EXPECT_EQ((instance.GetStateFlags() & GFXMeshInstance::kStateLightmapTexture) != 0, c.keepsLightmap) << c.what;
    }
}

TEST_F(GFXMeshInstanceTest, OldRecordsTurnOnVertexColorsOfTheirMaterials)
{
    GFXMaterial* gray = Material("Gray");
    RecordSpec spec{23, 0, 1, "Crate", {"Wood", "Gray"}, {}, {}};
    // The first buffer has real colours. The second is {0, 0, 0, 255} throughout, which does not
    // count as coloured.
    spec.colors = {BufferRecord(Colors(12)), BufferRecord(Colors(12, {0, 0, 0, 255}))};
    GFXMeshInstance instance;
    LoadRecord(instance, Record(spec), 23);
    // Loading the old record changes the shared material itself, not just the instance.
    EXPECT_TRUE(m_material->GetFlags() & GFXMaterial::kFlagVertexColors);
    EXPECT_FALSE(gray->GetFlags() & GFXMaterial::kFlagVertexColors);
    EXPECT_NE(instance.GetSubsetVertexColorBuffer(0), nullptr);
}

TEST_F(GFXMeshInstanceTest, LightmapCoordinatesGoToTheSecondSetOfAFormat8Buffer)
{
    GFXMeshInstance instance;
    instance.SetMesh(m_mesh);
    GFXVertexBuffer* uvs = LightmapUVs(12);
    ASSERT_TRUE(instance.SetSubsetLightmapUVBuffer(1, uvs));
    // Coordinates alone change nothing yet: the subset still draws the mesh's buffer.
    EXPECT_EQ(instance.GetSubsetDrawVertexBuffer(1), m_mesh->GetSubsetAt(1)->GetVertexBuffer());
    // Passing null still counts as a lightmap setting, and from here on the combined buffer is
    // drawn.
    instance.SetLightmapTexture(nullptr);
    GFXVertexBuffer* combined = instance.GetSubsetDrawVertexBuffer(1);
    ASSERT_NE(combined, m_mesh->GetSubsetAt(1)->GetVertexBuffer());
    EXPECT_EQ(combined->format, 8);
    EXPECT_EQ(combined->vertexCount, 12u);
    // Set 1 is the second one, so the mesh's own coordinates in set 0 are not displaced.
    EXPECT_EQ(combined->lightmapUVSet, 1);
    for (uint32_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(Get3(combined, i, combined->positionOffset), Vector3(1, 2, 3));
        float uv[2];
        std::memcpy(uv, combined->memory + i * combined->stride + combined->uv1Offset, sizeof(uv));
        // Exact comparison is fine, because the floats are copied and not computed anew.
        EXPECT_EQ(uv[0], 0.5f);
        EXPECT_EQ(uv[1], i * 0.01f);
    }
    // Subsets without instance data draw their own buffer.
    EXPECT_EQ(instance.GetSubsetDrawVertexBuffer(0), m_mesh->GetSubsetAt(0)->GetVertexBuffer());
}

TEST_F(GFXMeshInstanceTest, ScriptColorBufferShorterThanItsSubsetFillsOnlyItsOwnVertices)
{
    // A 5-colour buffer on a 12-vertex subset was copied for 12 vertices, and
    // expanded colours read the colour at every index.
    GFXMeshInstance instance;
    instance.SetMesh(m_mesh);
    ASSERT_TRUE(instance.SetSubsetVertexColorBuffer(2, Colors(5)));
    GFXVertexBuffer* combined = instance.GetSubsetDrawVertexBuffer(2);
    // The combined buffer takes its size from the subset, not from the shorter colour buffer.
    ASSERT_EQ(combined->vertexCount, 12u);
    EXPECT_EQ(combined->format, 15);
    EXPECT_EQ(ColorAt(combined, 4), (RGBA{10, 20, 30, 40}));
    EXPECT_EQ(ColorAt(combined, 5), (RGBA{0, 0, 0, 0}));

    // Vertex 4 is the last one with a colour, and vertex 11 lies past the end of the colour
    // buffer.
    GFXIndexBuffer* indices = NewIndices({0, 4, 11, 4});
    m_mesh->GetSubsetAt(2)->SetIndexBuffer(indices);
    // Gives up the test's reference; the subset has its own.
    indices->Release();
    ASSERT_TRUE(instance.BuildExpandedColorBuffer(2));
    const GFXVertexBuffer* expanded = instance.GetExpandedColorBuffer(2);
    // The expanded buffer has one colour per index, so entry 1 stands for vertex 4 and entry 2 for
    // vertex 11, which has no colour and reads as zero.
    ASSERT_EQ(expanded->vertexCount, 4u);
    EXPECT_EQ(ColorAt(expanded, 1), (RGBA{10, 20, 30, 40}));
    EXPECT_EQ(ColorAt(expanded, 2), (RGBA{0, 0, 0, 0}));
    EXPECT_TRUE(instance.GetStateFlags() & GFXMeshInstance::kStateExpandedColorBuffers);
}

TEST_F(GFXMeshInstanceTest, ReversedFormatsGiveColoredSubsetsFormat18)
{
    GFXDevice* device = m_kernel->GetGFXDevice();
    ASSERT_NE(device, nullptr);
    // Has to be in force when the combined buffer is built, which happens in
    // GetSubsetDrawVertexBuffer.
    device->OverrideVertexLayoutCapabilities(true, false);
    GFXMeshInstance instance;
    instance.SetMesh(m_mesh);
    ASSERT_TRUE(instance.SetSubsetVertexColorBuffer(0, Colors(12, {9, 8, 7, 6})));
    GFXVertexBuffer* combined = instance.GetSubsetDrawVertexBuffer(0);
    device->OverrideVertexLayoutCapabilities(false, false);
    // With the usual layout the same kind of subset gets format 15.
    EXPECT_EQ(combined->format, 18);
    EXPECT_EQ(Get3(combined, 11, combined->positionOffset), Vector3(1, 2, 3));
    EXPECT_EQ(ColorAt(combined, 11), (RGBA{9, 8, 7, 6}));
}

TEST_F(GFXMeshInstanceTest, OverrideSettersKeepTheirBits)
{
    GFXMeshInstance instance;
    EXPECT_EQ(instance.GetOverriddenParams(0), nullptr);
    // Index 2 on an empty list also creates entries 0 and 1. Their UV scales start at 1, as a
    // scale of 0 would collapse the coordinates.
    instance.OverrideSubsetMaterialDiffuse(2, 0x336699FF);
    // The pointer is used to the end of the test. That works because later calls stay at index 2
    // and the list does not grow.
    const GFXMeshInstance::OverriddenParams* params = instance.GetOverriddenParams(2);
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(instance.GetStateFlags() & GFXMeshInstance::kStateOverrides);
    EXPECT_EQ(instance.GetOverriddenParamsCount(), 3u);
    EXPECT_EQ(instance.GetOverriddenParams(0)->effectMap0UVScale[0], 1.0f);
    EXPECT_EQ(instance.GetOverriddenParams(0)->effectMap1UVScale[1], 1.0f);
    EXPECT_EQ(params->flags, GFXMeshInstance::kOverrideDiffuse);
    // The low byte is the alpha. With 0 there the colour is still stored, but the override bit
    // goes off.
    instance.OverrideSubsetMaterialDiffuse(2, 0x33669900);
    EXPECT_EQ(params->diffuse, 0x33669900u);
    EXPECT_EQ(params->flags, 0);

    // The first value is clamped from 1.5 to 1.0.
    instance.OverrideSubsetMaterialOpacity(2, 1.5f, 0.5f);
    EXPECT_EQ(params->opacity[0], 1.0f);
    // A scale of 1 has no effect and so sets no bit, while the offset of -0.25 in the next call
    // does.
    instance.SetSubsetMaterialEffectMap0AdditionalUVScale(2, 1.0f, 1.0f);
    instance.SetSubsetMaterialEffectMap1AdditionalUVOffset(2, 0.0f, -0.25f);
    instance.OverrideSubsetMaterialShininess(2, 2.0f, -1.0f);
    EXPECT_EQ(params->flags, GFXMeshInstance::kOverrideOpacity | GFXMeshInstance::kOverrideEffectMap1UVOffset);
    // 2.0 and -1.0 are clamped to the ends of the byte range.
    EXPECT_EQ(params->shininess[0], 255);
    EXPECT_EQ(params->shininess[1], 0);

    auto* texture = static_cast<GFXTexture*>(m_factory->CreateResource(kResourceTypeTexture, String("T"), true));
    instance.OverrideSubsetMaterialEffectMap0Texture(2, texture);
    // One reference is the test's, the other the instance's.
    EXPECT_EQ(texture->GetReferenceCount(), 2u);
    EXPECT_EQ(instance.GetOverriddenEffectMap0Texture(2, 0.0f), texture);
    EXPECT_EQ(params->mapKinds[GFXMeshInstance::kSlotEffectMap0], GFXMeshInstance::kMapTexture);
    EXPECT_TRUE(params->flags & GFXMeshInstance::kOverrideEffectMap0);
    // Null gives the reference back and clears the override bit.
    instance.OverrideSubsetMaterialEffectMap0Texture(2, nullptr);
    EXPECT_EQ(texture->GetReferenceCount(), 1u);
    EXPECT_FALSE(params->flags & GFXMeshInstance::kOverrideEffectMap0);
    texture->Release();
}

// Subset lists grew to any index (4e9 asked for billions of entries) and a
// growth that failed half-way left the entries it had added.
TEST_F(GFXMeshInstanceTest, SubsetIndexPastTheLimitOrFailedGrowthChangesNothing)
{
    GFXMeshInstance instance;
    auto* material = static_cast<GFXMaterial*>(m_factory->CreateResource(kResourceTypeMaterial, String("M"), true));
    // 65536 is the first index past the limit; the others would ask for billions of entries if
    // they were accepted.
    for (uint32_t subset : {65536u, 4000000000u, 0xFFFFFFFFu})
    {
        EXPECT_FALSE(instance.SetSubsetMaterial(subset, material)) << subset;
        EXPECT_FALSE(instance.EnsureOverriddenParams(subset)) << subset;
        // This setter returns nothing, so that it did nothing is seen from the counts and the
        // state bit below.
        instance.OverrideSubsetMaterialDiffuse(subset, 0xFFFFFFFF);
    }
    EXPECT_EQ(instance.GetMaterialCount(), 0u);
    EXPECT_EQ(instance.GetOverriddenParamsCount(), 0u);
    EXPECT_EQ(instance.GetStateFlags() & GFXMeshInstance::kStateOverrides, 0);
    // A rejected call must not keep a reference to the material.
    EXPECT_EQ(material->GetReferenceCount(), 1u);

    ASSERT_TRUE(instance.SetSubsetMaterial(0, material));
    ASSERT_TRUE(instance.EnsureOverriddenParams(0));
    // Failures are on for just the two calls, and their results are kept in variables so that they
    // are checked once allocations work again.
    Memory::FailAllocationsAfter(0);
    const bool grewMaterials = instance.SetSubsetMaterial(40, material);
    const bool grewOverrides = instance.EnsureOverriddenParams(40);
    Memory::FailAllocationsAfter(-1);
    EXPECT_FALSE(grewMaterials);
    EXPECT_FALSE(grewOverrides);
    // Growing to index 40 takes 40 more entries. None of them may stay behind when it fails.
    EXPECT_EQ(instance.GetMaterialCount(), 1u);
    EXPECT_EQ(instance.GetOverriddenParamsCount(), 1u);
    // The test's reference and that of slot 0; the failed call added none.
    EXPECT_EQ(material->GetReferenceCount(), 2u);

    // The last index allowed still grows, and the new slots are empty.
    EXPECT_TRUE(instance.SetSubsetMaterial(GFXMeshInstance::kMaxSubsetIndex, nullptr));
    // The highest index is 65535, so the list then has 65536 entries, with slot 0 unchanged.
    EXPECT_EQ(instance.GetMaterialCount(), 65536u);
    EXPECT_EQ(instance.GetSubsetMaterial(65535), nullptr);
    EXPECT_EQ(instance.GetSubsetMaterial(0), material);
    material->Release();
}

TEST_F(GFXMeshInstanceTest, CullingTreesAreMadeForSmallUnskinnedSubsetsOnly)
{
    GFXMeshInstance instance;
    // Without a mesh there is no subset to build a tree for.
    EXPECT_FALSE(instance.CreateCullingTree(0));
    instance.SetMesh(m_mesh);
    ASSERT_TRUE(instance.CreateCullingTree(1));
    GFXIndexBuffer* culled = instance.GetCullingIndexBuffer(1);
    ASSERT_NE(culled, nullptr);
    // The subset has no index list of its own, so its 12 vertices count as 12 indices.
    EXPECT_EQ(culled->indexCount, 12u);
    EXPECT_EQ(culled->indexSize, 2);
    Frustum everywhere, nowhere;
    // With a zero normal the distance of any point is the constant itself: 1 puts everything
    // inside all planes, -1 puts everything outside.
    for (Plane& plane : everywhere.planes)
        plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    for (Plane& plane : nowhere.planes)
        plane = Plane(0.0f, 0.0f, 0.0f, -1.0f);
    EXPECT_TRUE(instance.QueryCullingTree(1, everywhere));
    // The index buffer keeps its size, and the query changes how many of its indices are to be
    // drawn.
    EXPECT_EQ(culled->drawCount, 12u);
    EXPECT_TRUE(instance.QueryCullingTree(1, nowhere));
    EXPECT_EQ(culled->drawCount, 0u);
    // The tree was made for subset 1, so subset 0 has nothing to query.
    EXPECT_FALSE(instance.QueryCullingTree(0, everywhere));
    instance.DestroyCullingTrees();
    EXPECT_EQ(instance.GetCullingIndexBuffer(1), nullptr);
    EXPECT_FALSE(instance.GetStateFlags() & GFXMeshInstance::kStateCullingIndexBuffers);

    // 70000 vertices are more than the 2-byte indices of the culling list can address.
    Fill(*m_mesh->AddSubset(), 1, std::vector<Vector3>(70000, Vector3()));
    EXPECT_FALSE(instance.CreateCullingTree(3));
    EXPECT_TRUE(LoggedIn('W', 2, "Could not create culling tree (too much vertices)"));
}

TEST_F(GFXMeshInstanceTest, SaveThenLoadRoundTripsInsideASection)
{
    GFXMaterial* bare = Material("Bare");
    m_material->SetFlagBit11(true);
    m_material->SetFlagBit16Mode(2);
    m_material->SetShadingMode(3);
    GFXMeshInstance instance;
    instance.SetMesh(m_mesh);
    // Values that differ from the defaults, so that a field left out of the record would show
    // after loading.
    instance.SetMeshOptions(0x45);
    instance.SetOpacity(77);
    instance.SetLightMask(0x11);
    instance.SetProjectorMask(0x22);
    instance.SetSubsetMaterial(0, m_material);
    instance.SetSubsetMaterial(2, bare);
    instance.SetSubsetMaterial(5, m_material); // past the subsets: cut at save
    instance.SetSubsetVertexColorBuffer(0, Colors(12, {1, 2, 3, 4}));
    instance.SetSubsetLightmapUVBuffer(0, LightmapUVs(12));
    const std::string saved = SaveRecord(instance);
    // Saving shortens the list of the instance itself: index 5 had grown it to six entries, and
    // the mesh has three subsets.
    EXPECT_EQ(instance.GetMaterialCount(), 3u);

    GFXMeshInstance loaded;
    LoadRecord(loaded, saved, 52);
    EXPECT_EQ(loaded.GetMesh(), m_mesh);
    EXPECT_EQ(loaded.GetMeshOptions(), 0x45u);
    EXPECT_EQ(loaded.GetOpacity(), 77);
    EXPECT_EQ(loaded.GetLightMask(), 0x11);
    EXPECT_EQ(loaded.GetProjectorMask(), 0x22);
    ASSERT_EQ(loaded.GetMaterialCount(), 3u);
    EXPECT_EQ(loaded.GetSubsetMaterial(0), m_material);
    // The gap between the two materials is stored as an absent entry, which keeps "Bare" at index
    // 2.
    EXPECT_EQ(loaded.GetSubsetMaterial(1), nullptr);
    EXPECT_EQ(loaded.GetSubsetMaterial(2), bare);
    ASSERT_NE(loaded.GetSubsetVertexColorBuffer(0), nullptr);
    // With colour mode 2 and shading mode 3 just the alpha of {1, 2, 3, 4} is used.
    EXPECT_EQ(ColorAt(loaded.GetSubsetVertexColorBuffer(0), 3), (RGBA{0, 0, 0, 4}));
    ASSERT_NE(loaded.GetSubsetLightmapUVBuffer(0), nullptr);
    EXPECT_EQ(loaded.GetSubsetLightmapUVBuffer(0)->vertexCount, 12u);
    // The loaded instance has the reduced colours, so equal bytes mean that the first save had
    // reduced them already.
    EXPECT_EQ(SaveRecord(loaded), saved);
}

TEST_F(GFXMeshInstanceTest, CutRecordsAndCountsPastTheirSectionLoadWhatTheyHold)
{
    m_material->SetFlagBit11(true);
    m_material->SetShadingMode(3);
    RecordSpec spec{52, 0x7F, 1, "Crate", {"Wood"}, {}, {}};
    spec.colors = {BufferRecord(Colors(12))};
    spec.lightmaps = {"", BufferRecord(LightmapUVs(12))};
    const std::string whole = Record(spec);
    // Cuts the record at every length short of the whole. LoadRecord expects Load to succeed each
    // time and the reader to end up behind the section.
    for (size_t cut = 0; cut < whole.size(); ++cut)
    {
        GFXMeshInstance instance;
        LoadRecord(instance, whole.substr(0, cut), 52);
    }
    // Counts far past the bytes of their sections.
    BinaryWriter w;
    // The start of a version 52 record written by hand: options, opacity and the two masks, 4 + 1
    // + 2 + 2 bytes.
    w.U32(0);
    w.U8(255);
    U16(w, 1);
    U16(w, 1);
    w.Section([](BinaryWriter& s) { s.Str("Crate"); });
    w.Section([](BinaryWriter& s) {
        // Claims about two billion materials where the section holds one. The list must end up
        // with that one entry and not be sized by the count.
        s.U32(0x7FFFFFFF);
        s.U8(255);
        s.Str("Wood");
    });
    w.Section([&](BinaryWriter& s) { List(s, {BufferRecord(Colors(12))}, 0xFFFFFFFF); });
    // A million lightmap entries announced, with no bytes behind them.
    w.Section([](BinaryWriter& s) { s.U32(1000000); });
    GFXMeshInstance instance;
    LoadRecord(instance, w.bytes, 52);
    EXPECT_EQ(instance.GetMesh(), m_mesh);
    EXPECT_EQ(instance.GetSubsetMaterial(0), m_material);
    EXPECT_NE(instance.GetSubsetVertexColorBuffer(0), nullptr);
    EXPECT_EQ(instance.GetMaterialCount(), 1u);
    EXPECT_EQ(instance.GetColorBufferCount(), 1u);
}

TEST_F(GFXMeshInstanceTest, CopyTakesListsAndDeepCopiesBuffers)
{
    GFXMeshInstance source;
    source.SetMesh(m_mesh);
    source.SetMeshOptions(0x20);
    // This is the bit that makes a material count in GetMaterialCount2000, both on the source and
    // on the copy.
    m_material->SetFlagBit13(true);
    source.SetSubsetMaterial(1, m_material);
    EXPECT_EQ(source.GetMaterialCount2000(), 1);
    GFXVertexBuffer* colors = Colors(12);
    source.SetSubsetVertexColorBuffer(0, colors);
    source.OverrideSubsetMaterialDiffuse(0, 0xFF);

    GFXMeshInstance copy;
    EXPECT_FALSE(copy.Copy(nullptr));
    ASSERT_TRUE(copy.Copy(&source));
    EXPECT_EQ(copy.GetMesh(), m_mesh);
    EXPECT_EQ(copy.GetMeshOptions(), 0x20u);
    EXPECT_EQ(copy.GetSubsetMaterial(1), m_material);
    EXPECT_EQ(copy.GetMaterialCount2000(), 1);
    ASSERT_NE(copy.GetSubsetVertexColorBuffer(0), nullptr);
    // A different buffer with the same content, so later changes to the source's colours do not
    // reach the copy.
    EXPECT_NE(copy.GetSubsetVertexColorBuffer(0), colors);
    EXPECT_EQ(ColorAt(copy.GetSubsetVertexColorBuffer(0), 11), (RGBA{10, 20, 30, 40}));
    // Overrides are left out: the source has an entry, the copy none.
    EXPECT_EQ(copy.GetOverriddenParamsCount(), 0u);
    // Emptying the slot has to take the material out of the count again.
    source.SetSubsetMaterial(1, nullptr);
    EXPECT_EQ(source.GetMaterialCount2000(), 0);
}

TEST_F(GFXMeshInstanceTest, SkinnedMeshesGetSkinningDataAndNoCullingTree)
{
    auto* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateResource(kResourceTypeSkeleton, String("S"), true));
    // Gives the skeleton a joint before the instance sets up its skinning data from it.
    ASSERT_TRUE(skeleton->AddJoint("root", GFXSkeleton::Joint()));
    m_mesh->SetSkinned(true);
    m_mesh->SetSkeleton(skeleton);
    GFXMeshInstance instance;
    // The mesh is skinned and has its skeleton by now, since setting it is what creates the
    // skinning data.
    instance.SetMesh(m_mesh);
    ASSERT_NE(instance.GetSkinningData(), nullptr);
    EXPECT_TRUE(instance.GetStateFlags() & GFXMeshInstance::kStateSkinningData);
    // The subset is small enough for a tree, so it is the skinning that rules it out.
    EXPECT_FALSE(instance.CreateCullingTree(0));
    // Dropping the mesh drops the skinning data and its state bit with it.
    instance.SetMesh(nullptr);
    EXPECT_EQ(instance.GetSkinningData(), nullptr);
    EXPECT_FALSE(instance.GetStateFlags() & GFXMeshInstance::kStateSkinningData);
    // The mesh lives on until teardown, so it gives up the skeleton here, before the test releases
    // its own reference.
    m_mesh->SetSkeleton(nullptr);
    skeleton->Release();
}

TEST_F(GFXMeshInstanceTest, CullingTreesGiveEachSubsetAnIndexListOfItsOwn)
{
    GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
    ASSERT_NE(mesh, nullptr);
    // Four vertices but six indices, so the list size below shows that it follows the index count.
    Fill(*mesh->AddSubset(), 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    // 65535 vertices are already too many for a tree, which makes this the tighter case of the
    // limit.
    Fill(*mesh->AddSubset(), 1, std::vector<Vector3>(65535, Vector3(1, 1, 1)));
    mesh->AddSubset();
    GFXMeshInstance instance;
    instance.SetMesh(mesh);

    ASSERT_TRUE(instance.CreateCullingTree(0));
    EXPECT_NE(instance.GetStateFlags() & GFXMeshInstance::kStateCullingIndexBuffers, 0u);
    EXPECT_NE(mesh->GetSubsetAt(0)->GetCullingTree(), nullptr);
    GFXIndexBuffer* list = instance.GetCullingIndexBuffer(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->indexCount, 6u);
    EXPECT_EQ(list->indexSize, 2u);
    // Nothing is to be drawn from the list until a query has filled it.
    EXPECT_EQ(list->drawCount, 0u);
    // Asking again succeeds and keeps the list already made, so pointers to it stay good.
    EXPECT_TRUE(instance.CreateCullingTree(0));
    EXPECT_EQ(instance.GetCullingIndexBuffer(0), list);

    EXPECT_FALSE(instance.CreateCullingTree(1));
    EXPECT_TRUE(Logged('W', "Could not create culling tree (too much vertices)"));
    EXPECT_FALSE(instance.CreateCullingTree(2)); // no vertices
    EXPECT_FALSE(instance.CreateCullingTree(3)); // no such subset
    EXPECT_EQ(instance.GetCullingIndexBuffer(1), nullptr);

    instance.DestroyCullingTrees();
    EXPECT_EQ(instance.GetStateFlags() & GFXMeshInstance::kStateCullingIndexBuffers, 0u);
    EXPECT_EQ(instance.GetCullingIndexBuffer(0), nullptr);
    // The tree belongs to the mesh and stays there; the instance gives up just its own index
    // lists.
    EXPECT_NE(mesh->GetSubsetAt(0)->GetCullingTree(), nullptr);
    // The instance lets go of the mesh before the test releases it.
    instance.SetMesh(nullptr);
    mesh->Release();
}

} // namespace
