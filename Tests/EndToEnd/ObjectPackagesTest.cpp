// What scripts do to cameras, lights, bodies, groups and files, as a player
// sees it: small games whose AI models call the camera, light, dynamics,
// group and cache packages, played by lumo headless and read at the pixels
// the scene's numbers predict.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using ObjectPackagesTest = EndToEndGame;

// The object of the scene tagged with the name, as the scripts find it.
std::string Tagged(const std::string& name)
{
    return "scene.getTaggedObject ( object.getScene ( hObject ), \"" + name + "\" )";
}

TEST_F(ObjectPackagesTest, NarrowingTheFieldOfViewMagnifiesWhatTheCameraShows)
{
    // From 10 away a unit cube fills a tenth of the default view's height;
    // at a half angle of 5 degrees it fills more than half of it.
    AddModel("Zoom", OnSecondFrame("Zoom", "local hCamera = " + Tagged("Eye") + "\n"
                                           "camera.setFieldOfView ( hCamera, 5 )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Zoom\n" +
                                 kSceneHead + "object name=Box model=Box at=0,0,0\n", 6));
    // Half way from the centre to the top edge: the background under the
    // default view (about 2 units up), the cube under the narrow one.
    const int column = kWidth / 2, row = kHeight / 4;
    EXPECT_TRUE(Near(PixelAt(column, row), kRed)) << Hex(PixelAt(column, row));
    EXPECT_TRUE(Near(PixelAt(2, 2), kBackground)) << "the corners stay clear";
}

TEST_F(ObjectPackagesTest, ALightsNewColourLightsTheFaceItShinesOn)
{
    // A white lit cube under a red directional light shining into the
    // screen; the script turns the light green.
    AddModel("Dimmer", OnSecondFrame("Dimmer", "local hLight = " + Tagged("Sun") + "\n"
                                               "light.setColor ( hLight, 0, 1, 0 )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) +
                                 "material name=White diffuse=808080FF ambient=000000FF lit\n"
                                 "model name=Box mesh=Cube material=White ai=Dimmer\n" + kSceneHead +
                                 "light name=Sun kind=directional color=FF0000FF at=0,0,5 aim=0,0,-1\n"
                                 "object name=Box model=Box at=0,0,0\n", 6));
    const uint32_t face = ColorAt({0.0f, 0.0f, 0.5f});
    EXPECT_GT(int((face >> 16) & 0xFF), 0x60) << Hex(face) << ": the face is lit green";
    EXPECT_LT(int(face >> 24), 0x20) << Hex(face) << ": and no longer red";
}

TEST_F(ObjectPackagesTest, ABodyAScriptCreatesAndThrowsDownLeavesItsPlace)
{
    // Thrown down at 1000 units a second, the body is far below the view
    // after any one physics step, however fast the frames come.
    AddModel("Dropper",
             OnSecondFrame("Dropper", "dynamics.createBoxBody ( hObject, 1, 1, 1 )\n"
                                      "dynamics.setMass ( hObject, 1 )\n"
                                      "dynamics.enableDynamics ( hObject, true )\n"
                                      "dynamics.setLinearVelocity ( hObject, 0, -1000, 0, object.kGlobalSpace )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Falling mesh=Cube material=Red ai=Dropper\n"
                                 "model name=Still mesh=Cube material=Blue\n" + kSceneHead +
                                 "object name=Falling model=Falling at=-1.5,2,0\n"
                                 "object name=Still model=Still at=1.5,2,0\n", 60));
    EXPECT_TRUE(Near(ColorAt({1.5f, 2.0f, 0.0f}), kBlue)) << "the cube without a body stays";
    EXPECT_FALSE(AnythingDrawnBetween({-3.0f, -4.0f, 0.0f}, {-0.5f, 4.0f, 0.0f})) << "the body is still in view";
}

// A universal joint made with its default axes printed the physics
// library's own complaint of a zero vector on the console, twice, naming no
// script, and nothing reached the log: the library met the new joint's own
// axis 2 along the given axis 1. One given two parallel axes made the
// library abort lumo at the next step; it is not made, and the log names it.
TEST_F(ObjectPackagesTest, AUniversalJointWithDefaultAxesMadeTheLibraryComplainOnTheConsole)
{
    AddModel("Linker", OnSecondFrame("Linker", "local hB = " + Tagged("B") + "\n"
                                               "dynamics.createSphereBody ( hObject, 0.5 )\n"
                                               "dynamics.createSphereBody ( hB, 0.5 )\n"
                                               "dynamics.enableDynamics ( hObject, true )\n"
                                               "dynamics.enableDynamics ( hB, true )\n"
                                               "dynamics.createUniversalJoint ( hObject, hB, \"J3\" )\n"
                                               "dynamics.createUniversalJoint ( hObject, nil, \"Bent\" )\n"
                                               "dynamics.setUniversalJointAxis1 ( hObject, \"Bent\", 1, 0, 0, "
                                               "object.kGlobalSpace )\n"
                                               "dynamics.setUniversalJointAxis2 ( hObject, \"Bent\", 1, 0, 0, "
                                               "object.kGlobalSpace )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=A mesh=Cube material=Red ai=Linker\n"
                                 "model name=B mesh=Cube material=Blue\n" + kSceneHead +
                                 "object name=A model=A at=-1,0,0\n"
                                 "object name=B model=B at=1,0,0\n", 8));
    EXPECT_EQ(CountOf(m_output, "ODE "), 0u) << m_output;
    const std::string log = LogText();
    EXPECT_EQ(CountOf(log, "Physics library"), 0u) << log;
    EXPECT_EQ(CountOf(log, "a universal joint with parallel axes; not made (object 'A', joint 'Bent')"), 1u) << log;
}

TEST_F(ObjectPackagesTest, AScriptFindsAGroupsChildAndHidesIt)
{
    // The carrier hides its one child, found through its group.
    AddModel("Parent", OnSecondFrame("Parent", "if group.getSubObjectCount ( hObject ) == 1 then\n"
                                               "    object.setVisible ( group.getSubObjectAt ( hObject, 0 ), false )\n"
                                               "end"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Carrier mesh=Cube material=Red ai=Parent\n"
                                 "model name=Rider mesh=Cube material=Blue\n" + kSceneHead +
                                 "object name=Carrier model=Carrier at=0,0,0\n"
                                 "object name=Rider model=Rider at=0,1.5,0 parent=Carrier\n", 6));
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kRed));
    EXPECT_TRUE(Near(ColorAt({0.0f, 1.5f, 0.0f}), kBackground)) << Hex(ColorAt({0.0f, 1.5f, 0.0f}));
}

TEST_F(ObjectPackagesTest, AScriptMovesAnObjectByWhatAFileSays)
{
    // The file holds the place the script reads through the cache package.
    const std::string file = m_folder + "/place.txt";
    std::ofstream(file) << "-2";
    AddModel("Reader", OnSecondFrame("Reader", "local x = tonumber ( cache.getFileContentAsString ( \"" + file +
                                                   "\" ) ) or 0\n"
                                               "object.setTranslation ( hObject, x, 0, 0, object.kGlobalSpace )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Reader\n" +
                                 kSceneHead + "object name=Box model=Box at=2,0,0\n", 6));
    EXPECT_TRUE(Near(ColorAt({-2.0f, 0.0f, 0.0f}), kRed)) << Hex(ColorAt({-2.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Near(ColorAt({2.0f, 0.0f, 0.0f}), kBackground));
}

// A text file of the game's own, added by its file:// address, reached the
// script without its first four bytes when they read "SEC2", as if it were a
// buffer the cache had written into its own folder.
TEST_F(ObjectPackagesTest, AScriptReadsAnAddedLocalFileWholeWhateverItsFirstBytes)
{
    const std::string file = m_folder + "/note.txt";
    std::ofstream(file) << "SEC2 local text";
    AddModel("Player", CountingPlayer("", "    if this.frames ( ) == 2 then\n"
                                          "        cache.addFile ( \"note.txt\", \"file://" + file + "\" )\n"
                                          "    elseif this.frames ( ) == 4 then\n"
                                          "        local sNote = cache.getFileContentAsString ( \"note.txt\" )\n"
                                          "        log.message ( \"note: [\", sNote, \"]\" )\n"
                                          "    end\n"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 6));
    const std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "note: [SEC2 local text]")) << log;
}

// A runtime group the script destroys takes its child with it: the child
// used to stay in the scene, drawn where the group had held it.
TEST_F(ObjectPackagesTest, ARuntimeGroupAScriptDestroysTakesItsChildWithIt)
{
    AddModel("Builder", "--@ variable frames number 0\n"
                        "--@ state Acting initial\n"
                        "function Builder.Acting_onLoop ( )\n"
                        "    this.frames ( this.frames ( ) + 1 )\n"
                        "    local hScene = object.getScene ( this.getObject ( ) )\n"
                        "    if this.frames ( ) == 2 then\n"
                        "        local hGroup = scene.createRuntimeObject ( hScene, \"Holder\" )\n"
                        "        local hChild = scene.createRuntimeObject ( hScene, \"Held\" )\n"
                        "        local hWitness = scene.createRuntimeObject ( hScene, \"Held\" )\n"
                        "        object.setTranslation ( hGroup, -2, 0, 0, object.kGlobalSpace )\n"
                        "        object.setTranslation ( hWitness, 2, 0, 0, object.kGlobalSpace )\n"
                        "        object.setParent ( hChild, hGroup, true )\n"
                        "        scene.setObjectTag ( hScene, hGroup, \"Group\" )\n"
                        "    elseif this.frames ( ) == 4 then\n"
                        "        scene.destroyRuntimeObject ( hScene, scene.getTaggedObject ( hScene, \"Group\" ) )\n"
                        "    end\n"
                        "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Host mesh=Cube material=Grey ai=Builder\n"
                                 "model name=Holder mesh=Cube material=Red\n"
                                 "model name=Held mesh=Cube material=Blue\n" + kSceneHead +
                                 "object name=Host model=Host at=0,3,0\n", 8));
    EXPECT_TRUE(Near(ColorAt({2.0f, 0.0f, 0.0f}), kBlue)) << "the witness stays";
    EXPECT_TRUE(Near(ColorAt({-2.0f, 0.0f, 0.0f}), kBackground)) << Hex(ColorAt({-2.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kBackground)) << Hex(ColorAt({0.0f, 0.0f, 0.0f}));
}

// A group model's children come with every object made from it: placed in
// the scene, and made by a script at run time, where objects of the
// builder's models used to start hidden and groups could not be modelled.
TEST_F(ObjectPackagesTest, ObjectsOfAGroupModelShowTheirChildrenInTheSceneAndAtRunTime)
{
    AddModel("Maker", OnSecondFrame("Maker", "local hScene = object.getScene ( hObject )\n"
                                             "local hPair = scene.createRuntimeObject ( hScene, \"Pair\" )\n"
                                             "object.setTranslation ( hPair, 0, -1.5, 0, object.kGlobalSpace )\n"
                                             "print ( \"runtime children: \" .. group.getSubObjectCount ( hPair ) )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Host mesh=Cube material=Grey ai=Maker\n"
                                 "model name=Left mesh=Cube material=Red\n"
                                 "model name=Right mesh=Cube material=Blue\n"
                                 "model name=Pair children=Left@-2,0,0;Right@2,0,0\n" + kSceneHead +
                                 "object name=Host model=Host at=0,3,0\n"
                                 "object name=Placed model=Pair at=0,1.5,0\n", 6));
    EXPECT_TRUE(LogHas(m_output, "runtime children: 2")) << m_output;
    const struct
    {
        Point at;
        uint32_t color;
    } expected[] = {{{-2.0f, 1.5f, 0.0f}, kRed},    {{2.0f, 1.5f, 0.0f}, kBlue},
                    {{-2.0f, -1.5f, 0.0f}, kRed},   {{2.0f, -1.5f, 0.0f}, kBlue},
                    {{0.0f, 1.5f, 0.0f}, kBackground}, {{0.0f, -1.5f, 0.0f}, kBackground}};
    for (const auto& e : expected)
        EXPECT_TRUE(Near(ColorAt(e.at), e.color)) << e.at.x << "," << e.at.y << ": " << Hex(ColorAt(e.at));
}

} // namespace
