// The README guide's physics, played as written there (the blocks marked
// "recipe="): a body that falls onto a static collider once switched on, a
// fixed frame time that plays a game alike in two runs (and a scene played
// again in one run that does not), a collider that lifts what rests on it
// but carries nothing sideways, a character riding a turning platform as
// its child, a hinge whose stops count from the angle it was made at, and a
// joint to an object without a body, said once with the line that made it
// and made once that body comes; each beside what the reference's notes
// say of it.
#include <algorithm>
#include <cmath>
#include <cstdio>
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

// The number after what in the text, or NaN.
float NumberAfter(const std::string& text, const std::string& what)
{
    const size_t at = text.find(what);
    return at == std::string::npos ? NAN : float(std::atof(text.c_str() + at + what.size()));
}

// The text with the first place of part replaced by replacement; "" when
// part is not in it.
std::string Replaced(std::string text, const std::string& part, const std::string& replacement)
{
    const size_t at = text.find(part);
    return at == std::string::npos ? "" : text.replace(at, part.size(), replacement);
}

// The fall recipe's user model counting frames and printing, at the given
// frames, where the crate and the slab stand.
std::string WatchingCrateAndSlab(const std::string& player, const std::string& frames)
{
    const std::string counting =
        CountingPlayer("", "    local n = this.frames ( )\n"
                           "    if " + frames + " then\n"
                           "        local hScene = user.getScene ( this.getUser ( ) )\n"
                           "        local x, y = object.getTranslation ( scene.getTaggedObject ( hScene, \"Crate\" ), object.kGlobalSpace )\n"
                           "        local gx, gy = object.getTranslation ( scene.getTaggedObject ( hScene, \"Ground\" ), object.kGlobalSpace )\n"
                           "        print ( \"at \" .. n .. \": cx \" .. x .. \" cy \" .. y .. \" sx \" .. gx .. \" sy \" .. gy )\n"
                           "    end\n");
    return player + counting.substr(std::strlen(kPlayer));
}

// The fall recipe's slab, given the lift's model: the crate resting on it
// rides up with it, a little sunk while it rises, and rests on its new top;
// a ray cast after the move in the same frame finds the slab where it
// stood. Slid sideways, the slab carries nothing. (The guide called a
// collider geometry that never moves; an author moved one and was left to
// guess what it does.)
TEST_F(AuthorGuidePhysicsTest, TheLiftRecipeRaisesTheCrateAndASlidColliderCarriesNothing)
{
    const std::string readme = GuideText();
    const std::string game = Replaced(RecipeText(readme, "fall", "text"), "model name=Ground mesh=Slab material=Grass",
                                      "model name=Ground mesh=Slab material=Grass ai=Lift");
    const std::string lift = RecipeText(readme, "lift", "lua", "Lift");
    const std::string move = "object.translate ( this.getObject ( ), 0, 0.01, 0, object.kGlobalSpace )";
    ASSERT_FALSE(game.empty() || lift.find(move) == std::string::npos) << "the README's lift recipe: " << lift;
    AddModel("Player", WatchingCrateAndSlab(RecipeText(readme, "fall", "lua", "Player"),
                                            "n == 120 or n == 170 or n == 240"));
    AddModel("Fall", RecipeText(readme, "fall", "lua", "Fall"));
    // A ray down from above the slab, cast right after each move.
    AddModel("Lift", Replaced(lift, move,
                              move + "\n            local hHit, nDistance = scene.getFirstHitCollider (\n"
                                     "                object.getScene ( this.getObject ( ) ), 3, 5, 0, 0, -1, 0, 20 )\n"
                                     "            print ( \"ray \" .. this.frames ( ) .. \": \" .. nDistance )"));
    ASSERT_NO_FATAL_FAILURE(Play(game, 242));
    const std::string rested = PrintedAfter(m_output, "at 120: "), rising = PrintedAfter(m_output, "at 170: "),
                      risen = PrintedAfter(m_output, "at 240: ");
    EXPECT_NEAR(NumberAfter(rested, " cy "), -1.25f, 0.01f) << m_output;
    EXPECT_NEAR(NumberAfter(risen, " sy "), -1.0f, 0.001f) << "risen 1 m: " << m_output;
    EXPECT_NEAR(NumberAfter(risen, " cy "), -0.25f, 0.01f) << "resting on the risen slab's top: " << m_output;
    // While the slab rises, the crate's bottom lies a few centimetres below
    // the slab's top.
    const float sunk = NumberAfter(rising, " sy ") + 0.25f - (NumberAfter(rising, " cy ") - 0.5f);
    EXPECT_GT(sunk, 0.01f) << m_output;
    EXPECT_LT(sunk, 0.06f) << m_output;
    EXPECT_NEAR(NumberAfter(m_output, "ray 121: "), 6.75f, 1e-4f) << "the slab where it stood: " << m_output;
    EXPECT_NEAR(NumberAfter(m_output, "ray 122: "), 6.74f, 1e-4f) << "the first move, not the second: " << m_output;

    const std::string slid = Replaced(lift, move, "object.translate ( this.getObject ( ), 0.02, 0, 0, object.kGlobalSpace )");
    ASSERT_TRUE(LogHas(Flat(readme), "Slid sideways instead (`object.translate ( this.getObject ( ), 0.02, 0, 0, "
                                     "object.kGlobalSpace )`), it carries nothing"));
    AddModel("Lift", slid);
    ASSERT_NO_FATAL_FAILURE(Play(game, 242));
    const std::string after = PrintedAfter(m_output, "at 240: ");
    EXPECT_NEAR(NumberAfter(after, " sx "), 2.0f, 0.001f) << "slid 2 m: " << m_output;
    EXPECT_NEAR(NumberAfter(after, "cx "), 0.0f, 0.005f) << "left where it was: " << m_output;
    EXPECT_NEAR(NumberAfter(after, " cy "), -1.25f, 0.01f) << m_output;
    ExpectNotesSay({{"collider.create",
                     {"The geometry follows its object when a script moves it, at the end of the frame",
                      "a ray cast in the same frame after the move finds it where it stood at the frame's physics step",
                      "risen, it lifts a body resting on it; slid sideways, it carries nothing"}}});
}

// The README's fall recipe, left and entered again in one run, rests apart
// from its first playing: no joint takes part. (The guide said a joint's
// contact was needed.) Each playing prints the crate's place at its frame
// 150, at rest.
TEST_F(AuthorGuidePhysicsTest, TheFallRecipePlayedAgainInOneRunPartsWithoutAJoint)
{
    const std::string readme = GuideText();
    const std::string game = RecipeText(readme, "fall", "text"), player = RecipeText(readme, "fall", "lua", "Player");
    ASSERT_FALSE(game.empty() || player.empty());
    const std::string counting = CountingPlayer(
        "--@ variable playing number 1\n",
        "    local n = this.frames ( )\n"
        "    if n == 150 then\n"
        "        local hCrate = scene.getTaggedObject ( user.getScene ( this.getUser ( ) ), \"Crate\" )\n"
        "        local x, y, z = object.getTranslation ( hCrate, object.kGlobalSpace )\n"
        "        local rx, ry, rz = object.getRotation ( hCrate, object.kGlobalSpace )\n"
        "        print ( \"playing \" .. this.playing ( ) .. \": \" .. x .. \" \" .. y .. \" \" .. z .. \" r \" .. rx .. \" \" .. ry .. \" \" .. rz )\n"
        "    elseif n == 151 then\n"
        "        user.setScene ( this.getUser ( ), nil )\n"
        "    elseif n == 152 then\n"
        "        user.setScene ( this.getUser ( ), \"Yard\" )\n"
        "        this.frames ( 0 )\n"
        "        this.playing ( this.playing ( ) + 1 )\n"
        "    end\n");
    AddModel("Player", player + counting.substr(std::strlen(kPlayer)));
    AddModel("Fall", RecipeText(readme, "fall", "lua", "Fall"));
    ASSERT_NO_FATAL_FAILURE(Play(game, 310));
    const std::string first = PrintedAfter(m_output, "playing 1: "), second = PrintedAfter(m_output, "playing 2: ");
    ASSERT_FALSE(first.empty() || second.empty()) << m_output;
    float place[2][6] = {};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(std::sscanf((i ? second : first).c_str(), "%f %f %f r %f %f %f", &place[i][0], &place[i][1],
                              &place[i][2], &place[i][3], &place[i][4], &place[i][5]),
                  6)
            << first << "\n" << second;
    EXPECT_NEAR(place[0][1], -1.25f, 0.01f) << first;
    EXPECT_NEAR(place[1][1], -1.25f, 0.01f) << second;
    // About a millimetre apart, turned by about a tenth of a degree.
    const float apart = std::hypot(place[0][0] - place[1][0], place[0][2] - place[1][2]);
    float turned = 0.0f;
    for (int axis = 3; axis < 6; ++axis)
        turned = std::max(turned, std::fabs(place[0][axis] - place[1][axis]));
    EXPECT_GT(apart, 0.0002f) << first << "\n" << second;
    EXPECT_LT(apart, 0.003f) << first << "\n" << second;
    EXPECT_GT(turned, 0.03f) << first << "\n" << second;
    EXPECT_LT(turned, 0.3f) << first << "\n" << second;
    EXPECT_TRUE(LogHas(Flat(readme), "can part from its first playing at any contact. The crate above, played again, "
                                     "rests about a millimetre from where it rested the first time, turned by about a "
                                     "tenth of a degree"))
        << "the guide";
}

// The ride recipe: the hero boards the turning platform and goes round
// with it, at the same distance from its centre every frame, until it is
// lifted (a jump); then it leaves it and stays where it was. (The guide
// said nothing of a character on a moving platform.)
TEST_F(AuthorGuidePhysicsTest, TheRideRecipeCarriesTheHeroRoundAndLetsItGo)
{
    const std::string readme = GuideText();
    const std::string game = RecipeText(readme, "ride", "text"), turn = RecipeText(readme, "ride", "lua", "Turn"),
                      hero = RecipeText(readme, "ride", "lua", "Hero"), player = RecipeText(readme, "ride", "lua", "Player");
    ASSERT_FALSE(game.empty() || turn.empty() || hero.empty() || player.empty()) << "the README's ride recipe";
    AddModel("Turn", turn);
    AddModel("Hero", hero);
    // Every frame, where the hero stands and whether it rides; a jump of
    // 1 m at frame 100.
    const std::string counting = CountingPlayer("", "    local n = this.frames ( )\n"
                                          "    local hHero = scene.getTaggedObject ( user.getScene ( this.getUser ( ) ), \"Hero\" )\n"
                                          "    if n == 100 then\n"
                                          "        object.translate ( hHero, 0, 1, 0, object.kGlobalSpace )\n"
                                          "    end\n"
                                          "    local x, y, z = object.getTranslation ( hHero, object.kGlobalSpace )\n"
                                          "    print ( \"at \" .. n .. \": \" .. tostring ( object.getParent ( hHero ) ~= nil ) ..\n"
                                          "            \" x \" .. x .. \" y \" .. y .. \" z \" .. z )\n");
    AddModel("Player", player + counting.substr(std::strlen(kPlayer)));
    ASSERT_NO_FATAL_FAILURE(Play(game, 152));
    const auto line = [&](int frame) { return PrintedAfter(m_output, "at " + std::to_string(frame) + ": "); };
    float worst = 0.0f;
    for (int frame = 3; frame < 100; ++frame)
    {
        const std::string at = line(frame);
        ASSERT_EQ(at.compare(0, 4, "true"), 0) << frame << ": " << at;
        const float x = NumberAfter(at, " x "), z = NumberAfter(at, " z ");
        worst = std::max(worst, std::fabs(std::hypot(x, z) - 1.5f));
        EXPECT_EQ(NumberAfter(at, " y "), -1.25f) << frame << ": " << at;
    }
    EXPECT_LT(worst, 1e-5f) << "the distance from the platform's centre, every frame";
    // Gone round by nearly a right angle.
    EXPECT_LT(NumberAfter(line(99), " z "), -1.4f) << line(99);
    const std::string left = line(110);
    EXPECT_EQ(left.compare(0, 5, "false"), 0) << left;
    EXPECT_NEAR(NumberAfter(left, " y "), -0.25f, 1e-5f) << left;
    EXPECT_EQ(left.substr(5), line(150).substr(5)) << "it stays where it was while the platform turns";
    ExpectNotesSay({{"object.setParent", {"With true it keeps its place in the world"}}});

    // With false, the hero's place relative to the world becomes its place
    // relative to the platform, 2 m lower.
    AddModel("Player", "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Yard\" )\n"
                       "    local hScene = user.getScene ( this.getUser ( ) )\n"
                       "    local hHero = scene.getTaggedObject ( hScene, \"Hero\" )\n"
                       "    object.setParent ( hHero, scene.getTaggedObject ( hScene, \"Deck\" ), false )\n"
                       "    print ( \"with false: \", object.getTranslation ( hHero, object.kGlobalSpace ) )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(game, 2));
    EXPECT_TRUE(LogHas(m_output, "with false: \t1.5\t-3.25\t0\n")) << m_output;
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
                    {"dynamics.setHingeJointAxis", {"see [joint axes and anchors](#joint-axes)"}},
                    {"dynamics.setHingeJointAnchor", {"see [joint axes and anchors](#joint-axes)"}}});
    // The rule the axis and anchor notes link to, said once where the
    // dynamics package opens.
    const std::string reference = ReferenceText();
    const size_t rule = reference.find("<a id=\"joint-axes\"></a>");
    ASSERT_NE(rule, std::string::npos);
    const std::string said = reference.substr(rule, reference.find('\n', rule) - rule);
    for (const char* words : {"Place the object first, then make the joint and give its anchors and axes",
                              "`object.kGlobalSpace` for a point or direction of the world",
                              "`object.kLocalSpace` for one of the object's own",
                              "reach the physics when the joint is made, at the next physics step; a change after that "
                              "does nothing"})
        EXPECT_TRUE(LogHas(said, words)) << "\"" << words << "\" is not in: " << said;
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
    // The rule is said once where the dynamics package opens; the notes
    // link to it.
    const std::vector<const char*> waits = {"Its other object has a body or is `nil`: see [a joint's other "
                                            "object](#joint-other-object)"};
    ExpectNotesSay({{"dynamics.createHingeJoint", waits},
                    {"dynamics.createSliderJoint", waits},
                    {"dynamics.createUniversalJoint", waits},
                    {"dynamics.createHinge2Joint", {"Its other object needs a body", "(#joint-other-object)"}},
                    {"dynamics.createBallJoint", {"one without a dynamics controller", "means the world"}}});
    const std::string reference = ReferenceText();
    const size_t rule = reference.find("<a id=\"joint-other-object\"></a>");
    ASSERT_NE(rule, std::string::npos);
    const std::string said = reference.substr(rule, reference.find('\n', rule) - rule);
    for (const char* words : {"A hinge, slider or universal joint ties its object to one with a body "
                              "(`dynamics.create...Body`), or to `nil` for the world; a wheel joint, to one with a body",
                              "is kept as given, and the joint waits, unmade, until that object has a body: it is made "
                              "at the first physics step once it has one",
                              "The log says so once, at the first step that finds it waiting, with the line of the "
                              "call that made the joint"})
        EXPECT_TRUE(LogHas(said, words)) << "\"" << words << "\" is not in: " << said;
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
