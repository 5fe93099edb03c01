/*
 * Checks materials by writing a file with known bytes, loading it and comparing what the getters
 * and a later save give back. MaterialFile builds the bytes for a chosen version, and the fixture
 * puts them in the home directory and asks the factory for the material by name. Its flags, names
 * and parameter records are set separately, so a test must keep them in step itself. Resources the
 * tests obtain go through Hold, which gives their references back at teardown. Other tests work on
 * created materials without a file, and two of them make loading fail through a failed allocation
 * or a cut file.
 */
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include "BinaryWriter.h"
#include "LogCapture.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A material file written from the field table: what each version stores.
struct MaterialFile
{
    // Version 22 is what Save writes, so a file with this default can be compared with a saved one
    // byte for byte.
    uint8_t version = 22;
    uint8_t shadingMode = 1;
    // The first four are stored together from version 14 on, the fifth further down from version
    // 16 on.
    float factors[5] = {0.25f, 2.0f, 3.0f, 4.0f, 5.0f};
    uint32_t flags = 0;
    uint32_t flags2 = 0x1;
    // All sixteen bytes differ, so a swapped byte or a swapped colour shows in the value read.
    uint32_t colors[4] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    float shininess = 0.5f, opacity = 1.5f; // before version 12
    // These joined the format at different versions: sortBias at 11, the first two and extra0 at
    // 12, threshold at 15, extra1 at 17.
    uint8_t bytes[6] = {11, 22, 33, 44, 55, 66}; // shininess, opacity, sortBias, extra0, threshold, extra1
    // One name for each map bit set in flags, in slot order: effect map 0, effect map 1, then the
    // normal map.
    std::vector<std::string> names;
    // Must equal the number of bits 0x100 and 0x200 set in flags, since Bytes does not derive it.
    int paramRecords = 0;
    uint32_t fresnel = 0xA1B2C3D4;

    // Writes the high byte first, so 0x01020304 becomes the bytes 01 02 03 04 whatever order U32
    // uses.
    static void Color(BinaryWriter& w, uint32_t c)
    {
        w.U8(c >> 24), w.U8(c >> 16), w.U8(c >> 8), w.U8(c);
    }
    // The order of the writes is the file layout. A field moved or given the wrong version shifts
    // all that follows it, and a reader would take one field's bytes for another's.
    std::string Bytes() const
    {
        BinaryWriter w;
        w.bytes = ResourceFixture::Header("RkX", version);
        // Before version 6 a uint32 stands in this place. Its value is easy to recognise should a
        // reader wrongly keep part of it.
        if (version >= 6)
            w.U8(shadingMode);
        else
            w.U32(0xDEADBEEF);
        // Files before version 14 have no factors, which is why the tests expect factor 0 to be
        // 1.0 there.
        if (version >= 14)
            for (int i = 0; i < 4; ++i)
                w.F32(factors[i]);
        w.U32(flags);
        if (version >= 20)
            w.U32(flags2);
        for (uint32_t c : colors)
            Color(w, c);
        // The older floats turn into bytes on loading: 0.5 * 255 = 127.5 gives 127, and 1.5 is
        // clamped to 255.
        if (version >= 12)
            w.U8(bytes[0]), w.U8(bytes[1]);
        else
            w.F32(shininess), w.F32(opacity);
        if (version >= 11)
            w.U8(bytes[2]);
        if (version >= 12)
            w.U8(bytes[3]);
        if (version >= 15)
            w.U8(bytes[4]);
        if (version >= 17)
            w.U8(bytes[5]);
        // The fifth factor follows the single bytes; it does not stand with the other four.
        if (version >= 16)
            w.F32(factors[4]);
        // The first of the two is read back as effect combine mode 0, where 7 is expected.
        if (version >= 4)
            w.U8(7), w.U8(8);
        for (const std::string& name : names)
            w.Str(name);
        // At version 22 a record takes 2 + 5 * 20 = 102 bytes, so a reader that skips or invents
        // one loses its place in the file.
        for (int r = 0; r < paramRecords; ++r)
        {
            // The first record gets 3 and the second 4, so a test can tell from uvMode which
            // record it was given.
            if (version >= 9)
                w.U8(static_cast<uint8_t>(3 + r));
            if (version >= 10)
                w.U8(0x5);
            for (int wave = 0; wave < 5; ++wave)
            {
                w.U8(static_cast<uint8_t>(wave)), w.U8(0), w.U8(0), w.U8(0); // kind, uint8, uint16
                // The first float is the wave's base, so the last wave of a record reads 4.5. The
                // last float carries the record number.
                w.F32(wave + 0.5f), w.F32(1.0f), w.F32(0.0f), w.F32(static_cast<float>(r));
            }
        }
        // This comes last in the file, so a correct fresnel value also shows that the reader
        // consumed the right number of bytes before it.
        if (version >= 18)
            Color(w, fresnel);
        return w.bytes;
    }
};

class GFXMaterialTest : public ResourceFixture::Test
{
protected:
    // The held references are released first, while what the base fixture set up still stands.
    void TearDown() override
    {
        for (Resource* resource : m_held)
            resource->Release();
        ResourceFixture::Test::TearDown();
    }
    // Takes over one reference, so a test must not release what it passed here. Null is passed
    // through without being recorded, and a resource held twice is released twice. The cast is
    // unchecked: T has to match the type asked of the factory.
    template <typename T>
    T* Hold(Resource* resource)
    {
        if (resource)
            m_held.push_back(resource);
        return static_cast<T*>(resource);
    }
    // The file has to be on disk before the factory is asked, because the request loads it by
    // name. Returns null if the factory does.
    GFXMaterial* Load(const std::string& name, const MaterialFile& file)
    {
        WriteHomeFile("Resources/Materials/" + name + ".mat", file.Bytes());
        return Hold<GFXMaterial>(m_factory->GetResource(kResourceTypeMaterial, String(name.c_str()), String(), false));
    }
    template <typename T>
    T* Get(uint32_t type, const char* name)
    {
        return Hold<T>(m_factory->GetResource(type, String(name), String(), false));
    }
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // which then fails the comparison in the test.
    std::string ReadHome(const std::string& relative)
    {
        std::ifstream in(m_home + relative, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // One entry for each reference to give back, not for each distinct resource.
    std::vector<Resource*> m_held;
};

TEST_F(GFXMaterialTest, LegacyVersionsReadTheirFieldsAndGainTheLaterDefaults)
{
    // From version 14 on the files store 0.25 as factor 0. Version 16 with mode 3 still expects
    // 1.0, so there the stored factor is replaced on loading, while version 19 keeps it with the
    // same mode.
    const struct
    {
        uint8_t version;
        uint8_t storedShading;
        uint8_t shading;
        float factor0;
        uint8_t shininess, opacity;
    } cases[] = {
        {5, 9, 1, 1.0f, 127, 255},   // the leading uint32 is skipped
        {7, 4, 5, 1.0f, 127, 255},   // versions 6 and 7 count shading modes from 0
        {11, 2, 2, 1.0f, 127, 255},  // floats become bytes
        {16, 5, 5, 0.25f, 11, 22},   // mode 5 keeps its factor before version 19
        {16, 3, 3, 1.0f, 11, 22},
        {19, 3, 3, 0.25f, 11, 22},
    };
    for (const auto& c : cases)
    {
        MaterialFile file;
        file.version = c.version;
        file.shadingMode = c.storedShading;
        // The name needs the shading mode too, because version 16 occurs twice in the table.
        GFXMaterial* material = Load("V" + std::to_string(c.version) + "S" + std::to_string(c.storedShading), file);
        ASSERT_NE(material, nullptr) << int(c.version);
        EXPECT_EQ(material->GetShadingMode(), c.shading) << int(c.version);
        EXPECT_FLOAT_EQ(material->GetFactor(0), c.factor0) << int(c.version);
        EXPECT_EQ(material->GetShininess(), c.shininess) << int(c.version);
        EXPECT_EQ(material->GetOpacity(), c.opacity) << int(c.version);
        EXPECT_EQ(material->GetColor(GFXMaterial::kColorAmbient), 0x05060708u);
        // The file stores no flags at all, so bit 0x20 in versions up to 11 is added by the load.
        EXPECT_EQ(material->GetFlags() & GFXMaterial::kFlagDepthWrite, c.version <= 11 ? 0x20u : 0u) << int(c.version);
        // None of these versions stores the second flag word, which starts at version 20, so both
        // bits are defaults set on loading.
        EXPECT_EQ(material->GetFlags2() & 0x180u, 0x180u) << int(c.version);
        EXPECT_EQ(material->GetEffectCombineMode0(), 7);
    }
}

TEST_F(GFXMaterialTest, ASetterReplacesAnotherKindAndIgnoresTheSameResource)
{
    auto* material = Hold<GFXMaterial>(m_factory->CreateResource(kResourceTypeMaterial, String("M"), true));
    auto* map = Hold<GFXRenderMap>(m_factory->CreateResource(kResourceTypeRenderMap, String("R"), true));
    auto* clip = Hold<GFXTextureClip>(m_factory->CreateResource(kResourceTypeTextureClip, String("C"), true));
    material->SetEffectMap0RenderMap(map);
    EXPECT_EQ(material->GetFlags() & 0x2000000u, 0x2000000u);
    // One reference belongs to the test and one to the material's slot.
    EXPECT_EQ(map->GetReferenceCount(), 2u);
    material->SetEffectMap0TextureClip(clip);
    EXPECT_EQ(map->GetReferenceCount(), 1u);
    // The mask covers both kinds for this slot: the render map bit must have gone when the clip
    // bit came.
    EXPECT_EQ(material->GetFlags() & 0x2020000u, 0x20000u);
    // Setting the clip already in the slot must leave the count at 2, with no second reference
    // taken.
    material->SetEffectMap0TextureClip(clip);
    EXPECT_EQ(clip->GetReferenceCount(), 2u);
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapEffect0), clip);

    // Null empties any slot whatever setter of the slot is used.
    material->SetEffectMap1RenderMap(map);
    // The clip is now in two slots, effect map 0 and the normal map, so both have to let go before
    // its count is back at 1.
    material->SetNormalMapTextureClip(clip);
    // These three setters are for another kind than the one each slot holds, yet null must still
    // release it and clear its kind bit.
    material->SetEffectMap0Texture(nullptr);
    material->SetEffectMap1PixelMap(nullptr);
    material->SetNormalMapTexture(nullptr);
    EXPECT_EQ(material->GetFlags() & 0x0F3E000Fu, 0u);
    EXPECT_EQ(material->GetFlags2() & 0x1Eu, 0u);
    // Only the test's own references are left.
    EXPECT_EQ(clip->GetReferenceCount(), 1u);
    EXPECT_EQ(map->GetReferenceCount(), 1u);
}

TEST_F(GFXMaterialTest, TextureQueriesFollowTheSlotKind)
{
    auto* material = Hold<GFXMaterial>(m_factory->CreateResource(kResourceTypeMaterial, String("M"), true));
    auto* clip = Hold<GFXTextureClip>(m_factory->CreateResource(kResourceTypeTextureClip, String("C"), true));
    auto* a = Get<GFXTexture>(kResourceTypeTexture, "a");
    auto* b = Get<GFXTexture>(kResourceTypeTexture, "b");
    int32_t index;
    // The clip's order matters below: a is its first texture and b its second.
    clip->AddTexture(a, index);
    clip->AddTexture(b, index);
    material->SetEffectMap0TextureClip(clip);
    material->SetSpecularMapTextureClip(clip);
    material->SetNormalMapTexture(b);
    // With two textures, 0.75 falls in the second half of the clip and picks b. The specular query
    // takes no position and gives the first, a.
    EXPECT_EQ(material->GetEffectMap0Texture(0.75f), b);
    EXPECT_EQ(material->GetSpecularMapTexture(), a);
    EXPECT_EQ(material->GetNormalMapTexture(), b);
    EXPECT_EQ(material->GetEffectMap1Texture(0.0f), nullptr);
    auto* map = Hold<GFXRenderMap>(m_factory->CreateResource(kResourceTypeRenderMap, String("R"), true));
    // A render map in the slot is answered with its colour texture, so callers need not know the
    // kind.
    material->SetEffectMap1RenderMap(map);
    EXPECT_EQ(material->GetEffectMap1Texture(0.0f), map->GetColorTexture());
}

TEST_F(GFXMaterialTest, VertexColourModesSetBothWords)
{
    auto* material = Hold<GFXMaterial>(m_factory->CreateResource(kResourceTypeMaterial, String("M"), true));
    // Mode 2 sets the low word's bit, mode 3 the high word's, mode 1 neither, and 4, 0 and 5 set
    // both.
    const struct
    {
        uint8_t mode;
        uint32_t low, high;
    } cases[] = {{2, 0x10000, 0}, {3, 0, 0x200}, {4, 0x10000, 0x200}, {0, 0x10000, 0x200}, {5, 0x10000, 0x200}, {1, 0, 0}};
    // One material goes through all the modes, so bits left by the previous mode would show: going
    // from 2 to 3 has to clear 0x10000, and the final mode 1 has to clear both.
    for (const auto& c : cases)
    {
        material->SetFlagBit16Mode(c.mode);
        EXPECT_EQ(material->GetFlags() & 0x10000u, c.low) << int(c.mode);
        EXPECT_EQ(material->GetFlags2() & 0x200u, c.high) << int(c.mode);
    }
}

TEST_F(GFXMaterialTest, WithoutCombinersEffectMapOneIsReadButNotLoaded)
{
    MaterialFile file;
    // Effect map 0 is a texture, effect map 1 a texture clip, and both have a parameter record.
    file.flags = 0x1 | 0x40000 | 0x100 | 0x200;
    file.names = {"base", "detailClip"};
    file.paramRecords = 2;
    GFXMaterial* material = Load("NoCombiners", file);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetMap(GFXMaterial::kMapEffect0)->GetName().GetBuffer(), "base");
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapEffect1), nullptr);
    // The slot stayed empty, so its kind bit is cleared as well.
    EXPECT_EQ(material->GetFlags() & 0x40000u, 0u);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Did not load texture clip 'detailClip' (multitexture not supported)"));
    ASSERT_NE(material->GetEffectMap1Params(), nullptr);
    // The second record starts with 3 + 1 = 4. Had the name of the map that is not loaded been
    // left unread, its bytes would have been taken for the records.
    EXPECT_EQ(material->GetEffectMap1Params()->uvMode, 4);
    EXPECT_FLOAT_EQ(material->GetEffectMap1Params()->wave4.base, 4.5f);
    EXPECT_EQ(material->GetFresnel(), 0xA1B2C3D4u);

    // With combiners on, effect map 1 is looked for, so the warning is now about a texture that
    // could not be loaded and not about missing support.
    m_kernel->GetGFXDevice()->SetTextureCombiners(true);
    file.flags = 0x2;
    file.names = {""};
    file.paramRecords = 0;
    material = Load("Missing", file);
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Could not load texture : ''"));
    EXPECT_EQ(material->GetFresnel(), 0xA1B2C3D4u);
}

TEST_F(GFXMaterialTest, AVersion22SaveOfALoadedFileIsByteEqual)
{
    // Must come before the load: without combiners effect map 1 would not be fetched, and this
    // test is about maps the material really holds.
    m_kernel->GetGFXDevice()->SetTextureCombiners(true);
    MaterialFile file;
    file.flags = 0x1 | 0x2 | 0x100 | 0x200 | 0x80 | 0x30000000;
    file.flags2 = 0x1 | 0x80 | 0x100 | 0x200;
    file.names = {"base", "detail"};
    file.paramRecords = 2;
    GFXMaterial* material = Load("Round", file);
    ASSERT_NE(material, nullptr);
    // An empty name saves to the material's own file, which is the one read back in the next step.
    ASSERT_TRUE(material->Save(String()));
    EXPECT_EQ(ReadHome("Resources/Materials/Round.mat"), file.Bytes());
    // The second save starts from what Reload restored, so a field lost or changed by reloading
    // would differ here.
    ASSERT_TRUE(material->Reload());
    ASSERT_TRUE(material->Save(String()));
    EXPECT_EQ(ReadHome("Resources/Materials/Round.mat"), file.Bytes());
}

// A map that could not be had left its slot empty and its kind bit clear,
// so the next save dropped the name for good.
TEST_F(GFXMaterialTest, NamesOfMapsThatCouldNotBeLoadedWereDroppedAtTheNextSave)
{
    MaterialFile file;
    // Effect map 0 a texture clip with no file, effect map 1 a texture this
    // device (no combiners) does not fetch, the normal map a texture.
    file.flags = 0x20000 | 0x2 | 0x4 | 0x100;
    // In slot order, matching the bits 0x20000, 0x2 and 0x4. The first two maps end up not loaded,
    // the first for want of a file and the second for want of combiners.
    file.names = {"Gone", "detail", "bumps"};
    file.paramRecords = 1;
    GFXMaterial* material = Load("Kept", file);
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Could not load texture clip : 'Gone'"));
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapEffect0), nullptr);
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapEffect1), nullptr);
    EXPECT_EQ(material->GetFlags() & 0x20002u, 0u) << "an empty slot has no kind bit while loaded";
    // The second round saves a material reloaded from the first save, so a name that survives just
    // one round is caught.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(material->Save(String())) << round;
        // The kind bits are clear in memory, yet the file must have them again, together with the
        // names.
        EXPECT_EQ(ReadHome("Resources/Materials/Kept.mat"), file.Bytes()) << round;
        ASSERT_TRUE(material->Reload()) << round;
    }
    // A map set by a setter replaces the name kept.
    material->SetEffectMap0Texture(Get<GFXTexture>(kResourceTypeTexture, "fresh"));
    // Null also discards the name kept for a map that was never loaded, so "detail" is gone from
    // the file.
    material->SetEffectMap1Texture(nullptr);
    ASSERT_TRUE(material->Save(String()));
    // With effect map 1 empty, bit 0x2 and its name are gone and "bumps" moves up to second place.
    // Bit 0x100 stays, as the parameter record was not touched.
    file.flags = 0x1 | 0x4 | 0x100;
    file.names = {"fresh", "bumps"};
    EXPECT_EQ(ReadHome("Resources/Materials/Kept.mat"), file.Bytes());
}

// Bits whose maps or parameter records the material did not hold were
// written anyway, and a reader took the following bytes for them.
TEST_F(GFXMaterialTest, FlagsWithoutTheirMapsOrRecordsWereSavedAsIfTheyHadThem)
{
    MaterialFile old;
    old.version = 6;
    // The two record bits claim data that a version 6 file does not have, while 0x80 is an
    // ordinary bit that must survive.
    old.flags = 0x300 | 0x80;
    GFXMaterial* material = Load("Old", old);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetFlags() & 0x300u, 0u) << "a version 6 file has no parameter records";
    // Puts back the record bits and adds two map bits, all without the data they stand for.
    material->SetFlags(material->GetFlags() | 0x300 | 0x8 | 0x40000);
    // Clears the log so that the warning found below can come only from the save.
    LogCapture::Clear();
    ASSERT_TRUE(material->Save(String()));
    // The first word lists just the bits dropped: 0x40000 + 0x300 + 0x8 = 0x40308. Bits 0x80 and
    // 0x20 are not named, as they need no data.
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave,
                         "Material 'Old' has flags 0x00040308, 0x00000000 without the maps or records they name; "
                         "saved cleared"));
    // What the version 6 file becomes when written as version 22, with defaults for all fields it
    // did not store.
    MaterialFile expected;
    // The file stored 1, and version 6 counts shading modes from 0.
    expected.shadingMode = 2;
    expected.factors[0] = 1.0f;
    expected.factors[1] = expected.factors[2] = expected.factors[3] = expected.factors[4] = 1.0f;
    // 0x20 is the depth write bit that loading adds to files up to version 11.
    expected.flags = 0x80 | 0x20;
    expected.flags2 = 0x1 | 0x80 | 0x100;
    // 127 and 255 come from the floats 0.5 and 1.5. The third byte, sortBias, is not in a version
    // 6 file and defaults to 127.
    expected.bytes[0] = 127, expected.bytes[1] = 255, expected.bytes[2] = 127, expected.bytes[3] = 0;
    expected.bytes[4] = 0, expected.bytes[5] = 0;
    expected.fresnel = 0;
    EXPECT_EQ(ReadHome("Resources/Materials/Old.mat"), expected.Bytes());
    ASSERT_TRUE(material->Reload());
    // 0x80 | 0x20: the cleared bits do not come back with the reload.
    EXPECT_EQ(material->GetFlags(), 0xA0u);
    EXPECT_EQ(material->GetEffectMap0Params(), nullptr);
    EXPECT_EQ(material->GetColor(GFXMaterial::kColorSpecular), 0x0D0E0F10u);
}

// A version 6 file's parameter-record bits were cleared without a word.
TEST_F(GFXMaterialTest, Version6ParameterBitsWereClearedSilently)
{
    struct Case
    {
        uint8_t version;
        uint32_t flags;
        int records;
        // True only where a version 6 file sets a record bit. Version 7 can hold records, so its
        // bits stay and nothing is logged.
        bool warned;
    } cases[] = {{6, 0x100, 0, true}, {6, 0x200, 0, true}, {6, 0x80, 0, false}, {7, 0x300, 2, false}};
    for (const Case& c : cases)
    {
        MaterialFile file;
        file.version = c.version;
        file.flags = c.flags;
        file.paramRecords = c.records;
        // The flags appear in decimal, so the first case is named P6F256.
        const std::string name = "P" + std::to_string(c.version) + "F" + std::to_string(c.flags);
        // Each case starts with an empty log, so an earlier warning cannot stand in for its own.
        LogCapture::Clear();
        GFXMaterial* material = Load(name, file);
        ASSERT_NE(material, nullptr) << name;
        EXPECT_EQ(material->GetFlags() & 0x300u, c.version >= 7 ? c.flags & 0x300u : 0u) << name;
        EXPECT_EQ(LoggedIn('W', kLogCategoryLoadSave,
                           "Material '" + name + "' (version 6) flags effect map parameters its version cannot "
                           "hold: flags cleared"),
                  c.warned)
            << name;
    }
}

TEST_F(GFXMaterialTest, ReferencesAreCollectedThroughTheSlots)
{
    auto* material = Hold<GFXMaterial>(m_factory->CreateResource(kResourceTypeMaterial, String("M"), true));
    auto* clip = Hold<GFXTextureClip>(m_factory->CreateResource(kResourceTypeTextureClip, String("C"), true));
    auto* a = Get<GFXTexture>(kResourceTypeTexture, "a");
    int32_t index;
    clip->AddTexture(a, index);
    material->SetEffectMap0TextureClip(clip);
    material->SetNormalMapTexture(a);
    ResourceRefList list;
    ASSERT_TRUE(material->GetReferencedResources(kResourceTypeAll, list, false));
    // The clip from effect map 0 comes first, then the normal map's texture. Texture a is also
    // inside the clip, but that adds no third entry.
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[0].type, kResourceTypeTextureClip);
    EXPECT_EQ(list[1].type, kResourceTypeTexture);
    ResourceRefList textures;
    EXPECT_TRUE(material->GetReferencedResources(kResourceTypeTexture, textures, false));
    // Filtered by type, the clip drops out and a is left.
    EXPECT_EQ(textures.GetCount(), 1u);
}

TEST_F(GFXMaterialTest, AParameterRecordThatCannotBeAllocatedIsStillRead)
{
    MaterialFile file;
    file.flags = 0x100 | 0x200;
    file.paramRecords = 2;
    WriteHomeFile("Resources/Materials/Params.mat", file.Bytes());
    bool sawMissingRecord = false;
    // Which allocation belongs to the first record is not known, so the failure moves one
    // allocation further on each pass until a load succeeds without that record. 64 bounds the
    // search.
    for (int successes = 0; successes < 64 && !sawMissingRecord; ++successes)
    {
        // Created unloaded and before failures are switched on, so that the failing allocation
        // falls inside Load.
        auto* material = Hold<GFXMaterial>(m_factory->CreateResource(kResourceTypeMaterial, String("Params"), false));
        Memory::FailAllocationsAfter(successes, 1);
        const bool loaded = material->Load();
        // Turned off right after the load, before anything else allocates.
        Memory::FailAllocationsAfter(-1);
        // The failure hit something else: either the load failed as a whole or the record was
        // there after all.
        if (!loaded || material->GetEffectMap0Params())
            continue;
        sawMissingRecord = true;
        EXPECT_EQ(material->GetFlags() & 0x100u, 0u);
        ASSERT_NE(material->GetEffectMap1Params(), nullptr);
        // The second record still begins with its own 4, so the bytes of the first were consumed
        // although there was nowhere to store them.
        EXPECT_EQ(material->GetEffectMap1Params()->uvMode, 4);
        EXPECT_EQ(material->GetFresnel(), 0xA1B2C3D4u);
    }
    // Without this the test would pass even if no pass had ever hit the record.
    EXPECT_TRUE(sawMissingRecord);
}

TEST_F(GFXMaterialTest, ACutFileFailsAtEveryLength)
{
    MaterialFile file;
    file.flags = 0x1 | 0x100;
    file.names = {"base"};
    file.paramRecords = 1;
    const std::string bytes = file.Bytes();
    // Runs from an empty file to one that lacks just the last byte of the fresnel colour. The full
    // length is left out, as it should load.
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        WriteHomeFile("Resources/Materials/Cut.mat", bytes.substr(0, size));
        // Created unloaded so that the result of Load itself can be checked.
        auto* material = Hold<GFXMaterial>(m_factory->CreateResource(kResourceTypeMaterial, String("Cut"), false));
        EXPECT_FALSE(material->Load()) << size;
    }
}

} // namespace
