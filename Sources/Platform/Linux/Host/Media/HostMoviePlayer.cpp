#include "HostMoviePlayer.h"

#include "../Process/HostCallRecord.h"
#include "../Process/HostNotificationCenter.h"
#include "../Process/HostRunLoop.h"
#include "../Process/HostSystemLog.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

const char* const HostMoviePlayer::kPlaybackDidFinish = "HostMoviePlayerPlaybackDidFinish";
const char* const HostMoviePlayer::kDidExitFullscreen = "HostMoviePlayerDidExitFullscreen";
const char* const HostMoviePlayer::kScalingModeDidChange = "HostMoviePlayerScalingModeDidChange";

namespace {
bool s_holdPlayback = false;
// How often the run loop looks for the picture due and the movie's end.
const double kTickSeconds = 1.0 / 120.0;

EngineCore::SNDDevice* SoundDevice()
{
    EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
    return kernel->IsInitialized() ? kernel->GetSNDDevice() : nullptr;
}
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
    player->Stop();
    Memory::Delete(player);
}

void HostMoviePlayer::SetScalingMode(ScalingMode mode) { HostCallRecord::AddF("MoviePlayer.SetScalingMode(%d)", mode); }

void HostMoviePlayer::SetUseApplicationAudioSession(bool use)
{
    HostCallRecord::AddF("MoviePlayer.SetUseApplicationAudioSession(%d)", use ? 1 : 0);
}

void HostMoviePlayer::SetSourceType(SourceType type) { HostCallRecord::AddF("MoviePlayer.SetSourceType(%d)", type); }

void HostMoviePlayer::SetOutputSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void HostMoviePlayer::Play()
{
    HostCallRecord::Add("MoviePlayer.Play()");
    Stop();
    m_playing = true;
    m_clockStart = -1.0;
    m_image = HostImage();
    OpenSound();
    // Without a view the pictures are made at the smallest size. A decoder
    // that does not start has failed: the tick ends the movie.
    m_decoder.Start(m_url, m_width > 0 ? m_width : 1, m_height > 0 ? m_height : 1, m_soundOpen ? &m_sound : nullptr);
    m_tickTimer = HostRunLoop::GetMain()->AddTimer(kTickSeconds, &OnTick, this);
}

void HostMoviePlayer::Stop()
{
    if (m_playing)
        HostCallRecord::Add("MoviePlayer.Stop()");
    m_playing = false;
    CancelTick();
    m_decoder.Stop();
    CloseSound();
}

void HostMoviePlayer::SetHoldPlayback(bool hold) { s_holdPlayback = hold; }

void HostMoviePlayer::Finish()
{
    if (!m_playing)
        return;
    Stop();
    // Observers may destroy the player.
    HostNotificationCenter::GetDefault()->Post(kPlaybackDidFinish, this);
}

void HostMoviePlayer::Advance()
{
    if (!m_playing)
        return;
    // The run loop's clock, which tests may drive.
    const double now = HostRunLoop::GetMain()->Now();
    if (m_clockStart < 0.0)
    {
        // The clock starts with the first picture, however long the open took.
        if (m_decoder.TakeFrame(0.0, m_image) || m_decoder.IsDrained())
            m_clockStart = now;
    }
    else
        m_decoder.TakeFrame(now - m_clockStart, m_image);
    const std::string streamFailure = m_decoder.TakeStreamFailure();
    if (!streamFailure.empty())
        HostSystemLog::WarnF("Movie '%s' plays without its %s", m_url.c_str(), streamFailure.c_str());
    if (s_holdPlayback)
        return;
    if (m_decoder.GetState() == HostMovieDecoder::kFailed)
    {
        HostSystemLog::WarnF("Movie '%s' could not be played: %s", m_url.c_str(), m_decoder.GetError().c_str());
        Finish();
    }
    else if (m_clockStart >= 0.0 && m_decoder.IsDrained() && now - m_clockStart >= m_decoder.GetEndTime())
    {
        HostSystemLog::WriteF("Movie '%s' ended", m_url.c_str());
        Finish();
    }
}

void HostMoviePlayer::OnTick(void* userData) { static_cast<HostMoviePlayer*>(userData)->Advance(); }

void HostMoviePlayer::CancelTick()
{
    if (m_tickTimer)
        HostRunLoop::GetMain()->RemoveTimer(m_tickTimer);
    m_tickTimer = 0;
}

// The engine's device plays the sound as a voice stream; without a device
// (no sound, or no engine yet) the movie plays silent.
void HostMoviePlayer::OpenSound()
{
    {
        EngineCore::MutexLock lock(m_sound.mutex);
        m_sound.output.SetSize(0);
    }
    EngineCore::SNDDevice* device = SoundDevice();
    m_soundOpen = device && device->OpenVoiceStream(&m_sound);
}

void HostMoviePlayer::CloseSound()
{
    if (!m_soundOpen)
        return;
    if (EngineCore::SNDDevice* device = SoundDevice())
        device->CloseVoiceStream(&m_sound);
    m_soundOpen = false;
}

} // namespace Platform
} // namespace Orrery
