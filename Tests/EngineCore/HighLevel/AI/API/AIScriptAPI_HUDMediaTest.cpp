/*
 * Checks the HUD script functions for movies, render maps, pixel maps, progress bars and sliders.
 * SetUp fills the factory with named resources and creates one component of each needed kind as a
 * Lua global. The tests then call the script functions through Run and Results and compare both
 * the returned values and the state of the C++ element, which Component finds from the global's
 * handle. Reference counts show whether a component still holds a resource. Globals live on
 * between the calls of a test, so later checks build on what earlier ones left behind.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<std::string> Texts;

// User 1 (u) runs the model "Hero"; scripts reach a movie component m, a
// label l, a progress bar p and a slider s. "Intro" and "Outro" are movies
// of the factory (never opened: every query answers 0), "Map" a render map,
// "Pixels" a pixel map and "Thumb" a texture.
class AIScriptAPI_HUDMediaTest : public ScriptAPIFixture::Test
{
protected:
    // Order matters here: the package is registered, then the state is opened with its user, then
    // the resources are named, and last comes the script that needs hud and u.
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A failed ASSERT in the base SetUp leaves that function alone, so the failure has to be
        // tested here before m_host is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_HUD::GetInstance()));
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
        m_intro = Named<MOVMovie>(kResourceTypeMovie, "Intro");
        m_outro = Named<MOVMovie>(kResourceTypeMovie, "Outro");
        m_map = Named<GFXRenderMap>(kResourceTypeRenderMap, "Map");
        m_pixels = Named<GFXPixelMap>(kResourceTypePixelMap, "Pixels");
        Named<GFXTexture>(kResourceTypeTexture, "Thumb");
        Run("m = hud.newComponent(u, hud.kComponentTypeMovie) l = hud.newComponent(u, hud.kComponentTypeLabel) "
            "p = hud.newComponent(u, hud.kComponentTypeProgress) s = hud.newComponent(u, hud.kComponentTypeSlider) "
            "a = hud.newAction(u)");
    }
    // Turns a Lua global into the element behind its handle, or null when the handle resolves to
    // nothing. The value is popped again so that the Lua stack stays level. The cast is unchecked:
    // name a global that holds a component.
    HUDElement* Component(const char* global)
    {
        lua_State* state = m_host->GetLuaState();
        lua_getglobal(state, global);
        const AIScriptHost::Handle* handle = m_host->GetHandle(reinterpret_cast<uintptr_t>(lua_touserdata(state, -1)));
        lua_pop(state, 1);
        return handle ? static_cast<HUDElement*>(handle->pointer) : nullptr;
    }

    // The test keeps one reference to each of these, so a count of 1 means that no component holds
    // the resource any more.
    MOVMovie* m_intro = nullptr;
    MOVMovie* m_outro = nullptr;
    GFXRenderMap* m_map = nullptr;
    GFXPixelMap* m_pixels = nullptr;
};

// Follows one movie component and one label through setting, replacing and clearing clips, then
// through the playback controls, reading the movie's flags after each step.
TEST_F(AIScriptAPI_HUDMediaTest, MoviesOfComponents)
{
    HUDElement* movie = Component("m");
    HUDElement* label = Component("l");
    EXPECT_EQ(Results("hud.setMovieClip(m, 'Intro')"), Texts{"true"});
    EXPECT_EQ(movie->GetMovie(), m_intro);
    EXPECT_EQ(m_intro->GetReferenceCount(), 2u) << "the test's and the component's";
    // A missing name leaves no movie, not the one before.
    EXPECT_EQ(Results("hud.setMovieClip(m, 'missing')"), Texts{"false"});
    EXPECT_EQ(movie->GetMovie(), nullptr);
    EXPECT_EQ(m_intro->GetReferenceCount(), 1u);
    // The first call gives m a new clip after the failed one, the second shows that a label takes
    // a movie too, and the unknown handle 999 is refused.
    EXPECT_EQ(Results("hud.setMovieClip(m, 'Outro'), hud.setMovieClip(l, 'Intro'), hud.setMovieClip(handle(999), 'Intro')"),
              (Texts{"true", "true", "false"}));
    // nil clears the movie and counts as success, unlike a missing name, which clears it as well
    // but answers false.
    EXPECT_EQ(Results("hud.setMovieClip(l, nil)"), Texts{"true"});
    EXPECT_EQ(label->GetMovie(), nullptr);
    EXPECT_EQ(Results("hud.setMovieExternalClip(m, 'nothing.avi'), hud.setMovieExternalClip(nil, 'a.ogg')"),
              (Texts{"false", "false"}));
    EXPECT_EQ(movie->GetMovie(), nullptr) << "a failed external clip removes the movie too";

    // Controls act on movie components only, even when a label holds a movie.
    Run("hud.setMovieClip(m, 'Intro') hud.setMovieClip(l, 'Outro')");
    // The flags a movie has before any control reached it. The label's movie must still have them
    // after the three calls on l.
    const uint32_t initial = MOVMovie::kFlagPaused | MOVMovie::kFlagStartAtFirstUse;
    ASSERT_EQ(m_outro->GetPlayFlags(), initial);
    Run("hud.playMovie(l) hud.stopMovie(l) hud.setMovieTransparentColor(l, 1, 2, 3, 4)");
    EXPECT_EQ(m_outro->GetPlayFlags(), initial);
    Run("hud.playMovie(m)");
    // Playing clears both initial flags, pausing sets the paused bit again, and stopping adds a
    // request to rewind.
    EXPECT_EQ(m_intro->GetPlayFlags(), 0u);
    Run("hud.pauseMovie(m)");
    EXPECT_EQ(m_intro->GetPlayFlags(), uint32_t(MOVMovie::kFlagPaused));
    Run("hud.stopMovie(m)");
    EXPECT_EQ(m_intro->GetPlayFlags(), uint32_t(MOVMovie::kFlagPaused | MOVMovie::kFlagRewindRequested));

    // A tolerance of 300 keys with 44; a negative one switches keying off.
    Run("hud.setMovieTransparentColor(m, 0, 255, 0, 300)");
    EXPECT_TRUE(m_intro->GetPlayFlags() & MOVMovie::kFlagColorKey);
    // The colour 0, 255, 0 fills the upper bytes as 00 FF 00 and the tolerance takes the lowest:
    // 300 - 256 = 44, which is 2C.
    EXPECT_EQ(m_intro->GetTransparentColor(), 0x00FF002Cu);
    Run("hud.setMovieTransparentColor(m, 0, 255, 0, -1)");
    EXPECT_FALSE(m_intro->GetPlayFlags() & MOVMovie::kFlagColorKey);

    // Readers of a movie that never opened, of a label and of nothing.
    EXPECT_EQ(Results("hud.getMoviePlaybackCursor(m), hud.getMoviePlaybackProgress(l), "
                      "hud.getMovieBufferingProgress(nil), hud.setMovieOnStopAction(m, a)"),
              (Texts{"0", "0", "0"}));
}

// An empty Texts means that the call pushed no value at all, which is not the same as one nil.
// Success and failure therefore look alike to a script, and the test reads the element to tell
// them apart.
TEST_F(AIScriptAPI_HUDMediaTest, RenderMapsAndPixelMapsReturnNoValueWhenSet)
{
    HUDElement* label = Component("l");
    EXPECT_EQ(Results("hud.setRenderMap(l, 'Map')"), Texts{});
    EXPECT_EQ(label->GetRenderMap(), m_map);
    EXPECT_EQ(Results("hud.setRenderMap(l, 'missing')"), Texts{});
    EXPECT_EQ(Results("hud.getRenderMapName(l)"), Texts{"Map"});
    EXPECT_EQ(label->GetRenderMap(), m_map) << "a missing name keeps the old map";
    Run("hud.setRenderMap(l, '')");
    EXPECT_EQ(label->GetRenderMap(), nullptr);
    EXPECT_EQ(Results("hud.getRenderMapName(l), hud.getRenderMapName(nil)"), (Texts{"", ""}));

    EXPECT_EQ(Results("hud.setPixelMap(l, 'Pixels')"), Texts{});
    EXPECT_EQ(label->GetPixelMap(), m_pixels);
    EXPECT_EQ(Results("hud.getPixelMapName(l), hud.getPixelMapName(m)"), (Texts{"Pixels", ""}));
    Run("h = hud.getPixelMap(l)");
    const std::vector<std::string> handle = Results("h");
    ASSERT_EQ(handle.size(), 1u);
    // A handle is printed as the letter h and its number. The number is cut out and looked up in
    // the host to reach the entry.
    ASSERT_EQ(handle[0].substr(0, 1), "h");
    const AIScriptHost::Handle* entry = m_host->GetHandle(std::stoul(handle[0].substr(1)));
    ASSERT_NE(entry, nullptr);
    // Compared under the kind mask, so that other bits in the field play no part.
    EXPECT_EQ(entry->kind & AIScriptHost::kHandleKindMask, uint32_t(AIScriptHost::kHandlePixelMap));
    EXPECT_EQ(entry->pointer, m_pixels);
    EXPECT_EQ(Results("hud.getPixelMap(m), hud.getPixelMap(nil)"), (Texts{"nil", "nil"}));
    // After both calls the label must hold nothing and the pixel map must be back at the test's
    // own reference.
    Run("hud.setPixelMap(l, 'missing') hud.setPixelMap(l, nil)");
    EXPECT_EQ(label->GetPixelMap(), nullptr);
    EXPECT_EQ(m_pixels->GetReferenceCount(), 1u);
}

// The rows run in order on the same p and s, so ranges and values carry over from one row to the
// next. Progress values keep their low byte: 300 reads 44 and -1 reads 255. With the range 50 to
// 10, a value of 30 is first capped to 10 and then raised to 50.
TEST_F(AIScriptAPI_HUDMediaTest, ProgressBarsAndSliders)
{
    const struct
    {
        const char* run;
        const char* expressions;
        Texts expected;
    } cases[] = {
        {"hud.setProgressValue(p, 300) hud.setProgressType(p, hud.kProgressTypeBottomToTop)",
         "hud.getProgressValue(p), hud.getProgressType(p)", {"44", "2"}},
        {"hud.setProgressValue(p, -1)", "hud.getProgressValue(p)", {"255"}},
        // Progress setters need a progress bar; the readers take any kind.
        {"hud.setProgressValue(s, 10) hud.setProgressType(s, 3)", "hud.getProgressValue(s), hud.getProgressType(s)",
         {"0", "0"}},
        {"hud.setSliderType(s, 2)", "hud.getProgressType(s), hud.getSliderType(s), hud.getSliderType(p)",
         {"2", "2", "0"}},
        {"", "hud.getSliderValue(s), hud.getSliderRange(s)", {"0", "0", "255"}},
        {"hud.setSliderRange(s, 0, 100) hud.setSliderValue(s, 150)", "hud.getSliderValue(s)", {"100"}},
        {"hud.setSliderValue(s, -20)", "hud.getSliderValue(s)", {"0"}},
        {"hud.setSliderValue(s, 42.9)", "hud.getSliderValue(s)", {"42"}},
        // The value is not brought into a new range; a minimum above the
        // maximum wins.
        {"hud.setSliderRange(s, 50, 10)", "hud.getSliderValue(s), hud.getSliderRange(s)", {"42", "50", "10"}},
        {"hud.setSliderValue(s, 30)", "hud.getSliderValue(s)", {"50"}},
        // 16 bits: 70000 keeps 4464, and a value past a 16-bit maximum is
        // capped before it is cut.
        {"hud.setSliderRange(s, -10, 70000)", "hud.getSliderRange(s)", {"-10", "4464"}},
        {"hud.setSliderValue(s, 100000)", "hud.getSliderValue(s)", {"4464"}},
        // Far below the range the minimum holds: cut to 16 bits first, -40000
        // wrapped to 25536, above the maximum.
        {"hud.setSliderRange(s, -10, 100) hud.setSliderValue(s, -40000)", "hud.getSliderValue(s)", {"-10"}},
        {"hud.setSliderRange(l, 1, 2) hud.setSliderValue(l, 1)",
         "hud.getSliderValue(l), joined(hud.getSliderRange(nil)), hud.getSliderRange(l)", {"0", "nil,nil", "nil", "nil"}},
        {"", "hud.setSliderThumbImage(s, 'Thumb'), hud.setSliderThumbImage(l, 'Thumb'), "
             "hud.setSliderThumbImage(nil, 'Thumb'), hud.setSliderThumbImage(s, '')",
         {"true", "false", "false", "true"}},
    };
    // Each row changes the state first and reads it afterwards. An empty run text is a valid chunk
    // that does nothing, for rows that only read.
    for (const auto& c : cases)
    {
        Run(c.run);
        EXPECT_EQ(Results(c.expressions), c.expected) << c.run;
    }
    // The on-changed action: any kind, nil clears.
    HUDElement* label = Component("l");
    // Set on a label on purpose: the setter does not test the kind, and the action lands in kind
    // slot 2.
    Run("hud.setSliderOnChangedAction(l, a)");
    ASSERT_NE(label->GetKindAction(2), nullptr);
    Run("hud.setSliderOnChangedAction(l, nil)");
    EXPECT_EQ(label->GetKindAction(2), nullptr);
    EXPECT_EQ(Results("hud.kSliderTypeTopToBottom, hud.kProgressTypeRightToLeft"), (Texts{"3", "1"}));
}

} // namespace
