// The README guide's physics, played as written there (the blocks marked
// "recipe="): a body that falls onto a static collider once switched on, a
// fixed frame time that plays a game alike in two runs, a hinge whose stops
// count from the angle it was made at, and a joint to an object without a
// body, said once with the line that made it and made once that body comes;
// each beside what the reference's notes say of it.
#include <cstring>

#include "EndToEndGame.h"
#include "ReadmeBlocks.h"

namespace {

using namespace EndToEnd;

std::string GuideText() { return CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md"); }
std::string ReferenceText() { return CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../docs/ScriptAPI.md"); }

// The text after the last "what" the output holds, to the end of its line.
std::string PrintedAfter(const std::string& output, const std::string& what)
{
    const size_t at = output.rfind(what);
    return at == std::string::npos ? "" : output.substr(at + what.size(), output.find('\n', at) - at - what.size());
}

float PrintedNumber(const std::string& output, const std::string& what)
{
    const std::string text = PrintedAfter(output, what);
    return text.empty() ? NAN : float(std::atof(text.c_str()));
}

// The recipe's user model with a frame counter that prints, at the frames
// given, where the tagged object stands and how far it is turned about Z, to
// all the digits the script has.
std::string Watching(const std::string& player, const char* tag, std::initializer_list<int> frames)
{
    std::string when;
    for (const int frame : frames)
        when += (when.empty() ? "" : " or ") + std::string("n == ") + std::to_string(frame);
    const std::string counting = CountingPlayer(
        "", std::string("    local n = this.frames ( )\n"
                        "    if ") + when + " then\n"
                        "        local hScene = user.getScene ( this.getUser ( ) )\n"
                        "        local hObject = scene.getTaggedObject ( hScene, \"" + tag + "\" )\n"
                        "        local x, y, z = object.getTranslation ( hObject, object.kGlobalSpace )\n"
                        "        local rx, ry, rz = object.getRotation ( hObject, object.kGlobalSpace )\n"
                        "        print ( \"at \" .. n .. \": y \" .. y .. \" rz \" .. rz .. \" frame time \" ..\n"
                        "                application.getLastFrameTime ( ) )\n"
                        "    end\n");
    return player + counting.substr(std::strlen(kPlayer));
}

// Each entry's note holds each of the words.
void ExpectNotesSay(const std::vector<std::pair<const char*, std::vector<const char*>>>& notes)
{
    const std::string reference = ReferenceText();
    for (const auto& entry : notes)
    {
        const std::string note = Flat(ReferenceNote(reference, entry.first));
        ASSERT_FALSE(note.empty()) << entry.first;
        for (const char* words : entry.second)
            EXPECT_TRUE(LogHas(note, words)) << entry.first << ": \"" << words << "\" is not in: " << note;
    }
}

using AuthorGuidePhysicsTest = EndToEndGame;

// The crate lands on the slab that is only a collider and rests there; two
// runs with the recipe's fixed frame time print the same fall to the bit.
// Without the two switches the body hangs where it was made, as the notes
// and the guide say. (Nothing said so: an author's ball hung in the air.)
TEST_F(AuthorGuidePhysicsTest, TheFallRecipeLandsTheCrateOnTheColliderAndPlaysAlikeTwice)
{
    const std::string readme = GuideText();
    const std::string game = RecipeText(readme, "fall", "text"), player = RecipeText(readme, "fall", "lua", "Player"),
                      fall = RecipeText(readme, "fall", "lua", "Fall");
    ASSERT_FALSE(game.empty() || player.empty() || fall.empty()) << "the README's fall recipe";
    AddModel("Player", Watching(player, "Crate", {10, 40, 100}));
    AddModel("Fall", fall);
    ASSERT_NO_FATAL_FAILURE(Play(game, 102));
    const std::string first = m_output;
    EXPECT_NEAR(PrintedNumber(first, "at 100: y "), -1.25f, 0.02f) << first;
    EXPECT_TRUE(LogHas(first, "frame time 0.0166666")) << first;
    EXPECT_TRUE(Near(ColorAt({0.0f, -1.25f, 0.0f}), 0xA0643CFF)) << Hex(ColorAt({0.0f, -1.25f, 0.0f}));
    EXPECT_TRUE(Near(ColorAt({0.0f, 3.0f, 0.0f}), kBackground)) << Hex(ColorAt({0.0f, 3.0f, 0.0f}));
    // Mid-fall and at rest, the same numbers in a second run.
    RunLumo(m_folder + "/Game", 102);
    const std::string second = m_output;
    for (const char* at : {"at 10: ", "at 40: ", "at 100: "})
    {
        ASSERT_FALSE(PrintedAfter(first, at).empty()) << at << first;
        EXPECT_EQ(PrintedAfter(first, at), PrintedAfter(second, at)) << at;
    }

    std::string off = fall;
    for (const char* line : {"    dynamics.enableDynamics ( hCrate, true )", "    dynamics.enableCollisions ( hCrate, true )"})
    {
        const size_t at = off.find(line);
        ASSERT_NE(at, std::string::npos) << line << " in " << fall;
        off.erase(at, off.find('\n', at) + 1 - at);
    }
    AddModel("Fall", off);
    ASSERT_NO_FATAL_FAILURE(Play(game, 102));
    EXPECT_EQ(PrintedNumber(m_output, "at 100: y "), 3.0f) << m_output;
    ExpectNotesSay({{"dynamics.createBoxBody", {"The body starts switched off: it neither moves nor collides until "
                                                "`dynamics.enableDynamics ( hObject, true )` and "
                                                "`dynamics.enableCollisions ( hObject, true )`"}},
                    {"dynamics.createSphereBody", {"The body starts switched off"}},
                    {"dynamics.enableDynamics", {"off for a new body"}},
                    {"application.setMinFrameTime", {"shorter frames wait out the rest"}},
                    {"application.setMaxFrameTime", {"longer frames count as this"}}});
}

// The board rests on its lower stop 10 degrees below the 30 it was placed
// at, not at -10 degrees from the world's axes.
TEST_F(AuthorGuidePhysicsTest, TheHingeRecipesStopsCountFromTheAngleTheJointWasMadeAt)
{
    const std::string flap = RecipeText(GuideText(), "hinge", "lua", "Flap");
    ASSERT_FALSE(flap.empty()) << "the README's hinge recipe";
    AddModel("Flap", flap);
    AddModel("Player", Watching(kPlayer, "Flap", {100}));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "mesh name=Board box=2,0.2,1\n"
                                                          "model name=Flap mesh=Board material=Red ai=Flap\n" +
                                     kSceneHead + "object name=Flap model=Flap at=0,0,0\n",
                                 102));
    EXPECT_NEAR(PrintedNumber(m_output, "at 100: y "), -0.5f + std::sin(20.0f * 3.1415927f / 180.0f), 0.01f) << m_output;
    EXPECT_NEAR(PrintedNumber(m_output, " rz "), 20.0f, 0.2f) << m_output;
    ExpectNotesSay({{"dynamics.setHingeJointAxisAngleLimitMin", {"in degrees counted from the angle the joint was made at"}},
                    {"dynamics.setHingeJointAxis",
                     {"`object.kGlobalSpace` for a direction of the world", "`kLocalSpace` for one of the object's own",
                      "after the object is placed", "a change after that does nothing"}},
                    {"dynamics.setHingeJointAnchor", {"a change after that does nothing"}}});
}

// A flap hinged to a ground that is only a collider: the call answered true
// and the flap fell with no word. The log now says so once, in the words the
// guide quotes, at the call's line; with nil the flap hangs where it was.
const char* const kHingedToTheGround = "function Flap.onInit ( )\n"
                                       "    local hFlap = this.getObject ( )\n"
                                       "    local hScene = object.getScene ( hFlap )\n"
                                       "    local hGround = scene.getTaggedObject ( hScene, \"Ground\" )\n"
                                       "    collider.create ( hGround )\n"
                                       "    dynamics.createBoxBody ( hFlap, 1, 1, 1 )\n"
                                       "    dynamics.enableDynamics ( hFlap, true )\n"
                                       "    dynamics.enableCollisions ( hFlap, true )\n"
                                       "    log.message ( \"made: \", dynamics.createHingeJoint ( hFlap, hGround, \"Pivot\" ) )\n"
                                       "end\n";

TEST_F(AuthorGuidePhysicsTest, AHingeToAnObjectWithoutABodySaysSoOnceWithTheLineThatMadeIt)
{
    const std::string readme = GuideText();
    const size_t quoted = readme.find("      [Handler] Flap.onInit (line 9): dynamics.createHingeJoint: ");
    ASSERT_NE(quoted, std::string::npos) << "the guide's line";
    const std::string line = readme.substr(quoted + 6, readme.find('\n', quoted) - quoted - 6);
    const std::string game = std::string(kGameHead) + "mesh name=Slab box=8,0.5,8\n"
                                                      "model name=Flap mesh=Cube material=Red ai=Flap\n"
                                                      "model name=Ground mesh=Slab material=Grey\n" +
                             kSceneHead + "object name=Ground model=Ground at=0,-2,0\n"
                                          "object name=Flap model=Flap at=0,3,0\n";
    AddModel("Player", Watching(kPlayer, "Flap", {150}));
    AddModel("Flap", kHingedToTheGround);
    ASSERT_NO_FATAL_FAILURE(Play(game, 152));
    std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "made: true")) << log;
    EXPECT_EQ(CountOf(log, line), 1u) << line << "\n" << log;
    EXPECT_TRUE(LogHas(m_output, "lumo: 1 script error")) << m_output;
    EXPECT_NEAR(PrintedNumber(m_output, "at 150: y "), -1.25f, 0.02f) << "fallen onto the ground: " << m_output;

    std::string held = kHingedToTheGround;
    held.replace(held.find("hFlap, hGround, \"Pivot\""), std::strlen("hFlap, hGround, \"Pivot\""), "hFlap, nil, \"Pivot\"");
    AddModel("Flap", held);
    ASSERT_NO_FATAL_FAILURE(Play(game, 152));
    log = LogText();
    EXPECT_NEAR(PrintedNumber(m_output, "at 150: y "), 3.0f, 0.01f) << "held against the world: " << m_output;
    EXPECT_FALSE(LogHas(log, "is not made")) << log;
    const std::vector<const char*> waits = {"or `nil` for the world", "kept as given, and the joint waits, unmade",
                                            "it is made at the first physics step once it has one",
                                            "The log says so once, at the first step that finds it waiting, with "
                                            "the line of this call"};
    ExpectNotesSay({{"dynamics.createHingeJoint", waits},
                    {"dynamics.createSliderJoint", waits},
                    {"dynamics.createUniversalJoint", waits},
                    {"dynamics.createHinge2Joint", {"the joint waits, unmade", "made at the first physics step once"}},
                    {"dynamics.createBallJoint", {"one without a dynamics controller", "means the world"}}});
}

// The ground gets its body ten frames after the hinge was asked for: the
// joint waiting for it is made then and holds the flap where it had fallen
// to. (It was once tried again only when the flap made another joint, so
// the flap fell onto the ground.)
TEST_F(AuthorGuidePhysicsTest, AJointWaitingForItsOtherObjectsBodyIsMadeOnceTheBodyComes)
{
    const std::string game = std::string(kGameHead) + "mesh name=Slab box=8,0.5,8\n"
                                                      "model name=Flap mesh=Cube material=Red ai=Flap\n"
                                                      "model name=Ground mesh=Slab material=Grey\n" +
                             kSceneHead + "object name=Ground model=Ground at=0,-2,0\n"
                                          "object name=Flap model=Flap at=0,3,0\n";
    const std::string player = "function Player.onInit ( )\n"
                               "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                               "    application.setMinFrameTime ( 1 / 60 )\n"
                               "    application.setMaxFrameTime ( 1 / 60 )\n"
                               "end\n";
    AddModel("Player", Watching(player, "Flap", {100, 150}));
    AddModel("Flap", std::string(kHingedToTheGround) +
                         "--@ variable frames number 0\n"
                         "--@ state Waiting initial\n"
                         "function Flap.Waiting_onLoop ( )\n"
                         "    this.frames ( this.frames ( ) + 1 )\n"
                         "    if this.frames ( ) == 10 then\n"
                         "        local hGround = scene.getTaggedObject ( object.getScene ( this.getObject ( ) ), \"Ground\" )\n"
                         "        dynamics.createBoxBody ( hGround, 8, 0.5, 8 )\n"
                         "    end\n"
                         "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(game, 152));
    const std::string log = LogText();
    EXPECT_EQ(CountOf(log, "is not made"), 1u) << log;
    const float at100 = PrintedNumber(m_output, "at 100: y "), at150 = PrintedNumber(m_output, "at 150: y ");
    EXPECT_GT(at100, 1.5f) << "caught in its first tenths of a metre: " << m_output;
    EXPECT_LT(at100, 3.0f) << "it fell until the joint was made: " << m_output;
    EXPECT_NEAR(at150, at100, 0.01f) << "held since: " << m_output;
}

} // namespace
