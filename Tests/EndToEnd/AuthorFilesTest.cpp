// The author's own files as a player meets them: a picture (PNG) on a
// material, a WAV and an Ogg Vorbis sound in an object's bank and an Ogg
// Vorbis music, each named in Game.txt with file=, built into the pack by
// the builder and played by lumo headless on OpenAL Soft's wave driver, so
// that the frame shows the picture and the captured output holds each tone;
// and a scene's musics named on its line, played by number.
#include "EndToEndGame.h"

#include <cstdlib>
#include <string>

namespace {

using namespace EndToEnd;

class AuthorFilesTest : public ListeningGame
{
protected:
    // A 16 x 16 picture in four quarters: yellow top left, cyan top right,
    // magenta bottom left, white bottom right.
    void WriteQuarters(const std::string& path)
    {
        int status = -1;
        CommandOracle::Run("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                           "im = Image.new('RGB', (16, 16)); "
                           "[im.putpixel((x, y), [(255, 255, 0), (0, 255, 255), (255, 0, 255), (255, 255, 255)]"
                           "[(y >= 8) * 2 + (x >= 8)]) for x in range(16) for y in range(16)]; "
                           "im.save(sys.argv[1])\" '" + path + "'",
                           &status);
        ASSERT_EQ(status, 0);
    }
    // An 8 x 8 picture of one grey, 8-bit ("L") or 16-bit ("I;16"), with
    // no colour-space chunk.
    void WriteGrey(const std::string& path, const std::string& mode, int grey)
    {
        int status = -1;
        CommandOracle::Run("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                           "Image.new('" + mode + "', (8, 8), " + std::to_string(grey) + ").save(sys.argv[1])\" '" +
                               path + "'",
                           &status);
        ASSERT_EQ(status, 0);
    }
};

// Each case plays one file (the captured tone must be the only one) on the
// second frame; each later frame waits, bounded, until 0.12 s more have
// played, so that about a second is heard by the tenth. The waits are short
// because a music is fed between frames: a long one would drain its queue.
// Every run shows the picture on the cube's face toward the camera.
TEST_F(AuthorFilesTest, APNGPictureShowsOnItsMaterialAndWAVOggSoundsAndOggMusicAreHeard)
{
    ASSERT_NO_FATAL_FAILURE(WriteQuarters(m_folder + "/Source/Quarters.png"));
    const struct
    {
        const char* what;
        const char* file;
        int hertz;
        const char* play;
        const char* progress;
    } cases[] = {
        {"a WAV sound", "Tone.wav", 441, "sound.play ( hObject, 0, 1, false, 1 )",
         "sound.getPlaybackProgress ( hObject, 0 )"},
        {"an Ogg sound", "Tone.ogg", 330, "sound.play ( hObject, 0, 1, false, 1 )",
         "sound.getPlaybackProgress ( hObject, 0 )"},
        {"an Ogg music", "Tune.ogg", 550,
         "music.setVolume ( hScene, 1, 0 ) music.playAdditional ( hScene, \"Tune\", 0 )",
         "music.getPlaybackProgress ( hScene )"},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        ASSERT_NO_FATAL_FAILURE(WriteTone(m_folder + "/Source/" + item.file, item.hertz));
        const bool music = std::string(item.file) == "Tune.ogg";
        AddModel("Shower", std::string("--@ variable frames number 0\n"
                                       "--@ state Playing initial\n"
                                       "function Shower.Playing_onLoop ( )\n"
                                       "    this.frames ( this.frames ( ) + 1 )\n"
                                       "    local hObject = this.getObject ( )\n"
                                       "    local hScene = application.getCurrentUserScene ( )\n"
                                       "    if this.frames ( ) == 2 then\n"
                                       "        ") +
                               item.play +
                               "\n"
                               "    else\n"
                               "        local n = 0\n"
                               "        local nTarget = ( this.frames ( ) - 2 ) * 0.002\n"
                               "        while " + item.progress + " < nTarget and n < 50000000 do n = n + 1 end\n"
                               "        if this.frames ( ) == 10 then\n"
                               "            print ( \"played: \" .. tostring ( " + item.progress + " >= 0.016 ) )\n"
                               "        end\n"
                               "    end\n"
                               "end\n");
        const std::string sound = music ? "music name=Tune file=Tune.ogg\n"
                                        : std::string("sound name=Tone file=") + item.file + "\n" +
                                              "soundbank name=Bank sounds=Tone\n";
        ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "texture name=Quarters file=Quarters.png\n"
                                         "material name=Picture diffuse=FFFFFFFF ambient=FFFFFFFF texture=Quarters\n" +
                                         sound + "model name=Board mesh=Cube material=Picture ai=Shower" +
                                         (music ? "" : " soundbank=Bank") + "\n" + kSceneHead +
                                         "object name=Board model=Board at=0,0,0\n",
                                     12));
        EXPECT_NE(m_output.find("played: true"), std::string::npos) << m_output;
        // The cube's front face (half a unit toward the camera) in quarters,
        // as the picture stands.
        const struct
        {
            Point at;
            uint32_t color;
        } quarters[] = {{{-0.25f, 0.25f, 0.5f}, 0xFFFF00FF},
                        {{0.25f, 0.25f, 0.5f}, 0x00FFFFFF},
                        {{-0.25f, -0.25f, 0.5f}, 0xFF00FFFF},
                        {{0.25f, -0.25f, 0.5f}, 0xFFFFFFFF}};
        for (const auto& quarter : quarters)
            EXPECT_TRUE(Near(ColorAt(quarter.at), quarter.color))
                << quarter.at.x << "," << quarter.at.y << ": " << Hex(ColorAt(quarter.at));
        ExpectHeardTone(item.hertz, 1000.0);
    }
}

// A 16-bit grey of 32768 drew as 186 where the 8-bit grey of 128 drew as
// 128: 16-bit samples without a colour-space chunk were taken as linear.
TEST_F(AuthorFilesTest, SixteenBitPNGDrewBrighterThanTheSameGreyAtEightBits)
{
    ASSERT_NO_FATAL_FAILURE(WriteGrey(m_folder + "/Source/Grey8.png", "L", 128));
    ASSERT_NO_FATAL_FAILURE(WriteGrey(m_folder + "/Source/Grey16.png", "I;16", 32768));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) +
                                     "texture name=Grey8 file=Grey8.png\n"
                                     "texture name=Grey16 file=Grey16.png\n"
                                     "material name=Eight diffuse=FFFFFFFF ambient=FFFFFFFF texture=Grey8\n"
                                     "material name=Sixteen diffuse=FFFFFFFF ambient=FFFFFFFF texture=Grey16\n"
                                     "model name=Eight mesh=Cube material=Eight\n"
                                     "model name=Sixteen mesh=Cube material=Sixteen\n" +
                                     kSceneHead +
                                     "object name=Eight model=Eight at=-1,0,0\n"
                                     "object name=Sixteen model=Sixteen at=1,0,0\n",
                                 2));
    const uint32_t eight = ColorAt({-1.0f, 0.0f, 0.5f}), sixteen = ColorAt({1.0f, 0.0f, 0.5f});
    EXPECT_TRUE(Near(eight, 0x808080FF)) << Hex(eight);
    EXPECT_TRUE(Near(sixteen, eight)) << Hex(sixteen) << " beside " << Hex(eight);
}

// A scene line names the scene's musics, numbered from 0 in its order, and
// music.play plays one by its number from a start given as a fraction of
// its length. Battle's first half is a 300 Hz tone and its second 660 Hz,
// and Theme is 441 Hz throughout: only Battle started at its middle sounds
// at 660 Hz. No scene could be given musics, so music.play played nothing.
// Each later frame waits, bounded, until 0.12 s more have played, as above.
TEST_F(AuthorFilesTest, MusicsNamedOnASceneLinePlayByNumberFromTheirStartProgress)
{
    ASSERT_NO_FATAL_FAILURE(WriteTone(m_folder + "/Source/Theme.ogg", 441));
    ASSERT_NO_FATAL_FAILURE(WriteTone(m_folder + "/Source/Battle.ogg", 300, 660));
    AddModel("Conductor",
             "--@ variable frames number 0\n"
             "--@ variable start number 0\n"
             "--@ state Playing initial\n"
             "function Conductor.Playing_onLoop ( )\n"
             "    this.frames ( this.frames ( ) + 1 )\n"
             "    local hScene = application.getCurrentUserScene ( )\n"
             "    if this.frames ( ) == 2 then\n"
             "        music.setVolume ( hScene, 1, 0 )\n"
             "        music.play ( hScene, 1, 0, 0.5 )\n"
             "        this.start ( music.getPlaybackProgress ( hScene ) )\n"
             "    elseif this.frames ( ) > 2 then\n"
             "        local n = 0\n"
             "        local nTarget = this.start ( ) + ( this.frames ( ) - 2 ) * 0.002\n"
             "        while music.getPlaybackProgress ( hScene ) < nTarget and n < 50000000 do n = n + 1 end\n"
             "        if this.frames ( ) == 10 then\n"
             "            local nStart, nNow = this.start ( ), music.getPlaybackProgress ( hScene )\n"
             "            print ( \"started at \" .. nStart .. \", at \" .. nNow .. \" on frame 10\" )\n"
             "            print ( \"from the middle: \" .. tostring ( nStart >= 0.499 and nStart < 0.51 ) .. "
             "\", played on: \" .. tostring ( nNow >= nStart + 0.016 and nNow < 0.75 ) )\n"
             "        end\n"
             "    end\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) +
                                     "music name=Theme file=Theme.ogg\n"
                                     "music name=Battle file=Battle.ogg\n"
                                     "model name=Stand mesh=Cube material=Red ai=Conductor\n"
                                     "scene name=Frame music=Theme,Battle\n"
                                     "camera name=Eye at=0,0,10 active\n"
                                     "object name=Stand model=Stand at=0,0,0\n",
                                 12));
    EXPECT_NE(m_output.find("from the middle: true, played on: true"), std::string::npos) << m_output;
    ExpectHeardTone(660, 1000.0);
}

} // namespace
