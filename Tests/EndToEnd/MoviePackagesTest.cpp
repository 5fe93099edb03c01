// Movies and music as a player meets them: a small game shows a movie on a
// HUD component and drives progress bars and sliders through the hud
// package, and plays a music through the music package, played by lumo
// headless on OpenAL Soft's wave driver, so that the screenshot shows the
// movie's test card and the wave file what was heard; the scripts print what
// the packages report.
#include "AbsentLibrary.h"
#include "EndToEndGame.h"
#include "PackWriter.h"

#include <string>

namespace {

using namespace EndToEnd;

// The pack writer compresses a file of this many bytes or fewer, whatever
// its kind: only a larger one can be stored with just its head scrambled.
const size_t kLargestCompressedFile = LumoPack::kScrambledHeadSize;

class MoviePackagesTest : public ListeningGame
{
protected:
    // A movie written by the movie maker into the game's folder, at rate
    // pictures a second; its path, empty when the maker failed.
    std::string MakeMovie(int width, int height, int frames, int channels, double hertz, int rate = 30)
    {
        const std::string path = m_folder + "/card.ogg";
        int status = -1;
        CommandOracle::Run("'" LUMO_TEST_MOVIE_MAKER "' '" + path + "' " + std::to_string(width) + " " +
                               std::to_string(height) + " " + std::to_string(rate) + " 1 " +
                               std::to_string(frames) + " " +
                               std::to_string(channels) + " 44100 " + std::to_string(hertz),
                           &status);
        return status == 0 ? path : std::string();
    }
};

// The user's script covers the view with a movie component on the movie
// (its top half red and green, its bottom half blue and white; the HUD
// doubles a texture modulated by its foreground colour, so mid grey shows it
// as it is) and, from the
// third frame on, lets each frame last one frame of the movie (a bounded
// wait on the playback cursor), so that the 1 kHz soundtrack streams as it
// would at 30 frames a second. On frame 3 it prints what the hud package
// says of the movie, a label, a progress bar and a slider.
TEST_F(MoviePackagesTest, AMovieOnAComponentShowsItsFramesAndIsHeard)
{
    const std::string movie = MakeMovie(64, 48, 300, 1, 1000.0);
    ASSERT_FALSE(movie.empty());
    AddModel("Player",
             "--@ variable frames number 0\n"
             "--@ variable cursor number 0\n"
             "--@ state Watching initial\n"
             "function Player.onInit ( )\n"
             "    local hUser = this.getUser ( )\n"
             "    user.setScene ( hUser, \"Frame\" )\n"
             "    local hMovie = hud.newComponent ( hUser, hud.kComponentTypeMovie, \"Screen\" )\n"
             "    hud.setComponentPosition ( hMovie, 50, 50 )\n"
             "    hud.setComponentSize ( hMovie, 100, 100 )\n"
             "    hud.setComponentForegroundColor ( hMovie, 128, 128, 128, 255 )\n"
             "    print ( \"opened: \" .. tostring ( hud.setMovieExternalClip ( hMovie, \"file://" + movie +
                 "\" ) ) .. \" \" .. tostring ( hud.setMovieExternalClip ( hud.newComponent ( hUser, 7 ), "
                 "\"card.avi\" ) ) )\n"
             "end\n"
             "function Player.Watching_onLoop ( )\n"
             "    this.frames ( this.frames ( ) + 1 )\n"
             "    local hUser = this.getUser ( )\n"
             "    local hMovie = hud.getComponent ( hUser, \"Screen\" )\n"
             "    if this.frames ( ) < 3 then return end\n"
             "    local n = 0\n"
             "    while hud.getMoviePlaybackCursor ( hMovie ) < this.cursor ( ) + 30 and n < 100000000 do n = n + 1 end\n"
             "    this.cursor ( hud.getMoviePlaybackCursor ( hMovie ) )\n"
             "    if this.frames ( ) ~= 3 then return end\n"
             "    local hLabel = hud.newComponent ( hUser, hud.kComponentTypeLabel )\n"
             "    hud.setMovieClip ( hLabel, \"\" )\n"
             "    local hBar = hud.newComponent ( hUser, hud.kComponentTypeProgress )\n"
             "    local hSlider = hud.newComponent ( hUser, hud.kComponentTypeSlider )\n"
             "    hud.setProgressValue ( hBar, 300 )\n"
             "    hud.setProgressValue ( hSlider, 10 )\n"
             "    hud.setSliderType ( hSlider, hud.kSliderTypeBottomToTop )\n"
             "    hud.setSliderRange ( hSlider, 0, 100 )\n"
             "    hud.setSliderValue ( hSlider, 150 )\n"
             "    local high = hud.getSliderValue ( hSlider )\n"
             "    hud.setSliderValue ( hSlider, -20 )\n"
             "    local low = hud.getSliderValue ( hSlider )\n"
             "    hud.setSliderRange ( hSlider, 50, 10 )\n"
             "    hud.setSliderValue ( hSlider, 30 )\n"
             "    local rmin, rmax = hud.getSliderRange ( hLabel )\n"
             "    local hWide = hud.newComponent ( hUser, hud.kComponentTypeSlider )\n"
             "    hud.setSliderRange ( hWide, -10, 100 )\n"
             "    hud.setSliderValue ( hWide, -40000 )\n"
             "    print ( \"slider far below: \" .. hud.getSliderValue ( hWide ) )\n"
             "    print ( \"movie: playing \" .. tostring ( hud.getMoviePlaybackCursor ( hMovie ) > 0 ) .. "
             "\" progress \" .. tostring ( hud.getMoviePlaybackProgress ( hMovie ) > 0 and "
             "hud.getMoviePlaybackProgress ( hMovie ) < 255 ) .. \" buffered \" .. "
             "hud.getMovieBufferingProgress ( hMovie ) .. \" label \" .. hud.getMoviePlaybackCursor ( hLabel ) )\n"
             "    print ( \"progress: \" .. hud.getProgressValue ( hBar ) .. \" \" .. hud.getProgressValue ( hSlider ) .. "
             "\" \" .. hud.getProgressType ( hSlider ) )\n"
             "    print ( \"slider: \" .. high .. \" \" .. low .. \" \" .. hud.getSliderValue ( hSlider ) .. \" \" .. "
             "tostring ( rmin ) .. \" \" .. tostring ( rmax ) )\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 45));
    EXPECT_NE(m_output.find("opened: true false"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("movie: playing true progress true buffered 255 label 0"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("progress: 44 0 2"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("slider: 100 0 50 nil nil"), std::string::npos) << m_output;
    // Far below the range the value is raised to the minimum, not wrapped.
    EXPECT_NE(m_output.find("slider far below: -10"), std::string::npos) << m_output;
    EXPECT_NE(LogText().find("Error while opening movie 'card.avi' : unsupported file extension."), std::string::npos)
        << LogText();

    // The test card fills the view, top up.
    auto at = [this](float x, float y) { return PixelAt(int(x * 0.01f * kWidth), int((1.0f - y * 0.01f) * kHeight)); };
    const struct
    {
        float x, y;
        uint32_t color;
    } quadrants[] = {
        {25, 75, 0xDC2828FF}, {75, 75, 0x28C83CFF}, {25, 25, 0x323CD2FF}, {75, 25, 0xE6E6E6FF}};
    for (const auto& q : quadrants)
        EXPECT_TRUE(Near(at(q.x, q.y), q.color)) << q.x << "," << q.y << ": " << Hex(at(q.x, q.y));

    // Heard: the soundtrack's 1 kHz tone.
    ExpectHeardTone(1000.0, 1000.0);
}

// A movie of the game's pack played as the overlay movie fills the view
// in its own aspect: the 2:1 test card on the 4:3 view spans the width
// between black bars above and below (a third of the height in all). The
// pack stores the movie as it is, or compresses it when it is small, as a
// movie of 150 pictures is (the builder refused to pack such a movie, which
// a stream of the pack could not read); either plays from the frame after
// it was asked for. Both last 10 s or more, far beyond the run.
TEST_F(MoviePackagesTest, TheOverlayMovieOfThePackIsDrawnLetterboxed)
{
    for (const int pictures : {300, 150})
    {
        SCOPED_TRACE(pictures);
        const std::string movie = MakeMovie(128, 64, pictures, 0, 0.0, pictures / 10);
        ASSERT_FALSE(movie.empty());
        const bool compressed = CommandOracle::ReadFile(movie).size() <= kLargestCompressedFile;
        EXPECT_EQ(compressed, pictures == 150);
        AddModel("Player", CountingPlayer("", "    if this.frames ( ) == 2 then\n"
                                              "        print ( \"overlay: \" .. tostring ( application.playOverlayMovie ( "
                                              "\"Card\" ) ) .. \" \" .. tostring ( application.isOverlayMoviePlaying ( ) ) )\n"
                                              "    elseif this.frames ( ) == 3 then\n"
                                              "        print ( \"next frame: \" .. tostring ( "
                                              "application.isOverlayMoviePlaying ( ) ) )\n"
                                              "    end\n"));
        ASSERT_NO_FATAL_FAILURE(
            Play(std::string(kGameHead) + "movie name=Card file=" + movie + "\n" + kSceneHead, 60));
        EXPECT_NE(m_output.find("overlay: true true\nnext frame: true"), std::string::npos) << m_output;

        // Half extents (1, 2/3): the picture spans every column and rows 20 to 99.
        const struct
        {
            int column, row;
            uint32_t color;
        } probes[] = {{2, 30, 0xDC2828FF},  {157, 30, 0x28C83CFF}, {2, 90, 0x323CD2FF}, {157, 90, 0xE6E6E6FF},
                      {80, 16, 0x000000FF}, {80, 103, 0x000000FF}, {80, 0, 0x000000FF}, {80, 119, 0x000000FF}};
        for (const auto& p : probes)
            EXPECT_TRUE(Near(PixelAt(p.column, p.row), p.color))
                << p.column << "," << p.row << ": " << Hex(PixelAt(p.column, p.row));
    }
}

// A machine without the Theora library (loaded on the first movie): two
// clips and the pack's movie fail to open, the reason is logged once, and the
// game plays on with status 0: the pack is not damaged.
TEST_F(MoviePackagesTest, WithoutTheTheoraLibraryMoviesFailToOpenSaidOnceAndTheGamePlays)
{
    const std::string movie = MakeMovie(128, 64, 300, 0, 0.0);
    ASSERT_FALSE(movie.empty());
    AddModel("Player", CountingPlayer("", "    if this.frames ( ) == 2 or this.frames ( ) == 3 then\n"
                                          "        local hMovie = hud.newComponent ( this.getUser ( ), "
                                          "hud.kComponentTypeMovie )\n"
                                          "        print ( \"clip: \" .. tostring ( hud.setMovieExternalClip ( "
                                          "hMovie, \"file://" + movie + "\" ) ) )\n"
                                          "    elseif this.frames ( ) == 4 then\n"
                                          "        print ( \"overlay: \" .. tostring ( application.playOverlayMovie "
                                          "( \"Card\" ) ) )\n"
                                          "    elseif this.frames ( ) == 5 then\n"
                                          "        print ( \"still playing\" )\n"
                                          "    end\n"));
    {
        AbsentLibrary absent(m_folder + "/libraries", "libtheoradec.so.1");
        ASSERT_NO_FATAL_FAILURE(
            Play(std::string(kGameHead) + "movie name=Card file=" + movie + "\n" + kSceneHead, 6));
    }
    EXPECT_NE(WithoutWarnings(m_output).find("clip: false\nclip: false"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("overlay: false"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("still playing"), std::string::npos) << m_output;
    const std::string log = LogText();
    const std::string reason = "Movies cannot play: the movie library cannot be loaded (";
    const size_t said = log.find(reason);
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find(reason, said + 1), std::string::npos) << log;
}

// A soundtrack of six channels is refused by the audio back-end: the movie
// plays silent, with the back-end's warning in the log.
TEST_F(MoviePackagesTest, ASixChannelSoundtrackPlaysSilent)
{
    const std::string movie = MakeMovie(32, 32, 90, 6, 1000.0);
    ASSERT_FALSE(movie.empty());
    AddModel("Player",
             "--@ variable frames number 0\n"
             "--@ state Watching initial\n"
             "function Player.onInit ( )\n"
             "    local hUser = this.getUser ( )\n"
             "    user.setScene ( hUser, \"Frame\" )\n"
             "    local hMovie = hud.newComponent ( hUser, hud.kComponentTypeMovie, \"Screen\" )\n"
             "    hud.setComponentSize ( hMovie, 100, 100 )\n"
             "    print ( \"opened: \" .. tostring ( hud.setMovieExternalClip ( hMovie, \"file://" + movie + "\" ) ) )\n"
             "end\n"
             "function Player.Watching_onLoop ( )\n"
             "    this.frames ( this.frames ( ) + 1 )\n"
             "    local hMovie = hud.getComponent ( this.getUser ( ), \"Screen\" )\n"
             "    local n = 0\n"
             "    while hud.getMoviePlaybackCursor ( hMovie ) < this.frames ( ) * 30 and n < 100000000 do n = n + 1 end\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 20));
    EXPECT_NE(m_output.find("opened: true"), std::string::npos) << m_output;
    EXPECT_NE(LogText().find("Too many audio channels (1 or 2 supported)"), std::string::npos) << LogText();
    for (int16_t sample : HeardLeft())
        ASSERT_LE(std::abs(sample), 256) << "only the driver's dither is heard";
}

// The music is a file of the game's home folder, played by name: the script
// plays it at full volume at once and prints what the music package reports;
// a name the game does not hold answers false, leaves the tune playing and
// does not end the run as damaged content. The progress wait is bounded.
TEST_F(MoviePackagesTest, AMusicPlaysThroughTheScenesMusicManagerAndIsHeard)
{
    const std::string wav = m_folder + "/tune.wav", ogg = m_folder + "/tune.ogg";
    int status = -1;
    CommandOracle::Run("sox -r 44100 -c 1 -n -b 16 -e signed '" + wav + "' synth 60 sine 441 vol 0.5 2>/dev/null && "
                       "oggenc -Q -o '" + ogg + "' '" + wav + "'",
                       &status);
    ASSERT_EQ(status, 0);
    // The game's home: its documents folder under the game's identifier.
    const std::string home = m_folder + "/data/Documents/0f4a0001/Resources/Musics";
    ASSERT_EQ(std::system(("mkdir -p '" + home + "' && cp '" + ogg + "' '" + home + "/Tune.mus'").c_str()), 0);
    AddModel("Player",
             "--@ variable frames number 0\n"
             "--@ state Listening initial\n"
             "function Player.onInit ( )\n"
             "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
             "end\n"
             "function Player.Listening_onLoop ( )\n"
             "    this.frames ( this.frames ( ) + 1 )\n"
             "    local hScene = application.getCurrentUserScene ( )\n"
             "    if this.frames ( ) == 2 then\n"
             "        music.setVolume ( hScene, 1, 0 )\n"
             "        local played = music.playAdditional ( hScene, \"Tune\", 0 )\n"
             "        print ( \"music: \" .. tostring ( played ) .. \" \" .. "
             "music.getSpectrumLevel ( hScene, 440 ) .. \" \" .. tostring ( music.playAdditional ( nil, \"Tune\", 0 ) ) .. "
             "\" \" .. tostring ( music.playAdditional ( hScene, \"NoSuchTune\", 0 ) ) )\n"
             "    elseif this.frames ( ) == 4 then\n"
             "        local n = 0\n"
             "        while music.getPlaybackProgress ( hScene ) < 0.012 and n < 200000000 do n = n + 1 end\n"
             "        print ( \"music progress: \" .. tostring ( music.getPlaybackProgress ( hScene ) >= 0.012 ) )\n"
             "    end\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 6));
    EXPECT_NE(m_output.find("music: true 0 false false"), std::string::npos) << m_output << LogText();
    EXPECT_NE(m_output.find("music progress: true"), std::string::npos) << m_output;
    ExpectHeardTone(441.0, 1000.0);
}

} // namespace
