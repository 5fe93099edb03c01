// Pixel maps and the camera as a player meets them: a user script draws into
// a pixel map that the scene shows as its background, and asks the video
// package about a camera on a machine that has none.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using PixelMapVideoTest = EndToEndGame;

// Frame 1 makes the map the scene's background (which loads it); frame 2
// paints its left half red and its right half blue (replacing, since the
// loaded map starts transparent), reads pixels back and logs what the video
// package answers.
const char* const kPainter =
    "--@ variable frames number 0\n"
    "--@ state Painting initial\n"
    "function Player.onInit ( )\n"
    "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
    "end\n"
    "function Player.Painting_onLoop ( )\n"
    "    this.frames ( this.frames ( ) + 1 )\n"
    "    if this.frames ( ) == 1 then\n"
    "        log.message ( \"before loading: \", pixelmap.getResourceHandle ( \"Canvas\" ) )\n"
    "        scene.setBackgroundPixelMap ( user.getScene ( this.getUser ( ) ), \"Canvas\" )\n"
    "    elseif this.frames ( ) == 2 then\n"
    "        local pm = pixelmap.getResourceHandle ( \"Canvas\" )\n"
    "        log.message ( \"canvas: \", pixelmap.getWidth ( pm ), \"x\", pixelmap.getHeight ( pm ) )\n"
    "        log.message ( \"locked: \", pixelmap.lock ( pm ) )\n"
    "        pixelmap.setBlendMode ( pm, pixelmap.kBlendModeReplace )\n"
    "        pixelmap.setFillMode ( pm, pixelmap.kFillModeSolid )\n"
    "        pixelmap.setFillColor ( pm, 255, 0, 0, 255 )\n"
    "        pixelmap.setPenColor ( pm, 255, 0, 0, 255 )\n"
    "        pixelmap.drawRectangle ( pm, 0, 0, 7, 15 )\n"
    "        pixelmap.setFillColor ( pm, 0, 0, 255, 255 )\n"
    "        pixelmap.setPenMode ( pm, pixelmap.kPenModeNone )\n"
    "        pixelmap.drawRectangle ( pm, 8, 0, 15, 15 )\n"
    "        pixelmap.unlock ( pm )\n"
    "        local r, g, b, a = pixelmap.getPixel ( pm, 12, 3 )\n"
    "        log.message ( \"pixel: \", r, \",\", g, \",\", b, \",\", a )\n"
    "        log.message ( \"cameras: \", video.getCaptureDeviceCount ( ), \" first: \",\n"
    "                      tostring ( video.getCaptureDeviceNameAt ( 0 ) ) )\n"
    "        video.setCaptureRate ( 0 )\n"
    "        log.message ( \"capture: \", tostring ( video.startCaptureToPixelMap ( \"Canvas\" ) ), \" size: \",\n"
    "                      video.getCaptureWidth ( ), \"x\", video.getCaptureHeight ( ) )\n"
    "    end\n"
    "end\n";

TEST_F(PixelMapVideoTest, AScriptPaintsThePixelMapTheSceneShows)
{
    AddModel("Player", kPainter);
    ASSERT_NO_FATAL_FAILURE(
        Play(std::string(kGameHead) + "pixelmap name=Canvas width=16 height=16\n" + kSceneHead, 6));
    // The map covers the view: its left half on the left, its right half on the right.
    const uint32_t left = PixelAt(kWidth / 4, kHeight / 2), right = PixelAt(kWidth * 3 / 4, kHeight / 2);
    EXPECT_TRUE(Near(left, kRed)) << Hex(left);
    EXPECT_TRUE(Near(right, kBlue)) << Hex(right);
    const uint32_t top = PixelAt(kWidth * 3 / 4, 2), bottom = PixelAt(kWidth / 4, kHeight - 3);
    EXPECT_TRUE(Near(top, kBlue)) << Hex(top);
    EXPECT_TRUE(Near(bottom, kRed)) << Hex(bottom);

    const std::string log = LogText();
    for (const char* line : {"before loading: nil", "canvas: 16x16", "locked: true", "pixel: 0,0,255,255",
                             "cameras: 0 first: nil", "capture: false size: 0x0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A save to a format no encoder writes ended the script's lock: the save
// answered false, and every draw after it until the next lock was dropped
// without a word, so the right half never reached the screen.
TEST_F(PixelMapVideoTest, ARefusedSaveFormatKeepsTheScriptsLock)
{
    AddModel("Player", CountingPlayer("",
                                      "    if this.frames ( ) == 1 then\n"
                                      "        scene.setBackgroundPixelMap ( user.getScene ( this.getUser ( ) ), \"Canvas\" )\n"
                                      "    elseif this.frames ( ) == 2 then\n"
                                      "        local pm = pixelmap.getResourceHandle ( \"Canvas\" )\n"
                                      "        pixelmap.lock ( pm )\n"
                                      "        pixelmap.setBlendMode ( pm, pixelmap.kBlendModeReplace )\n"
                                      "        pixelmap.setFillMode ( pm, pixelmap.kFillModeSolid )\n"
                                      "        pixelmap.setPenMode ( pm, pixelmap.kPenModeNone )\n"
                                      "        pixelmap.setFillColor ( pm, 255, 0, 0, 255 )\n"
                                      "        pixelmap.drawRectangle ( pm, 0, 0, 7, 15 )\n"
                                      "        log.message ( \"saved: \", pixelmap.saveToTexture ( pm, \"out.PNG\" ) )\n"
                                      "        pixelmap.setFillColor ( pm, 0, 0, 255, 255 )\n"
                                      "        pixelmap.drawRectangle ( pm, 8, 0, 15, 15 )\n"
                                      "        pixelmap.setPixel ( pm, 12, 3, 0, 255, 0, 255 )\n"
                                      "        pixelmap.unlock ( pm )\n"
                                      "        local r, g, b, a = pixelmap.getPixel ( pm, 12, 3 )\n"
                                      "        log.message ( \"pixel: \", r, \",\", g, \",\", b, \",\", a )\n"
                                      "    end\n"));
    ASSERT_NO_FATAL_FAILURE(
        Play(std::string(kGameHead) + "pixelmap name=Canvas width=16 height=16\n" + kSceneHead, 6));
    const uint32_t left = PixelAt(kWidth / 4, kHeight / 2), right = PixelAt(kWidth * 5 / 8, kHeight / 2);
    EXPECT_TRUE(Near(left, kRed)) << Hex(left);
    EXPECT_TRUE(Near(right, kBlue)) << Hex(right);
    const std::string log = LogText();
    for (const char* line : {"saved: false", "pixel: 0,255,0,255"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

} // namespace
