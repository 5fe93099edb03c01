// Mirrors as a player sees them: a floor that reflects shows, in its own
// surface, a red cube standing above it; a cube under the floor, which the
// floor hides, shows in no reflection.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

class ReflectionTest : public EndToEndGame
{
protected:
    // An 8 x 8 mirror through the origin seen from above and in front, and a
    // red cube above it (cubeY > 0) or under it; the floor shows the
    // mirror's reflection, or is plain grey.
    std::string Game(bool mirror, float cubeY) const
    {
        return std::string(kGameHead) +
               "material name=Mirror diffuse=FFFFFFFF ambient=FFFFFFFF rendermap=MirrorMap\n"
               "mesh name=Floor box=8,8,0.1\n"
               "model name=Floor mesh=Floor material=" + (mirror ? "Mirror" : "Grey") + "\n"
               "model name=Cube mesh=Cube material=Red\n"
               "scene name=Frame\n"
               "camera name=Eye at=0,5,9 aim=0,-5,-9 active\n"
               "object name=Floor model=Floor at=0,0,0 reflect=MirrorMap\n"
               "object name=Cube model=Cube at=0," + Number(cubeY) + ",0\n";
    }
    int RedPixels() const
    {
        int count = 0;
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column)
            {
                const uint32_t color = PixelAt(column, row);
                if ((color >> 24) > 160 && ((color >> 16) & 0xFF) < 80 && ((color >> 8) & 0xFF) < 80)
                    ++count;
            }
        return count;
    }
};

TEST_F(ReflectionTest, ACubeAboveAMirrorShowsInItAndOneBelowDoesNot)
{
    // The same cube over a plain floor: only the cube itself is red.
    ASSERT_NO_FATAL_FAILURE(Play(Game(false, 1.5f), 4));
    const int cubeAlone = RedPixels();
    ASSERT_GT(cubeAlone, 0) << "the cube is in view";

    ASSERT_NO_FATAL_FAILURE(Play(Game(true, 1.5f), 4));
    const int withReflection = RedPixels();
    EXPECT_GT(withReflection, cubeAlone + cubeAlone / 4) << "the mirror shows the cube too";

    // Under the floor the cube is hidden, and the reflection draws only
    // what lies above the mirror.
    ASSERT_NO_FATAL_FAILURE(Play(Game(true, -1.5f), 4));
    EXPECT_EQ(RedPixels(), 0);
}

} // namespace
