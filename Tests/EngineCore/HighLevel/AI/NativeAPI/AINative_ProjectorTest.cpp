// The projector natives through the native table.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// m_projector has projector attributes, m_bare none; the factory holds one
// resource of each map kind, named after the kind.
class AINative_ProjectorTest : public NativeFixture::Test
{
protected:
    // The base fixture must be up before objects and resources can be made, and the handle is
    // taken last, from the projector object made above.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the rest would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        m_projector = NewPlainObject(90, Object::kTypeProjector);
        m_bare = NewPlainObject(91);
        m_film = Named<MOVMovie>(kResourceTypeMovie, "Film");
        m_texture = Named<Resource>(kResourceTypeTexture, "Tex");
        Named<Resource>(kResourceTypePixelMap, "Pixels");
        Begin();
        m_handle = ObjectHandle(m_projector);
    }
    void TearDown() override
    {
        // Names looked up in vain count as damaged content.
        ContentDamage::Reset();
        NativeFixture::Test::TearDown();
    }
    // The cast relies on m_projector having been made with kTypeProjector in SetUp; on m_bare the
    // same lookup would have no projector attributes to give.
    ObjectProjectorAttributes& Projector()
    {
        return *static_cast<ObjectProjectorAttributes*>(m_projector->GetAttributes(Object::kTypeProjector));
    }
    // Keeps just the paused and rewind bits, so that comparisons don't depend on other play flags
    // the movie may carry.
    uint32_t MovieFlags() const
    {
        return m_film->GetPlayFlags() & (MOVMovie::kFlagPaused | MOVMovie::kFlagRewindRequested);
    }

    Object* m_projector = nullptr;
    Object* m_bare = nullptr;
    MOVMovie* m_film = nullptr;
    Resource* m_texture = nullptr;
    Value m_handle = {};
};

// The colour is packed as 0xRRGGBBAA, and the two setters share that word: setColor must keep the
// low byte and setOpacity the upper three. A channel is clamped to 0..1, multiplied by 255 and cut
// down, so 0.25 gives 63.75 and then 63, which is 0x3F.
TEST_F(AINative_ProjectorTest, ColourAndOpacityKeepEachOtherSaturating)
{
    // The steps build on each other, so their order matters: 0x3F from the first opacity has to
    // survive three colour changes, and 0x000033 has to survive the last two opacities. NaN and
    // negative channels become 0, and 200 becomes 0xFF.
    const struct
    {
        const char* name;
        float r, g, b;
        uint32_t color;
    } steps[] = {
        {"projector.setOpacity", 0.25f, 0, 0, 0x0000003Fu},
        {"projector.setColor", 1.0f, 0.5f, 0.0f, 0xFF7F003Fu},
        {"projector.setColor", -0.5f, 2.0f, 200.0f, 0x00FFFF3Fu},
        {"projector.setColor", NAN, -200.0f, 0.2f, 0x0000333Fu},
        {"projector.setOpacity", 3.0f, 0, 0, 0x000033FFu},
        {"projector.setOpacity", -1.0f, 0, 0, 0x00003300u},
    };
    // Starting from 0 makes the colour bytes in the first expected value show that setOpacity left
    // them alone.
    Projector().SetColor(0);
    for (const auto& step : steps)
    {
        // Both setters get three numbers; for setOpacity the last two are surplus and must not
        // change the result.
        Call(step.name, {m_handle, Number(step.r), Number(step.g), Number(step.b)});
        EXPECT_EQ(Projector().GetColor(), step.color) << step.name << " " << step.r;
    }
    Call("projector.setColor", {m_handle, Number(1.0f), Number(0.5f), Number(0.0f)});
    Call("projector.setOpacity", {m_handle, Number(0.25f)});
    // Reading back divides the stored byte by 255, so the rounding down shows: 0.5 is stored as
    // 127 and returns as 0.498039, and 0.25 is stored as 63 and returns as 0.247059.
    EXPECT_EQ(Call("projector.getColor", {m_handle}), "1,0.498039,0");
    EXPECT_EQ(Call("projector.getOpacity", {m_handle}), "0.247059");
}

// Scripts speak degrees while the attributes hold radians. 720 degrees is cut to 360, stored as
// 6.2831855, and a negative angle ends at the floor of 0.001, which is in radians.
TEST_F(AINative_ProjectorTest, FieldOfViewInDegreesAndClipDistances)
{
    Call("projector.setFieldOfView", {m_handle, Number(720.0f)});
    EXPECT_FLOAT_EQ(Projector().GetFieldOfView(), 6.2831855f);
    EXPECT_EQ(Call("projector.getFieldOfView", {m_handle}), "360");
    Call("projector.setFieldOfView", {m_handle, Number(-5.0f)});
    EXPECT_FLOAT_EQ(Projector().GetFieldOfView(), 0.001f);
    // The near distance has a floor of 0.001, but the far one is stored as given, even when
    // negative and nearer than the near distance.
    Call("projector.setMinClipDistance", {m_handle, Number(0.0f)});
    Call("projector.setMaxClipDistance", {m_handle, Number(-5.0f)});
    EXPECT_EQ(Call("projector.getMinClipDistance", {m_handle}), "0.001");
    EXPECT_EQ(Call("projector.getMaxClipDistance", {m_handle}), "-5");
}

// The bit number is cut toward zero, with negatives and NaN read as 0, and then reduced to its low
// 8 bits: 259 is 256 + 3 and so means bit 3. Results of 16 and above fall outside the 16-bit mask
// and set nothing.
TEST_F(AINative_ProjectorTest, ClipMaskBitsKeepTheirLow8Bits)
{
    const struct
    {
        float bit;
        uint16_t mask;
    } cases[] = {{3.0f, 0x8}, {259.0f, 0x8}, {-1.0f, 0x1}, {15.0f, 0x8000}, {20.0f, 0}, {16.0f, 0}, {NAN, 0x1}};
    for (const auto& c : cases)
    {
        // Clearing first leaves only the bit of the current case in the mask, so bits from earlier
        // cases can't hide a miss.
        Projector().SetClipMask(0);
        Call("projector.setClipMaskBit", {m_handle, Number(c.bit), Boolean(true)});
        EXPECT_EQ(Projector().GetClipMask(), c.mask) << c.bit;
        // The getter has to reduce the number the same way as the setter: 259 reads bit 3 as true,
        // while 20 reads false.
        EXPECT_EQ(Call("projector.getClipMaskBit", {m_handle, Number(c.bit)}), c.mask ? "true" : "false") << c.bit;
    }
    Projector().SetClipMask(0xFFFF);
    // Nil counts as false, so bit 3 is cleared and the other fifteen stay: 0xFFFF without 0x8 is
    // 0xFFF7.
    Call("projector.setClipMaskBit", {m_handle, Number(259.0f), Nil()});
    EXPECT_EQ(Projector().GetClipMask(), 0xFFF7);
}

TEST_F(AINative_ProjectorTest, MapsByNameAndKind)
{
    // The baseline is taken before the first setMap, so the later counts show just the reference
    // the projector holds on its map.
    const uint32_t references = m_texture->GetReferenceCount();
    // The kind is cut toward zero, so 1.9 selects kind 1, the texture.
    Call("projector.setMap", {m_handle, Text("Tex"), Number(1.9f)});
    EXPECT_EQ(Projector().GetMap(), m_texture);
    EXPECT_EQ(Projector().GetMapType(), ObjectProjectorAttributes::kMapTypeTexture);
    EXPECT_EQ(m_texture->GetReferenceCount(), references + 1) << "the lookup's reference is given back";

    // Kinds outside 1..5, names not found (or found under another kind):
    // the map stays.
    const std::vector<std::pair<const char*, float>> kept = {
        {"Film", 7.0f}, {"Film", 0.0f}, {"Film", -1.0f}, {"Nowhere", 4.0f}, {"Film", 5.0f}};
    for (const auto& k : kept)
    {
        Call("projector.setMap", {m_handle, Text(k.first), Number(k.second)});
        EXPECT_EQ(Projector().GetMap(), m_texture) << k.first << " " << k.second;
    }
    Call("projector.setMap", {m_handle, Text("Pixels"), Number(5.0f)});
    EXPECT_EQ(Projector().GetMapType(), ObjectProjectorAttributes::kMapTypePixelMap);
    // Replacing the texture with the pixel map must release it, which brings the count back to the
    // baseline.
    EXPECT_EQ(m_texture->GetReferenceCount(), references);

    // An empty name, or no text at all, clears whatever the kind.
    for (const Value& none : {Text(""), Text(nullptr), Nil(), Boolean(true)})
    {
        // The map is set again in each round, so that the next call has something to clear.
        Call("projector.setMap", {m_handle, Text("Tex"), Number(1.0f)});
        // Kind 9 is refused together with a real name, so clearing here shows that the missing
        // name is decided on before the kind is looked at.
        Call("projector.setMap", {m_handle, none, Number(9.0f)});
        EXPECT_EQ(Projector().GetMap(), nullptr) << Describe(none);
        EXPECT_EQ(Projector().GetMapType(), ObjectProjectorAttributes::kMapTypeNone);
    }
    EXPECT_EQ(m_texture->GetReferenceCount(), references);
}

TEST_F(AINative_ProjectorTest, MovieControlPausesStopsAndPlaysOnlyAMovieMap)
{
    Call("projector.setMap", {m_handle, Text("Tex"), Number(1.0f)});
    // The movie exists but is not the projector's map yet; its flags must come through the three
    // calls unchanged.
    const uint32_t initial = m_film->GetPlayFlags();
    for (const char* name : {"projector.playMapMovie", "projector.pauseMapMovie", "projector.stopMapMovie"})
        Call(name, {m_handle});
    EXPECT_EQ(m_film->GetPlayFlags(), initial);

    Call("projector.setMap", {m_handle, Text("Film"), Number(4.0f)});
    // The flag checks below mean nothing unless the movie really is the map, so a failure here
    // ends the test.
    ASSERT_EQ(Projector().GetMap(), m_film);
    Call("projector.playMapMovie", {m_handle});
    EXPECT_EQ(MovieFlags(), 0u);
    Call("projector.pauseMapMovie", {m_handle});
    EXPECT_EQ(MovieFlags(), uint32_t(MOVMovie::kFlagPaused)) << "pausing does not rewind";
    Call("projector.stopMapMovie", {m_handle});
    EXPECT_EQ(MovieFlags(), uint32_t(MOVMovie::kFlagPaused | MOVMovie::kFlagRewindRequested))
        << "stopping a paused movie leaves it paused";
    Call("projector.playMapMovie", {m_handle});
    // Only the paused bit is compared, so the test leaves open whether the rewind request is still
    // pending after play.
    EXPECT_EQ(MovieFlags() & MOVMovie::kFlagPaused, 0u);

    // Without a map nothing is played.
    Call("projector.pauseMapMovie", {m_handle});
    Call("projector.setMap", {m_handle, Text(""), Number(4.0f)});
    Call("projector.playMapMovie", {m_handle});
    // The movie was paused before it was taken off the projector; a play call that still reached
    // it would have cleared the bit.
    EXPECT_EQ(MovieFlags() & MOVMovie::kFlagPaused, uint32_t(MOVMovie::kFlagPaused));
}

TEST_F(AINative_ProjectorTest, BadHandlesAndBareObjectsGiveTheDefaultsAndChangeNothing)
{
    const struct
    {
        const char* name;
        std::string defaults;
    } getters[] = {
        {"projector.getColor", "0,0,0"},         {"projector.getOpacity", "0"},
        {"projector.getFieldOfView", "0"},       {"projector.getMinClipDistance", "0"},
        {"projector.getMaxClipDistance", "0"},   {"projector.getClipMaskBit", "false"},
    };
    // Bit 0 is set, so a false from getClipMaskBit has to come from the refusal and not from an
    // empty mask.
    Projector().SetClipMask(0x1);
    for (const auto& getter : getters)
    {
        ExpectBadHandlesGive(getter.name, {m_handle, Number(0.0f)}, 0, getter.defaults);
        EXPECT_EQ(Call(getter.name, {ObjectHandle(m_bare), Number(0.0f)}), getter.defaults) << getter.name;
    }

    Call("projector.setMap", {m_handle, Text("Film"), Number(4.0f)});
    // Four different bytes, none of them 0xFF or 0, make a write of 1.0 to a single channel
    // visible in the comparison below.
    Projector().SetColor(0x11223344u);
    Projector().SetClipMask(0);
    const float fieldOfView = Projector().GetFieldOfView();
    const float nearClip = Projector().GetMinClipDistance();
    const float farClip = Projector().GetMaxClipDistance();
    const uint32_t movieFlags = m_film->GetPlayFlags();
    const char* setters[] = {"projector.setColor",         "projector.setOpacity",      "projector.setFieldOfView",
                             "projector.setMinClipDistance", "projector.setMaxClipDistance",
                             "projector.setClipMaskBit",   "projector.playMapMovie",    "projector.pauseMapMovie",
                             "projector.stopMapMovie"};
    for (const char* setter : setters)
    {
        ExpectBadHandlesGive(setter, {m_handle, Number(1.0f), Number(1.0f), Number(1.0f)}, 0, "");
        EXPECT_EQ(Call(setter, {ObjectHandle(m_bare), Number(1.0f), Number(1.0f), Number(1.0f)}), "") << setter;
    }
    // Through a good handle the first call would clear the map and the second would put the
    // texture there; the movie must survive both.
    ExpectBadHandlesGive("projector.setMap", {m_handle, Text(""), Number(4.0f)}, 0, "");
    ExpectBadHandlesGive("projector.setMap", {m_handle, Text("Tex"), Number(1.0f)}, 0, "");
    EXPECT_EQ(Projector().GetColor(), 0x11223344u);
    EXPECT_EQ(Projector().GetClipMask(), 0);
    EXPECT_EQ(Projector().GetFieldOfView(), fieldOfView);
    EXPECT_EQ(Projector().GetMinClipDistance(), nearClip);
    EXPECT_EQ(Projector().GetMaxClipDistance(), farClip);
    EXPECT_EQ(Projector().GetMap(), m_film);
    EXPECT_EQ(m_film->GetPlayFlags(), movieFlags);
    // A setter called on the bare object must not give it projector attributes as a side effect.
    EXPECT_EQ(m_bare->GetTypeMask(), 0u);
}

} // namespace
