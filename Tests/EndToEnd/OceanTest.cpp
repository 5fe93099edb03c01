// The ocean as a player sees it on OpenGL ES 1.1, which has no programs:
// the fixed-function draw shades the grid by the colours the ocean step
// writes into it, the underwater colour, where it once drew a black plane.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using OceanTest = EndToEndGame;

TEST_F(OceanTest, TheFixedFunctionOceanShowsItsUnderwaterColour)
{
    const float cases[][3] = {{0.2f, 0.3f, 0.1f}, {0.1f, 0.2f, 0.35f}};
    for (const auto& c : cases)
    {
        const std::string color = Number(c[0]) + ", " + Number(c[1]) + ", " + Number(c[2]);
        SCOPED_TRACE(color);
        // Each channel as its byte, doubled: the material's combiner
        // modulates twice over the white default texture.
        uint32_t shown = 0xFF;
        for (int i = 0; i < 3; ++i)
            shown |= uint32_t(std::min(255, 2 * int(c[i] * 255.0f))) << (24 - 8 * i);
        AddModel("Player", std::string("function Player.onInit ( )\n"
                                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                                       "    local hScene = application.getCurrentUserScene ( )\n"
                                       "    scene.createOcean ( hScene, 32, 1, 1 )\n"
                                       "    scene.setOceanUnderwaterFogColor ( hScene, ") +
                               color + " )\nend\n");
        // Looking down at the water from 5 above it: the lower half of the
        // view is all ocean.
        ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "scene name=Frame\n"
                                                              "camera name=Eye at=0,5,9 aim=0,-5,-9 active\n",
                                     6, "--gles1"));
        for (const int column : {20, kWidth / 2, kWidth - 20})
            for (const int row : {kHeight / 2 + 10, kHeight - 10})
                EXPECT_TRUE(Near(PixelAt(column, row), shown))
                    << Hex(PixelAt(column, row)) << " at " << column << ", " << row;
    }
}

} // namespace
