/*
 * Shows no picture and plays no sound: playing is a flag plus a zero-delay timer on the main run
 * loop, and the calls that set a movie up, start it or stop it go to HostCallRecord. Play arms the
 * timer, its callback runs Finish, and Finish posts the did-finish notification. Stop and Destroy
 * drop the timer without posting.
 */
#include "HostMoviePlayer.h"

#include "HostCallRecord.h"
#include "HostNotificationCenter.h"
#include "HostRunLoop.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdio>
#include <cstring>

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

const char* const HostMoviePlayer::kPlaybackDidFinish = "HostMoviePlayerPlaybackDidFinish";
const char* const HostMoviePlayer::kDidExitFullscreen = "HostMoviePlayerDidExitFullscreen";
const char* const HostMoviePlayer::kScalingModeDidChange = "HostMoviePlayerScalingModeDidChange";

namespace {
// Shared by all players and read only in Play, so a movie started before the hold still ends by
// its timer.
bool s_holdPlayback = false;

// The first Ogg page: capture pattern, version, then the segment count at
// byte 26 and the segment table; its first packet follows the table.
const size_t kOggHeaderSize = 27;
const size_t kOggSegmentCountOffset = 26;
const size_t kOggLongestTable = 255;
const unsigned char kTheoraIdentification[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
} // namespace

HostMoviePlayer* HostMoviePlayer::Create(const std::string& url)
{
    HostMoviePlayer* player = Memory::New<HostMoviePlayer>(EngineCore::kMemCategoryNone);
    if (!player)
        return nullptr;
    player->m_url = url;
    HostCallRecord::Add("MoviePlayer.Create(" + url + ")");
    return player;
}

void HostMoviePlayer::Destroy(HostMoviePlayer* player)
{
    if (!player)
        return;
    // The timer carries a bare pointer to the player, so it has to go before the memory does.
    player->CancelEnd();
    Memory::Delete(player);
}

bool HostMoviePlayer::IsPlayableFile(const char* path)
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return false;
    unsigned char head[kOggHeaderSize + kOggLongestTable + sizeof(kTheoraIdentification)];
    size_t size = std::fread(head, 1, sizeof(head), file);
    std::fclose(file);
    if (size < kOggHeaderSize || std::memcmp(head, "OggS", 4) != 0)
        return false;
    // The table takes one byte per segment: with 1 segment the packet starts at 28, with 255 at
    // 282. The buffer's 289 bytes cover even that case. A short file leaves part of it unread, so
    // size is tested before the compare.
    size_t packet = kOggHeaderSize + head[kOggSegmentCountOffset];
    return size >= packet + sizeof(kTheoraIdentification) &&
           std::memcmp(head + packet, kTheoraIdentification, sizeof(kTheoraIdentification)) == 0;
}

void HostMoviePlayer::SetScalingMode(ScalingMode mode) { HostCallRecord::AddF("MoviePlayer.SetScalingMode(%d)", mode); }

void HostMoviePlayer::SetUseApplicationAudioSession(bool use)
{
    HostCallRecord::AddF("MoviePlayer.SetUseApplicationAudioSession(%d)", use ? 1 : 0);
}

void HostMoviePlayer::SetSourceType(SourceType type) { HostCallRecord::AddF("MoviePlayer.SetSourceType(%d)", type); }

void HostMoviePlayer::Play()
{
    HostCallRecord::Add("MoviePlayer.Play()");
    m_playing = true;
    // Playing again replaces the pending end, so two calls in a row still give one notification.
    CancelEnd();
    // Nothing is shown, so the movie ends as soon as the run loop turns.
    if (!s_holdPlayback)
        m_endTimer = HostRunLoop::GetMain()->AddTimer(0.0, &OnEndTimer, this);
}

void HostMoviePlayer::Stop()
{
    if (m_playing)
        HostCallRecord::Add("MoviePlayer.Stop()");
    m_playing = false;
    CancelEnd();
}

void HostMoviePlayer::SetHoldPlayback(bool hold) { s_holdPlayback = hold; }

void HostMoviePlayer::Finish()
{
    if (!m_playing)
        return;
    // Cleared before the post, so an observer sees a stopped player and a nested Finish returns at
    // once.
    m_playing = false;
    CancelEnd();
    // Observers may destroy the player.
    HostNotificationCenter::GetDefault()->Post(kPlaybackDidFinish, this);
}

void HostMoviePlayer::OnEndTimer(void* userData) { static_cast<HostMoviePlayer*>(userData)->Finish(); }

void HostMoviePlayer::CancelEnd()
{
    // Zero means that no end is pending.
    if (m_endTimer)
        HostRunLoop::GetMain()->RemoveTimer(m_endTimer);
    m_endTimer = 0;
}

} // namespace Platform
} // namespace Orrery
