/*
 * Each pass runs under the list mutex: it advances the streams' clocks, decodes or encodes them,
 * and then mixes, so samples decoded in a pass can be mixed in the same one. AddStream decides
 * whether a stream joins the mix; the kRolePlay flag keeps that choice, and Mix and RemoveStream
 * read it. Mixing is paced by m_mixClock against m_mixedUntil, the time up to which audio has been
 * produced. The thread ends by itself when the list is empty, and m_ending, set under the same
 * lock as that test, lets AddStream tell a finishing thread from a working one.
 */
#include "SNDConverterThread.h"

#include "SNDDevice.h"
#include "SNDStream.h"

#include <algorithm>

#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
const useconds_t kSNDConverterPause = 1000;
// Without mixable output for longer than this, started streams skip ahead.
const float kSNDMixStallSeconds = 0.2f;
// A stream whose decoded output stays this quiet adds nothing to the mix.
const uint16_t kSNDMixablePeak = 256;
const float kSNDAudibleGain = 1e-6f * SNDStream::kFullGain;

// Gains are 16-bit fractions: below full gain, 32768 turns a sample of 1000 into 500. The 64-bit
// product keeps negative samples signed, which int32_t times uint32_t would not.
int32_t Scale(int32_t sample, uint32_t gain)
{
    return gain >= SNDStream::kFullGain ? sample : static_cast<int32_t>((static_cast<int64_t>(sample) * gain) >> 16);
}
} // namespace

SNDConverterThread::SNDConverterThread(SNDDevice& device) : m_device(device)
{
    SetName("SNDConverterThread");
    m_voiceOutput.rate = kDefaultVoiceRate;
    m_voiceOutput.channels = 2;
}

SNDConverterThread::~SNDConverterThread()
{
    // The thread must be gone before the members it works on are destroyed.
    Stop();
    // Streams still listed outlive the thread: they must not call back.
    MutexLock lock(m_listMutex);
    for (uint32_t i = 0; i < m_streams.GetCount(); ++i)
        m_streams[i]->SetConverter(nullptr);
}

// Polls until the thread has left Run. It must not be called on the converter thread, which would
// wait for itself, nor with the list mutex held, which a running pass needs to finish.
void SNDConverterThread::Stop()
{
    RequestStop();
    while (IsRunning())
        usleep(kSNDConverterPause);
}

void SNDConverterThread::SetEndOfPassesHook(void (*hook)(void* context), void* context)
{
    MutexLock lock(m_listMutex);
    m_endOfPassesHook = hook;
    m_endOfPassesContext = context;
}

bool SNDConverterThread::IsListed(const SNDStream* stream)
{
    MutexLock lock(m_listMutex);
    for (uint32_t i = 0; i < m_streams.GetCount(); ++i)
        if (m_streams[i] == stream)
            return true;
    return false;
}

bool SNDConverterThread::AddStream(SNDStream* stream)
{
    if (!stream)
        return false;
    const uint32_t roles = stream->GetRoleFlags();
    // The codec opens before the stream is listed, so a pass does not meet an unopened one.
    // Decoding wins when both roles are set; with neither, the stream is refused.
    const bool opened = (roles & SNDStream::kRoleDecode)   ? stream->OpenDecoder()
                        : (roles & SNDStream::kRoleEncode) ? stream->OpenEncoder()
                                                           : false;
    if (!opened)
        return false;
    bool ending = false;
    {
        MutexLock lock(m_listMutex);
        bool listed = false;
        for (uint32_t i = 0; i < m_streams.GetCount() && !listed; ++i)
            listed = m_streams[i] == stream;
        if (!listed && (stream->GetRoleFlags() & SNDStream::kRolePlay))
        {
            // The first mixed stream sets the rate of the mix and later ones must match it: with
            // the mix at 22050, a mono stream at 44100 gets a voice stream of its own.
            if (stream->GetChannelCount() == 1 &&
                (m_mixedStreamCount == 0 || m_voiceOutput.rate == stream->GetRate()))
            {
                MutexLock voice(m_voiceOutput.mutex);
                m_voiceOutput.rate = stream->GetRate();
                // Two bytes per unit of rate are half a second of 16-bit stereo: 44100 bytes at
                // 22050 Hz.
                if (m_mixedStreamCount == 0)
                    m_voiceOutput.output.Reserve(static_cast<uint32_t>(stream->GetRate()) * 2);
                ++m_mixedStreamCount;
            }
            else
            {
                stream->SetPlaysOnItsOwn(m_device.OpenVoiceStream(&stream->GetOutputBlock()));
                // Without the play role Mix passes the stream over, and RemoveStream knows that it
                // was not counted in m_mixedStreamCount.
                stream->SetRoleFlags(stream->GetRoleFlags() & ~SNDStream::kRolePlay);
            }
        }
        if (!listed && m_streams.Add(stream) < 0)
            return false;
        stream->SetConverter(this);
        // Read under the lock in which the stream was listed: either Run's last test sees the new
        // stream and goes on, or m_ending is already true here.
        ending = m_ending;
    }
    if (!m_autoStart)
        return true;
    // A thread that already decided to end is waited for, then started anew.
    if (ending)
    {
        while (IsRunning())
            usleep(kSNDConverterPause / 10);
    }
    if (!IsRunning())
    {
        // Cleared before the start, or the next AddStream would take the new thread for one that
        // is ending.
        m_ending = false;
        Start();
    }
    return true;
}

void SNDConverterThread::RemoveStream(SNDStream* stream)
{
    // A pass holds the list mutex from start to end, so once the stream is unlisted no pass is
    // using it, and the rest can close it without that lock. A stream that is not listed is left
    // untouched.
    bool listed = false;
    {
        MutexLock lock(m_listMutex);
        for (uint32_t i = 0; i < m_streams.GetCount() && !listed; ++i)
        {
            if (m_streams[i] == stream)
            {
                m_streams.RemoveAt(i);
                listed = true;
            }
        }
    }
    if (!listed)
        return;
    // The back-end reads the output block of a stream played on its own:
    // closed before the owner may delete the stream.
    if (stream->PlaysOnItsOwn())
        m_device.CloseVoiceStream(&stream->GetOutputBlock());
    stream->SetPlaysOnItsOwn(false);
    const bool mixed = (stream->GetRoleFlags() & SNDStream::kRolePlay) != 0;
    stream->Close();
    if (mixed)
    {
        MutexLock lock(m_listMutex);
        if (m_mixedStreamCount)
            --m_mixedStreamCount;
    }
}

bool SNDConverterThread::RunPass(float elapsed)
{
    // Held for the whole pass: RemoveStream relies on it to know that the thread has let go of a
    // stream.
    MutexLock lock(m_listMutex);
    const uint32_t count = m_streams.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        SNDStream& stream = *m_streams[i];
        stream.AdvanceClock(elapsed);
        if (stream.GetRoleFlags() & SNDStream::kRoleDecode)
            stream.Decode();
        else if (stream.GetRoleFlags() & SNDStream::kRoleEncode)
            stream.Encode();
    }
    if (m_mixedStreamCount)
    {
        m_mixClock += elapsed;
        Mix();
    }
    return count != 0;
}

int SNDConverterThread::Run()
{
    // One round spans an opened and closed voice output. The inner loop ends on a stop request or
    // an empty list; if streams have arrived by the final test, the next round opens the output
    // again.
    for (;;)
    {
        m_timer.Reset();
        m_device.OpenVoiceStream(&m_voiceOutput);
        while (!IsStopRequested())
        {
            const float elapsed = m_timer.Update();
            m_timer.Reset();
            if (!RunPass(elapsed))
                break;
            usleep(kSNDConverterPause);
            CheckPause();
        }
        m_device.CloseVoiceStream(&m_voiceOutput);
        // Read under the lock: a test clears the hook before its context ends.
        void (*hook)(void*) = nullptr;
        void* context = nullptr;
        {
            MutexLock lock(m_listMutex);
            hook = m_endOfPassesHook;
            context = m_endOfPassesContext;
        }
        if (hook)
            hook(context);
        // A stream added during the last pass keeps the thread going.
        MutexLock lock(m_listMutex);
        // The test and m_ending share one lock, so AddStream cannot list a stream between them
        // unnoticed.
        if (IsStopRequested() || !m_streams.GetCount())
        {
            m_ending = true;
            return 0;
        }
    }
}

void SNDConverterThread::Mix()
{
    const float rate = m_voiceOutput.rate;
    const float behind = m_mixClock - m_mixedUntil + m_mixLag;
    // Bytes of mono 16-bit audio owed since the last mix: 0.01 s at 22050 Hz is 220 samples, so
    // 440 bytes. A negative value means that audio mixed ahead has not run out yet.
    const int32_t due = 2 * static_cast<int32_t>(rate * behind);
    if (due < 0)
        return;
    const uint32_t count = m_streams.GetCount();
    // The mix takes the shortest ready length among the audible streams: 800 and 600 bytes give
    // 600. It stays -1 when none has output to give.
    int64_t chunk = -1;
    for (uint32_t i = 0; i < count; ++i)
    {
        SNDStream& stream = *m_streams[i];
        if (!(stream.GetRoleFlags() & SNDStream::kRolePlay))
            continue;
        // Cleared first, so a stream skipped by the tests below adds no samples later in this
        // pass.
        stream.SetMixable(false);
        MutexLock lock(stream.GetOutputBlock().mutex);
        const uint32_t size = stream.GetOutput().GetSize();
        if (size <= stream.GetOutputSkip())
            continue;
        if (!(stream.GetLeftGain() > kSNDAudibleGain || stream.GetRightGain() > kSNDAudibleGain))
            continue;
        const int64_t ready = size - stream.GetOutputSkip();
        if (chunk < 0 || ready < chunk)
            chunk = ready;
        stream.SetMixable(stream.GetOutputPeak() > kSNDMixablePeak);
    }
    if (chunk < 0)
    {
        if (behind > kSNDMixStallSeconds)
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                SNDStream& stream = *m_streams[i];
                if (!(stream.GetRoleFlags() & SNDStream::kRolePlay) || !stream.HasStarted())
                    continue;
                MutexLock lock(stream.GetOutputBlock().mutex);
                stream.ConsumeOutput(stream.GetOutputSkip() + static_cast<uint32_t>(due));
            }
            m_mixedUntil = m_mixClock;
        }
        return;
    }
    // Too little is ready to cover what is owed: nothing is mixed, and the debt is dropped by
    // restarting the count from now.
    if (chunk < due)
    {
        m_mixLag = 0.0f;
        m_mixedUntil = m_mixClock;
        return;
    }
    chunk &= ~static_cast<int64_t>(1);
    const uint32_t bytes = static_cast<uint32_t>(chunk);
    MutexLock voice(m_voiceOutput.mutex);
    Buffer& output = m_voiceOutput.output;
    SNDStream::LimitHeldOutput(output, m_voiceOutput.rate, 2, 2 * bytes);
    const uint32_t at = output.GetSize();
    // A failed reserve returns before the clocks or the streams move, so the same samples remain
    // for the next pass.
    const uint32_t needed = at + 2 * bytes;
    // Doubling (the output is held to a few seconds): a back-end that takes it
    // once a frame would otherwise see it copied on every pass.
    if (needed > output.GetCapacity() && !output.Reserve(std::max(needed, 2 * output.GetCapacity())))
        return;
    // A gap over twice the last one raises the lag, which makes later passes mix that much
    // earlier: after 0.010 s, a gap of 0.025 s adds 0.015 s.
    const float interval = m_mixClock - m_mixedUntil;
    if (m_lastMixInterval > 0.0f && interval + m_mixLag > 2.0f * m_lastMixInterval)
        m_mixLag += interval - m_lastMixInterval;
    m_lastMixInterval = interval;
    // The chunk's playing time: 4410 bytes at 22050 Hz last 0.1 s.
    m_mixedUntil = m_mixClock + static_cast<float>(bytes) / (rate * 2.0f);
    output.SetSize(at + 2 * bytes);
    uint8_t* pairs = output.GetData() + at;
    // The streams are added onto these bytes, so they must start as silence.
    for (uint32_t i = 0; i < 2 * bytes; ++i)
        pairs[i] = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        SNDStream& stream = *m_streams[i];
        if (!(stream.GetRoleFlags() & SNDStream::kRolePlay))
            continue;
        MutexLock lock(stream.GetOutputBlock().mutex);
        if (stream.IsMixable())
        {
            const uint8_t* samples = stream.GetOutput().GetData() + stream.GetOutputSkip();
            // Signed samples add, saturating at 16 bits; a silent one leaves
            // what the other streams wrote.
            for (uint32_t s = 0; s < bytes / 2; ++s)
            {
                const int32_t sample = SNDStream::ReadSample(samples + 2 * s);
                const int32_t sides[2] = {Scale(sample, stream.GetLeftGain()), Scale(sample, stream.GetRightGain())};
                for (uint32_t side = 0; side < 2; ++side)
                {
                    uint8_t* pair = pairs + 4 * s + 2 * side;
                    // Two loud streams can pass the 16-bit range: 30000 + 10000 is stored as
                    // 32767.
                    const int32_t sum = SNDStream::ReadSample(pair) + sides[side];
                    SNDStream::WriteSample(pair, sum < -32768 ? -32768 : (sum > 32767 ? 32767 : sum));
                }
            }
        }
        // Streams left out of the mix advance by the same chunk, so they stay in step with those
        // that were heard.
        stream.ConsumeOutput(stream.GetOutputSkip() + bytes);
    }
}

} // namespace EngineCore
} // namespace Orrery
