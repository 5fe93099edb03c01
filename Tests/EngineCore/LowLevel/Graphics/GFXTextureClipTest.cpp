/*
 * Writes small .txc files into the test's home folder, loads them through the resource factory,
 * and checks the frames, duration, reference counts and saved bytes of the resulting texture
 * clips. The same byte builder supplies the input for loading and the expected result of saving,
 * so both directions are held to one layout. Resources obtained through the fixture's helpers go
 * on a shared list that owns one reference to each, and teardown gives these back. Tests therefore
 * never release a clip or texture themselves.
 */
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "BinaryWriter.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class GFXTextureClipTest : public ResourceFixture::Test
{
protected:
    void TearDown() override
    {
        // The held references go back before the base teardown runs, while the fixture that
        // supplies the factory is still set up.
        for (Resource* resource : m_held)
            resource->Release();
        ResourceFixture::Test::TearDown();
    }
    // Takes over the reference the caller was given. Null passes through without being recorded,
    // so a test can still assert on a refused load. The cast is unchecked: T has to match the
    // resource type that was requested.
    template <typename T>
    T* Hold(Resource* resource)
    {
        if (resource)
            m_held.push_back(resource);
        return static_cast<T*>(resource);
    }
    GFXTexture* Texture(const char* name)
    {
        return Hold<GFXTexture>(m_factory->GetResource(kResourceTypeTexture, String(name), String(), false));
    }
    GFXTextureClip* LoadClip(const char* name, const std::string& bytes)
    {
        WriteHomeFile(std::string("Resources/TextureClips/") + name + ".txc", bytes);
        return Hold<GFXTextureClip>(m_factory->GetResource(kResourceTypeTextureClip, String(name), String(), false));
    }
    // Builds header, count, names and, from version 2 on, a duration. The count is separate from
    // the number of names so that a test can claim more frames than the file holds.
    static std::string ClipBytes(uint8_t version, uint32_t count, const std::vector<std::string>& names, float duration)
    {
        BinaryWriter w;
        w.bytes = ResourceFixture::Header("RkX", version);
        w.U32(count);
        for (const std::string& name : names)
            w.Str(name);
        if (version >= 2)
            w.F32(duration);
        return w.bytes;
    }
    static std::vector<std::string> FrameNames(const GFXTextureClip* clip)
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < clip->GetTextureCount(); ++i)
            names.push_back(clip->GetTextureAt(i)->GetName().GetBuffer());
        return names;
    }

    std::vector<Resource*> m_held;
};

TEST_F(GFXTextureClipTest, FramesLoopOverTheDurationAndRunBackwardsForNegativeTimes)
{
    GFXTextureClip* clip = LoadClip("Walk", ClipBytes(2, 4, {"f0", "f1", "f2", "f3"}, 2.0f));
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetTextureCount(), 4u);
    const struct
    {
        float time;
        uint32_t frame;
    } cases[] = {{0.0f, 0}, {0.5f, 1}, {1.99f, 3}, {2.0f, 0}, {-0.25f, 3}, {5.25f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(clip->GetTextureAtTime(c.time), clip->GetTextureAt(c.frame)) << c.time;

    // A zero duration leaves no frame length to divide by, and the first frame is expected.
    clip->SetDuration(0.0f);
    EXPECT_EQ(clip->GetTextureAtTime(0.7f), clip->GetTextureAt(0));
}

TEST_F(GFXTextureClipTest, VersionOneKeepsTheDefaultDuration)
{
    GFXTextureClip* clip = LoadClip("Old", ClipBytes(1, 2, {"a", "b"}, 0.0f));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(FrameNames(clip), (std::vector<std::string>{"a", "b"}));
    EXPECT_FLOAT_EQ(clip->GetDuration(), 1.0f);
}

// The duration lies after the names in the file, so reading 3.0 back also shows that the failed
// name was consumed and the reader stayed in step.
TEST_F(GFXTextureClipTest, AMissingFrameIsSkippedWithAWarning)
{
    // An empty name is one the factory cannot give a texture for.
    GFXTextureClip* clip = LoadClip("Gap", ClipBytes(2, 3, {"a", "", "c"}, 3.0f));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(FrameNames(clip), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Could not load texture"));
    EXPECT_FLOAT_EQ(clip->GetDuration(), 3.0f);
}

TEST_F(GFXTextureClipTest, ACountBeyondTheFileStopsAtItsEnd)
{
    // The count claims a million frames; a version-1 file keeps what it holds,
    // a version-2 file has lost its duration and is refused.
    GFXTextureClip* old = LoadClip("HugeOld", ClipBytes(1, 1000000, {"a", "b"}, 0.0f));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(FrameNames(old), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(LoadClip("Huge", ClipBytes(2, 1000000, {"a", "b"}, 0.0f)), nullptr);

    std::string cut = ClipBytes(2, 2, {"abc", "defgh"}, 1.0f);
    // Tries each proper prefix, from an empty file to one byte short. The size is part of the
    // resource name, so no round meets a file left by an earlier one.
    for (size_t size = 0; size < cut.size(); ++size)
        EXPECT_EQ(LoadClip(("Cut" + std::to_string(size)).c_str(), cut.substr(0, size)), nullptr) << size;
}

TEST_F(GFXTextureClipTest, FramesHoldOneReferenceEachUntilRemoved)
{
    GFXTexture* texture = Texture("shared");
    ASSERT_NE(texture, nullptr);
    const uint32_t before = texture->GetReferenceCount();
    auto* clip = Hold<GFXTextureClip>(m_factory->CreateResource(kResourceTypeTextureClip, String("Made"), true));
    // Starts at a value that is neither a slot nor -1, so the -1 below proves that the refused
    // call wrote it.
    int32_t index = -2;
    EXPECT_FALSE(clip->AddTexture(nullptr, index));
    EXPECT_EQ(index, -1);
    ASSERT_TRUE(clip->AddTexture(texture, index));
    ASSERT_TRUE(clip->AddTexture(texture, index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(texture->GetReferenceCount(), before + 2);
    // Slot 7 does not exist and the call must change nothing. Removing slot 0 then gives back one
    // of the two references, and the remaining entry moves down to slot 0, where the last removal
    // finds it.
    clip->RemoveTexture(7);
    clip->RemoveTexture(0);
    EXPECT_EQ(texture->GetReferenceCount(), before + 1);
    EXPECT_EQ(clip->GetTextureCount(), 1u);
    clip->RemoveTexture(0);
    EXPECT_EQ(clip->GetTextureAtTime(0.0f), nullptr);
}

TEST_F(GFXTextureClipTest, SaveWritesVersionTwoAndReloadsTheSameFrames)
{
    GFXTextureClip* clip = LoadClip("Loop", ClipBytes(1, 3, {"x", "y", "x"}, 0.0f));
    ASSERT_NE(clip, nullptr);
    // The clip came from a version 1 file, so the saved bytes must differ from those loaded:
    // version 2, with 0.5 at the end.
    clip->SetDuration(0.5f);
    ASSERT_TRUE(clip->Save(String()));
    std::ifstream in(m_home + "Resources/TextureClips/Loop.txc", std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, ClipBytes(2, 3, {"x", "y", "x"}, 0.5f));

    // This change is never saved, so Reload has to replace it with the 0.5 in the file.
    clip->SetDuration(9.0f);
    ASSERT_TRUE(clip->Reload());
    EXPECT_EQ(FrameNames(clip), (std::vector<std::string>{"x", "y", "x"}));
    EXPECT_FLOAT_EQ(clip->GetDuration(), 0.5f);
}

TEST_F(GFXTextureClipTest, ReferencedTexturesAreListedOnceForTheirTypeOnly)
{
    GFXTextureClip* clip = LoadClip("Refs", ClipBytes(2, 3, {"x", "y", "x"}, 1.0f));
    ASSERT_NE(clip, nullptr);
    ResourceRefList list;
    EXPECT_FALSE(clip->GetReferencedResources(kResourceTypeMesh, list, false));
    EXPECT_FALSE(clip->GetReferencedResources(kResourceTypeTexture, list, true));
    ASSERT_TRUE(clip->GetReferencedResources(kResourceTypeAll, list, false));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_STREQ(list[0].name.GetBuffer(), "x");
    EXPECT_STREQ(list[1].name.GetBuffer(), "y");
    // Both names are already in the list, so nothing is added and the result is false even though
    // the type matches.
    EXPECT_FALSE(clip->GetReferencedResources(kResourceTypeTexture, list, false));
}

} // namespace
