/*
 * Pins the bit layout of the 64-bit program keys. Descriptor bytes, indexed by field number, go
 * through the fixture's device, and the vertex and fragment keys that come back are compared
 * whole, so a field that moves or spills into another bit fails. The other tests cover the
 * capability switches, the text form, the linked pair and the form that reduces light counts to
 * presence.
 */
#include "ProgramsFixture.h"

using namespace Orrery::EngineCore;

namespace
{

struct KeyCase
{
    const char* name;
    std::vector<std::pair<int, uint8_t>> vertexBytes;
    std::vector<std::pair<int, uint8_t>> fragmentBytes;
    uint64_t vertexKey;
    uint64_t fragmentKey;
};

} // namespace

TEST_F(ProgramsTest, DescriptorsPackIntoKeysByTheirFields)
{
    // Light counts sit side by side in the high word: vertex bytes 3, 4 and 5 holding 1, 2 and 3
    // give 1 | (2 << 2) | (3 << 4) = 0x39. Texture stages take three bits apiece from bit 9, two
    // for generation and one for the matrix, so bytes 23 and 31, both of stage 3, land at bits 18
    // and 20.
    const KeyCase cases[] = {
        {"two vertex-lit directional lights", {{1, 2}}, {}, 0x10, 0},
        {"vertex colour modulation", {}, {{6, 1}}, 0, 0x100},
        {"one map with modulation", {}, {{5, 1}, {6, 1}}, 0, 0x101},
        {"per-pixel lights", {}, {{0, 1}, {1, 2}}, 0, uint64_t(0x11) << 32},
        {"third-list and attenuation counts",
         {{3, 1}, {4, 2}, {5, 3}},
         {{2, 5}, {3, 1}, {4, 2}, {40, 1}},
         uint64_t(0x39) << 32,
         uint64_t((5 << 7) | (1 << 11) | (2 << 15) | (1 << 19)) << 32},
        {"only bit 0 of flag bytes counts", {{6, 2}, {16, 3}}, {{9, 3}, {29, 2}}, 1u << 29, 1u << 30},
        {"stage generation and matrices",
         {{20, 3}, {23, 2}, {28, 1}, {31, 1}},
         {},
         (3 << 9) | (1 << 11) | (2 << 18) | (1 << 20),
         0},
        {"top bits", {{18, 1}}, {{26, 1}}, 0x80000000u, 0x80000000u},
    };
    for (const KeyCase& c : cases)
    {
        // Zeroed anew for each case, so no byte of the case before can add bits to the key.
        GFXVertexStateDescriptor v = {};
        GFXFragmentStateDescriptor f = {};
        for (auto& b : c.vertexBytes)
            v.v[b.first] = b.second;
        for (auto& b : c.fragmentBytes)
            f.f[b.first] = b.second;
        EXPECT_EQ(m_device->ComputeGenericVertexProgramKey(v), c.vertexKey) << c.name;
        EXPECT_EQ(m_device->ComputeGenericFragmentProgramKey(f), c.fragmentKey) << c.name;
    }
}

TEST_F(ProgramsTest, KeysAreZeroWithoutTheStageCapability)
{
    GFXVertexStateDescriptor v = {};
    GFXFragmentStateDescriptor f = {};
    v.v[kVertexStateDirectionalLights] = 2;
    f.f[kFragmentStateCombineMode] = 1;
    // The second argument gates the vertex key and the third the fragment key, independently of
    // each other.
    m_device->SetCapabilities(false, false, true);
    EXPECT_EQ(m_device->ComputeGenericVertexProgramKey(v), 0u);
    EXPECT_EQ(m_device->ComputeGenericFragmentProgramKey(f), 1u);
    m_device->SetCapabilities(false, true, false);
    EXPECT_EQ(m_device->ComputeGenericVertexProgramKey(v), 0x10u);
    EXPECT_EQ(m_device->ComputeGenericFragmentProgramKey(f), 0u);
}

TEST_F(ProgramsTest, KeyTextFormsAndLinkedKey)
{
    char text[GFXDevice::kProgramKeyTextSize];
    // One prefix letter and 16 zero-padded hex digits, high word first: the buffer needs 18
    // characters with the terminator.
    GFXDevice::FormatProgramKey((uint64_t(1) << 32) | 0x20, false, text);
    EXPECT_STREQ(text, "G0000000100000020");
    GFXDevice::FormatProgramKey(0xFFFFFFFFFFFFFFFFull, true, text);
    EXPECT_STREQ(text, "Sffffffffffffffff");

    uint128 linked = GFXDevice::MakeLinkedProgramKey(7, 9);
    EXPECT_EQ(linked.low, 7u);
    EXPECT_EQ(linked.high, 9u);
    EXPECT_NE(GFXDevice::MakeLinkedProgramKey(9, 7), linked);
}

TEST_F(ProgramsTest, PresenceFormsKeepOnlyWhetherEachLightKindIsThere)
{
    // Vertex: directional 3, point 2 (low), third 3, attenuation 2 and 1 (high); other bits stay.
    uint64_t vertex = (uint64_t(3 | (2 << 2) | (1 << 4)) << 32) | (3 << 3) | (2 << 5) | (1 << 29);
    // Counts collapse to 1 inside their own fields, 2 << 5 becoming 1 << 5, while flag bit 29
    // passes through.
    EXPECT_EQ(GFXDevice::GetVertexProgramKeyPresenceForm(vertex),
              (uint64_t(1 | (1 << 2) | (1 << 4)) << 32) | (1 << 3) | (1 << 5) | (1 << 29));
    // Fragment: D 7, P 15, T 0, AP 2, AT 0, lightmap bit 19 kept.
    uint64_t fragment = (uint64_t(7 | (15 << 3) | (2 << 11) | (1 << 19)) << 32) | 0x101;
    EXPECT_EQ(GFXDevice::GetFragmentProgramKeyPresenceForm(fragment),
              (uint64_t(1 | (1 << 3) | (1 << 11) | (1 << 19)) << 32) | 0x101);
    EXPECT_EQ(GFXDevice::GetFragmentProgramKeyPresenceForm(0x101), 0x101u);
}
