// A terrain as a player sees it through the scene's sectors: a game built
// by lumo-demo-builder with a terrain and a visibility set, played by lumo
// headless, whose screenshot is read where the ground of each chunk shows.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using TerrainSectorsTest = EndToEndGame;

// The sectors were cut over the shapes alone: the terrain lay outside them,
// so that no visibility set ever hid a chunk of it.
TEST_F(TerrainSectorsTest, AChunkInASectorTheCameraDoesNotSeeIsNotDrawn)
{
    // Four chunks of 32 from the origin. The camera stands 4 above the
    // chunk at x, z >= 32 and looks down -z; its sector does not see the
    // one of the marker, which straddles the middle of the chunk ahead
    // (x >= 32, z < 32) and so shares that chunk's sector.
    m_eye = {48.0f, 4.0f, 60.0f};
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Marker mesh=Cube material=Red\n"
                                 "scene name=Frame\n"
                                 "camera name=Eye at=48,4,60 active\n"
                                 "terrain chunks=2 size=32\n"
                                 "object name=Marker model=Marker at=60,0,16\n"
                                 "sectors\n"
                                 "unseen from=Eye hidden=Marker\n",
                                 4));
    EXPECT_FALSE(Near(ColorAt({48.0f, 0.0f, 40.0f}), kBackground)) << "the camera's own chunk";
    EXPECT_FALSE(Near(ColorAt({28.0f, 0.0f, 10.0f}), kBackground)) << "the chunk ahead and to the left, seen";
    EXPECT_TRUE(Near(ColorAt({48.0f, 0.0f, 20.0f}), kBackground)) << Hex(ColorAt({48.0f, 0.0f, 20.0f}));
    EXPECT_TRUE(Near(ColorAt({56.0f, 0.0f, 8.0f}), kBackground)) << Hex(ColorAt({56.0f, 0.0f, 8.0f}));
}

} // namespace
