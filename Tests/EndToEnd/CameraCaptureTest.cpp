// The camera as a player meets it: lumo started with synthetic cameras, a
// user script lists them, captures into a pixel map and reads the test
// picture back, turned a quarter and mirrored.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

class CameraCaptureTest : public EndToEndGame
{
protected:
    // Play with lumo's extra flags.
    void PlayWith(const std::string& description, int frames, const std::string& flags)
    {
        ASSERT_NO_FATAL_FAILURE(Build(description));
        int status = 0;
        m_output = RunBuiltGame("--size 64x48 --frames " + std::to_string(frames) + " " + flags, status);
        ASSERT_EQ(status, 0) << m_output;
    }
};

// Frame 1 shows the 256 x 256 map as the background (which loads it); frame
// 2 asks for a small capture (the 192 x 144 preset) into it; later frames
// wait for the first picture and log its size and two pixels once. Frame
// counts are the game's; the picture arrives within a few.
const char* const kViewer =
    "--@ variable frames number 0\n"
    "--@ variable shown boolean false\n"
    "--@ state Watching initial\n"
    "function Player.onInit ( )\n"
    "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
    "end\n"
    "function Player.Watching_onLoop ( )\n"
    "    this.frames ( this.frames ( ) + 1 )\n"
    "    if this.frames ( ) == 1 then\n"
    "        scene.setBackgroundPixelMap ( user.getScene ( this.getUser ( ) ), \"Canvas\" )\n"
    "    elseif this.frames ( ) == 2 then\n"
    "        log.message ( \"cameras: \", video.getCaptureDeviceCount ( ), \" \",\n"
    "                      video.getCaptureDeviceNameAt ( 0 ), \" / \", video.getCaptureDeviceNameAt ( 1 ) )\n"
    "        video.setCaptureWidth ( 100 )\n"
    "        video.setCaptureHeight ( 100 )\n"
    "        video.setCaptureRate ( 60 )\n"
    "        log.message ( \"capture: \", tostring ( video.startCaptureToPixelMap ( \"Canvas\" ) ) )\n"
    "    elseif not this.shown ( ) and video.getCaptureWidth ( ) > 0 then\n"
    "        local pm = pixelmap.getResourceHandle ( \"Canvas\" )\n"
    "        local r, g, b, a = pixelmap.getPixel ( pm, 0, 0 )\n"
    "        if a == 255 then\n"
    "            this.shown ( true )\n"
    "            local r2, g2, b2, a2 = pixelmap.getPixel ( pm, 10, 191 )\n"
    "            log.message ( \"picture: \", video.getCaptureWidth ( ), \"x\", video.getCaptureHeight ( ),\n"
    "                          \" first \", r, \",\", g, \",\", b, \",\", a, \" low \", r2, \",\", g2, \",\", b2, \",\", a2 )\n"
    "            video.stopCapture ( )\n"
    "            log.message ( \"stopped: \", video.getCaptureWidth ( ), \"x\", video.getCaptureHeight ( ) )\n"
    "        end\n"
    "    end\n"
    "end\n";

TEST_F(CameraCaptureTest, AScriptCapturesTheSyntheticCameraIntoAPixelMap)
{
    AddModel("Player", kViewer);
    ASSERT_NO_FATAL_FAILURE(PlayWith(std::string(kGameHead) + "pixelmap name=Canvas width=256 height=256\n" +
                                         kSceneHead,
                                     60, "--cameras 'Back Camera;Front Camera'"));
    // The camera's 192 x 144 picture arrives 144 wide and 192 tall, mirrored:
    // the map's top-left pixel is the camera's top-right one (blue), and
    // (10, 191) the camera's column 0, row 10, in its red top-left quarter.
    const std::string log = LogText();
    for (const char* line : {"cameras: 2 Back Camera / Front Camera", "capture: true",
                             "picture: 144x192 first 0,0,255,255 low 255,17,0,255", "stopped: 0x0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

} // namespace
