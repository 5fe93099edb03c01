#include "GLESFixture.h"
#include "PackFixture.h"
#include "PackWriter.h"
#include "SoundFixture.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// The test card the movie maker writes, by quadrant.
struct Color
{
    int r, g, b;
};
const Color kTopLeft{220, 40, 40}, kTopRight{40, 200, 60}, kBottomLeft{50, 60, 210}, kBottomRight{230, 230, 230};

// Movies over a running graphics device, with the player thread held so
// that the test steps playback itself.
class MOVMovieTest : public GLESFixture::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (!IsSetUp())
            return;
        m_player = m_kernel->GetMOVPlayer();
        ASSERT_NE(m_player, nullptr);
        m_player->GetThread().SetHeld(true);
    }
    void TearDown() override
    {
        for (MOVMovie* movie : m_movies)
            movie->Release();
        m_movies.clear();
        // Process-wide: a test that stopped early may have left its feed.
        File::SetOpenFileCallback(nullptr, nullptr);
        DeviceTest::TearDown();
    }

    // A movie file written by the movie maker; empty when it failed.
    std::string MakeMovie(int width, int height, int fpsNumerator, int fpsDenominator, int frames, int channels = 0,
                          int rate = 22050, double hertz = 1000.0)
    {
        const std::string path = m_scratch.File("made.ogg");
        int status = -1;
        CommandOracle::Run("'" LUMO_TEST_MOVIE_MAKER "' '" + path + "' " + std::to_string(width) + " " +
                               std::to_string(height) + " " + std::to_string(fpsNumerator) + " " +
                               std::to_string(fpsDenominator) + " " + std::to_string(frames) + " " +
                               std::to_string(channels) + " " + std::to_string(rate) + " " + std::to_string(hertz),
                           &status);
        return status == 0 ? CommandOracle::ReadFile(path) : std::string();
    }
    // An external movie over the bytes, kept for the tear-down; null when it
    // does not open.
    MOVMovie* OpenBytes(const std::string& bytes, const std::string& name = "movie.ogg")
    {
        WriteHomeFile(name, bytes);
        MOVMovie* movie = m_player->OpenExternalMovie(String(name.c_str()));
        if (movie)
            m_movies.push_back(movie);
        return movie;
    }
    // Advances the player by seconds in passes of a millisecond, using the
    // texture after each 1/60 s as a drawing frame would.
    void Play(MOVMovie* movie, float seconds)
    {
        const int passes = static_cast<int>(std::lround(seconds * 1000.0f));
        for (int i = 1; i <= passes; ++i)
        {
            m_player->GetThread().UpdateMovies(0.001f);
            if (i % 16 == 0)
                movie->UpdateTexture();
        }
        movie->UpdateTexture();
    }
    // The converted pixel at (x, y) of the picture, y from the top.
    static Color PixelAt(const MOVMovie* movie, uint32_t x, uint32_t y)
    {
        const uint32_t row = movie->GetVideoHeight() - 1 - y;
        const uint8_t* p = movie->GetFrameBuffer() + (row * movie->GetTextureWidth() + x) * 4;
        if (movie->GetBytesPerPixel() == 4 && p == nullptr)
            return {-1, -1, -1};
        return {p[0], p[1], p[2]};
    }
    static void ExpectNear(Color got, Color expected, int tolerance, const char* where)
    {
        EXPECT_NEAR(got.r, expected.r, tolerance) << where;
        EXPECT_NEAR(got.g, expected.g, tolerance) << where;
        EXPECT_NEAR(got.b, expected.b, tolerance) << where;
    }

    MOVPlayer* m_player = nullptr;
    std::vector<MOVMovie*> m_movies;
};

TEST_F(MOVMovieTest, ExternalPathsNeedAnOggExtensionInAnyCase)
{
    if (!IsSetUp())
        return;
    const std::string movie = MakeMovie(64, 32, 30, 1, 3);
    ASSERT_FALSE(movie.empty());
    WriteHomeFile("movie.OGG", movie);
    WriteHomeFile("movie.avi", movie);
    const struct
    {
        std::string path;
        bool opens;
        const char* warning;
    } cases[] = {
        {"movie.OGG", true, nullptr},
        {"file://" + m_home + "movie.OGG", true, nullptr},
        {"movie.avi", false, "Error while opening movie 'movie.avi' : unsupported file extension."},
        {"missing.ogg", false, "Error while opening movie 'missing.ogg'"},
        {"a.b", false, nullptr},
        {".ogg", true, nullptr},
    };
    for (const auto& c : cases)
    {
        if (c.path == ".ogg")
            WriteHomeFile(".ogg", movie);
        LogCapture::Lines().clear();
        MOVMovie* opened = m_player->OpenExternalMovie(String(c.path.c_str()));
        EXPECT_EQ(opened != nullptr, c.opens) << c.path;
        if (c.warning)
        {
            EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, c.warning)) << c.path;
        }
        else if (!c.opens)
        {
            EXPECT_TRUE(LogCapture::Lines().empty()) << c.path << ": refused without a message";
        }
        if (opened)
        {
            EXPECT_EQ(opened->GetVideoWidth(), 64u) << c.path;
            opened->Release();
        }
    }
}

TEST_F(MOVMovieTest, FramesArriveInAPowerOfTwoTextureAsTheTestCard)
{
    if (!IsSetUp())
        return;
    MOVMovie* movie = OpenBytes(MakeMovie(320, 240, 30, 1, 30));
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->GetVideoWidth(), 320u);
    EXPECT_EQ(movie->GetVideoHeight(), 240u);
    EXPECT_EQ(movie->GetTextureWidth(), 512u);
    EXPECT_EQ(movie->GetTextureHeight(), 256u);
    EXPECT_FLOAT_EQ(movie->GetFrameRate(), 30.0f);
    EXPECT_TRUE(m_player->GetThread().HasMovie(movie));
    // Paused until its first use, which starts it without Play.
    EXPECT_EQ(movie->GetPlayFlags(), MOVMovie::kFlagPaused | MOVMovie::kFlagStartAtFirstUse);
    m_player->GetThread().UpdateMovies(0.5f);
    EXPECT_EQ(movie->GetPlaybackCursor(), 0.0f) << "nothing plays before the first use";
    GFXTexture* texture = movie->UpdateTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 512u);
    EXPECT_FALSE(movie->IsPaused());
    Play(movie, 0.2f);
    EXPECT_GT(movie->GetPlaybackCursor(), 0.15f);
    // The frame buffer holds the picture bottom row first.
    ExpectNear(PixelAt(movie, 80, 60), kTopLeft, 8, "top left");
    ExpectNear(PixelAt(movie, 240, 60), kTopRight, 8, "top right");
    ExpectNear(PixelAt(movie, 80, 180), kBottomLeft, 8, "bottom left");
    ExpectNear(PixelAt(movie, 240, 180), kBottomRight, 8, "bottom right");
    // And so does the texture: its first rows are the picture's last.
    GFXTexture* depth = static_cast<GFXTexture*>(m_factory->CreateTemporaryResource(kResourceTypeTexture));
    const std::vector<uint8_t> pixels = ReadTexturePixels(texture, depth);
    depth->Release();
    ASSERT_FALSE(pixels.empty());
    const uint8_t* p = &pixels[(60 * 512 + 80) * 4];
    ExpectNear({p[0], p[1], p[2]}, kBottomLeft, 8, "texture row 60");
    EXPECT_EQ(p[3], 255);
}

TEST_F(MOVMovieTest, TheLastFramePausesUntilAStopRewinds)
{
    if (!IsSetUp())
        return;
    const std::string bytes = MakeMovie(64, 64, 30, 1, 10);
    ASSERT_FALSE(bytes.empty());
    // Each movie is opened from its path, which it rewinds from as well.
    MOVMovie* movie = OpenBytes(bytes);
    ASSERT_NE(movie, nullptr);
    movie->UpdateTexture();
    Play(movie, 1.0f);
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_FLOAT_EQ(movie->GetPlaybackProgress(), 1.0f);
    const float end = movie->GetPlaybackCursor();
    EXPECT_NEAR(end, 10.0f / 30.0f, 0.001f);
    // Play alone finds the end again.
    movie->Play();
    Play(movie, 0.5f);
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_FLOAT_EQ(movie->GetPlaybackProgress(), 1.0f);
    EXPECT_FLOAT_EQ(movie->GetPlaybackCursor(), end);
    // Stop rewinds at the next use, to a black frame while paused.
    movie->Stop();
    ASSERT_NE(movie->UpdateTexture(), nullptr);
    EXPECT_EQ(movie->GetPlaybackCursor(), 0.0f);
    EXPECT_LT(movie->GetPlaybackProgress(), 1.0f);
    ExpectNear(PixelAt(movie, 10, 10), {0, 0, 0}, 0, "rewound");
    movie->Play();
    Play(movie, 0.1f);
    EXPECT_GT(movie->GetPlaybackCursor(), 0.05f);
    EXPECT_LT(movie->GetPlaybackCursor(), end);
    EXPECT_FALSE(movie->IsPaused());
}

TEST_F(MOVMovieTest, TheCursorFollowsThePlaybackTime)
{
    if (!IsSetUp())
        return;
    MOVMovie* movie = OpenBytes(MakeMovie(32, 32, 30, 1, 90));
    ASSERT_NE(movie, nullptr);
    movie->UpdateTexture();
    Play(movie, 1.5f);
    // The frame decoded is the one due or the next one.
    EXPECT_GE(movie->GetPlaybackCursor(), 1.5f);
    EXPECT_LE(movie->GetPlaybackCursor(), 1.5f + 2.0f / 30.0f);
    EXPECT_GT(movie->GetPlaybackProgress(), 0.0f);
    EXPECT_LT(movie->GetPlaybackProgress(), 0.99f);
    // A pause holds it.
    movie->Pause();
    const float held = movie->GetPlaybackCursor();
    Play(movie, 0.5f);
    EXPECT_FLOAT_EQ(movie->GetPlaybackCursor(), held);
}

TEST_F(MOVMovieTest, TheColourKeyClearsAlphaWithinTheToleranceOfEachComponent)
{
    // One line of four pixels in 4:4:4 of full-range YCbCr: the conversion
    // gives each target back within a unit.
    const Color targets[] = {{10, 250, 5}, {20, 250, 5}, {0, 255, 0}, {16, 239, 16}};
    uint8_t y[4], cb[4], cr[4];
    for (int i = 0; i < 4; ++i)
    {
        const double r = targets[i].r, g = targets[i].g, b = targets[i].b;
        const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
        y[i] = static_cast<uint8_t>(std::lround(luma));
        cb[i] = static_cast<uint8_t>(std::lround(128 + (b - luma) / 1.772));
        cr[i] = static_cast<uint8_t>(std::lround(128 + (r - luma) / 1.402));
    }
    const MOVMovie::Plane planes[3] = {{y, 4}, {cb, 4}, {cr, 4}};
    const uint32_t key = (0u << 24) | (255u << 16) | (0u << 8) | 16u;
    for (bool blueFirst : {false, true})
    {
        uint8_t out[16];
        MOVMovie::ConvertFrame(planes, 0, 0, 0, 0, 4, 1, out, 4, 4, blueFirst, true, key);
        for (int i = 0; i < 4; ++i)
        {
            const uint8_t* p = out + i * 4;
            const Color got{blueFirst ? p[2] : p[0], p[1], blueFirst ? p[0] : p[2]};
            ExpectNear(got, targets[i], 2, "converted");
            const bool inside = got.r <= 16 && got.g >= 239 && got.b <= 16;
            EXPECT_EQ(p[3], inside ? 0 : 255) << i;
        }
        EXPECT_EQ(out[3], 0) << "(10, 250, 5) is keyed";
        EXPECT_EQ(out[7], 255) << "(20, 250, 5) is not";
        // Without the key every pixel is opaque.
        MOVMovie::ConvertFrame(planes, 0, 0, 0, 0, 4, 1, out, 4, 4, blueFirst, false, key);
        EXPECT_EQ(out[3], 255);
    }
}

TEST_F(MOVMovieTest, TheSoundtrackDecodesToInterleavedSixteenBitSamples)
{
    if (!IsSetUp())
        return;
    MOVMovie* movie = OpenBytes(MakeMovie(32, 32, 30, 1, 30, 1, 22050, 1000.0));
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->HasSoundtrack());
    movie->UpdateTexture();
    // Samples wait for the sound device's stream; with none they pile up
    // no further than one pass's worth.
    Play(movie, 0.3f);
    MOVMovie::AudioOutput& audio = movie->GetAudioOutput();
    MutexLock lock(audio.mutex);
    EXPECT_EQ(audio.rate, 22050u);
    EXPECT_EQ(audio.channels, 1u);
    const uint32_t count = audio.samples.GetSize() / 2;
    ASSERT_GT(count, 200u);
    const int16_t* samples = reinterpret_cast<const int16_t*>(audio.samples.GetData());
    // A 1 kHz sine at half scale: upward zero crossings every 22.05 samples.
    uint32_t crossings = 0, first = 0, last = 0;
    int16_t peak = 0;
    for (uint32_t i = 1; i < count; ++i)
    {
        if (samples[i - 1] < 0 && samples[i] >= 0)
        {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
        peak = std::max<int16_t>(peak, samples[i]);
    }
    ASSERT_GT(crossings, 4u);
    EXPECT_NEAR(22050.0 * (crossings - 1) / (last - first), 1000.0, 20.0);
    EXPECT_NEAR(peak, 16384, 2000);
}

TEST_F(MOVMovieTest, BadFilesFailOrPlayWithoutHarm)
{
    if (!IsSetUp())
        return;
    const std::string good = MakeMovie(64, 48, 30, 1, 20, 1);
    ASSERT_FALSE(good.empty());
    // Cut inside the second last page: past the headers, before the end.
    const size_t data = good.rfind("OggS", good.rfind("OggS") - 1);
    const std::string truncated = good.substr(0, data + 40);
    // Bytes flipped in the data pages and the whole file's last page.
    std::string corrupt = good;
    for (size_t i = data + 5; i < good.size(); i += 37)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    // The frame rate's numerator, in the first page's identification header
    // (28 bytes of page header, then 22 bytes into the packet), set to 0.
    std::string stillFrame = good;
    for (int i = 0; i < 4; ++i)
        stillFrame[50 + i] = 0;
    for (int i = 0; i < 4; ++i)
        stillFrame[22 + i] = 0;
    const size_t firstPage = 27 + 1 + static_cast<uint8_t>(stillFrame[27]);
    const uint32_t crc = SoundFixture::OggPageChecksum(reinterpret_cast<const uint8_t*>(stillFrame.data()), firstPage);
    for (int i = 0; i < 4; ++i)
        stillFrame[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    // The picture's size in the identification header made 65536 square
    // (frame size in macroblocks at 10, picture size at 14, 24 bits each).
    std::string huge = good;
    const uint8_t side[] = {0x10, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00};
    std::memcpy(&huge[28 + 10], side, sizeof(side));
    for (int i = 0; i < 4; ++i)
        huge[22 + i] = 0;
    const uint32_t hugeCrc = SoundFixture::OggPageChecksum(reinterpret_cast<const uint8_t*>(huge.data()), firstPage);
    for (int i = 0; i < 4; ++i)
        huge[22 + i] = static_cast<char>((hugeCrc >> (8 * i)) & 0xFF);
    const struct
    {
        const char* name;
        std::string bytes;
        bool opens;
        bool texture;
    } cases[] = {
        {"picture beyond 16 bits", huge, false, false},
        {"truncated headers", good.substr(0, 200), false, false},
        {"truncated data", truncated, true, true},
        {"corrupt data", corrupt, true, true},
        {"not ogg", std::string(4000, 'x'), false, false},
        {"soundtrack only", MakeMovie(0, 0, 30, 1, 20, 2), true, false},
        // The Theora decoder refuses a zero rate: only the soundtrack is left.
        {"zero frame rate", stillFrame, true, false},
        {"odd size", MakeMovie(321, 241, 30, 1, 5), true, true},
    };
    for (const auto& c : cases)
    {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        MOVMovie* movie = OpenBytes(c.bytes);
        ASSERT_EQ(movie != nullptr, c.opens) << c.name;
        if (!movie)
            continue;
        EXPECT_EQ(movie->UpdateTexture() != nullptr, c.texture) << c.name;
        Play(movie, 1.0f);
        movie->Stop();
        movie->UpdateTexture();
        movie->Play();
        Play(movie, 0.2f);
    }
    // The odd size: a 512 x 256 texture over an even width of picture.
    const MOVMovie* odd = m_movies.back();
    EXPECT_EQ(odd->GetVideoWidth(), 321u);
    EXPECT_EQ(odd->GetTextureWidth(), 512u);
    EXPECT_EQ(odd->GetTextureHeight(), 256u);
    ExpectNear(PixelAt(odd, 319, 239), kBottomRight, 10, "last converted column");
    ExpectNear(PixelAt(odd, 320, 239), {0, 0, 0}, 0, "the odd column stays clear");
    EXPECT_EQ(m_movies[m_movies.size() - 2]->GetVideoWidth(), 0u);
}

// Every engine allocation of an open failing in turn: the open fails
// cleanly (nothing left registered with the player) or the movie plays.
TEST_F(MOVMovieTest, FailedAllocationsFailTheOpenCleanly)
{
    if (!IsSetUp())
        return;
    WriteHomeFile("movie.ogg", MakeMovie(64, 48, 30, 1, 10, 1));
    bool opened = false;
    for (int successes = 0; successes < 500 && !opened; ++successes)
    {
        const uint32_t failedBefore = Memory::GetFailedAllocationCount();
        Memory::FailAllocationsAfter(successes, 1);
        MOVMovie* movie = m_player->OpenExternalMovie(String("movie.ogg"));
        Memory::FailAllocationsAfter(-1);
        const bool injected = Memory::GetFailedAllocationCount() != failedBefore;
        if (movie)
        {
            if (movie->UpdateTexture())
                Play(movie, 0.2f);
            movie->Release();
        }
        EXPECT_EQ(m_player->GetThread().GetMovieCount(), 0u) << successes;
        opened = movie && !injected;
    }
    EXPECT_TRUE(opened);
}

TEST_F(MOVMovieTest, AMovieWithoutDataDefersItsOpen)
{
    if (!IsSetUp())
        return;
    WriteHomeFile("later.ogg", "");
    MOVMovie* movie = m_player->OpenExternalMovie(String("later.ogg"));
    if (!movie)
        GTEST_SKIP() << "an empty local file does not open here";
    m_movies.push_back(movie);
    EXPECT_TRUE(movie->GetPlayFlags() & MOVMovie::kFlagDeferredOpen);
    EXPECT_EQ(movie->GetPlaybackProgress(), 0.0f);
    EXPECT_EQ(movie->GetBufferingProgress(), 0.0f);
    WriteHomeFile("later.ogg", MakeMovie(64, 32, 30, 1, 5));
    // The first use starts it and opens it again.
    ASSERT_NE(movie->UpdateTexture(), nullptr);
    EXPECT_FALSE(movie->GetPlayFlags() & MOVMovie::kFlagDeferredOpen);
    EXPECT_EQ(movie->GetVideoWidth(), 64u);
}

// A movie stored compressed in a pack: its stream once took the compressed
// bytes for the movie, and the open failed or waited for ever.
TEST_F(MOVMovieTest, AMovieStoredCompressedInAPackOpensAtOnce)
{
    if (!IsSetUp())
        return;
    const std::string bytes = MakeMovie(64, 32, 30, 1, 5);
    ASSERT_FALSE(bytes.empty());
    LumoPack::PackWriter writer{LumoPack::Options()};
    writer.AddFile("packed.ogg", LumoPack::Bytes(bytes.begin(), bytes.end()));
    LumoPack::Bytes image;
    ASSERT_TRUE(writer.Write(image));
    const std::string path = m_scratch.File("movies.kvk");
    CommandOracle::WriteFile(path, image.data(), image.size());
    PakFile* pack = PackFixture::NewMountedPack(path);
    ASSERT_NE(pack, nullptr) << "the pack does not open";
    ASSERT_TRUE(m_kernel->GetFileManager()->AddPakFile(pack));
    uint32_t storedSize = 0, size = 0;
    ASSERT_TRUE(pack->FindEntrySizes("packed.ogg", storedSize, size));
    EXPECT_NE(storedSize, size);

    MOVMovie* movie = m_player->OpenExternalMovie(String("packed.ogg"));
    ASSERT_NE(movie, nullptr);
    m_movies.push_back(movie);
    EXPECT_FALSE(movie->GetPlayFlags() & MOVMovie::kFlagDeferredOpen);
    EXPECT_EQ(movie->GetVideoWidth(), 64u);
    Play(movie, 0.1f);
    ExpectNear(PixelAt(movie, 8, 8), kTopLeft, 24, "top left");
}

// A download the host delivers: the first `available` bytes of the file,
// the rest once the test lets it arrive. Called on the file manager's
// worker too.
struct Download
{
    std::string bytes;
    std::atomic<size_t> available{0};
    std::atomic<size_t> delivered{0};
};

int DeliverDownload(String& path, Buffer& destination, float& progress, uint32_t&, uint32_t& totalSize, void* data)
{
    Download& download = *static_cast<Download*>(data);
    if (std::strstr(path.GetBuffer(), "download.ogg") == nullptr)
        return 0;
    const size_t from = download.delivered.load(), to = download.available.load();
    if (to > from && destination.AddData(static_cast<uint32_t>(to - from), download.bytes.data() + from))
        download.delivered = to;
    totalSize = static_cast<uint32_t>(download.bytes.size());
    progress = static_cast<float>(download.delivered.load()) / download.bytes.size();
    return 1;
}

TEST_F(MOVMovieTest, AFileStillArrivingBuffersAndCapsTheProgress)
{
    if (!IsSetUp())
        return;
    Download download;
    download.bytes = MakeMovie(64, 48, 30, 1, 300, 1);
    ASSERT_FALSE(download.bytes.empty());
    File::SetOpenFileCallback(DeliverDownload, &download);
    // Nothing yet: the open waits for the first use after data came.
    MOVMovie* movie = m_player->OpenExternalMovie(String("download.ogg"));
    ASSERT_NE(movie, nullptr);
    m_movies.push_back(movie);
    EXPECT_TRUE(movie->GetPlayFlags() & MOVMovie::kFlagDeferredOpen);
    EXPECT_EQ(movie->UpdateTexture(), nullptr);
    EXPECT_EQ(movie->GetBufferingProgress(), 0.0f);

    // The headers and a third of the rest arrive: the movie opens and plays
    // what there is, then waits for more once it is 2 s ahead of it. The
    // first page with a granule position past 0 starts the data.
    size_t data = 0;
    while (data + 27 < download.bytes.size())
    {
        uint64_t granule = 0;
        std::memcpy(&granule, download.bytes.data() + data + 6, sizeof(granule));
        if (granule != 0)
            break;
        const uint8_t segments = static_cast<uint8_t>(download.bytes[data + 26]);
        data += 27 + segments;
        for (uint8_t i = 0; i < segments; ++i)
            data += static_cast<uint8_t>(download.bytes[data - segments + i]);
    }
    download.available = data + (download.bytes.size() - data) / 3;
    ASSERT_NE(movie->UpdateTexture(), nullptr);
    EXPECT_FALSE(movie->GetPlayFlags() & MOVMovie::kFlagDeferredOpen);
    Play(movie, 6.0f);
    EXPECT_TRUE(movie->GetPlayFlags() & MOVMovie::kFlagBuffering);
    EXPECT_FALSE(movie->IsPaused());
    EXPECT_LE(movie->GetPlaybackProgress(), 0.99f);
    EXPECT_LT(movie->GetPlaybackCursor(), 4.0f);

    // The rest arrives (on the file manager's worker): playback goes on to
    // the end, where the progress reaches 1.
    download.available = download.bytes.size();
    for (int i = 0; i < 5000 && !movie->IsPaused(); ++i)
    {
        Play(movie, 0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_FALSE(movie->GetPlayFlags() & MOVMovie::kFlagBuffering);
    EXPECT_FLOAT_EQ(movie->GetPlaybackProgress(), 1.0f);
    EXPECT_FLOAT_EQ(movie->GetBufferingProgress(), 1.0f);
    // The feed is read by the file manager's worker until the movie's file
    // closes: the movie goes first, then the feed.
    m_movies.pop_back();
    movie->Release();
    File::SetOpenFileCallback(nullptr, nullptr);
}

} // namespace
