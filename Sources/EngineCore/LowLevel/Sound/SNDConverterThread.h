// The thread that converts every listed voice stream each millisecond and
// mixes the playing mono streams of one rate, at their gains, into one
// stereo voice output that the back-end plays as a voice stream; streams in
// stereo or at another rate play on a back-end voice stream of their own.
// Sound layer; embedded in the sound device, which forwards AddStream and
// RemoveStream. It starts with the first stream and ends after a pass
// without one. Lock order: the list mutex, then a stream's input before its
// output (the raw-PCM step output before input), the voice output mutex.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Sound/SNDStreamOutput.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class SNDDevice;
class SNDStream;

class SNDConverterThread : public Thread
{
public:
    enum : uint16_t { kDefaultVoiceRate = 22050 };

    explicit SNDConverterThread(SNDDevice& device);
    // Requests a stop and waits until the thread has ended.
    ~SNDConverterThread() override;

    // Opens the stream's codec (false when it does not open: not listed),
    // places it in the mix or on a voice stream of its own, lists it and
    // starts the thread.
    bool AddStream(SNDStream* stream);
    // Unlists and closes a listed stream, and closes its own voice stream.
    void RemoveStream(SNDStream* stream);
    bool IsListed(const SNDStream* stream);
    // Stops the thread and waits for its end; the streams stay listed.
    void Stop();

    // One pass as the thread makes it, `elapsed` seconds after the last;
    // false when the list was empty.
    bool RunPass(float elapsed);
    // Tests: off, AddStream does not start the thread and passes are driven
    // with RunPass alone.
    void SetAutoStart(bool autoStart) { m_autoStart = autoStart; }

    SNDStreamOutput& GetVoiceOutput() { return m_voiceOutput; }
    uint32_t GetMixedStreamCount() const { return m_mixedStreamCount; }
    // Tests: called on the thread after its last pass, before it decides to
    // end.
    void SetEndOfPassesHook(void (*hook)(void* context), void* context);

protected:
    int Run() override;

private:
    void Mix();

    SNDDevice& m_device;
    Mutex m_listMutex;
    Array<SNDStream*, kMemCategorySounds> m_streams;
    SNDStreamOutput m_voiceOutput;
    uint32_t m_mixedStreamCount = 0;
    uint16_t m_reserved = 0;
    float m_mixClock = 0.0f;
    float m_mixedUntil = 0.0f;
    float m_lastMixInterval = 0.0f;
    float m_mixLag = 0.0f;
    Timer m_timer;
    // Set under the list mutex once Run decided to end.
    bool m_ending = false;
    bool m_autoStart = true;
    void (*m_endOfPassesHook)(void*) = nullptr;
    void* m_endOfPassesContext = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
