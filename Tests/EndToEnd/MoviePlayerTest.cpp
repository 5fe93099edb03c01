// The shell's movie player as a player meets it: the game folder's start-up
// movie and the movies a game hands to the shell, MPEG-4 files written by
// the test's MPEG-4 maker (the four-quadrant test card and a sine), played
// by lumo headless on OpenAL Soft's wave driver. The picture is checked in
// the screenshot of the first movie picture shown, the sound in the wave
// file, and the movie's end by what the game's script prints once its
// overlay movie no longer plays; runs that wait for an end quit from the
// script, so no run depends on how fast frames go.
#include "AbsentLibrary.h"
#include "EndToEndGame.h"
#include "LoopbackPort.h"
#include "SoundFixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>

namespace {

using namespace EndToEnd;

// The card's quadrants at the view's quarter points, top-left first.
const uint32_t kCardColors[4] = {0xDC2828FF, 0x28C83CFF, 0x323CD2FF, 0xE6E6E6FF};

class MoviePlayerTest : public ListeningGame
{
protected:
    // A movie of the card (and a tone of hertz, 0 for none) in the game's
    // folder; false when the maker failed.
    bool MakeMovie(const std::string& name, int frames, double hertz)
    {
        int status = -1;
        const std::string made = CommandOracle::Run("'" LUMO_TEST_M4V_MAKER "' '" + m_folder + "/Game/" + name +
                                                        "' 64 48 30 " + std::to_string(frames) + " " +
                                                        std::to_string(hertz) + " 2>&1",
                                                    &status);
        EXPECT_EQ(status, 0) << made;
        return status == 0;
    }

    // An Ogg movie of the card with a tone of 1 kHz, the header packet that
    // begins with marker patched at offset from its start, its page's
    // checksum made again; false when the maker failed.
    bool MakePatchedMovie(const std::string& name, const std::string& marker, size_t offset,
                          const std::string& patch)
    {
        const std::string path = m_folder + "/Game/" + name;
        int status = -1;
        const std::string made =
            CommandOracle::Run("'" LUMO_TEST_MOVIE_MAKER "' '" + path + "' 64 48 30 1 45 1 44100 1000 2>&1", &status);
        EXPECT_EQ(status, 0) << made;
        std::string bytes = CommandOracle::ReadFile(path);
        const size_t header = bytes.find(marker);
        const size_t page = header == std::string::npos ? header : bytes.rfind("OggS", header);
        if (status != 0 || page == std::string::npos)
            return false;
        bytes.replace(header + offset, patch.size(), patch);
        // The page's checksum covers the page with its own field zeroed.
        const size_t kChecksumAt = 22, kSegmentCountAt = 26, kHeadBytes = 27;
        size_t length = kHeadBytes + uint8_t(bytes[page + kSegmentCountAt]);
        for (size_t segment = 0; segment < uint8_t(bytes[page + kSegmentCountAt]); ++segment)
            length += uint8_t(bytes[page + kHeadBytes + segment]);
        bytes.replace(page + kChecksumAt, 4, 4, '\0');
        const uint32_t checksum =
            SoundFixture::OggPageChecksum(reinterpret_cast<const uint8_t*>(bytes.data()) + page, length);
        for (int i = 0; i < 4; ++i)
            bytes[page + kChecksumAt + i] = char(checksum >> (8 * i));
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
        return true;
    }

    // Its Theora header names a picture of 65535 x 65535 (a frame of 4096 x
    // 4096 blocks): after the name and the version (3 bytes), the frame's
    // width and height in blocks (16 bits each), the picture's (24 bits
    // each).
    bool MakeMovieWithAHugePicture(const std::string& name)
    {
        return MakePatchedMovie(name, "\x80theora", 10, std::string("\x10\x00\x10\x00\x00\xFF\xFF\x00\xFF\xFF", 10));
    }

    // Its Vorbis header claims no channels: the byte after the name and the
    // 32-bit version.
    bool MakeMovieWithSoundOfNoChannels(const std::string& name)
    {
        return MakePatchedMovie(name, "\x01vorbis", 11, std::string(1, '\0'));
    }

    // Plays the built game for at most frames frames, writing the first
    // movie picture shown and the last frame; both are read into
    // m_moviePixels and m_pixels.
    void RunWithMovie(int frames)
    {
        const std::string shot = m_folder + "/shot.tga", movie = m_folder + "/movie.tga";
        int status = 0;
        m_output = RunBuiltGame("--size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --frames " +
                                    std::to_string(frames) + " --screenshot '" + shot + "' --movie-screenshot '" +
                                    movie + "'",
                                status);
        ASSERT_EQ(status, 0) << m_output;
        m_pixels = ReadPixels(shot);
        ASSERT_EQ(m_pixels.size(), size_t(kWidth) * kHeight * 3) << m_output;
        m_moviePixels = ReadPixels(movie);
    }

    // The card over the whole view (the 4:3 movie fills the 4:3 view).
    void ExpectCard()
    {
        ASSERT_EQ(m_moviePixels.size(), size_t(kWidth) * kHeight * 3) << "no movie picture was written: " << m_output;
        std::swap(m_pixels, m_moviePixels);
        const int columns[2] = {kWidth / 4, kWidth * 3 / 4}, rows[2] = {kHeight / 4, kHeight * 3 / 4};
        for (int i = 0; i < 4; ++i)
        {
            const uint32_t seen = PixelAt(columns[i % 2], rows[i / 2]);
            EXPECT_TRUE(Near(seen, kCardColors[i])) << "quadrant " << i << ": " << Hex(seen);
        }
        std::swap(m_pixels, m_moviePixels);
    }

    std::vector<uint8_t> m_moviePixels;
};

// The script prints each of its first frames; the start-up movie's first
// picture is written before the game's first frame and shows the card;
// the game's own frame follows it. (The engine's sound device starts with
// the game's pack, after the start-up movie: that movie plays silent.)
TEST_F(MoviePlayerTest, TheStartupMovieIsShownBeforeTheGamePlays)
{
    AddModel("Player",
             CountingPlayer("", "    if this.frames ( ) <= 2 then print ( \"game frame \" .. this.frames ( ) ) end\n"));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    ASSERT_TRUE(MakeMovie("Default.m4v", 30, 1000.0));
    ASSERT_NO_FATAL_FAILURE(RunWithMovie(10));

    const size_t picture = m_output.find("Movie screenshot:");
    ASSERT_NE(picture, std::string::npos) << m_output;
    const size_t firstFrame = m_output.find("game frame 1");
    ASSERT_NE(firstFrame, std::string::npos) << m_output;
    EXPECT_LT(picture, firstFrame) << m_output;
    ExpectCard();
    // After the movie: the game's scene, its background at the centre.
    EXPECT_TRUE(Near(PixelAt(kWidth / 2, kHeight / 2), kBackground)) << Hex(PixelAt(kWidth / 2, kHeight / 2));
}

// On its second frame the script hands the shell a movie of the game's
// folder; it prints when the movie stops playing and quits a few frames
// later. The card was shown, the tone heard, and the game ran on after
// the end. (A run the game quits ends on a frame it no longer draws, so
// the last screenshot is not read.)
TEST_F(MoviePlayerTest, AnOverlayMovieIsShownHeardAndItsEndReachesTheGame)
{
    AddModel("Player", CountingPlayer("--@ variable ended number 0\n",
                           "    if this.frames ( ) == 2 then\n"
                           "        print ( \"started: \" .. tostring ( application.playOverlayExternalMovie ( "
                           "\"file://clip.m4v\" ) ) )\n"
                           "    elseif this.ended ( ) > 0 then\n"
                           "        if this.frames ( ) > this.ended ( ) + 3 then\n"
                           "            print ( \"the game goes on\" )\n"
                           "            application.quit ( )\n"
                           "        end\n"
                           "    elseif this.frames ( ) > 2 and not application.isOverlayMoviePlaying ( ) then\n"
                           "        print ( \"movie ended\" )\n"
                           "        this.ended ( this.frames ( ) )\n"
                           "    end\n"));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    ASSERT_TRUE(MakeMovie("clip.m4v", 45, 1000.0));
    ASSERT_NO_FATAL_FAILURE(RunWithMovie(100000));

    EXPECT_NE(m_output.find("started: true"), std::string::npos) << m_output;
    EXPECT_LT(m_output.find("movie ended"), m_output.find("the game goes on")) << m_output;
    EXPECT_NE(m_output.find("the game goes on"), std::string::npos) << m_output;
    ExpectCard();
    ExpectHeardTone(1000.0, 1000.0);
}

// A start-up movie that is no movie, a movie file the game names but the
// folder lacks, one that holds junk, a network URL nothing answers at and
// ones through protocols the player does not open: the start-up movie and
// the five the shell starts end with their reason logged, the missing one
// is refused at once, and the game runs to its end. A streaming server's
// URL and a raw link's were opened (the listener met a connection, an
// RTSP request on it): they are refused before any connection is made.
TEST_F(MoviePlayerTest, MoviesThatCannotPlayEndWithTheirReasonAndNeverHang)
{
    // Held by the test and never listening: every connection is refused.
    const LoopbackPort refused(false);
    ASSERT_NE(refused.GetPort(), 0);
    // Listening, never accepting: a connection made would wait there.
    const LoopbackPort listening(true);
    ASSERT_NE(listening.GetPort(), 0);
    const std::string networkURL = "http://127.0.0.1:" + std::to_string(refused.GetPort()) + "/clip.m4v";
    const std::string ftpURL = "ftp://127.0.0.1:" + std::to_string(refused.GetPort()) + "/clip.m4v";
    const std::string rtspURL = "rtsp://127.0.0.1:" + std::to_string(listening.GetPort()) + "/clip";
    const std::string tcpURL = "tcp://127.0.0.1:" + std::to_string(listening.GetPort());
    AddModel("Player", CountingPlayer("--@ variable ended number 0\n--@ variable quitAt number 0\n",
                           "    if this.quitAt ( ) > 0 then\n"
                           "        if this.frames ( ) > this.quitAt ( ) then application.quit ( ) end\n"
                           "        return\n"
                           "    end\n"
                           "    local movies = { \"file://missing.m4v\", \"file://junk.m4v\", "
                           "\"" + networkURL + "\", \"" + ftpURL + "\", \"" + rtspURL + "\", \"" + tcpURL + "\" }\n"
                           "    if this.frames ( ) == 2 then\n"
                           "        print ( \"missing: \" .. tostring ( application.playOverlayExternalMovie ( movies[1] ) ) )\n"
                           "        print ( \"junk: \" .. tostring ( application.playOverlayExternalMovie ( movies[2] ) ) )\n"
                           "    elseif this.frames ( ) > 2 and not application.isOverlayMoviePlaying ( ) then\n"
                           "        this.ended ( this.ended ( ) + 1 )\n"
                           "        print ( \"ended \" .. this.ended ( ) )\n"
                           "        if this.ended ( ) == 5 then this.quitAt ( this.frames ( ) + 3 ) return end\n"
                           "        print ( \"network: \" .. tostring ( application.playOverlayExternalMovie ( "
                           "movies[this.ended ( ) + 2] ) ) )\n"
                           "    end\n"));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    std::ofstream(m_folder + "/Game/Default.m4v") << "not a movie";
    std::ofstream(m_folder + "/Game/junk.m4v") << std::string(4096, 'j');
    ASSERT_NO_FATAL_FAILURE(RunWithMovie(100000));

    for (const char* line : {"missing: false", "junk: true", "network: true\nended 2\nnetwork: true", "ended 5"})
        EXPECT_NE(WithoutWarnings(m_output).find(line), std::string::npos) << line << "\n" << m_output;
    for (const char* movie : {"/Game/Default.m4v", "/Game/junk.m4v"})
        EXPECT_NE(m_output.find("Movie 'file://" + m_folder + movie + "' could not be played: "), std::string::npos)
            << movie << "\n" << m_output;
    EXPECT_NE(m_output.find("Movie '" + networkURL + "' could not be played: "), std::string::npos)
        << m_output;
    const std::pair<std::string, const char*> notAllowed[] = {{ftpURL, "ftp"}, {rtspURL, "rtsp"}, {tcpURL, "tcp"}};
    for (const auto& [url, protocol] : notAllowed)
        EXPECT_NE(m_output.find("Movie '" + url + "' could not be played: the protocol '" + protocol +
                                "' is not allowed"),
                  std::string::npos)
            << m_output;
    EXPECT_FALSE(listening.WasConnected());
}

// An overlay movie whose picture the decoder refuses as too large played
// as sound only, and nothing said why; one whose sound claims no channels
// played as picture only, and nothing said it (the best-stream search
// passed over that sound). One line says what the movie plays without and
// why, the other stream plays, and the movie ends.
TEST_F(MoviePlayerTest, AMovieWhosePictureOrSoundCannotBeDecodedSaysWhyOnce)
{
    const struct
    {
        const char* movie;
        const char* line;
        bool picture; // false: the picture is what fails
    } cases[] = {
        {"huge.ogv", "plays without its picture: the picture is too large (", false},
        {"mute.ogv", "plays without its sound: it names no channels or no sample rate", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.movie);
        AddModel("Player", CountingPlayer("--@ variable ended number 0\n",
                               "    if this.frames ( ) == 2 then\n"
                               "        print ( \"started: \" .. tostring ( application.playOverlayExternalMovie ( "
                               "\"file://" + std::string(c.movie) + "\" ) ) )\n"
                               "    elseif this.ended ( ) > 0 then\n"
                               "        if this.frames ( ) > this.ended ( ) + 3 then application.quit ( ) end\n"
                               "    elseif this.frames ( ) > 2 and not application.isOverlayMoviePlaying ( ) then\n"
                               "        print ( \"movie ended\" )\n"
                               "        this.ended ( this.frames ( ) )\n"
                               "    end\n"));
        ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
        ASSERT_TRUE(c.picture ? MakeMovieWithSoundOfNoChannels(c.movie) : MakeMovieWithAHugePicture(c.movie));
        ASSERT_NO_FATAL_FAILURE(RunWithMovie(100000));

        EXPECT_NE(m_output.find("started: true"), std::string::npos) << m_output;
        EXPECT_NE(m_output.find("movie ended"), std::string::npos) << m_output;
        const std::string line = "Movie 'file://" + m_folder + "/Game/" + c.movie + "' ";
        EXPECT_EQ(CountOf(m_output, line + "plays without"), 1u) << m_output;
        EXPECT_NE(m_output.find(line + c.line), std::string::npos) << m_output;
        EXPECT_EQ(m_moviePixels.empty(), !c.picture) << m_output;
    }
}

// A machine without the movie libraries: the start-up movie ends with that
// reason and the game plays. (The libraries are loaded on the first movie;
// a broken file of the first one's name, searched first, stands for their
// absence.)
TEST_F(MoviePlayerTest, WithoutTheMovieLibrariesTheMovieEndsWithTheReasonAndTheGamePlays)
{
    AddModel("Player", CountingPlayer("", ""));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    ASSERT_TRUE(MakeMovie("Default.m4v", 30, 0.0));
    {
        AbsentLibrary absent(m_folder + "/libraries", LUMO_TEST_AVUTIL_LIBRARY);
        RunWithMovie(3);
    }
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_NE(m_output.find("Movie 'file://" + m_folder +
                            "/Game/Default.m4v' could not be played: the movie libraries cannot be loaded (" +
                            LUMO_TEST_AVUTIL_LIBRARY ")"),
              std::string::npos)
        << m_output;
    EXPECT_TRUE(m_moviePixels.empty()) << m_output;
    EXPECT_TRUE(Near(PixelAt(kWidth / 2, kHeight / 2), kBackground)) << Hex(PixelAt(kWidth / 2, kHeight / 2));
}

// Runs only when asked (`ctest -L long`): a game starts a movie of a tenth
// of a second again whenever it no longer plays, for 20,000 frames of
// lumo's default view. Each start grew the process by the view's size (the
// view made the movies' texture again, and the driver's storage for it left
// a hole in the heap that its next storage, aligned, could not take): 250
// KiB a start at 320 x 200, 150 MiB over such a run. Memory stays flat
// after the warm-up.
TEST_F(MoviePlayerTest, DISABLED_LoopingAnExternalMovieNoLongerGrowsTheMemory)
{
    const int kFrames = 20000, kWarmUp = 2000, kEvery = 1000;
    AddModel("Player", CountingPlayer("--@ variable starts number 0\n",
                           "    if not application.isOverlayMoviePlaying ( ) then\n"
                           "        application.playOverlayExternalMovie ( \"file://clip.m4v\" )\n"
                           "        this.starts ( this.starts ( ) + 1 )\n"
                           "    end\n"
                           "    if math.mod ( this.frames ( ), " + std::to_string(kEvery) + " ) == 0 then\n"
                           "        print ( \"frame \" .. this.frames ( ) .. \" starts \" .. this.starts ( ) )\n"
                           "    end\n"));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    ASSERT_TRUE(MakeMovie("clip.m4v", 3, 0.0));

    // The shell says its process number, then becomes lumo, whose lines come
    // as they are printed; the resident memory is read at each.
    FILE* run = popen(("sh -c 'echo $$; exec env -u DISPLAY -u WAYLAND_DISPLAY LUMO_DATA_HOME=\"" + m_folder +
                       "/data\" stdbuf -oL \"" LUMO_BINARY "\" \"" + m_folder + "/Game\" --headless --frames " +
                       std::to_string(kFrames) + "' 2>&1")
                          .c_str(),
                      "r");
    ASSERT_NE(run, nullptr);
    char line[512];
    int process = 0;
    if (std::fgets(line, sizeof(line), run))
        process = std::atoi(line);
    std::map<int, long> residentKiB;
    int starts = 0;
    std::string output;
    while (std::fgets(line, sizeof(line), run))
    {
        output += line;
        int frame = 0, started = 0;
        if (std::sscanf(line, "frame %d starts %d", &frame, &started) != 2)
            continue;
        starts = started;
        std::ifstream status("/proc/" + std::to_string(process) + "/status");
        for (std::string field; status >> field;)
            if (field == "VmRSS:" && status >> residentKiB[frame])
                break;
    }
    ASSERT_EQ(pclose(run), 0) << output;

    std::string samples;
    long highest = 0;
    for (const auto& sample : residentKiB)
    {
        samples += std::to_string(sample.first) + ": " + std::to_string(sample.second) + " KiB\n";
        if (sample.first >= kWarmUp)
            highest = std::max(highest, sample.second);
    }
    // The run's last frames are the shell's, not the script's.
    ASSERT_TRUE(residentKiB.count(kWarmUp) && residentKiB.rbegin()->first >= kFrames - 2 * kEvery) << output;
    // Enough starts to have shown the growth: some tens of MiB.
    EXPECT_GE(starts, 100) << samples;
    EXPECT_LT(highest - residentKiB[kWarmUp], 16 * 1024) << starts << " starts\n" << samples;
}

} // namespace
