// Meshes a script edits at run time, as a player meets them: a copy of a
// shape's mesh whose vertices the script moves is drawn where it put them,
// and the counts, vertex colours, index values and morphs it reads back
// reach the log.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using MeshPackageTest = EndToEndGame;

TEST_F(MeshPackageTest, AScriptWidensARuntimeCopyOfItsMesh)
{
    // The cube, copied, is stretched to three times its width along x.
    AddModel("Stretcher",
             OnSecondFrame("Stretcher",
                           "local hMesh = shape.createRuntimeMesh ( hObject, true )\n"
                           "for s = 0, mesh.getSubsetCount ( hMesh ) - 1 do\n"
                           "    mesh.lockSubsetVertexBuffer ( hMesh, s, mesh.kLockModeReadWrite )\n"
                           "    for v = 0, mesh.getSubsetVertexCount ( hMesh, s ) - 1 do\n"
                           "        local x, y, z = mesh.getSubsetVertexPosition ( hMesh, s, v )\n"
                           "        mesh.setSubsetVertexPosition ( hMesh, s, v, x * 3, y, z )\n"
                           "    end\n"
                           "    mesh.unlockSubsetVertexBuffer ( hMesh, s )\n"
                           "end\n"
                           "mesh.updateBoundingVolumes ( hMesh )\n"
                           "log.message ( \"stretched: \", shape.getMeshVertexCount ( hObject ) )\n"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Block mesh=Cube material=Red ai=Stretcher\n" +
                                 kSceneHead + "object name=Block model=Block at=0,0,0\n", 6));
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kRed)) << Hex(ColorAt({0.0f, 0.0f, 0.0f}));
    // 1.4 from the centre: outside the cube, inside the stretched copy.
    EXPECT_TRUE(Near(ColorAt({1.4f, 0.0f, 0.0f}), kRed)) << Hex(ColorAt({1.4f, 0.0f, 0.0f}));
    EXPECT_TRUE(Near(ColorAt({-1.4f, 0.0f, 0.0f}), kRed)) << Hex(ColorAt({-1.4f, 0.0f, 0.0f}));
    EXPECT_TRUE(Near(ColorAt({0.0f, 1.0f, 0.0f}), kBackground)) << "only x was stretched";
    EXPECT_TRUE(Near(ColorAt({1.7f, 0.0f, 0.0f}), kBackground)) << "1.5 wide on each side";
    EXPECT_TRUE(LogHas(LogText(), "stretched: ")) << LogText();
}

TEST_F(MeshPackageTest, AScriptBuildsAMeshAndReadsItBack)
{
    // A mesh built from nothing: three subsets of three vertices, an index
    // list with a level of detail on the first, vertex colours on the
    // shape, and subset 2 morphed halfway between subsets 0 and 1.
    AddModel("Builder",
             OnSecondFrame("Builder",
                           "local hMesh = shape.createRuntimeMesh ( hObject )\n"
                           "for s = 0, 2 do\n"
                           "    mesh.addSubset ( hMesh )\n"
                           "    mesh.createSubsetVertexBuffer ( hMesh, s, 3 )\n"
                           "end\n"
                           "mesh.createSubsetIndexBuffer ( hMesh, 0, 0, 3, true )\n"
                           "mesh.createSubsetIndexBuffer ( hMesh, 0, 1, 3 )\n"
                           "mesh.lockSubsetIndexBuffer ( hMesh, 0, 0, mesh.kLockModeWrite )\n"
                           "mesh.setSubsetIndexValue ( hMesh, 0, 0, 2, 70000 )\n"
                           "local nWide = mesh.getSubsetIndexValue ( hMesh, 0, 0, 2 )\n"
                           "mesh.unlockSubsetIndexBuffer ( hMesh, 0, 0 )\n"
                           "log.message ( \"built: \", mesh.getSubsetCount ( hMesh ), \" \",\n"
                           "    mesh.getSubsetVertexCount ( hMesh, 0 ), \" \", mesh.getSubsetLODCount ( hMesh, 0 ), \" \",\n"
                           "    nWide, \" \", shape.getMeshTriangleCount ( hObject ) )\n"
                           "shape.createMeshSubsetVertexColorBuffer ( hObject, 0 )\n"
                           "shape.lockMeshSubsetVertexColorBuffer ( hObject, 0, shape.kLockModeWrite )\n"
                           "shape.setMeshSubsetVertexColor ( hObject, 0, 1, 255, 128.9, 0, 255 )\n"
                           "local r, g, b, a = shape.getMeshSubsetVertexColor ( hObject, 0, 1 )\n"
                           "local rr = shape.getMeshSubsetVertexColor ( hObject, 0, 3 )\n"
                           "shape.unlockMeshSubsetVertexColorBuffer ( hObject, 0 )\n"
                           "log.message ( \"colour: \", r, \",\", g, \",\", b, \",\", a, \" past: \", rr )\n"
                           "mesh.lockSubsetVertexBuffer ( hMesh, 1, mesh.kLockModeWrite )\n"
                           "mesh.setSubsetVertexPosition ( hMesh, 1, 1, 4, 0, 0 )\n"
                           "mesh.unlockSubsetVertexBuffer ( hMesh, 1 )\n"
                           "mesh.morphSubsetVertexPositions ( hMesh, 2, hMesh, 0, hMesh, 1, 0.5 )\n"
                           "mesh.morphSubsetVertexPositions ( hMesh, 9, hMesh, 0, hMesh, 1, 0.5 )\n"
                           "mesh.lockSubsetVertexBuffer ( hMesh, 2, mesh.kLockModeRead )\n"
                           "local x = mesh.getSubsetVertexPosition ( hMesh, 2, 1 )\n"
                           "mesh.unlockSubsetVertexBuffer ( hMesh, 2 )\n"
                           "log.message ( \"morphed: \", x, \" handle: \", mesh.getResourceHandle ( \"Nowhere\" ) )\n"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Builder mesh=Cube material=Red ai=Builder\n" +
                                 kSceneHead + "object name=Builder model=Builder at=0,0,0\n", 6));
    const std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "built: 3 3 2 70000 3")) << log;
    EXPECT_TRUE(LogHas(log, "colour: 255,128,0,255 past: nil")) << log;
    EXPECT_TRUE(LogHas(log, "morphed: 2 handle: nil")) << log;
}

} // namespace
