#include "Platform/Linux/Host/Media/HostMoviePlayer.h"
#include "Platform/Linux/Host/Media/HostMovieDecoder.h"
#include "Platform/Linux/Host/Process/HostNotificationCenter.h"
#include "Platform/Linux/Host/Process/HostSystemLog.h"
#include "CommandOracle.h"
#include "LoopbackPort.h"

#include "EngineCore/LowLevel/Sound/SNDStreamOutput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Orrery::Platform::HostImage;
using Orrery::Platform::HostMovieDecoder;
using Orrery::Platform::HostMoviePlayer;
using Orrery::Platform::HostNotificationCenter;
using Orrery::Platform::HostSystemLog;

namespace {

// The card's quadrants: top-left, top-right, bottom-left, bottom-right.
const uint8_t kCard[4][3] = {{220, 40, 40}, {40, 200, 60}, {50, 60, 210}, {230, 230, 230}};

std::vector<std::string> s_lines;
int s_finished = 0;

// The head of the HTTP request that comes on the connection.
std::string ReadRequestHead(int client)
{
    std::string request;
    char buffer[1024];
    for (ssize_t got; request.find("\r\n\r\n") == std::string::npos &&
                      (got = recv(client, buffer, sizeof(buffer), 0)) > 0;)
        request.append(buffer, size_t(got));
    return request;
}

// An HTTP server on a loopback port that answers each request with the
// body its path names, or 404, one request a connection.
class FileServer
{
public:
    explicit FileServer(std::map<std::string, std::string> files) : m_listener(true), m_files(std::move(files))
    {
        if (m_listener.GetPort() != 0)
            m_thread = std::thread([this] { Serve(); });
    }
    ~FileServer()
    {
        shutdown(m_listener.GetSocket(), SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
    }
    uint16_t GetPort() const { return m_listener.GetPort(); }

private:
    void Serve()
    {
        for (int client; (client = accept(m_listener.GetSocket(), nullptr, nullptr)) >= 0; close(client))
        {
            const std::string request = ReadRequestHead(client);
            const size_t start = request.find(' ') + 1;
            const auto file = m_files.find(request.substr(start, request.find(' ', start) - start));
            const std::string reply =
                file == m_files.end()
                    ? "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                    : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file->second.size()) +
                          "\r\nConnection: close\r\n\r\n" + file->second;
            send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    LoopbackPort m_listener;
    std::map<std::string, std::string> m_files;
    std::thread m_thread;
};

// An HTTP server on a loopback port that answers one request with its reply
// head and the first bytes of the body at once, then sends nothing more
// until it goes.
class StallingServer
{
public:
    explicit StallingServer(size_t bodyBytes) : m_bodyBytes(bodyBytes)
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            listen(m_listener, 1) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~StallingServer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_going = true;
        }
        m_gone.notify_all();
        if (m_listener >= 0)
            shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            close(m_listener);
    }
    uint16_t GetPort() const { return m_port; }

private:
    void Serve()
    {
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        ReadRequestHead(client);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 100000\r\n\r\n";
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        send(client, std::string(m_bodyBytes, '\0').data(), m_bodyBytes, MSG_NOSIGNAL);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_gone.wait(lock, [this] { return m_going; });
        close(client);
    }

    size_t m_bodyBytes;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_gone;
    bool m_going = false;
};

class HostMoviePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = CommandOracle::TemporaryPattern("lumo-movie");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        s_lines.clear();
        s_finished = 0;
        HostSystemLog::SetSink([](const char* line) { s_lines.push_back(line); });
        m_observer = HostNotificationCenter::GetDefault()->AddObserver(
            HostMoviePlayer::kPlaybackDidFinish, [](const char*, void*, void*) { ++s_finished; }, nullptr);
    }
    void TearDown() override
    {
        HostMovieDecoder::SetNetworkTimeout(0.0);
        HostNotificationCenter::GetDefault()->RemoveObserver(m_observer);
        HostSystemLog::SetSink(nullptr);
        CommandOracle::RemoveTree(m_folder);
    }

    // Advances the player until it posts its end or gives up after ten
    // seconds; the pictures it showed on the way are kept.
    void PlayToTheEnd(HostMoviePlayer& player)
    {
        for (int wait = 0; wait < 10000 && s_finished == 0; ++wait)
        {
            player.Advance();
            if (!player.GetImage().IsEmpty() && (m_shown.empty() || m_shown.back().serial != player.GetImage().serial))
                m_shown.push_back(player.GetImage());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static const uint8_t* Pixel(const HostImage& image, uint32_t x, uint32_t y)
    {
        return &image.rgba[(size_t(y) * image.width + x) * 4];
    }

    static bool Near(const uint8_t* pixel, const uint8_t* color)
    {
        for (int i = 0; i < 3; ++i)
            if (std::abs(int(pixel[i]) - int(color[i])) > 8)
                return false;
        return true;
    }

    std::string m_folder;
    uint32_t m_observer = 0;
    std::vector<HostImage> m_shown;
};

// A 4:3 movie on a view three times wider than high covers the view: the
// picture is cut above and below (its corners are the card's corners, no
// black bars at the sides); each picture comes once, and the end is posted
// once the last one was shown.
TEST_F(HostMoviePlayerTest, PlaysAnMPEG4FileToItsEndFillingTheView)
{
    const std::string movie = m_folder + "/card.m4v";
    int status = -1;
    CommandOracle::Run("'" LUMO_TEST_M4V_MAKER "' '" + movie + "' 64 48 30 6 0", &status);
    ASSERT_EQ(status, 0);
    HostMoviePlayer* player = HostMoviePlayer::Create("file://" + movie);
    ASSERT_NE(player, nullptr);
    player->SetOutputSize(96, 32);
    player->Play();
    PlayToTheEnd(*player);
    EXPECT_EQ(s_finished, 1);
    EXPECT_FALSE(player->IsPlaying());
    ASSERT_FALSE(m_shown.empty());
    EXPECT_LE(m_shown.size(), 6u);
    const HostImage& first = m_shown.front();
    ASSERT_EQ(first.width, 96u);
    ASSERT_EQ(first.height, 32u);
    const uint32_t corners[4][2] = {{1, 1}, {94, 1}, {1, 30}, {94, 30}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Near(Pixel(first, corners[i][0], corners[i][1]), kCard[i])) << "corner " << i;
    EXPECT_NE(std::find(s_lines.begin(), s_lines.end(), "Movie 'file://" + movie + "' ended"), s_lines.end());
    HostMoviePlayer::Destroy(player);
}

// Files that are no movie, a missing one, a network address nothing
// answers at, a server that takes the request but never answers and one
// that sends a byte and stalls (the bound shortened), a picture larger than
// the decoder makes, and a good movie named through protocols that are no
// file or web address: each ends with its reason logged and the end
// posted, never a hang.
TEST_F(HostMoviePlayerTest, AMovieThatCannotPlayEndsWithItsReason)
{
    const std::string junk = m_folder + "/junk.m4v", empty = m_folder + "/empty.m4v";
    const std::string huge = m_folder + "/huge.y4m";
    if (FILE* file = std::fopen(junk.c_str(), "wb"))
    {
        std::fputs(std::string(4096, 'j').c_str(), file);
        std::fclose(file);
    }
    std::fclose(std::fopen(empty.c_str(), "wb"));
    // Raw pictures of 65535 x 65535, the first one begun.
    if (FILE* file = std::fopen(huge.c_str(), "wb"))
    {
        std::fputs("YUV4MPEG2 W65535 H65535 F30:1 Ip A1:1 C420jpeg\nFRAME\n", file);
        std::fputs(std::string(1024, 'p').c_str(), file);
        std::fclose(file);
    }
    const std::string movie = m_folder + "/card.m4v";
    int status = -1;
    CommandOracle::Run("'" LUMO_TEST_M4V_MAKER "' '" + movie + "' 64 48 30 2 0", &status);
    ASSERT_EQ(status, 0);
    // Listens and never accepts: the connection is made, nothing comes back.
    // The refused port is held too, so that nothing beside the test answers.
    const LoopbackPort silent(true), refused(false);
    ASSERT_NE(silent.GetPort(), 0);
    ASSERT_NE(refused.GetPort(), 0);
    const std::string silentURL = "http://127.0.0.1:" + std::to_string(silent.GetPort()) + "/silent.m4v";
    const StallingServer headOnly(0), oneByte(1);
    ASSERT_NE(headOnly.GetPort(), 0);
    ASSERT_NE(oneByte.GetPort(), 0);
    const std::string headOnlyURL = "http://127.0.0.1:" + std::to_string(headOnly.GetPort()) + "/stalled.m4v";
    const std::string oneByteURL = "http://127.0.0.1:" + std::to_string(oneByte.GetPort()) + "/slow.m4v";
    // The bound of the rows that do not test it: no stall of a loaded
    // machine reaches it, so their reason is their own.
    const double kAmple = 60.0;
    const struct
    {
        std::string url;
        std::string reason; // empty: FFmpeg's own text
        double timeout;     // the network bound, long enough for a loopback answer
    } cases[] = {{"file://" + junk, "", kAmple},
                 {"file://" + empty, "", kAmple},
                 {"file://" + m_folder + "/none.m4v", "", kAmple},
                 {"http://127.0.0.1:" + std::to_string(refused.GetPort()) + "/none.m4v", "", kAmple},
                 {silentURL, "no answer came within 0.5 seconds", 0.5},
                 {headOnlyURL, "nothing arrived for 2 seconds", 2.0},
                 {oneByteURL, "it arrived too slowly (1 byte in 2 seconds)", 2.0},
                 {"file://" + huge, "the picture is too large (65535 x 65535)", kAmple},
                 {"concat:" + movie, "the protocol 'concat' is not allowed", kAmple},
                 {"gopher://127.0.0.1/clip.m4v", "the protocol 'gopher' is not allowed", kAmple}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        HostMovieDecoder::SetNetworkTimeout(c.timeout);
        s_finished = 0;
        s_lines.clear();
        HostMoviePlayer* player = HostMoviePlayer::Create(c.url);
        player->SetOutputSize(16, 16);
        player->Play();
        PlayToTheEnd(*player);
        EXPECT_EQ(s_finished, 1);
        ASSERT_EQ(s_lines.size(), 1u);
        const std::string prefix = "Movie '" + c.url + "' could not be played: ";
        EXPECT_EQ(s_lines[0].rfind(prefix, 0), 0u) << s_lines[0];
        if (!c.reason.empty())
        {
            EXPECT_EQ(s_lines[0], prefix + c.reason);
        }
        EXPECT_TRUE(player->GetImage().IsEmpty());
        HostMoviePlayer::Destroy(player);
    }
}


// The protocols of a URL, those it names inside others too, are held to
// files and the web; a path is a file whatever colons it holds. The web's
// raw links and a streaming server's protocol were opened (tcp and tls were
// let through, and RTSP opened its link past the check). Only a URL that
// FFmpeg opens for the movie may be deciphered on its way. "HTTP://" was
// refused (schemes have no letter case), and a movie from the web could
// open the player's files.
TEST(HostMovieDecoderTest, TheProtocolsAURLNamesAreHeldToFilesAndTheWeb)
{
    const struct
    {
        const char* url;
        const char* refused;      // named by the game
        const char* refusedInner; // opened for the movie
        const char* refusedInWeb; // opened for a movie from the web
    } cases[] = {{"/movies/a:b.m4v", "", "", "file"},
                 {"file:/movies/a:b.m4v", "", "", "file"},
                 {"FILE:/movies/a.m4v", "", "", "FILE"},
                 {"https://example.invalid/a.m4v", "", "", ""},
                 {"HTTP://example.invalid/a.m4v", "", "", ""},
                 {"crypto+https://example.invalid/a.ts", "crypto", "", ""},
                 {"crypto:http://example.invalid/a.ts", "crypto", "", ""},
                 {"crypto:file:/outside/a.ts", "crypto", "", "file"},
                 {"crypto+file:///outside/a.ts", "crypto", "", "file"},
                 {"crypto:ftp://example.invalid/a.ts", "crypto", "ftp", "ftp"},
                 {"crypto+rtmp://example.invalid/a", "crypto", "rtmp", "rtmp"},
                 {"tcp://127.0.0.1:9/a.m4v", "tcp", "tcp", "tcp"},
                 {"tls://127.0.0.1:9/a.m4v", "tls", "tls", "tls"},
                 {"rtsp://127.0.0.1:9/a", "rtsp", "rtsp", "rtsp"},
                 {"crypto+tcp://127.0.0.1:9/a.ts", "crypto", "tcp", "tcp"},
                 {"pipe:0", "pipe", "pipe", "pipe"},
                 {"subfile,,start,0,end,9,,:/movies/a.m4v", "subfile", "subfile", "subfile"},
                 {"data:video/mp4;base64,AAAA", "data", "data", "data"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(HostMovieDecoder::RefusedProtocol(c.url, false), c.refused) << c.url;
        EXPECT_EQ(HostMovieDecoder::RefusedProtocol(c.url, true), c.refusedInner) << c.url;
        EXPECT_EQ(HostMovieDecoder::RefusedProtocol(c.url, true, true), c.refusedInWeb) << c.url;
    }
}

// A playlist of one segment (its extension must be its format's own).
std::string Playlist(const std::string& segment)
{
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:0.2,\n" +
           segment + "\n#EXT-X-ENDLIST\n";
}

// A web playlist naming a file:// segment made the player open and play
// that local file. Links inside a movie from the web are web links: the
// file is refused, while a segment from the server plays, the playlist
// named with its scheme in capitals.
TEST_F(HostMoviePlayerTest, AWebPlaylistPlaysItsWebSegmentsButNoLocalFile)
{
    const std::string segment = m_folder + "/seg.ogg";
    int status = -1;
    CommandOracle::Run("'" LUMO_TEST_MOVIE_MAKER "' '" + segment + "' 64 48 30 1 6 0 44100 0", &status);
    ASSERT_EQ(status, 0);
    const FileServer server({{"/seg.ogg", CommandOracle::ReadFile(segment)},
                             {"/web.m3u8", Playlist("seg.ogg")},
                             {"/local.m3u8", Playlist("file://" + segment)}});
    ASSERT_NE(server.GetPort(), 0);
    const std::string host = "127.0.0.1:" + std::to_string(server.GetPort());
    const struct
    {
        std::string url;
        bool plays;
    } cases[] = {{"http://" + host + "/local.m3u8", false}, {"HTTP://" + host + "/web.m3u8", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        s_finished = 0;
        s_lines.clear();
        m_shown.clear();
        HostMoviePlayer* player = HostMoviePlayer::Create(c.url);
        ASSERT_NE(player, nullptr);
        player->SetOutputSize(64, 48);
        player->Play();
        PlayToTheEnd(*player);
        EXPECT_EQ(s_finished, 1);
        ASSERT_FALSE(s_lines.empty());
        if (c.plays)
        {
            EXPECT_EQ(s_lines.back(), "Movie '" + c.url + "' ended");
            ASSERT_FALSE(m_shown.empty());
            // The card's red corner (the decoder reads the Ogg card's colours
            // as video range: they come out stronger).
            const uint8_t* corner = Pixel(m_shown.front(), 2, 2);
            EXPECT_GT(corner[0], 180);
            EXPECT_LT(corner[1], 80);
            EXPECT_LT(corner[2], 80);
        }
        else
        {
            EXPECT_EQ(s_lines.back(), "Movie '" + c.url + "' could not be played: the protocol 'file' is not allowed");
            EXPECT_TRUE(m_shown.empty());
        }
        HostMoviePlayer::Destroy(player);
    }
}

// A chained file whose sound turns from stereo at 44.1 kHz to mono at
// 22.05 kHz part-way: both halves reach the sound output in the format
// chosen at the start, instead of the second being read as the first.
TEST_F(HostMoviePlayerTest, SoundThatChangesItsFormatPartWayIsResampledThroughout)
{
    const std::string stereo = m_folder + "/stereo", mono = m_folder + "/mono";
    const std::string chained = m_folder + "/chained.ogg";
    int status = -1;
    CommandOracle::Run("sox -n -b 16 -r 44100 -c 2 '" + stereo + ".wav' synth 0.5 sine 440 && " +
                           "sox -n -b 16 -r 22050 -c 1 '" + mono + ".wav' synth 0.5 sine 660 && " +
                           "oggenc -Q -o '" + stereo + ".ogg' '" + stereo + ".wav' && " +
                           "oggenc -Q -o '" + mono + ".ogg' '" + mono + ".wav' && " +
                           "cat '" + stereo + ".ogg' '" + mono + ".ogg' > '" + chained + "'",
                       &status);
    ASSERT_EQ(status, 0);
    Orrery::EngineCore::SNDStreamOutput sound;
    HostMovieDecoder decoder;
    ASSERT_TRUE(decoder.Start("file://" + chained, 8, 8, &sound));
    for (int wait = 0; wait < 10000 && !decoder.IsDrained(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(decoder.GetState(), HostMovieDecoder::kEnded) << decoder.GetError();
    EXPECT_EQ(sound.rate, 44100);
    EXPECT_EQ(sound.channels, 2);
    // A second of 16-bit stereo, give or take the codec's edges.
    const uint32_t second = 44100 * 2 * 2;
    EXPECT_GT(sound.output.GetSize(), second * 9 / 10);
    EXPECT_LT(sound.output.GetSize(), second * 11 / 10);
}

} // namespace

