/*
 * Runs Lua calls from the projector package against a real object and compares the result with the
 * C++ attributes behind it. Set-up makes one object with projector attributes, one without, and
 * one resource per map type, then opens the script side and hands it both objects as handles. The
 * tests call setters as script text, look at the stored field through Projector() and, where there
 * is a getter, read the value back through the script. The map tests also follow reference counts
 * and movie flags, and the last test hands over to a Lua file that carries its own checks.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Projector.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach: j, an object with projector attributes; b, a bare object.
// The factory holds one resource of each map kind, named after the kind.
class AIScriptAPI_ProjectorTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A failed ASSERT in the base set-up returns only from that function, so this test is what
        // stops the lines below from using a half-built fixture.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Projector::GetInstance()));
        m_projector = NewPlainObject(90, Object::kTypeProjector);
        m_bare = NewPlainObject(91);
        // Filled in the order of kNamed, so the resource of map type t sits at m_resources[t - 1];
        // the tests index it that way.
        for (const auto& named : kNamed)
            m_resources.push_back(m_factory->CreateResource(named.type, String(named.name), true));
        OpenWithUser();
        SetHandle("j", AIScriptHost::kHandleObject, m_projector);
        SetHandle("b", AIScriptHost::kHandleObject, m_bare);
    }
    void TearDown() override
    {
        ReleaseResources();
        // Names looked up in vain count as damaged content.
        ContentDamage::Reset();
        ScriptAPIFixture::Test::TearDown();
    }
    ObjectProjectorAttributes& Projector()
    {
        // The cast holds because m_projector was created with kTypeProjector. The bare object has
        // no such attributes.
        return *static_cast<ObjectProjectorAttributes*>(m_projector->GetAttributes(Object::kTypeProjector));
    }

    // In map type order, 1 to 5.
    struct Named
    {
        uint32_t type;
        const char* name;
    };
    static constexpr Named kNamed[] = {{kResourceTypeTexture, "Tex"},
                                       {kResourceTypeTextureClip, "Clip"},
                                       {kResourceTypeRenderMap, "Render"},
                                       {kResourceTypeMovie, "Film"},
                                       {kResourceTypePixelMap, "Pixels"}};

    Object* m_projector = nullptr;
    Object* m_bare = nullptr;
};

TEST_F(AIScriptAPI_ProjectorTest, ColourAndOpacityBytesKeepEachOther)
{
    // Four different bytes, so that a setter touching the wrong one shows up. The low byte 0x40 is
    // the opacity, and it must survive until the first setOpacity.
    Projector().SetColor(0x10203040u);
    const struct
    {
        const char* call;
        uint32_t color;
    } steps[] = {
        {"projector.setColor(j, 1, 0.5, 0)", 0xFF7F0040u},
        {"projector.setColor(j, -1, 2, 0)", 0x00FF0040u},
        // Far out of range saturates rather than wrapping through 16 bits.
        {"projector.setColor(j, 200, -200, 0/0)", 0xFF000040u},
        {"projector.setOpacity(j, 0.5)", 0xFF00007Fu},
        {"projector.setOpacity(j, 3)", 0xFF0000FFu},
        {"projector.setColor(j, 0.2, 0.4, 0.6)", 0x336699FFu},
        {"projector.setOpacity(j, -1)", 0x33669900u},
    };
    // The rows build on each other: setOpacity(j, 0.5) expects 0xFF00007F because the row before
    // left red in the upper bytes. Channels are clamped to 0..1, scaled by 255 and cut down, so
    // 0.5 gives 127.5 and then 0x7F. The 0/0 channel is stored as 0.
    for (const auto& step : steps)
    {
        Run(step.call);
        EXPECT_EQ(Projector().GetColor(), step.color) << step.call;
    }
    Run("projector.setColor(j, 1, 0.5, 0) projector.setOpacity(j, 1)");
    const std::vector<float> rgb = Numbers("projector.getColor(j)");
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    // Reading back divides the stored byte by 255, so 0.5 returns as 127 / 255, about 0.498.
    EXPECT_NEAR(rgb[1], 0.498f, 1e-3f);
    EXPECT_FLOAT_EQ(rgb[2], 0.0f);
    EXPECT_FLOAT_EQ(Numbers("projector.getOpacity(j)")[0], 1.0f);
}

TEST_F(AIScriptAPI_ProjectorTest, FieldOfViewAndClipDistancesAreClampedWhereTheyMustBe)
{
    // Scripts speak in degrees while the attribute holds radians: 400 is cut to 360 degrees,
    // stored as 6.2831855.
    Run("projector.setFieldOfView(j, 400)");
    EXPECT_FLOAT_EQ(Projector().GetFieldOfView(), 6.2831855f);
    EXPECT_NEAR(Numbers("projector.getFieldOfView(j)")[0], 360.0f, 1e-3f);
    // The lower limit is 0.001 in the stored unit, so a field of view of 0 never reaches the
    // attribute.
    Run("projector.setFieldOfView(j, 0)");
    EXPECT_FLOAT_EQ(Projector().GetFieldOfView(), 0.001f);
    Run("projector.setFieldOfView(j, 90)");
    EXPECT_NEAR(Numbers("projector.getFieldOfView(j)")[0], 90.0f, 1e-4f);

    Run("projector.setMinClipDistance(j, 0)");
    EXPECT_FLOAT_EQ(Numbers("projector.getMinClipDistance(j)")[0], 0.001f);
    // Only the near distance has a lower limit. The far one takes -4 as given, even though it lies
    // below the near distance of 2.5.
    Run("projector.setMinClipDistance(j, 2.5) projector.setMaxClipDistance(j, -4)");
    EXPECT_EQ(Results("projector.getMinClipDistance(j), projector.getMaxClipDistance(j)"),
              (std::vector<std::string>{"2.5", "-4"}));
}

TEST_F(AIScriptAPI_ProjectorTest, MapsAreFoundByTypeAndAnEmptyNameClearsWhateverTheType)
{
    // Taken before any map is set, so later counts can be compared with a projector that holds
    // nothing.
    const uint32_t references = m_resources[0]->GetReferenceCount();
    for (uint32_t type = 1; type <= 5; ++type)
    {
        // Each name is of its own kind: under another type it is not found
        // (a texture would be looked for on disk).
        const std::string name = kNamed[type - 1].name;
        if (type > 1)
        {
            // Picks a name of another kind for types 2 to 5: Render, Film, Pixels and, for type 5,
            // Clip. The lookup fails, so the map set in the previous turn, m_resources[type - 2],
            // has to stay.
            Run("projector.setMap(j, '" + std::string(kNamed[type % 5 == 0 ? 1 : type % 5].name) + "', " +
                std::to_string(type) + ")");
            EXPECT_EQ(Projector().GetMap(), m_resources[type - 2]) << type;
        }
        Run("projector.setMap(j, '" + name + "', " + std::to_string(type) + ")");
        EXPECT_EQ(Projector().GetMap(), m_resources[type - 1]) << type;
        EXPECT_EQ(Projector().GetMapType(), type);
    }
    // Texture: retained once by the projector while it was the map, not
    // leaked by the lookup.
    EXPECT_EQ(m_resources[0]->GetReferenceCount(), references);
    Run("projector.setMap(j, 'Tex', 1)");
    EXPECT_EQ(m_resources[0]->GetReferenceCount(), references + 1);
    Run("projector.setMap(j, 'Tex', 1)");
    EXPECT_EQ(m_resources[0]->GetReferenceCount(), references + 1) << "the same map again changes nothing";

    // Types outside 1 to 5 and a movie name that does not exist leave the texture map in place.
    for (const char* ignored : {"projector.setMap(j, 'Film', 7)", "projector.setMap(j, 'Film', 0)",
                                "projector.setMap(j, 'Film', -1)", "projector.setMap(j, 'Nowhere', 4)"})
    {
        Run(ignored);
        EXPECT_EQ(Projector().GetMap(), m_resources[0]) << ignored;
    }
    for (const char* clear : {"projector.setMap(j, '', 7)", "projector.setMap(j, nil, 1)", "projector.setMap(j)"})
    {
        // Gives each turn a map to clear; otherwise the second and third calls would pass on an
        // already empty projector.
        Run("projector.setMap(j, 'Pixels', 5)");
        Run(clear);
        EXPECT_EQ(Projector().GetMap(), nullptr) << clear;
        EXPECT_EQ(Projector().GetMapType(), ObjectProjectorAttributes::kMapTypeNone) << clear;
    }
    EXPECT_EQ(m_resources[0]->GetReferenceCount(), references);
}

TEST_F(AIScriptAPI_ProjectorTest, OnlyAMovieMapIsPlayedPausedOrStopped)
{
    // Index 3 is the movie, following kNamed; the cast depends on that order.
    auto* movie = static_cast<MOVMovie*>(m_resources[3]);
    const uint32_t initial = movie->GetPlayFlags();
    // A texture map: the movie calls reach nothing.
    Run("projector.setMap(j, 'Tex', 1) projector.pauseMapMovie(j) projector.stopMapMovie(j)");
    EXPECT_EQ(movie->GetPlayFlags(), initial);

    Run("projector.setMap(j, 'Film', projector.kMapTypeMovie)");
    Run("projector.playMapMovie(j)");
    EXPECT_EQ(movie->GetPlayFlags() & MOVMovie::kFlagPaused, 0u);
    // Pausing sets the paused flag without asking for a rewind, which is what sets it apart from
    // stopping.
    Run("projector.pauseMapMovie(j)");
    EXPECT_EQ(movie->GetPlayFlags() & (MOVMovie::kFlagPaused | MOVMovie::kFlagRewindRequested),
              uint32_t(MOVMovie::kFlagPaused));
    // Playing first clears the paused flag, so both flags seen afterwards come from the stop call.
    Run("projector.playMapMovie(j) projector.stopMapMovie(j)");
    EXPECT_EQ(movie->GetPlayFlags() & (MOVMovie::kFlagPaused | MOVMovie::kFlagRewindRequested),
              uint32_t(MOVMovie::kFlagPaused | MOVMovie::kFlagRewindRequested));
}

TEST_F(AIScriptAPI_ProjectorTest, ClipMaskBitsZeroToFifteen)
{
    // The mask goes from 0x0001 to 0x8001 with bit 15 set, then to 0x8000 with bit 0 cleared. Bits
    // 16 and 1/0 are ignored. The last call sets bit 3 although its value is 0, because in Lua
    // only nil and false count as false, and the result is 0x8008.
    Projector().SetClipMask(0x0001);
    Run("projector.setClipMaskBit(j, 15, true) projector.setClipMaskBit(j, 0, false) projector.setClipMaskBit(j, 16, "
        "true) projector.setClipMaskBit(j, 1/0, true) projector.setClipMaskBit(j, 3, 0)");
    EXPECT_EQ(Projector().GetClipMask(), 0x8008);
    EXPECT_EQ(Results("projector.getClipMaskBit(j, 15), projector.getClipMaskBit(j, 0), "
                      "projector.getClipMaskBit(j, 16), projector.getClipMaskBit(j, -1)"),
              (std::vector<std::string>{"true", "false", "false", "false"}));
}

TEST_F(AIScriptAPI_ProjectorTest, BadHandlesGiveTheDefaultsOfEachRowAndChangeNothing)
{
    const std::vector<std::pair<std::string, std::string>> getters = {
        {"getColor", "0,0,0"},         {"getOpacity", "0"},         {"getFieldOfView", "0"},
        {"getMinClipDistance", "0"},   {"getMaxClipDistance", "0"}, {"getClipMaskBit", "false"},
    };
    for (const char* h : {"b", "nil", "u", "handle(999)"})
    {
        // The extra 0 is the bit index getClipMaskBit needs; the same call text then serves all
        // the getters.
        for (const auto& getter : getters)
            EXPECT_EQ(Result("joined(projector." + getter.first + "(" + h + ", 0))"), getter.second)
                << h << " " << getter.first;
        const std::string args = std::string("(") + h;
        for (const char* call : {"setColor", "setOpacity", "setFieldOfView", "setMinClipDistance",
                                 "setMaxClipDistance", "setClipMaskBit"})
            Run(std::string("projector.") + call + args + ", 1, 1, 1)");
        Run("projector.setMap" + args + ", 'Tex', 1)");
        Run("projector.playMapMovie" + args + ")");
    }
    // No setter may give the bare object projector attributes as a side effect, so its type mask
    // stays empty.
    EXPECT_EQ(m_bare->GetTypeMask(), 0u);
}

TEST_F(AIScriptAPI_ProjectorTest, ScriptedProjectorPackage)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPIProjector.lua");
    // The lower bound on the number of checks catches a script that ends early, which would
    // otherwise report no failures. Comparing the failures with an empty list makes a failing run
    // print their texts.
    EXPECT_GT(outcome.checks, 8);
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
}

} // namespace
