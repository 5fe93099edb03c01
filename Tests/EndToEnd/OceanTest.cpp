// The ocean as a player sees it on OpenGL ES 1.1, which has no programs:
// the fixed-function draw lays the reflection over the colours the ocean
// step writes into the grid (the underwater colour, the fresnel term as
// alpha), where it once drew a black plane, then a white one.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

const float kSurface[3] = {0.8f, 0.4f, 0.2f}, kUnderwater[3] = {0.2f, 0.3f, 0.1f};

class OceanTest : public EndToEndGame
{
protected:
    // A player whose scene gets a 32 x 32 ocean with the colours above
    // and the fresnel power and bias given, seen from 5 above the water: the
    // lower half of the view is all ocean.
    void PlayOcean(float power, float bias, const std::string& objects)
    {
        PlayOceanWith("    scene.setOceanSurfaceColor ( hScene, " + Channels(kSurface) + " )\n"
                      "    scene.setOceanUnderwaterFogColor ( hScene, " + Channels(kUnderwater) + " )\n"
                      "    scene.setOceanFresnelPower ( hScene, " + Number(power) + " )\n"
                      "    scene.setOceanFresnelBias ( hScene, " + Number(bias) + " )\n",
                      objects, "--gles1");
    }
    void PlayOceanWith(const std::string& settings, const std::string& objects, const std::string& flags)
    {
        AddModel("Player", "function Player.onInit ( )\n"
                           "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                           "    local hScene = application.getCurrentUserScene ( )\n"
                           "    scene.createOcean ( hScene, 32, 1, 1 )\n" +
                               settings + "end\n");
        ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Cube mesh=Cube material=Red\n"
                                                              "scene name=Frame\n"
                                                              "camera name=Eye at=0,5,9 aim=0,-5,-9 active\n" +
                                         objects,
                                     6, flags));
    }
    // Each channel's mean over the view, which the ocean covers.
    std::vector<double> MeanColour() const
    {
        std::vector<double> mean(3, 0.0);
        for (size_t i = 0; i < m_pixels.size(); ++i)
            mean[i % 3] += m_pixels[i];
        for (double& channel : mean)
            channel /= double(kWidth) * kHeight;
        return mean;
    }
    static std::string Channels(const float (&c)[3]) { return Number(c[0]) + ", " + Number(c[1]) + ", " + Number(c[2]); }
    // Channels 0..1 as the colour word the frame shows.
    static uint32_t Shown(const float (&c)[3])
    {
        uint32_t color = 0xFF;
        for (int i = 0; i < 3; ++i)
            color |= uint32_t(c[i] * 255.0f) << (24 - 8 * i);
        return color;
    }
    int RedPixels(int firstRow, int endRow) const
    {
        int count = 0;
        for (int row = firstRow; row < endRow; ++row)
            for (int column = 0; column < kWidth; ++column)
            {
                const uint32_t color = PixelAt(column, row);
                count += (color >> 24) > 160 && ((color >> 16) & 0xFF) < 80 && ((color >> 8) & 0xFF) < 80;
            }
        return count;
    }
};

TEST_F(OceanTest, TheFixedFunctionOceanShowsItsReflectionOverItsUnderwaterColour)
{
    // The reflection's share is the programs' fresnel term, bias + (1 -
    // bias) (1 - n.e)^power for the way e to the eye, plus a hundredth for
    // the distance.
    const struct
    {
        float power, bias;
        uint32_t shown;
    } cases[] = {
        // A bias of 1: all reflection, which shows its background, the
        // surface colour, as nothing is reflected.
        {8.0f, 1.0f, Shown(kSurface)},
        // No bias, and a power that leaves nothing of a view from 30 degrees
        // above: the water's colour.
        {64.0f, 0.0f, Shown(kUnderwater)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Number(c.power) + ", " + Number(c.bias));
        ASSERT_NO_FATAL_FAILURE(PlayOcean(c.power, c.bias, ""));
        for (const int column : {20, kWidth / 2, kWidth - 20})
            for (const int row : {kHeight / 2 + 10, kHeight - 10})
                EXPECT_TRUE(Near(PixelAt(column, row), c.shown))
                    << Hex(PixelAt(column, row)) << " at " << column << ", " << row;
    }
}

// The reflection is read where the surface mirrors the scene: a red cube
// above a mirror-like water, itself in the upper half of the view, shows in
// the lower.
TEST_F(OceanTest, ACubeAboveTheFixedFunctionOceanShowsInIt)
{
    ASSERT_NO_FATAL_FAILURE(PlayOcean(8.0f, 1.0f, "object name=Cube model=Cube at=0,1.5,0\n"));
    EXPECT_GT(RedPixels(0, kHeight / 2), 0) << "the cube";
    EXPECT_GT(RedPixels(kHeight / 2 + 5, kHeight), 0) << "its reflection";
}

// The ocean as a game makes it, nothing above it to reflect: the fixed
// pipeline draws it much as the programs do, mostly the water's colour with
// more of the sky's towards the horizon, where it once drew all of it white.
TEST_F(OceanTest, TheFixedFunctionOceanWithNothingToReflectLooksAsTheProgramsDrawIt)
{
    ASSERT_NO_FATAL_FAILURE(PlayOceanWith("", "", ""));
    const std::vector<double> programs = MeanColour();
    ASSERT_NO_FATAL_FAILURE(PlayOceanWith("", "", "--gles1"));
    const std::vector<double> fixed = MeanColour();
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(std::fabs(fixed[i] - programs[i]), programs[i] / 2) << "channel " << i;
    uint8_t least[3] = {255, 255, 255}, most[3] = {0, 0, 0};
    for (size_t i = 0; i < m_pixels.size(); ++i)
    {
        least[i % 3] = std::min(least[i % 3], m_pixels[i]);
        most[i % 3] = std::max(most[i % 3], m_pixels[i]);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(most[i] - least[i], 16) << "not one colour, channel " << i;
}

} // namespace
