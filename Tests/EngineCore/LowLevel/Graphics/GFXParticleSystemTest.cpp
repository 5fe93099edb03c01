/*
 * Checks how particle system files of different versions are read, saved and checked for damage.
 * ParFile builds the bytes of a file from the few values in ParBytes, Load writes them under the
 * fixture's home directory and gets the system back through the resource factory, and the tests
 * compare its Parameters with what was written or with the defaults. The expected numbers and byte
 * offsets follow from the constants and item order in ParFile, so a change there has to be carried
 * into the tests. A system returned by Load is released by the test that asked for it.
 */
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include "EngineCore/Kernel/ContentDamage.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "BinaryWriter.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace Orrery::EngineCore;

namespace {

// Tests fill this by position, as in {13, 0, 0, 10} for version, flags, shape and rotation speed,
// so the member order matters. The values of startDelay and forceVariation differ from the 0 and
// 128 that a system holds when its file lacks them, which lets a test tell a value that was read
// from a default.
struct ParBytes
{
    uint8_t version = 17;
    uint32_t flags = 0;
    uint8_t shape = 0;
    uint8_t rotationSpeed = 0;
    std::string texture = std::string();
    float startDelay = -3.0f;
    uint8_t forceVariation = 7;
};

// A particle system file holding the items its version has, in file order.
std::string ParFile(const ParBytes& f)
{
    BinaryWriter w;
    w.bytes = ResourceFixture::Header("RkX", f.version);
    w.U32(f.flags);
    w.U8(f.shape);
    // Files of versions 1 and 2 lack these twelve bytes, so everything after the shape sits twelve
    // bytes earlier in them. The fixed offsets used by the tests hold only from version 3 on.
    if (f.version >= 3)
    {
        w.F32(0.25f);
        w.F32(2.5f);
        w.F32(3.5f);
    }
    // The length is given because the second byte is zero and would otherwise end the string. The
    // low byte comes first.
    w.bytes += std::string("\x40\x00", 2); // maxParticles 64
    for (uint8_t b : {10, 20, 30, 40, 50, 60})
        w.U8(b);
    w.U8(0xF0); // gravity -16
    w.U8(70);
    w.U8(0x81); // friction -127
    w.U8(90);
    w.U8(100);
    for (uint32_t c : {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u})
        w.U32(c);
    for (float s : {1.0f, 2.0f, 3.0f, 4.0f})
        w.F32(s);
    w.Str(f.texture);
    const uint8_t v = f.version;
    // Later versions only append after the texture name, so the offsets up to the name stay the
    // same. Versions 14 and 17 bring no item of their own; 17 differs from 16 in how its flags are
    // treated on loading.
    if (v >= 4) w.F32(1.5f);
    if (v >= 5) { w.U8(1); w.U8(f.rotationSpeed); w.U8(3); }
    if (v >= 6) w.U8(4);
    if (v >= 7) w.U8(5);
    if (v >= 8) w.F32(0.75f);
    if (v >= 9) w.F32(2.0f);
    // The save test expects the first of these bytes in auxByte2 and the second in auxByte1.
    if (v >= 10) { w.U8(6); w.U8(7); }
    if (v >= 11) w.U8(f.forceVariation);
    if (v >= 12) { w.F32(0.5f); w.F32(f.startDelay); w.F32(4.0f); }
    if (v >= 13) w.F32(9.0f);
    if (v >= 15) { w.F32(1.0f); w.F32(0.0f); w.F32(0.0f); }
    if (v >= 16) w.F32(16.0f);
    return w.bytes;
}

class GFXParticleSystemTest : public ResourceFixture::Test
{
protected:
    // The name selects both the file and the resource, so files within a test need different
    // names. A refused file gives nullptr, which callers check before using the result.
    GFXParticleSystem* Load(const std::string& name, const std::string& bytes)
    {
        WriteHomeFile("Resources/Particles/" + name + ".par", bytes);
        return static_cast<GFXParticleSystem*>(
            m_factory->GetResource(kResourceTypeParticleSystem, String(name.c_str()), String(), false));
    }
    std::string ReadHomeFile(const std::string& relative)
    {
        // Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that
        // cannot be opened gives an empty string.
        std::ifstream in(m_home + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(GFXParticleSystemTest, OldVersionsTakeShapeDefaultsAndLegacyFlags)
{
    struct Case
    {
        ParBytes file;
        float shapeA, shapeB, startDelay, emissionDuration;
        uint32_t flags;
        uint8_t forceVariation;
    };
    // Each row holds the file, then the expected shape parameters, start delay, emission duration,
    // flags and force variation. The version 13 rows differ only in rotation speed: with 10 the
    // loaded flags gain 0x10000, so 0x40000 becomes 0x50000. The version 17 row has the same speed
    // and still ends with just its stored 0x2.
    const Case cases[] = {
        // Before version 3 the shape parameters come from the shape, not the file.
        {{2, 0, 2}, -1.5707964f, 50.0f, 0.0f, 1.0f, 0x40000, 128},
        {{2, 0, 3}, -1.5707964f, 7.0f, 0.0f, 1.0f, 0x40000, 128},
        {{1, 0, 4}, -1.0f, 10.0f, 0.0f, 1.0f, 0x40004, 128},
        // Version 11 ends after forceVariation.
        {{11, 0, 0}, 0.25f, 2.5f, 0.0f, 1.0f, 0x40000, 7},
        {{13, 0, 0, 0}, 0.25f, 2.5f, -3.0f, 4.0f, 0x40000, 7},
        {{13, 0, 0, 10}, 0.25f, 2.5f, -3.0f, 4.0f, 0x50000, 7},
        // Version 17 keeps the flags it stores.
        {{17, 0x2, 0, 10}, 0.25f, 2.5f, -3.0f, 4.0f, 0x2, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << int(c.file.version) << " shape " << int(c.file.shape));
        // The rotation speed is part of the name because the two version 13 rows share version and
        // shape and would otherwise use the same file.
        const std::string name = "v" + std::to_string(c.file.version) + "s" + std::to_string(c.file.shape) + "r" +
                                  std::to_string(c.file.rotationSpeed);
        GFXParticleSystem* system = Load(name, ParFile(c.file));
        ASSERT_NE(system, nullptr);
        const GFXParticleSystem::Parameters& p = system->GetParameters();
        EXPECT_FLOAT_EQ(p.shapeParamA, c.shapeA);
        EXPECT_FLOAT_EQ(p.shapeParamB, c.shapeB);
        EXPECT_EQ(p.maxParticles, 64);
        EXPECT_FLOAT_EQ(p.startDelay, c.startDelay);
        EXPECT_FLOAT_EQ(p.emissionDuration, c.emissionDuration);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.forceVariation, c.forceVariation);
        EXPECT_EQ(p.gravity, -16);
        EXPECT_EQ(p.friction, -127);
        EXPECT_EQ(p.colorKeys[0], 0x11223344u);
        system->Release();
    }
    // An old file is short but complete for its version, so its absent items must not be reported
    // as damage.
    EXPECT_TRUE(LogCapture::Warnings().empty());
}

TEST_F(GFXParticleSystemTest, SaveWritesVersion17AndReloadsTheSameValues)
{
    // Starting from version 16 makes the flags pass through the legacy handling before they are
    // saved. The copy is therefore compared with the flags of the loaded system, not with the 0x8
    // in the file.
    GFXParticleSystem* system = Load("orig", ParFile(ParBytes{16, 0x8, 5, 12}));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetTexture(), nullptr);
    ASSERT_TRUE(system->Save(String((m_home + "Resources/Particles/copy.par").c_str())));
    const std::string saved = ReadHomeFile("Resources/Particles/copy.par");
    // Guards the read of the version byte at index 7 and also stops the test if the saved file
    // could not be read.
    ASSERT_GT(saved.size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(saved[7]), 17);
    // An empty texture name is written as a count of 0 after the size keys.
    const size_t textureAt = 8 + 4 + 1 + 12 + 2 + 6 + 3 + 2 + 16 + 16;
    // The sum is 70, the same position the name has in ParFile's output, so this also checks the
    // widths of the items saved before it.
    EXPECT_EQ(saved.substr(textureAt, 4), std::string(4, '\0'));

    GFXParticleSystem* copy = Load("copy", saved);
    ASSERT_NE(copy, nullptr);
    const GFXParticleSystem::Parameters& a = system->GetParameters();
    const GFXParticleSystem::Parameters& b = copy->GetParameters();
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.emitterShape, 5);
    EXPECT_EQ(b.rotationSpeed, 12);
    EXPECT_EQ(b.auxByte1, 7);
    EXPECT_EQ(b.auxByte2, 6);
    EXPECT_FLOAT_EQ(b.auxFloat3, 16.0f);
    EXPECT_FLOAT_EQ(b.sizeScale, 1.5f);
    EXPECT_EQ(b.colorKeys[3], a.colorKeys[3]);
    EXPECT_EQ(b.auxVector, a.auxVector);
    copy->Release();
    system->Release();
}

TEST_F(GFXParticleSystemTest, TruncatedFilesFailTheHeaderOrKeepTheItemsBeforeTheCut)
{
    const std::string whole = ParFile(ParBytes{});
    // Inside the header: refused.
    EXPECT_EQ(Load("cut5", whole.substr(0, 5)), nullptr);
    // Inside the size keys: what came before stays, the rest keeps its defaults.
    GFXParticleSystem* system = Load("cut60", whole.substr(0, 60));
    ASSERT_NE(system, nullptr);
    const GFXParticleSystem::Parameters& p = system->GetParameters();
    EXPECT_EQ(p.maxParticles, 64);
    EXPECT_EQ(p.colorKeys[0], 0x11223344u);
    // The four size keys count as one item. They fill bytes 54 to 69, so a cut at 60 leaves the
    // first key, 1.0, complete in the file, yet it is dropped with the others and the default 0.1
    // stays.
    EXPECT_FLOAT_EQ(p.sizeKeys[0], 0.1f);
    EXPECT_FLOAT_EQ(p.startDelay, 0.0f);
    EXPECT_TRUE(LogCapture::Contains('W', "corrupted"));
    system->Release();
}

// A file cut short inside its texture name, with garbage before the cut,
// kept up to 65535 particles of any size, and a frame drawing them stalled;
// numbers that are not finite were kept from any file.
TEST_F(GFXParticleSystemTest, DamagedValuesAreRefusedAndToldAsDamage)
{
    const std::string whole = ParFile(ParBytes{});
    // Offsets in the file: after the 8-byte header come the flags, the
    // shape and three floats, then the capacity, ...; the size keys at 54.
    const size_t kCapacity = 25, kSizeKeys = 54, kTextureName = 70;
    // Overwrites bytes in place, so later offsets do not move, then keeps the first length bytes.
    // Passing whole.size() means no cut, while kTextureName + 2 ends the file at byte 72, halfway
    // through the four-byte count of the texture name.
    auto patched = [&whole](size_t at, const std::string& bytes, size_t length) {
        std::string out = whole;
        out.replace(at, bytes.size(), bytes);
        return out.substr(0, length);
    };
    const std::string huge("\xF9\x02\x15\x50", 4);     // 1e10
    const std::string notANumber("\x00\x00\xC0\x7F", 4); // NaN
    // The expected values show how far each file was taken. In "capacity" nothing from the bad
    // item onward is used, so the count is 128 and the colour is the default; in "sizes" the 64
    // and the file's colour survive because they come before the bad item.
    const struct
    {
        const char* name;
        std::string bytes;
        uint16_t capacity;
        float firstSize;
        uint32_t firstColour;
        bool damaged;
    } cases[] = {
        // Cut: the garbage capacity ends the items taken.
        {"capacity", patched(kCapacity, std::string("\xFF\xFF", 2), kTextureName + 2), 128, 0.1f, 0xFFFF22FFu, true},
        // Cut: sound items before huge sizes stay.
        {"sizes", patched(kSizeKeys, huge, kTextureName + 2), 64, 0.1f, 0x11223344u, true},
        // Whole: a number that is not finite keeps its item's defaults only.
        {"nan", patched(kSizeKeys, notANumber, whole.size()), 64, 0.1f, 0x11223344u, true},
        // Whole: a large capacity is unusual, not damage.
        {"large", patched(kCapacity, std::string("\xFF\xFF", 2), whole.size()), 65535, 1.0f, 0x11223344u, false},
    };
    for (const auto& c : cases)
    {
        // The damage count carries over between loads, so it is cleared before each case.
        ContentDamage::Reset();
        GFXParticleSystem* system = Load(c.name, c.bytes);
        ASSERT_NE(system, nullptr) << c.name;
        const GFXParticleSystem::Parameters& p = system->GetParameters();
        EXPECT_EQ(p.maxParticles, c.capacity) << c.name;
        EXPECT_FLOAT_EQ(p.sizeKeys[0], c.firstSize) << c.name;
        EXPECT_EQ(p.colorKeys[0], c.firstColour) << c.name;
        // A file that is both cut and holds a bad value still counts once.
        EXPECT_EQ(ContentDamage::GetCount(), c.damaged ? 1u : 0u) << c.name;
        system->Release();
    }
    ContentDamage::Reset();
}

TEST_F(GFXParticleSystemTest, TextureReferencesFollowTheFilterAndTheTexture)
{
    GFXParticleSystem* system = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
    ResourceRefList list;
    EXPECT_FALSE(system->GetReferencedResources(kResourceTypeAll, list, false));
    Resource* texture = m_factory->CreateTemporaryResource(kResourceTypeTexture);
    ASSERT_NE(texture, nullptr);
    system->SetTexture(static_cast<GFXTexture*>(texture));
    // One reference belongs to the test and one to the system.
    EXPECT_EQ(texture->GetReferenceCount(), 2u);
    EXPECT_FALSE(system->GetReferencedResources(kResourceTypeMesh, list, false));
    EXPECT_TRUE(system->GetReferencedResources(kResourceTypeTexture, list, false));
    // The result tells whether something was added, so a texture that is already in the list gives
    // false even though the filter matches.
    EXPECT_FALSE(system->GetReferencedResources(kResourceTypeAll, list, false)); // already listed
    EXPECT_EQ(list.GetCount(), 1u);
    system->Release();
    // The list still names the texture here, yet the count is back to 1, so the list holds no
    // counted reference of its own.
    EXPECT_EQ(texture->GetReferenceCount(), 1u);
    texture->Release();
}

} // namespace
