/*
 * Checks the order in which the renderer's draw lists come out and the rules by which a mesh
 * subset counts as batchable or opaque. Info builds small records over objects from FakeObject;
 * they are sorted in place by Renderer::SortRenderInfos with a chosen comparison and read back by
 * distance, identifier or index. SortOpaqueByKeys is then held to the result of that same
 * partition sort, both with and without memory for its keys. The remaining tests are tables over
 * RendererSubsetRules and the light fade, which work on plain values alone.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererSubsetTraits.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Objects whose identifiers run against their allocation order, so that a
// tie broken by address shows. Made once and kept for the process.
Object* FakeObject(uintptr_t n)
{
    // Indexed directly by n, so callers keep n below 64; the generated lists stay within it with %
    // 32 and % 48.
    static Object* objects[64] = {};
    if (!objects[n])
    {
        objects[n] = Memory::New<Object>(kMemCategoryObjects);
        // Runs from 1000 for n = 0 down to 937 for n = 63. No two slots share an identifier, so a
        // tie between two different objects can be decided.
        objects[n]->SetID(static_cast<uint32_t>(1000 - n));
    }
    return objects[n];
}

// index is what tells two records of one object apart after sorting; tests that compare records
// one by one set it, the others leave it at 0.
RenderInfo Info(uint16_t sortKey, float distance, uintptr_t object, uint32_t index = 0)
{
    RenderInfo info;
    info.sortKey = sortKey;
    info.distance = distance;
    info.object = FakeObject(object);
    info.index = index;
    return info;
}

// The list is taken by value, so a caller can pass the same records to the next comparison without
// handing on the order of the last sort.
std::vector<float> SortedDistances(std::vector<RenderInfo> infos, Renderer::RenderInfoCompare compare)
{
    Renderer::SortRenderInfos(infos.data(), static_cast<uint32_t>(infos.size()), compare);
    std::vector<float> distances;
    for (const RenderInfo& info : infos)
        distances.push_back(info.distance);
    return distances;
}

TEST(RendererDrawListsTest, EqualKeysDrawOpaqueNearestFirstAndTransparentFarthestFirst)
{
    // The record with key 7 is also the farthest. In the opaque orders it can lead only by its
    // key, since distance alone would put it last; in the transparent orders both rules put it
    // first.
    const std::vector<RenderInfo> infos = {Info(5, 9.0f, 1), Info(5, 1.0f, 2), Info(5, 4.0f, 3), Info(7, 16.0f, 4)};
    // The higher sort key comes first whatever its distance.
    EXPECT_EQ(SortedDistances(infos, Renderer::CompareOpaque), (std::vector<float>{16, 1, 4, 9}));
    // No record here is given a material, so grouping has nothing to separate and the order equals
    // that of CompareOpaque.
    EXPECT_EQ(SortedDistances(infos, Renderer::CompareOpaqueByMaterial), (std::vector<float>{16, 1, 4, 9}));
    EXPECT_EQ(SortedDistances(infos, Renderer::CompareTransparent), (std::vector<float>{16, 9, 4, 1}));
    EXPECT_EQ(SortedDistances(infos, Renderer::CompareParticles), (std::vector<float>{16, 9, 4, 1}));
    // The higher key gives a light no lead: 16 with key 7 comes last, and the distances simply
    // rise.
    EXPECT_EQ(SortedDistances(infos, Renderer::CompareLights), (std::vector<float>{1, 4, 9, 16}));
}

// Ties used to go by object address, so the order hung on the allocator.
TEST(RendererDrawListsTest, TiesGoByObjectIdentifierNotAddress)
{
    // FakeObject(n) has identifier 1000 - n.
    const std::vector<RenderInfo> infos = {Info(5, 1.0f, 3), Info(5, 1.0f, 1), Info(5, 1.0f, 2)};
    const Renderer::RenderInfoCompare compares[] = {Renderer::CompareOpaqueByMaterial, Renderer::CompareOpaque,
                                                    Renderer::CompareTransparent,      Renderer::CompareParticles,
                                                    Renderer::CompareTrails,           Renderer::CompareLights};
    for (Renderer::RenderInfoCompare compare : compares)
    {
        // Each comparison starts again from the unsorted records. Sorting the previous result
        // would let a comparison that decides nothing pass.
        std::vector<RenderInfo> sorted = infos;
        Renderer::SortRenderInfos(sorted.data(), static_cast<uint32_t>(sorted.size()), compare);
        std::vector<uint32_t> ids;
        for (const RenderInfo& info : sorted)
            ids.push_back(info.object->GetID());
        // Objects 3, 1 and 2 go in with identifiers 997, 999 and 998, and the lower identifier
        // comes first in each of the six orders.
        EXPECT_EQ(ids, (std::vector<uint32_t>{997, 998, 999}));
    }
}

TEST(RendererDrawListsTest, GroupingByMaterialKeepsEachMaterialTogetherNearestFirst)
{
    GFXMaterial* a = Memory::New<GFXMaterial>(kMemCategoryResources);
    GFXMaterial* b = Memory::New<GFXMaterial>(kMemCategoryResources);
    a->SetName(String("a"));
    b->SetName(String("b"));
    std::vector<RenderInfo> infos = {Info(5, 1.0f, 1), Info(5, 4.0f, 2), Info(5, 2.0f, 3), Info(5, 3.0f, 4)};
    // The materials alternate b, a, b, a, so the input is neither grouped nor in order of
    // distance.
    infos[0].material = b;
    infos[1].material = a;
    infos[2].material = b;
    infos[3].material = a;
    // Material a holds 4 and 3, b holds 1 and 2. The whole of a comes first although b has the
    // nearer records, so material outranks distance; within a group the nearer record leads.
    EXPECT_EQ(SortedDistances(infos, Renderer::CompareOpaqueByMaterial), (std::vector<float>{3, 4, 1, 2}));
    EXPECT_EQ(SortedDistances(infos, Renderer::CompareOpaque), (std::vector<float>{1, 2, 3, 4}));
    // Released after the last sort, because the records point to the materials while they are
    // compared.
    a->Release();
    b->Release();
}

TEST(RendererDrawListsTest, QuicksortAgreesWithAStableOracleOnManyRecords)
{
    std::vector<RenderInfo> infos;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < 1000; ++i)
    {
        // A linear congruential step from a fixed seed. Unsigned arithmetic wraps by definition,
        // so the list is the same on each run.
        seed = seed * 1103515245u + 12345u;
        // Keys run from 0 to 3 and distances from 0 to 49. That makes 200 pairs at most for 1000
        // records, so the later tie-breaks have to decide many places.
        infos.push_back(Info(static_cast<uint16_t>((seed >> 16) % 4), static_cast<float>((seed >> 8) % 50),
                             (seed >> 4) % 32, i));
    }
    std::vector<RenderInfo> expected = infos;
    // The comparison returns a three-way result; testing it for < 0 gives the strict "comes
    // before" that std::stable_sort requires.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const RenderInfo& a, const RenderInfo& b) { return Renderer::CompareOpaque(a, b) < 0; });
    Renderer::SortRenderInfos(infos.data(), static_cast<uint32_t>(infos.size()), Renderer::CompareOpaque);
    // index is the record's place in the input, so this compares records, not just equal-looking
    // values. Two records that compared equal could come out either way from a quicksort, so
    // agreement rests on the comparison leaving no ties.
    for (size_t i = 0; i < infos.size(); ++i)
        ASSERT_EQ(infos[i].index, expected[i].index) << i;
}

// The keyed sort of the opaque list must give the partition sort's order
// to the record: ties on key broken by identifier and subset, both zeros,
// infinities, sort keys at their ends, and a NaN that leaves the order to
// the partition sort. The order kept from the call before must not matter:
// every list is sorted as given, in reverse (same count, the kept order
// wrong throughout), with some distances nudged (the kept order nearly
// right: insertions) and moved far (past what the insertions take).
TEST(RendererDrawListsTest, KeyedOpaqueSortGivesThePartitionSortsOrder)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<RenderInfo> random;
    uint32_t seed = 777;
    for (uint32_t i = 0; i < 2000; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        // % and * group from the left, so the key is 0, 1 or 2 times 0x7FFF: 0, 0x7FFF or 0xFFFE,
        // which still fits in 16 bits.
        random.push_back(Info(static_cast<uint16_t>((seed >> 16) % 3 * 0x7FFF), static_cast<float>((seed >> 8) % 40),
                              (seed >> 4) % 48, i));
    }
    // In the third list +0 and -0 are equal as numbers though their bits differ, so a key made
    // from raw bits would part them. The identifiers 997, 999, 998 and 998 must decide instead:
    // object 3, then the two records of object 2 parted by index, then object 1.
    const std::vector<std::vector<RenderInfo>> lists = {
        {},
        {Info(5, 1.0f, 1)},
        {Info(5, 0.0f, 3), Info(5, -0.0f, 1), Info(5, 0.0f, 2, 1), Info(5, -0.0f, 2, 0)},
        {Info(0, inf, 1), Info(0xFFFF, 2.0f, 2), Info(0, -inf, 3), Info(0xFFFF, inf, 4), Info(1, 1e-30f, 5),
         Info(1, -1e-30f, 6)},
        {Info(5, 3.0f, 1), Info(5, nan, 2), Info(5, 1.0f, 3), Info(4, 2.0f, 4), Info(5, 2.0f, 5)},
        random,
    };
    // Kept outside both loops so that the order left by one call is there for the next, across the
    // rounds and across lists of different lengths.
    Renderer::RenderInfoSortKeyArray keys;
    Renderer::RenderInfoArray keyed;
    for (size_t l = 0; l < lists.size(); ++l)
    {
        for (const std::string round : {"as given", "reversed", "nudged", "moved far"})
        {
            std::vector<RenderInfo> input = lists[l];
            // The nudged and moved rounds are reversed too. They therefore differ from the list
            // sorted just before them only in the distances changed below.
            if (round != "as given")
                std::reverse(input.begin(), input.end());
            // Only records 0, 7, 14 and so on are changed. In the random list distances span 0 to
            // 39, so 0.5 shifts a record a little and 30 takes it across much of the list.
            // Infinities and NaN stay as they are under the addition.
            for (size_t i = 0; (round == "nudged" || round == "moved far") && i < input.size(); i += 7)
                input[i].distance += round == "nudged" ? 0.5f : 30.0f;
            std::vector<RenderInfo> expected = input;
            // The reference here is the partition sort itself and not std::stable_sort, because
            // with a NaN the order depends on the steps of the algorithm.
            Renderer::SortRenderInfos(expected.data(), static_cast<uint32_t>(expected.size()), Renderer::CompareOpaque);
            keyed.RemoveAll(false);
            for (const RenderInfo& info : input)
                ASSERT_GE(keyed.Add(info), 0);
            Renderer::SortOpaqueByKeys(keyed, keys);
            ASSERT_EQ(keyed.GetCount(), expected.size());
            for (uint32_t i = 0; i < keyed.GetCount(); ++i)
            {
                ASSERT_EQ(keyed[i].object, expected[i].object) << "list " << l << " " << round << " record " << i;
                ASSERT_EQ(keyed[i].index, expected[i].index) << "list " << l << " " << round << " record " << i;
            }
        }
    }
}

// Without room for the keys the list still comes out in the partition
// sort's order, and no keys are left for the next call to take an order
// from.
TEST(RendererDrawListsTest, KeyedOpaqueSortWithoutItsSpaceGivesThePartitionSortsOrder)
{
    std::vector<RenderInfo> records;
    // Three keys and eleven distances make 33 pairs for 40 records, so some ties are certain here
    // as well.
    for (uint32_t i = 0; i < 40; ++i)
        records.push_back(Info(static_cast<uint16_t>(i % 3), static_cast<float>((i * 7) % 11), i % 5, i));
    std::vector<RenderInfo> expected = records;
    Renderer::SortRenderInfos(expected.data(), static_cast<uint32_t>(expected.size()), Renderer::CompareOpaque);
    Renderer::RenderInfoSortKeyArray keys;
    Renderer::RenderInfoArray list;
    for (const RenderInfo& info : records)
        ASSERT_GE(list.Add(info), 0);
    // The limit covers the one call only: the reference and the list are filled before it, and it
    // is lifted before the assertions run.
    Memory::FailAllocationsAfter(0);
    Renderer::SortOpaqueByKeys(list, keys);
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(keys.GetCapacity(), 0u);
    EXPECT_EQ(keys.GetCount(), 0u);
    ASSERT_EQ(list.GetCount(), expected.size());
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        ASSERT_EQ(list[i].object, expected[i].object) << "record " << i;
        ASSERT_EQ(list[i].index, expected[i].index) << "record " << i;
    }
}

TEST(RendererDrawListsTest, SubsetClassificationByFadeFlagsAndFormats)
{
    struct Row
    {
        const char* what;
        RendererSubsetTraits traits;
        bool batchable, opaque;
    };
    // Each row starts from default traits with 24 vertices, which the plain row shows to be
    // batchable and opaque, and changes only what it names. A failing row thus points to one rule.
    auto with = [](auto change) {
        RendererSubsetTraits traits;
        traits.vertexCount = 24;
        change(traits);
        return traits;
    };
    // The two answers are independent: 33 vertices stays opaque but cannot be batched, an opacity
    // of 254 can be batched but is not opaque, and a fade of 0.99 is neither. A fade of 0.9999995
    // still counts as full.
    const Row rows[] = {
        {"plain", with([](RendererSubsetTraits&) {}), true, true},
        {"fade 0.9999995", with([](RendererSubsetTraits& t) { t.fade = 0.9999995f; }), true, true},
        {"fade 0.99", with([](RendererSubsetTraits& t) { t.fade = 0.99f; }), false, false},
        {"33 vertices", with([](RendererSubsetTraits& t) { t.vertexCount = 33; }), false, true},
        {"vertex format 2", with([](RendererSubsetTraits& t) { t.vertexFormat = 2; }), false, true},
        {"shading mode 10", with([](RendererSubsetTraits& t) { t.shadingMode = 10; }), false, true},
        {"material opacity 254", with([](RendererSubsetTraits& t) { t.materialOpacity = 254; }), true, false},
        {"instance opacity 128", with([](RendererSubsetTraits& t) { t.instanceOpacity = 128; }), true, false},
        {"blend flag 0x40", with([](RendererSubsetTraits& t) { t.materialFlags = 0x40; }), true, false},
        {"map 0 live source",
         with([](RendererSubsetTraits& t) {
             t.materialFlags = 0x100;
             t.effectMap0Source = 7;
         }),
         false, true},
        {"alpha from map 0 with alpha texture",
         with([](RendererSubsetTraits& t) {
             // Format 3 is one of the alpha formats listed in the next test. The row after this
             // one differs only by flag 0x10000000, which makes the subset opaque again.
             t.shadingMode = 1;
             t.materialFlags = 0x1;
             t.effectMap0TextureFormat = 3;
         }),
         true, false},
        {"the same with alpha test",
         with([](RendererSubsetTraits& t) {
             t.shadingMode = 1;
             t.materialFlags = 0x1 | 0x10000000;
             t.effectMap0TextureFormat = 3;
         }),
         true, true},
        {"override texture with alpha", with([](RendererSubsetTraits& t) { t.overrideTextureFormat = 37; }), true,
         false},
        {"override texture without alpha", with([](RendererSubsetTraits& t) { t.overrideTextureFormat = 4; }), true,
         true},
        {"opacity override 0.5",
         with([](RendererSubsetTraits& t) {
             t.instanceState = 0x2;
             t.hasOverride = true;
             t.overrideOpacityWeight = 1.0f;
             t.overrideOpacity = 0.5f;
         }),
         true, false},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(RendererSubsetRules::IsBatchable(row.traits, Renderer::kBatchVertexLimit), row.batchable)
            << row.what;
        EXPECT_EQ(RendererSubsetRules::IsOpaque(row.traits), row.opaque) << row.what;
    }
}

TEST(RendererDrawListsTest, AlphaPixelFormatsAreExactlyTheListedOnes)
{
    const std::vector<int> alpha = {3, 5, 7, 9, 12, 13, 20, 21, 26, 27, 28, 30, 31, 33, 36, 37};
    // Starts below zero and runs past 37, the highest listed format, so the gaps and both ends
    // must answer false.
    for (int format = -1; format < 64; ++format)
    {
        const bool listed = std::find(alpha.begin(), alpha.end(), format) != alpha.end();
        EXPECT_EQ(RendererSubsetRules::IsAlphaPixelFormat(format), listed) << format;
    }
}

TEST(RendererDrawListsTest, OpaqueSortKeyIsOccluderTimes256PlusSortByte)
{
    RendererSubsetTraits traits;
    traits.materialSortByte = 42;
    traits.instanceOptions = 0x1;
    // 256 is added only when bit 0x1 of instanceOptions and the second argument are both set,
    // giving 298. Either one alone leaves the sort byte, 42.
    EXPECT_EQ(RendererSubsetRules::SortKey(traits, true), 256 + 42);
    EXPECT_EQ(RendererSubsetRules::SortKey(traits, false), 42);
    traits.instanceOptions = 0;
    EXPECT_EQ(RendererSubsetRules::SortKey(traits, true), 42);
}

TEST(RendererDrawListsTest, LightChannelsScaleByFadeAndClamp)
{
    // The four channels are scaled alike, the top one included, and fractions are dropped: 255 x
    // 0.5 = 127.5 gives 0x7F, while 0x80 and 0x40 give 0x40 and 0x20.
    EXPECT_EQ(Renderer::FadeLightColor(0xFF804000, 0.5f), 0x7F402000u);
    EXPECT_EQ(Renderer::FadeLightColor(0xFF804000, 1.0f), 0xFF804000u);
    // 128 x 4 = 512 is held at 255 in each channel and does not spill into its neighbour.
    EXPECT_EQ(Renderer::FadeLightColor(0x80808080, 4.0f), 0xFFFFFFFFu);
    EXPECT_EQ(Renderer::FadeLightColor(0xFFFFFFFF, 0.0f), 0x00000000u);
}

} // namespace
