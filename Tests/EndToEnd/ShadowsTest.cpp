// Dynamic shadows as a player sees them: a box above a floor under a sun
// shining straight down, seen from above and in front; the floor under the
// box must be darker than the floor beside it, and the shadow frame's log
// lines must be in the game's log.
#include "EndToEndGame.h"

#include <cmath>

namespace {

using namespace EndToEnd;

// The camera looks down at 45 degrees from (0, 8, 8) towards the origin.
const Point kShadowEye = {0.0f, 8.0f, 8.0f};
const float kFloorTop = -0.9f;

class ShadowsTest : public EndToEndGame
{
protected:
    void SetUp() override
    {
        EndToEndGame::SetUp();
        if (HasFatalFailure())
            return;
        AddModel("Player", "function Player.onInit ( )\n"
                           "    user.setScene ( this.getUser ( ), \"Shadows\" )\n"
                           "    local hScene = user.getScene ( this.getUser ( ) )\n"
                           "    scene.setShadowAmbientColor ( hScene, 0.25, 0.25, 0.25 )\n"
                           "end\n");
    }

    // The game with the caster's material (its shadow flags given).
    void PlayShadows(const std::string& casterShadows)
    {
        Play("game name=Shadows id=0x0F4A0120 user=Player\n"
             "mesh name=Cube box=1,1,1\n"
             "mesh name=Floor box=8,0.2,8\n"
             "material name=Ground diffuse=C0C0C0FF ambient=C0C0C0FF shadows=receive\n"
             "material name=Caster diffuse=FF0000FF ambient=FF0000FF" + casterShadows + "\n"
             "model name=Floor mesh=Floor material=Ground\n"
             "model name=Box mesh=Cube material=Caster\n"
             "scene name=Shadows\n"
             "camera name=Eye at=0,8,8 aim=0,-1,-1 active\n"
             "light name=Sun kind=directional color=FFFFFFFF at=0,10,0 aim=0,-1,0 shadows\n"
             "object name=Floor model=Floor at=0,-1,0\n"
             "object name=Box model=Box at=0,1.5,0\n",
             6);
    }

    // Where the camera at kShadowEye, looking along (0, -1, -1), shows a
    // point: its right is +x and its up (0, 1, -1) / sqrt 2.
    uint32_t ShadowColorAt(const Point& p) const
    {
        const float s = 1.0f / std::sqrt(2.0f);
        const float vx = p.x - kShadowEye.x, vy = p.y - kShadowEye.y, vz = p.z - kShadowEye.z;
        const float forward = -vy * s - vz * s, up = vy * s - vz * s;
        const float t = std::tan(kCameraHalfFieldOfView);
        const float x = vx / forward / t * (float(kHeight) / float(kWidth));
        const float y = up / forward / t;
        const int column = int(std::floor((x + 1.0f) * 0.5f * kWidth));
        const int row = int(std::floor((1.0f - y) * 0.5f * kHeight));
        if (column < 0 || row < 0 || column >= kWidth || row >= kHeight)
            return 0;
        return PixelAt(column, row);
    }

    static int Brightness(uint32_t color)
    {
        return int(color >> 24) + int((color >> 16) & 0xFF) + int((color >> 8) & 0xFF);
    }
};

TEST_F(ShadowsTest, TheFloorUnderABoxIsDarkerThanBesideIt)
{
    ASSERT_NO_FATAL_FAILURE(PlayShadows(" shadows=cast"));
    const uint32_t under = ShadowColorAt({0.0f, kFloorTop, 0.2f});
    const uint32_t beside = ShadowColorAt({2.5f, kFloorTop, 0.2f});
    EXPECT_TRUE(Near(beside, 0xC0C0C0FF)) << Hex(beside);
    // The shadow ambient colour 0x40 scales the floor to about a quarter.
    EXPECT_LT(Brightness(under), Brightness(beside) / 2) << Hex(under) << " beside " << Hex(beside);
    const std::string log = LogText();
    EXPECT_NE(log.find("Switching to hard shadows"), std::string::npos) << log;
    EXPECT_NE(log.find("Created depth shadow texture : 1024x1024"), std::string::npos) << log;
}

// Without the cast-shadows flag on its material the box throws none.
TEST_F(ShadowsTest, ABoxWhoseMaterialDoesNotCastThrowsNoShadow)
{
    ASSERT_NO_FATAL_FAILURE(PlayShadows(""));
    const uint32_t under = ShadowColorAt({0.0f, kFloorTop, 0.2f});
    EXPECT_TRUE(Near(under, 0xC0C0C0FF)) << Hex(under);
}

} // namespace
