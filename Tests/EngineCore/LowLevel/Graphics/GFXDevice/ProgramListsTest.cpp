// The text lists of the program caches and the estimated variations of a
// list, over caches filled by hand (no driver needed).
#include "ProgramsFixture.h"

#include "EngineCore/LowLevel/Core/String.h"

#include <set>
#include <string>

using namespace Orrery::EngineCore;

namespace
{

std::string Text(const String& list) { return list.IsEmpty() ? "" : list.GetBuffer(); }

} // namespace

TEST_F(ProgramsTest, ListsNameStagesByCacheOrderWithOneSpaceBetween)
{
    GFXDevice::InternalDatas& caches = m_device->GetInternalDatas();
    String list;
    m_device->GetCompiledShaderList(list);
    EXPECT_EQ(Text(list), "");

    // Handles other than -1 stand for compiled stages; no driver is asked.
    caches.genericVertexPrograms.Add(0x1000000, {7, nullptr, 0});
    caches.genericVertexPrograms.Add(0x8, {-1, nullptr, 0});
    caches.specialVertexPrograms.Add(3, {-1, nullptr, 0});
    caches.genericFragmentPrograms.Add((uint64_t(0x11) << 32) | 0x100, {9, nullptr});
    caches.specialFragmentPrograms.Add(0xabcdef, {10, nullptr});
    caches.specialFragmentPrograms.Add(2, {-1, nullptr});

    m_device->GetCompiledShaderList(list);
    EXPECT_EQ(Text(list), "G0000000001000000.vps G0000001100000100.fps S0000000000abcdef.fps");
    m_device->GetFailedToCompileShaderList(list);
    EXPECT_EQ(Text(list), "G0000000000000008.vps S0000000000000003.vps S0000000000000002.fps");

    // Only failed records: the first name still has no leading space.
    caches.genericVertexPrograms.RemoveAll();
    caches.specialVertexPrograms.RemoveAll();
    caches.genericFragmentPrograms.RemoveAll();
    m_device->GetFailedToCompileShaderList(list);
    EXPECT_EQ(Text(list), "S0000000000000002.fps");
    caches.specialFragmentPrograms.RemoveAll();
}

TEST_F(ProgramsTest, EstimatedVariationsAddEveryKeyWithFewerLights)
{
    struct Case
    {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        // Two vertex-lit directional lights: none and one are added.
        {"G0000000000000010.vps", "G0000000000000010.vps G0000000000000000.vps G0000000000000008.vps"},
        // Other bits stay; two fields enumerate together.
        {"G0000000000000129.vps",
         "G0000000000000129.vps G0000000000000101.vps G0000000000000121.vps G0000000000000109.vps"},
        // One per-pixel directional light and one point light of a fragment key.
        {"G0000000900000101.fps",
         "G0000000900000101.fps G0000000000000101.fps G0000000800000101.fps G0000000100000101.fps"},
        // A name already present is not repeated; special names are copied.
        {"G0000000000000008.vps S0000000000000003.vps G0000000000000000.vps S0000000000000003.vps",
         "G0000000000000008.vps G0000000000000000.vps S0000000000000003.vps S0000000000000003.vps"},
        // Tokens that start with neither letter are skipped.
        {"  junk 123 G0000000000000000.fps ", "G0000000000000000.fps"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        String out;
        m_device->GetEstimatedShaderVariations(out, String(c.input));
        EXPECT_EQ(Text(out), c.expected) << c.input;
    }
}

TEST_F(ProgramsTest, WidestFragmentNameExpandsToEveryCombinationOnce)
{
    // Every light count at its widest: 8 * 16^4 names, each written once.
    String out;
    m_device->GetEstimatedShaderVariations(out, String("G0007ffff00000101.fps G0000000000000101.fps"));
    const std::string text = Text(out);
    std::set<std::string> names;
    size_t count = 0;
    for (size_t start = 0; start < text.size();)
    {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        names.insert(text.substr(start, end - start));
        ++count;
        start = end + 1;
    }
    EXPECT_EQ(count, 524288u);
    EXPECT_EQ(names.size(), count);
    EXPECT_EQ(text.compare(0, 22, "G0007ffff00000101.fps "), 0);
    EXPECT_EQ(names.count("G0000000000000101.fps"), 1u);
    EXPECT_EQ(names.count("G0001ad7b00000101.fps"), 1u);
}

TEST_F(ProgramsTest, NothingIsCreatedWithoutTheES2Driver)
{
    // The device here has no driver type: every creation and link is 0.
    EXPECT_EQ(m_device->CreateGenericFragmentProgram(0x100, 0), 0);
    EXPECT_EQ(m_device->CreateSpecialVertexProgram(0, 0), 0);
    EXPECT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x100, 0), 0);
    EXPECT_EQ(m_device->LinkGenericProgram({0, 0, 0x100, 0}), 0);
    m_device->CompileShaderList(String("G0000000000000000V.G0000000000000100F G0000000000000000.vps"));
    EXPECT_EQ(m_device->GetInternalDatas().genericVertexPrograms.GetCount(), 0u);
    EXPECT_EQ(m_device->PreloadPackedPrograms(nullptr), 0);
}
