#include "Platform/Linux/Host/HostMoviePlayer.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using Orrery::Platform::HostMoviePlayer;

namespace {

// The first Ogg page up to its segment table, with count segments.
std::string PageHead(unsigned char count)
{
    std::string head("OggS", 4);
    head.append(22, '\0');
    head += static_cast<char>(count);
    head.append(count, '\x10');
    return head;
}

TEST(HostMoviePlayerTest, OnlyAFileThatOpensAsOggTheoraIsPlayable)
{
    const std::string theora("\x80theora", 7);
    struct Case
    {
        const char* what;
        std::string bytes;
        bool playable;
    };
    const Case cases[] = {
        {"Theora", PageHead(1) + theora + std::string(40, '\0'), true},
        {"longest segment table", PageHead(255) + theora, true},
        {"empty", "", false},
        {"capture pattern only", "OggS", false},
        {"header cut before the table", PageHead(1).substr(0, 20), false},
        {"table runs past the end", PageHead(255).substr(0, 100), false},
        {"packet cut short", PageHead(1) + theora.substr(0, 4), false},
        {"Vorbis stream", PageHead(1) + std::string("\x01vorbis", 7), false},
        {"MPEG-4", std::string("\0\0\0\x20" "ftypmp42", 12) + std::string(64, '\0'), false},
    };
    std::string pattern = CommandOracle::TemporaryPattern("lumo-movie");
    int descriptor = mkstemp(pattern.data());
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    for (const Case& c : cases)
    {
        FILE* file = std::fopen(pattern.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        std::fclose(file);
        EXPECT_EQ(HostMoviePlayer::IsPlayableFile(pattern.c_str()), c.playable) << c.what;
    }
    unlink(pattern.c_str());
    EXPECT_FALSE(HostMoviePlayer::IsPlayableFile("/nonexistent/movie.ogv"));
    EXPECT_FALSE(HostMoviePlayer::IsPlayableFile(nullptr));
}

} // namespace
