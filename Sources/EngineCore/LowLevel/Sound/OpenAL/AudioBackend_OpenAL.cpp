#include "AudioBackend_OpenAL.h"

#include "ALCheck.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/OGGMemoryStream.h"
#include "EngineCore/LowLevel/Sound/SNDCheckFileImage.h"
#include "EngineCore/LowLevel/Sound/SNDDecodeVAG.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDPlaybackClock.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SNDStreamOutput.h"
#include "SNDAudioSession.h"
#include "SNDCaptureInput.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {

const uint32_t kFirstSampleSource = AudioBackend_OpenAL::kStreamSlotCount;
const float kMinPitch = 0.03125f;
// A rolloff at or below this makes a source follow the listener.
const float kRelativeRolloff = 1e-6f;
const float kReverbLevelStep = 1e-6f;
const uint32_t kSessionActivationTries = 100;
const useconds_t kSessionActivationPause = 500;
const ALsizei kVAGRate = 44100;
const uint8_t kMP3FrameByte = 0xFF;
// OpenAL plays mono and stereo buffers only.
const uint32_t kMaxALChannels = 2;
const char* const kTooManyChannelsWarning = "Too many audio channels (1 or 2 supported)";
// OpenAL takes a buffer's rate and size as signed 32-bit values.
const uint32_t kMaxALRate = 0x7FFFFFFF;
const uint32_t kMaxALBufferBytes = 0x7FFFFFFF;
const double kNanosecond = 1e-9;
// The library's sample offsets are 32.32 fixed point.
const double kFixedOffsetUnit = 1.0 / 4294967296.0;

struct ALStreamRecord
{
    SNDStreamOutput* voice = nullptr;
    MOVMovie* movie = nullptr;
    // Music only: the reader over the music's file image.
    OGGMemoryStream reader;
    ALuint buffers[AudioBackend_OpenAL::kStreamBufferCount] = {};
    // The decoded byte position where each buffer's data started.
    uint32_t cursors[AudioBackend_OpenAL::kStreamBufferCount] = {};
    uint32_t byteCounts[AudioBackend_OpenAL::kStreamBufferCount] = {};
    uint32_t totalSize = 0;
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;
    int32_t sourceIndex = -1;
    uint32_t queuedCount = 0;
    // Music only, in sample frames since the play: what left the queue, and
    // the position last reported (it never goes back within a play).
    uint64_t unqueuedFrames = 0;
    double heardFrame = 0.0;
    // The device clock when the source last started or resumed: an offset
    // read from a mix before it says nothing of the time since.
    int64_t startClock = 0;
};

struct ALSourceRecord
{
    ALuint name = 0;
    ALStreamRecord* stream = nullptr;
    uint32_t playStamp = 0;
    float priority = 0.0f;
    // Paused by the channel's owner; only a resume of that owner plays it
    // again, whatever refills its stream.
    bool paused = false;
    // Paused by the device's suspension (or resumed by its owner during it),
    // and played again when it ends.
    bool suspended = false;
    bool created = false;
};

struct ALBackendState
{
    bool canCapture = false;
    bool hasASA = false;
    bool hasEFX = false;
    bool hasEAX20 = false;
    uint32_t sourceCount = 0;
    uint32_t soundCursor = kFirstSampleSource;
    uint32_t playCounter = 0;
    ALSourceRecord sources[AudioBackend_OpenAL::kMaxSources];
    ALStreamRecord* streams[AudioBackend_OpenAL::kStreamSlotCount] = {};
    ALCcontext* context = nullptr;
    ALCdevice* device = nullptr;
    float reverbLevel = 0.0f;
    // No context is current meanwhile: the sources wait for its end.
    bool suspended = false;
    // The source-latency and device-clock extensions, null without them.
    LPALGETSOURCEI64VSOFT getSourceInt64 = nullptr;
    LPALCGETINTEGER64VSOFT getDeviceInt64 = nullptr;
    bool useSourceClock = true;
    SNDPlaybackClock clock;
};

ALBackendState& ALState()
{
    static ALBackendState state;
    return state;
}

// The refill scratch: one music buffer's worth of PCM.
uint8_t g_refillScratch[AudioBackend_OpenAL::kMusicRefillBytes];

ALSourceRecord* ALSourceAt(int32_t channel)
{
    ALBackendState& s = ALState();
    if (channel < 0 || static_cast<uint32_t>(channel) >= s.sourceCount || !s.sources[channel].created)
        return nullptr;
    return &s.sources[channel];
}

// The stream of an identifier (slot + 1); null for an empty or foreign one.
ALStreamRecord* ALStreamOf(uint32_t streamID)
{
    if (streamID == 0 || streamID > AudioBackend_OpenAL::kStreamSlotCount)
        return nullptr;
    return ALState().streams[streamID - 1];
}

ALint ALSourceState(const ALSourceRecord& source)
{
    ALint state = AL_INITIAL;
    LUMO_AL_CALL(alGetSourcei(source.name, AL_SOURCE_STATE, &state));
    return state;
}

ALint ALSourceInt(const ALSourceRecord& source, ALenum parameter)
{
    ALint value = 0;
    LUMO_AL_CALL(alGetSourcei(source.name, parameter, &value));
    return value;
}

ALint ALBufferInt(ALuint buffer, ALenum parameter)
{
    ALint value = 0;
    LUMO_AL_CALL(alGetBufferi(buffer, parameter, &value));
    return value;
}

const char* ALYesNo(bool value) { return value ? "Yes" : "No"; }

const char* ALOrUnknown(const char* text) { return text ? text : "Unknown"; }

void ALOnSessionInterruption(void* device, bool begin) { static_cast<SNDDevice*>(device)->Suspend(begin); }

uint32_t ALFrameBytes(ALenum format)
{
    switch (format)
    {
    case AL_FORMAT_MONO8: return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8: return 2;
    default: return 4;
    }
}

// Loads samples into a buffer; a cut last frame of decoded PCM is left out
// (OpenAL refuses it; file images are refused before). False on an OpenAL
// error.
bool ALLoadSamples(ALuint buffer, ALenum format, const void* data, uint32_t size, uint32_t rate)
{
    const uint32_t frame = ALFrameBytes(format);
    alGetError();
    alBufferData(buffer, format, data, static_cast<ALsizei>(size - size % frame), static_cast<ALsizei>(rate));
    return alGetError() == AL_NO_ERROR;
}

// Loads 16-bit PCM into a buffer; false on an OpenAL error.
bool ALLoadPCM(ALuint buffer, uint32_t channels, const void* data, uint32_t size, uint32_t rate)
{
    return ALLoadSamples(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, data, size, rate);
}

// A new buffer holding the samples; 0 when OpenAL refuses, the buffer name
// then deleted again. error gets the file-image loader's code for the step
// that failed.
ALuint ALNewBuffer(ALenum format, const void* data, uint32_t size, uint32_t rate, ALenum& error)
{
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR)
    {
        error = ALUT_ERROR_GEN_BUFFERS;
        return 0;
    }
    if (ALLoadSamples(buffer, format, data, size, rate))
        return buffer;
    error = ALUT_ERROR_BUFFER_DATA;
    LUMO_AL_CALL(alDeleteBuffers(1, &buffer));
    return 0;
}

// A new buffer holding the 16-bit PCM; 0 when OpenAL refuses.
ALuint ALNewPCMBuffer(uint32_t channels, const void* data, uint32_t size, uint32_t rate)
{
    ALenum error = AL_NO_ERROR;
    return ALNewBuffer(channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, data, size, rate, error);
}

// Creates the source of a record; false (record left uncreated) on an error.
bool ALCreateSource(ALSourceRecord& source)
{
    alGetError();
    alGenSources(1, &source.name);
    source.created = alGetError() == AL_NO_ERROR;
    if (!source.created)
        source.name = 0;
    return source.created;
}

void ALPrimeStreamSource(const ALSourceRecord& source)
{
    LUMO_AL_CALL(alSourcei(source.name, AL_SOURCE_RELATIVE, AL_TRUE));
    LUMO_AL_CALL(alSourcef(source.name, AL_ROLLOFF_FACTOR, 0.0f));
    LUMO_AL_CALL(alSourcei(source.name, AL_BUFFER, 0));
    LUMO_AL_CALL(alSourcei(source.name, AL_LOOPING, AL_FALSE));
}

// The first free stream slot, or -1.
int32_t ALFreeStreamSlot()
{
    for (uint32_t slot = 0; slot < AudioBackend_OpenAL::kStreamSlotCount; ++slot)
    {
        if (!ALState().streams[slot])
            return static_cast<int32_t>(slot);
    }
    return -1;
}

// A new stream record with its buffers; null when either cannot be had.
ALStreamRecord* ALNewStream()
{
    ALStreamRecord* stream = Memory::New<ALStreamRecord>(kMemCategorySounds);
    if (!stream)
        return nullptr;
    alGetError();
    alGenBuffers(AudioBackend_OpenAL::kStreamBufferCount, stream->buffers);
    if (alGetError() != AL_NO_ERROR)
    {
        Memory::Delete(stream);
        return nullptr;
    }
    return stream;
}

void ALDeleteStream(ALStreamRecord* stream)
{
    LUMO_AL_CALL(alDeleteBuffers(AudioBackend_OpenAL::kStreamBufferCount, stream->buffers));
    stream->reader.Close();
    Memory::Delete(stream);
}

// Music: the next piece of the reader; at its end the reader rewinds so the
// music loops.
bool ALRefillMusicBuffer(ALStreamRecord& stream, uint32_t index)
{
    OGGMemoryStream& reader = stream.reader;
    const int64_t cursor = reader.GetPCMCursor();
    const int32_t got = reader.Read(g_refillScratch, AudioBackend_OpenAL::kMusicRefillBytes);
    if (got < 0)
        return false;
    if (got == 0)
    {
        reader.Rewind();
        return false;
    }
    const int32_t channels = reader.GetChannels();
    if (!ALLoadPCM(stream.buffers[index], channels == 1 ? 1 : 2, g_refillScratch, static_cast<uint32_t>(got),
                 static_cast<uint32_t>(reader.GetRate())))
        return false;
    stream.cursors[index] = cursor < 0 ? 0 : static_cast<uint32_t>(cursor);
    stream.byteCounts[index] = static_cast<uint32_t>(got);
    // At its end the music starts again; a short read after a damaged page
    // goes on past the damage instead.
    if (reader.LastReadReachedEnd())
        reader.Rewind();
    return true;
}

bool ALRefillMovieBuffer(ALStreamRecord& stream, uint32_t index)
{
    MOVMovie::AudioOutput& audio = stream.movie->GetAudioOutput();
    MutexLock lock(audio.mutex);
    if (!audio.ready || audio.samples.GetSize() == 0)
        return false;
    if (audio.channels != 1 && audio.channels != 2)
    {
        LUMO_WARNING_ONCE(kLogCategoryNone, kTooManyChannelsWarning);
        return false;
    }
    const uint32_t size = audio.samples.GetSize();
    if (!ALLoadPCM(stream.buffers[index], audio.channels, audio.samples.GetData(), size, audio.rate))
        return false;
    stream.byteCounts[index] = size;
    audio.samples.SetSize(0);
    audio.ready = false;
    return true;
}

bool ALRefillVoiceBuffer(ALStreamRecord& stream, uint32_t index)
{
    SNDStreamOutput& voice = *stream.voice;
    MutexLock lock(voice.mutex);
    const uint32_t size = voice.output.GetSize();
    if (size == 0 || (voice.channels != 1 && voice.channels != 2))
        return false;
    if (!ALLoadPCM(stream.buffers[index], voice.channels, voice.output.GetData(), size, voice.rate))
        return false;
    stream.byteCounts[index] = size;
    voice.output.SetSize(0);
    return true;
}

// Fills one buffer of a stream; true when it was filled.
bool ALRefillStreamBuffer(ALStreamRecord& stream, uint32_t index)
{
    if (stream.movie)
        return ALRefillMovieBuffer(stream, index);
    if (stream.voice)
        return ALRefillVoiceBuffer(stream, index);
    return ALRefillMusicBuffer(stream, index);
}

uint32_t ALNextBuffer(uint32_t index) { return (index + 1) % AudioBackend_OpenAL::kStreamBufferCount; }

bool ALIsMusic(const ALStreamRecord& stream) { return !stream.movie && !stream.voice; }

uint32_t ALMusicFrameBytes(const ALStreamRecord& stream) { return stream.reader.GetChannels() == 1 ? 2 : 4; }

int64_t ALMonotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ALHasSourceClock()
{
    const ALBackendState& s = ALState();
    return s.useSourceClock && s.getSourceInt64 && s.getDeviceInt64 && s.device;
}

// The device clock and the time from a mix to its sound (both ns), also
// handed to the mapping; false without the extensions.
bool ALReadDeviceClock(int64_t& clock, int64_t& latency)
{
    ALBackendState& s = ALState();
    if (!ALHasSourceClock())
        return false;
    ALCint64SOFT values[2] = {0, 0};
    s.getDeviceInt64(s.device, ALC_DEVICE_CLOCK_LATENCY_SOFT, 2, values);
    clock = values[0];
    latency = values[1] > 0 ? values[1] : 0;
    s.clock.Observe(clock, ALMonotonicNow());
    return true;
}

// A music source starts or resumes at the next mix: until then the position
// holds.
void ALMarkMusicStart(ALStreamRecord& stream)
{
    int64_t clock = 0, latency = 0;
    if (ALReadDeviceClock(clock, latency))
        stream.startClock = clock;
}

// The frames of the buffers now queued, past the ones that left.
double ALQueueEndFrame(const ALStreamRecord& stream)
{
    uint64_t bytes = 0;
    for (uint32_t k = 0; k < stream.queuedCount && k < AudioBackend_OpenAL::kStreamBufferCount; ++k)
        bytes += stream.byteCounts[(stream.readIndex + k) % AudioBackend_OpenAL::kStreamBufferCount];
    return static_cast<double>(stream.unqueuedFrames + bytes / ALMusicFrameBytes(stream));
}

// The music's progress (0..1 of its decoded bytes) at a frame of its queue.
// A frame before the queue (the sound heard lags the mix) is counted back
// from the first queued buffer, across the loop's start when it must.
float ALMusicProgressAt(const ALStreamRecord& stream, double frame)
{
    if (stream.totalSize == 0)
        return 0.0f;
    const double frameBytes = ALMusicFrameBytes(stream);
    double at = frame - static_cast<double>(stream.unqueuedFrames);
    double bytes = stream.cursors[stream.readIndex] + at * frameBytes;
    for (uint32_t k = 0; k < stream.queuedCount && k < AudioBackend_OpenAL::kStreamBufferCount; ++k)
    {
        const uint32_t index = (stream.readIndex + k) % AudioBackend_OpenAL::kStreamBufferCount;
        const double frames = stream.byteCounts[index] / ALMusicFrameBytes(stream);
        if (at < frames || k + 1 == stream.queuedCount)
        {
            bytes = stream.cursors[index] + std::min(at, frames) * frameBytes;
            break;
        }
        at -= frames;
    }
    if (bytes < 0.0)
        bytes += stream.totalSize;
    const double progress = bytes / stream.totalSize;
    return static_cast<float>(progress < 0.0 ? 0.0 : (progress > 1.0 ? 1.0 : progress));
}

// The decoded byte where a music starts at a progress (0..1 of its length).
// A music loops, so its end is its start: 1, and anything outside 0..1 or
// not a number, plays it from the start.
uint64_t ALMusicStartByte(const ALStreamRecord& stream, float progress)
{
    if (!(progress > 0.0f && progress < 1.0f))
        return 0;
    return static_cast<uint64_t>(static_cast<double>(progress) * stream.totalSize);
}

// The frame of a music's queue heard now. With the library's device clock it
// is the offset of the last mix moved on by the time since that mix, less
// the device's latency, so that it moves every frame and follows the sound;
// it never passes what is queued and never goes back. Without the clock it
// is the offset of the last mix. A paused or not yet mixed music holds where
// it was, and a starved one where its queue ran out.
double ALHeardMusicFrame(ALStreamRecord& stream, const ALSourceRecord& source)
{
    const ALint state = ALSourceState(source);
    if (state == AL_STOPPED)
        stream.heardFrame = std::max(stream.heardFrame, ALQueueEndFrame(stream));
    if (state != AL_PLAYING && state != AL_PAUSED)
        return stream.heardFrame;
    if (!ALHasSourceClock())
    {
        stream.heardFrame = static_cast<double>(stream.unqueuedFrames + ALSourceInt(source, AL_SAMPLE_OFFSET));
        return stream.heardFrame;
    }
    if (state == AL_PAUSED || source.paused || source.suspended)
        return stream.heardFrame;
    // The device clock first: a mix between the two reads then only makes
    // the source's newer, so the time moved on past its mix stays within
    // the mapping's lead over the device clock seen, and a stalled device
    // holds the position there.
    int64_t clock = 0, latency = 0, deviceNow = 0;
    ALReadDeviceClock(clock, latency);
    ALint64SOFT mix[2] = {0, 0};
    LUMO_AL_CALL(ALState().getSourceInt64(source.name, AL_SAMPLE_OFFSET_CLOCK_SOFT, mix));
    if (mix[1] <= stream.startClock || !ALState().clock.DeviceTimeAt(ALMonotonicNow(), deviceNow))
        return stream.heardFrame;
    const int64_t ahead = std::min(std::max<int64_t>(deviceNow - mix[1], 0), ALState().clock.MaxLead());
    double frame = static_cast<double>(stream.unqueuedFrames) + static_cast<double>(mix[0]) * kFixedOffsetUnit +
                   static_cast<double>(ahead - latency) * kNanosecond * stream.reader.GetRate();
    frame = std::min(frame, ALQueueEndFrame(stream));
    stream.heardFrame = std::max(frame, stream.heardFrame);
    return stream.heardFrame;
}

// One stream's frame step: drop what was played, refill at most one buffer,
// and restart the source after an underrun or a movie's pause.
void ALUpdateStream(ALStreamRecord& stream)
{
    ALSourceRecord* source = ALSourceAt(stream.sourceIndex);
    if (!source)
        return;
    ALint processed = ALSourceInt(*source, AL_BUFFERS_PROCESSED);
    if (processed > 0)
    {
        ALuint done[AudioBackend_OpenAL::kStreamBufferCount];
        if (processed > static_cast<ALint>(AudioBackend_OpenAL::kStreamBufferCount))
            processed = AudioBackend_OpenAL::kStreamBufferCount;
        LUMO_AL_CALL(alSourceUnqueueBuffers(source->name, processed, done));
        for (ALint k = 0; k < processed && ALIsMusic(stream); ++k)
            stream.unqueuedFrames +=
                stream.byteCounts[(stream.readIndex + k) % AudioBackend_OpenAL::kStreamBufferCount] /
                ALMusicFrameBytes(stream);
        stream.readIndex = (stream.readIndex + static_cast<uint32_t>(processed)) % AudioBackend_OpenAL::kStreamBufferCount;
    }
    if (ALSourceInt(*source, AL_BUFFERS_QUEUED) < static_cast<ALint>(AudioBackend_OpenAL::kStreamBufferCount) &&
        ALRefillStreamBuffer(stream, stream.writeIndex))
    {
        LUMO_AL_CALL(alSourceQueueBuffers(source->name, 1, &stream.buffers[stream.writeIndex]));
        stream.writeIndex = ALNextBuffer(stream.writeIndex);
    }
    const ALint queued = ALSourceInt(*source, AL_BUFFERS_QUEUED);
    const ALint state = ALSourceState(*source);
    stream.queuedCount = static_cast<uint32_t>(queued);
    if (stream.movie && stream.movie->IsPaused())
    {
        LUMO_AL_CALL(alSourcePause(source->name));
    }
    else if (!source->paused && !source->suspended && state != AL_PLAYING && queued > 0)
    {
        // A starved source stops by itself, and a primed producer stream
        // waits paused for its first sound; a pause someone asked for is
        // theirs to end.
        if (ALIsMusic(stream))
            ALMarkMusicStart(stream);
        LUMO_AL_CALL(alSourcePlay(source->name));
    }
}

// error: the code a load step found, or 0 to read the libraries' own.
void ALLogSampleLoadError(ALenum error)
{
    if (error == ALUT_ERROR_NO_ERROR)
        error = alutGetError();
    if (error == ALUT_ERROR_NO_ERROR)
        error = alGetError();
    const char* text = nullptr;
    // One line per library error code.
    switch (error)
    {
    case ALUT_ERROR_OUT_OF_MEMORY: text = "ALUT ran out of memory."; break;
    case ALUT_ERROR_INVALID_OPERATION: text = "ALUT has not been initialised."; break;
    case ALUT_ERROR_NO_CURRENT_CONTEXT: text = "There is no current AL context."; break;
    case ALUT_ERROR_AL_ERROR_ON_ENTRY:
        text = "There was already an AL error on entry to alutCreateBufferFromFileImage.";
        break;
    case ALUT_ERROR_ALC_ERROR_ON_ENTRY:
        text = "There was already an ALC error on entry to alutCreateBufferFromFileImage.";
        break;
    case ALUT_ERROR_GEN_BUFFERS: text = "There was an error generating an AL buffer."; break;
    case ALUT_ERROR_BUFFER_DATA: text = "There was an error passing buffer data to AL."; break;
    case ALUT_ERROR_UNSUPPORTED_FILE_TYPE: text = "Unsupported file type."; break;
    case ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE: text = "Unsupported mode within an otherwise usable file type."; break;
    case ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA: text = "The sound data was corrupt or truncated."; break;
    case AL_INVALID_NAME: text = "AL_INVALID_NAME"; break;
    case AL_INVALID_ENUM: text = "AL_INVALID_ENUM"; break;
    case AL_INVALID_VALUE: text = "AL_INVALID_VALUE"; break;
    case AL_INVALID_OPERATION: text = "AL_INVALID_OPERATION"; break;
    case AL_OUT_OF_MEMORY: text = "AL_OUT_OF_MEMORY"; break;
    default: break;
    }
    if (text)
        Log::WarningF(kLogCategoryDebug, "SND Driver Error : %s", text);
    else
        Log::WarningF(kLogCategoryDebug, "SND Driver Error : %d", static_cast<int>(error));
}

// A VAG image decoded into a new mono buffer; 0 when nothing came.
ALuint ALLoadVAG(const void* data, uint32_t size)
{
    Buffer scratch;
    uint32_t written = 0;
    // Sized from the whole blocks in 64 bits: 8 x the image size wrapped.
    const uint64_t capacity = SNDVAGOutputBytes(size);
    if (capacity == 0 || capacity > kMaxALBufferBytes || !scratch.Reserve(static_cast<uint32_t>(capacity)))
        return 0;
    SNDDecodeVAG(data, size, static_cast<uint32_t>(capacity), scratch.GetData(), written);
    return written ? ALNewPCMBuffer(1, scratch.GetData(), written, kVAGRate) : 0;
}

// A WAV or AU image through the file-image loader, checked first since the
// loader believes the header's lengths. The loader gives the samples and the
// buffer is made here, so that each failure deletes its name. 0 with error
// set on failure.
ALuint ALLoadFileImage(const void* data, uint32_t size, ALenum& error)
{
    if (!SNDCheckFileImage(data, size))
    {
        error = ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
        return 0;
    }
    alutGetError();
    ALenum format = AL_NONE;
    ALsizei bytes = 0;
    ALfloat rate = 0.0f;
    void* samples = alutLoadMemoryFromFileImage(data, static_cast<ALsizei>(size), &format, &bytes, &rate);
    if (!samples)
    {
        error = alutGetError();
        return 0;
    }
    // Data that is not a whole number of frames is refused as OpenAL refuses
    // it, not cut to a shorter sound.
    if (bytes < 0 || static_cast<uint32_t>(bytes) % ALFrameBytes(format) != 0)
    {
        std::free(samples);
        error = ALUT_ERROR_BUFFER_DATA;
        return 0;
    }
    // The checked image holds a rate OpenAL takes; the guard keeps the float
    // conversion defined whatever the loader answers.
    const uint32_t hertz = rate >= 1.0f && static_cast<double>(rate) <= kMaxALRate ? static_cast<uint32_t>(rate) : 0;
    const ALuint buffer = ALNewBuffer(format, samples, static_cast<uint32_t>(bytes > 0 ? bytes : 0), hertz, error);
    std::free(samples);
    return buffer;
}

void ALLogDriver(SNDDevice::Capabilities& caps)
{
    const char* const dashes = "--------------------------------------------";
    ALBackendState& s = ALState();
    Log::Message(kLogCategorySound, dashes);
    Log::MessageF(kLogCategorySound, "SND Driver Vendor : %s", ALOrUnknown(alGetString(AL_VENDOR)));
    Log::MessageF(kLogCategorySound, "SND Driver : %s", ALOrUnknown(alGetString(AL_RENDERER)));
    Log::MessageF(kLogCategorySound, "SND Driver Version : %s", ALOrUnknown(alGetString(AL_VERSION)));
    Log::MessageF(kLogCategorySound, "SND Output default specifier : %s",
                  ALOrUnknown(alcGetString(s.device, ALC_DEFAULT_DEVICE_SPECIFIER)));
    // Capture goes through the platform's input queue, not through OpenAL.
    caps.canCapture = 1;
    Log::Message(kLogCategorySound, "SND Capture default specifier : CoreAudio");
    Log::Message(kLogCategorySound, dashes);
    Log::MessageF(kLogCategorySound, "SND ASA Support : %s", ALYesNo(caps.hasASA));
    Log::MessageF(kLogCategorySound, "SND EFX Support : %s", ALYesNo(caps.hasEFX));
    Log::MessageF(kLogCategorySound, "SND EAX 2.0 Support : %s", ALYesNo(caps.hasEAX20));
    Log::MessageF(kLogCategorySound, "SND EAX 3.0 Support : %s", ALYesNo(caps.hasEAX30));
    Log::MessageF(kLogCategorySound, "SND EAX 4.0 Support : %s", ALYesNo(caps.hasEAX40));
    Log::MessageF(kLogCategorySound, "SND EAX 5.0 Support : %s", ALYesNo(caps.hasEAX50));
}

void ALFillCapabilities(SNDDevice::Capabilities& caps)
{
    ALBackendState& s = ALState();
    caps = SNDDevice::Capabilities();
    caps.musicStreamCount = 2;
    caps.canSuspend = 1;
    caps.streamsFromMemory = 1;
    caps.decodesCompressedSamples = 0;
    caps.canCapture = alcIsExtensionPresent(s.device, "ALC_EXT_CAPTURE") ? 1 : 0;
    caps.hasEAX20 = alIsExtensionPresent("EAX2.0") ? 1 : 0;
    caps.hasEAX30 = alIsExtensionPresent("EAX3.0") ? 1 : 0;
    caps.hasEAX40 = alIsExtensionPresent("EAX4.0") ? 1 : 0;
    caps.hasEAX50 = alIsExtensionPresent("EAX5.0") ? 1 : 0;
    s.canCapture = caps.canCapture;
    s.hasASA = caps.hasASA;
    s.hasEFX = caps.hasEFX;
    s.hasEAX20 = caps.hasEAX20;
}

// Where the library offers both, a music's position reads its source's
// offset with the device clock of that mix, and the device's latency.
void ALFindClockExtensions()
{
    ALBackendState& s = ALState();
    if (!s.device || !alIsExtensionPresent("AL_SOFT_source_latency") ||
        !alcIsExtensionPresent(s.device, "ALC_SOFT_device_clock"))
        return;
    s.getSourceInt64 = reinterpret_cast<LPALGETSOURCEI64VSOFT>(alGetProcAddress("alGetSourcei64vSOFT"));
    s.getDeviceInt64 = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(s.device, "alcGetInteger64vSOFT"));
}

// The device's suspension pauses what plays and remembers it; its end plays
// again what it paused, unless the channel's owner (or the movie) paused it
// meanwhile.
void ALSuspendSources(bool suspend)
{
    ALBackendState& s = ALState();
    for (uint32_t i = 0; i < s.sourceCount; ++i)
    {
        ALSourceRecord& source = s.sources[i];
        if (!source.created)
            continue;
        if (suspend && ALSourceState(source) == AL_PLAYING)
        {
            if (source.stream && ALIsMusic(*source.stream))
                ALHeardMusicFrame(*source.stream, source);
            LUMO_AL_CALL(alSourcePause(source.name));
            source.suspended = true;
        }
        else if (!suspend && source.suspended)
        {
            source.suspended = false;
            // A movie paused meanwhile is its stream's to play again.
            const bool moviePaused = source.stream && source.stream->movie && source.stream->movie->IsPaused();
            if (source.paused || moviePaused || ALSourceState(source) != AL_PAUSED)
                continue;
            if (source.stream && ALIsMusic(*source.stream))
                ALMarkMusicStart(*source.stream);
            LUMO_AL_CALL(alSourcePlay(source.name));
        }
    }
}

} // namespace

AudioBackend_OpenAL& AudioBackend_OpenAL::GetInstance()
{
    static AudioBackend_OpenAL instance;
    return instance;
}

bool AudioBackend_OpenAL::Init(SNDDevice& device)
{
    SNDAudioSession::Initialize(ALOnSessionInterruption, &device);
    SNDAudioSession::SetCategory(SNDAudioSession::kCategoryAmbientSound);
    SNDAudioSession::SetActive(true);
    if (!alutInit(nullptr, nullptr))
    {
        // One line for the user: the game goes on without sound.
        Log::WarningF(kLogCategorySound, "OpenAL could not be initialized (%s): sound is off.",
                      alutGetErrorString(alutGetError()));
        return false;
    }
    alGetError();
    ALBackendState& s = ALState();
    s = ALBackendState();
    s.context = alcGetCurrentContext();
    s.device = s.context ? alcGetContextsDevice(s.context) : nullptr;
    SNDDevice::Capabilities& caps = CapabilitiesOf(device);
    ALFillCapabilities(caps);
    ALFindClockExtensions();
    ALLogDriver(caps);
    while (s.sourceCount < kMaxSources && ALCreateSource(s.sources[s.sourceCount]))
        ++s.sourceCount;
    return true;
}

bool AudioBackend_OpenAL::Shutdown()
{
    ALBackendState& s = ALState();
    SNDCaptureInput::GetInstance().Stop();
    StopAll();
    for (uint32_t i = 0; i < s.sourceCount; ++i)
    {
        if (s.sources[i].created)
            LUMO_AL_CALL(alDeleteSources(1, &s.sources[i].name));
        s.sources[i] = ALSourceRecord();
    }
    s.sourceCount = 0;
    // Streams their owners did not close would keep readers and buffers.
    for (ALStreamRecord*& stream : s.streams)
    {
        if (stream)
            ALDeleteStream(stream);
        stream = nullptr;
    }
    // The library closes the device only from a current context with no
    // error pending: a suspended device, or an error some call left behind,
    // would keep the device open and refuse every later start.
    if (s.context)
        alcMakeContextCurrent(s.context);
    alGetError();
    if (s.device)
        alcGetError(s.device);
    if (alutExit())
        Log::Message(kLogCategorySound, "OpenAL did successfully shut down.");
    else
        Log::Warning(kLogCategorySound, "OpenAL failed to shut down properly.");
    s.context = nullptr;
    s.device = nullptr;
    return true;
}

void AudioBackend_OpenAL::Suspend(bool suspend)
{
    ALBackendState& s = ALState();
    if (suspend)
    {
        // Before the context goes: its updates are deferred from then on.
        ALSuspendSources(true);
        s.suspended = true;
        SNDAudioSession::SetActive(false);
        alGetError();
        alcMakeContextCurrent(nullptr);
        if (s.context)
            alcSuspendContext(s.context);
        return;
    }
    SNDAudioSession::SetCategory(SNDAudioSession::kCategoryAmbientSound);
    for (uint32_t tries = 0; tries < kSessionActivationTries && !SNDAudioSession::SetActive(true); ++tries)
        usleep(kSessionActivationPause);
    alGetError();
    alcMakeContextCurrent(s.context);
    if (s.context)
        alcProcessContext(s.context);
    s.suspended = false;
    ALSuspendSources(false);
}

void AudioBackend_OpenAL::Update(const Vector3& position, const Vector3& forward, const Vector3& up)
{
    const ALfloat orientation[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    LUMO_AL_CALL(alListener3f(AL_POSITION, position.x, position.y, position.z));
    LUMO_AL_CALL(alListenerfv(AL_ORIENTATION, orientation));
    // Once a frame at least, the device clock is seen beside the monotonic one.
    int64_t clock = 0, latency = 0;
    ALReadDeviceClock(clock, latency);
    for (ALStreamRecord* stream : ALState().streams)
    {
        if (stream && stream->sourceIndex >= 0)
            ALUpdateStream(*stream);
    }
}

bool AudioBackend_OpenAL::GetCaptureData(uint32_t& size, const uint8_t*& data)
{
    return SNDCaptureInput::GetInstance().Take(size, data);
}

void AudioBackend_OpenAL::ReleaseCaptureData() { SNDCaptureInput::GetInstance().Release(); }

int32_t AudioBackend_OpenAL::PlaySound(SNDSound* sound, float volume, bool loop, float priority, float startOffset,
                                       int32_t, const Vector3* position, const Vector3* velocity,
                                       float rolloffFactor, float referenceDistance)
{
    ALBackendState& s = ALState();
    if (!sound || s.sourceCount <= kFirstSampleSource)
        return -1;
    int32_t taken = -1, candidate = -1;
    // From the cursor to the end, then from the first sample source.
    for (uint32_t step = 0; step < s.sourceCount - kFirstSampleSource && taken < 0; ++step)
    {
        uint32_t i = s.soundCursor + step;
        if (i >= s.sourceCount)
            i -= s.sourceCount - kFirstSampleSource;
        ALSourceRecord& source = s.sources[i];
        if (!source.created || ALSourceInt(source, AL_LOOPING))
            continue;
        const ALint state = ALSourceState(source);
        if (state == AL_INITIAL || state == AL_STOPPED)
            taken = static_cast<int32_t>(i);
        else if (source.priority <= priority &&
                 (candidate < 0 || (source.priority <= s.sources[candidate].priority &&
                                    source.playStamp < s.sources[candidate].playStamp)))
            candidate = static_cast<int32_t>(i);
    }
    if (taken < 0)
    {
        if (candidate < 0)
            return -1;
        StopChannel(candidate);
        taken = candidate;
    }
    s.soundCursor = static_cast<uint32_t>(taken) + 1 >= s.sourceCount ? kFirstSampleSource : taken + 1;
    ALSourceRecord& source = s.sources[taken];
    if (!source.created)
        return -1;
    source.playStamp = s.playCounter++;
    source.priority = priority;
    source.stream = nullptr;
    source.paused = false;
    const Vector3 origin(0.0f, 0.0f, 0.0f);
    const Vector3& at = position ? *position : origin;
    const Vector3& speed = velocity ? *velocity : origin;
    LUMO_AL_CALL(alSource3f(source.name, AL_POSITION, at.x, at.y, at.z));
    LUMO_AL_CALL(alSource3f(source.name, AL_VELOCITY, speed.x, speed.y, speed.z));
    LUMO_AL_CALL(alSourcei(source.name, AL_SOURCE_RELATIVE, rolloffFactor <= kRelativeRolloff ? AL_TRUE : AL_FALSE));
    LUMO_AL_CALL(alSourcef(source.name, AL_ROLLOFF_FACTOR, rolloffFactor));
    LUMO_AL_CALL(alSourcef(source.name, AL_REFERENCE_DISTANCE, referenceDistance));
    LUMO_AL_CALL(alSourcei(source.name, AL_BUFFER, static_cast<ALint>(sound->GetSampleID())));
    LUMO_AL_CALL(alSourcei(source.name, AL_LOOPING, loop ? AL_TRUE : AL_FALSE));
    LUMO_AL_CALL(alSourcef(source.name, AL_GAIN, volume));
    LUMO_AL_CALL(alSourcef(source.name, AL_PITCH, 1.0f));
    LUMO_AL_CALL(alSourcef(source.name, AL_SEC_OFFSET, startOffset * sound->GetLength()));
    LUMO_AL_CALL(alSourcePlay(source.name));
    return taken;
}

int32_t AudioBackend_OpenAL::PlayMusic(SNDMusic* music, float volume, bool, float, float startOffset)
{
    // A music whose stream did not open has id 0: no slot.
    const uint32_t streamID = music ? music->GetStreamID() : 0;
    ALStreamRecord* stream = ALStreamOf(streamID);
    const int32_t slot = static_cast<int32_t>(streamID) - 1;
    ALSourceRecord* source = ALSourceAt(slot);
    if (!stream || !source)
        return -1;
    // Playing again starts over with an empty queue.
    if (stream->sourceIndex >= 0)
        StopChannel(stream->sourceIndex);
    source = ALSourceAt(slot);
    if (!source)
        return -1;
    stream->sourceIndex = slot;
    source->stream = stream;
    source->paused = source->suspended = false;
    // A seek that fails leaves the position unknown: the start is known.
    const uint64_t start = ALMusicStartByte(*stream, startOffset);
    if (start > 0 && !stream->reader.SeekPCMBytes(start))
        stream->reader.Rewind();
    stream->writeIndex = stream->readIndex = stream->queuedCount = 0;
    stream->unqueuedFrames = 0;
    stream->heardFrame = 0.0;
    uint32_t filled = 0;
    while (filled < kStreamBufferCount && ALRefillStreamBuffer(*stream, stream->writeIndex))
    {
        ++filled;
        stream->writeIndex = ALNextBuffer(stream->writeIndex);
    }
    // With nothing queued yet the position reads where the next refill
    // starts, not where the last play's queue stood.
    if (filled == 0)
    {
        const int64_t cursor = stream->reader.GetPCMCursor();
        stream->cursors[0] = cursor > 0 && cursor < stream->totalSize ? static_cast<uint32_t>(cursor) : 0;
    }
    ALPrimeStreamSource(*source);
    if (filled)
        LUMO_AL_CALL(alSourceQueueBuffers(source->name, static_cast<ALsizei>(filled), stream->buffers));
    stream->queuedCount = filled;
    LUMO_AL_CALL(alSourcef(source->name, AL_GAIN, volume));
    LUMO_AL_CALL(alSourcef(source->name, AL_PITCH, 1.0f));
    ALMarkMusicStart(*stream);
    LUMO_AL_CALL(alSourcePlay(source->name));
    return slot;
}

// Movie and voice streams: a slot whose source plays (paused at once) from
// the first refill on.
namespace {
bool ALOpenProducerStream(MOVMovie* movie, SNDStreamOutput* voice)
{
    const int32_t slot = ALFreeStreamSlot();
    ALSourceRecord* source = ALSourceAt(slot);
    if (!source)
        return false;
    ALStreamRecord* stream = ALNewStream();
    if (!stream)
        return false;
    stream->movie = movie;
    stream->voice = voice;
    stream->sourceIndex = slot;
    ALState().streams[slot] = stream;
    source->stream = stream;
    source->paused = false;
    ALPrimeStreamSource(*source);
    LUMO_AL_CALL(alSourcef(source->name, AL_GAIN, 1.0f));
    LUMO_AL_CALL(alSourcef(source->name, AL_PITCH, 1.0f));
    LUMO_AL_CALL(alSourcePlay(source->name));
    LUMO_AL_CALL(alSourcePause(source->name));
    return true;
}

void ALCloseSlot(uint32_t slot)
{
    ALBackendState& s = ALState();
    ALStreamRecord* stream = s.streams[slot];
    if (!stream)
        return;
    if (stream->sourceIndex >= 0)
        AudioBackend_OpenAL::GetInstance().StopChannel(stream->sourceIndex);
    for (ALSourceRecord& source : s.sources)
    {
        if (source.stream == stream)
            source.stream = nullptr;
    }
    ALDeleteStream(stream);
    s.streams[slot] = nullptr;
}
} // namespace

bool AudioBackend_OpenAL::OpenMovieStream(MOVMovie* movie)
{
    return movie && movie->HasSoundtrack() && ALOpenProducerStream(movie, nullptr);
}

void AudioBackend_OpenAL::CloseMovieStream(MOVMovie* movie)
{
    for (uint32_t slot = 0; slot < kStreamSlotCount; ++slot)
    {
        if (movie && ALState().streams[slot] && ALState().streams[slot]->movie == movie)
            ALCloseSlot(slot);
    }
}

bool AudioBackend_OpenAL::OpenVoiceStream(SNDStreamOutput* output)
{
    return output && ALOpenProducerStream(nullptr, output);
}

void AudioBackend_OpenAL::CloseVoiceStream(SNDStreamOutput* output)
{
    for (uint32_t slot = 0; slot < kStreamSlotCount; ++slot)
    {
        if (output && ALState().streams[slot] && ALState().streams[slot]->voice == output)
            ALCloseSlot(slot);
    }
}

float AudioBackend_OpenAL::GetMovieStreamBufferedTime(MOVMovie* movie)
{
    if (!movie)
        return 0.0f;
    for (ALStreamRecord* stream : ALState().streams)
    {
        if (!stream || stream->movie != movie)
            continue;
        const MOVMovie::AudioOutput& audio = movie->GetAudioOutput();
        if (audio.rate == 0 || audio.channels == 0)
            return 0.0f;
        // Movie buffers hold what arrived, not a fixed amount.
        uint64_t bytes = 0;
        for (uint32_t i = 0; i < stream->queuedCount && i < kStreamBufferCount; ++i)
            bytes += stream->byteCounts[(stream->readIndex + i) % kStreamBufferCount];
        return static_cast<float>(bytes) / (static_cast<float>(audio.channels) * audio.rate * 2.0f);
    }
    return 0.0f;
}

void AudioBackend_OpenAL::SetChannelPosition(int32_t channel, const Vector3& position)
{
    if (ALSourceRecord* source = ALSourceAt(channel))
        LUMO_AL_CALL(alSource3f(source->name, AL_POSITION, position.x, position.y, position.z));
}

void AudioBackend_OpenAL::SetChannelVelocity(int32_t channel, const Vector3& velocity)
{
    if (ALSourceRecord* source = ALSourceAt(channel))
        LUMO_AL_CALL(alSource3f(source->name, AL_VELOCITY, velocity.x, velocity.y, velocity.z));
}

void AudioBackend_OpenAL::SetChannelRolloffFactor(int32_t channel, float factor)
{
    ALSourceRecord* source = ALSourceAt(channel);
    if (!source)
        return;
    LUMO_AL_CALL(alSourcef(source->name, AL_ROLLOFF_FACTOR, factor));
    LUMO_AL_CALL(alSourcei(source->name, AL_SOURCE_RELATIVE, factor <= kRelativeRolloff ? AL_TRUE : AL_FALSE));
}

void AudioBackend_OpenAL::SetChannelReferenceDistance(int32_t channel, float distance)
{
    if (ALSourceRecord* source = ALSourceAt(channel))
        LUMO_AL_CALL(alSourcef(source->name, AL_REFERENCE_DISTANCE, distance));
}

bool AudioBackend_OpenAL::IsChannelPlaying(int32_t channel)
{
    ALSourceRecord* source = ALSourceAt(channel);
    if (!source)
        return false;
    // A looping sound counts as playing whatever its state.
    if (ALSourceInt(*source, AL_LOOPING))
        return true;
    const ALint state = ALSourceState(*source);
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool AudioBackend_OpenAL::IsChannelPaused(int32_t channel)
{
    ALSourceRecord* source = ALSourceAt(channel);
    return source && ALSourceState(*source) == AL_PAUSED;
}

float AudioBackend_OpenAL::GetChannelPlaybackProgress(int32_t channel)
{
    ALSourceRecord* source = ALSourceAt(channel);
    if (!source)
        return 0.0f;
    // A music holds its place while paused or starved.
    if (ALStreamRecord* stream = source->stream; stream && ALIsMusic(*stream))
        return ALMusicProgressAt(*stream, ALHeardMusicFrame(*stream, *source));
    if (ALSourceState(*source) != AL_PLAYING)
        return 0.0f;
    const ALint offset = ALSourceInt(*source, AL_BYTE_OFFSET);
    const ALint buffer = ALSourceInt(*source, AL_BUFFER);
    const ALint size = buffer ? ALBufferInt(static_cast<ALuint>(buffer), AL_SIZE) : 0;
    if (size <= 0)
        return 0.0f;
    const float progress = static_cast<float>(offset) / static_cast<float>(size);
    return progress < 0.0f ? 0.0f : (progress > 1.0f ? 1.0f : progress);
}

void AudioBackend_OpenAL::SetChannelPlaybackProgress(int32_t channel, float progress)
{
    ALSourceRecord* source = ALSourceAt(channel);
    if (!source || ALSourceState(*source) != AL_PLAYING)
        return;
    const ALint buffer = ALSourceInt(*source, AL_BUFFER);
    const ALint size = buffer ? ALBufferInt(static_cast<ALuint>(buffer), AL_SIZE) : 0;
    if (size <= 0)
        return;
    // Out-of-range factors are clamped; OpenAL refuses an offset at the end.
    const float factor = progress > 0.0f ? (progress < 1.0f ? progress : 1.0f) : 0.0f;
    ALint offset = static_cast<ALint>(factor * static_cast<float>(size));
    if (offset >= size)
        offset = size - 1;
    LUMO_AL_CALL(alSourcei(source->name, AL_BYTE_OFFSET, offset));
}

void AudioBackend_OpenAL::PauseAll(bool pause)
{
    ALBackendState& s = ALState();
    for (uint32_t i = 0; i < s.sourceCount; ++i)
        PauseChannel(static_cast<int32_t>(i), pause);
}

void AudioBackend_OpenAL::PauseChannel(int32_t channel, bool pause)
{
    ALSourceRecord* source = ALSourceAt(channel);
    if (!source)
        return;
    ALStreamRecord* music = source->stream && ALIsMusic(*source->stream) ? source->stream : nullptr;
    // While the device is suspended the owner's wish is only noted: the
    // suspension paused what played, and its end plays what is not paused.
    const bool deviceSuspended = ALState().suspended;
    if (pause)
    {
        // The position holds where it is heard now (or was, when suspended).
        if (music && !source->paused && !deviceSuspended)
            ALHeardMusicFrame(*music, *source);
        source->paused = true;
        if (!deviceSuspended)
            LUMO_AL_CALL(alSourcePause(source->name));
        return;
    }
    source->paused = false;
    if (deviceSuspended)
    {
        source->suspended = true;
        return;
    }
    // Only a paused source resumes: playing a finished one would restart it.
    // A starved stream is its refill's to restart.
    if (!source->suspended && ALSourceState(*source) == AL_PAUSED)
    {
        if (music)
            ALMarkMusicStart(*music);
        LUMO_AL_CALL(alSourcePlay(source->name));
    }
}

bool AudioBackend_OpenAL::StopAll()
{
    for (uint32_t i = 0; i < ALState().sourceCount; ++i)
        StopChannel(static_cast<int32_t>(i));
    return true;
}

bool AudioBackend_OpenAL::StopChannel(int32_t channel)
{
    ALSourceRecord* source = ALSourceAt(channel);
    if (!source)
        return true;
    LUMO_AL_CALL(alSourcei(source->name, AL_LOOPING, AL_FALSE));
    LUMO_AL_CALL(alSourceStop(source->name));
    LUMO_AL_CALL(alSourceRewind(source->name));
    // A new source is the only way to drop a queue.
    if (ALSourceInt(*source, AL_BUFFERS_QUEUED) > 0)
    {
        LUMO_AL_CALL(alDeleteSources(1, &source->name));
        ALCreateSource(*source);
    }
    source->paused = source->suspended = false;
    if (ALStreamRecord* stream = source->stream)
    {
        stream->writeIndex = stream->readIndex = stream->queuedCount = 0;
        stream->unqueuedFrames = 0;
        stream->heardFrame = 0.0;
        stream->sourceIndex = -1;
        stream->reader.Rewind();
        source->stream = nullptr;
    }
    return true;
}

void AudioBackend_OpenAL::SetMasterVolume(float volume) { LUMO_AL_CALL(alListenerf(AL_GAIN, volume)); }

void AudioBackend_OpenAL::SetAllChannelsVolume(float volume)
{
    for (uint32_t i = 0; i < ALState().sourceCount; ++i)
        SetChannelVolume(static_cast<int32_t>(i), volume);
}

void AudioBackend_OpenAL::SetChannelVolume(int32_t channel, float volume)
{
    if (ALSourceRecord* source = ALSourceAt(channel))
        LUMO_AL_CALL(alSourcef(source->name, AL_GAIN, volume));
}

void AudioBackend_OpenAL::SetChannelPitch(int32_t channel, float pitch)
{
    if (ALSourceRecord* source = ALSourceAt(channel))
        LUMO_AL_CALL(alSourcef(source->name, AL_PITCH, pitch > kMinPitch ? pitch : kMinPitch));
}

void AudioBackend_OpenAL::SetChannelLooping(int32_t channel, bool loop)
{
    if (ALSourceRecord* source = ALSourceAt(channel))
        LUMO_AL_CALL(alSourcei(source->name, AL_LOOPING, loop ? AL_TRUE : AL_FALSE));
}

bool AudioBackend_OpenAL::SampleLoad(uint32_t& sampleID, const void* data, uint32_t size, bool raw,
                                     uint32_t channels, uint32_t rate)
{
    if (!data || size == 0)
        return false;
    sampleID = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    ALenum error = AL_NO_ERROR;
    if (raw)
    {
        // More channels would be loaded as stereo, interleaved wrongly.
        if (channels > kMaxALChannels)
        {
            Log::Warning(kLogCategoryNone, kTooManyChannelsWarning);
            return false;
        }
        sampleID = ALNewPCMBuffer(channels == 1 ? 1 : 2, data, size, rate);
    }
    else if (size >= 4 && bytes[0] == 'V' && bytes[1] == 'A' && bytes[2] == 'G' && bytes[3] == 'p')
        sampleID = ALLoadVAG(data, size);
    else
        sampleID = ALLoadFileImage(data, size, error);
    if (sampleID != 0)
        return true;
    if (bytes[0] == kMP3FrameByte)
        Log::Warning(kLogCategorySound, "MP3 files not supported anymore. Use OGG Vorbis instead.");
    ALLogSampleLoadError(error);
    return false;
}

void AudioBackend_OpenAL::SampleFree(uint32_t sampleID)
{
    if (sampleID == 0)
        return;
    ALBackendState& s = ALState();
    for (uint32_t i = 0; i < s.sourceCount; ++i)
    {
        ALSourceRecord& source = s.sources[i];
        if (!source.created || source.stream || ALSourceInt(source, AL_BUFFER) != static_cast<ALint>(sampleID))
            continue;
        // Looping would keep the source reported playing, and never reused.
        LUMO_AL_CALL(alSourcei(source.name, AL_LOOPING, AL_FALSE));
        LUMO_AL_CALL(alSourceStop(source.name));
        LUMO_AL_CALL(alSourcei(source.name, AL_BUFFER, 0));
    }
    ALuint buffer = sampleID;
    LUMO_AL_CALL(alDeleteBuffers(1, &buffer));
}

float AudioBackend_OpenAL::SampleGetLength(uint32_t sampleID)
{
    if (sampleID == 0 || !alIsBuffer(sampleID))
        return 0.0f;
    const ALint frequency = ALBufferInt(sampleID, AL_FREQUENCY);
    const ALint size = ALBufferInt(sampleID, AL_SIZE);
    const ALint bits = ALBufferInt(sampleID, AL_BITS);
    const ALint channels = ALBufferInt(sampleID, AL_CHANNELS);
    if (frequency <= 0 || size <= 0 || bits < 8 || channels <= 0)
        return 0.0f;
    return static_cast<float>(size) / static_cast<float>(bits / 8) / static_cast<float>(channels) /
           static_cast<float>(frequency);
}

bool AudioBackend_OpenAL::StreamOpen(uint32_t& streamID, const void* data, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size <= 3 || bytes[0] != 'O' || bytes[1] != 'g' || bytes[2] != 'g' || bytes[3] != 'S')
        return false;
    const int32_t slot = ALFreeStreamSlot();
    if (slot < 0)
        return false;
    ALStreamRecord* stream = ALNewStream();
    if (!stream)
        return false;
    if (!stream->reader.Open(data, size))
    {
        ALDeleteStream(stream);
        return false;
    }
    // More channels would be played as stereo, interleaved wrongly.
    const int32_t channels = stream->reader.GetChannels();
    if (channels < 1 || channels > static_cast<int32_t>(kMaxALChannels))
    {
        Log::Warning(kLogCategoryNone, kTooManyChannelsWarning);
        ALDeleteStream(stream);
        return false;
    }
    const int64_t total = stream->reader.GetPCMSize();
    stream->totalSize = total < 0 ? 0 : (total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total));
    ALState().streams[slot] = stream;
    streamID = static_cast<uint32_t>(slot) + 1;
    return true;
}

void AudioBackend_OpenAL::StreamClose(uint32_t streamID)
{
    if (ALStreamOf(streamID))
        ALCloseSlot(streamID - 1);
}

float AudioBackend_OpenAL::StreamGetLength(uint32_t streamID)
{
    ALStreamRecord* stream = ALStreamOf(streamID);
    return stream ? stream->reader.GetDuration() : 0.0f;
}

float AudioBackend_OpenAL::StreamGetCursor(uint32_t streamID)
{
    ALStreamRecord* stream = ALStreamOf(streamID);
    return stream ? stream->reader.GetTimeCursor() : 0.0f;
}

bool AudioBackend_OpenAL::EnableCapture(bool enable, uint32_t& rate)
{
    SNDCaptureInput& input = SNDCaptureInput::GetInstance();
    if (!enable)
    {
        if (!input.Stop())
            return false;
        SNDAudioSession::SetCategory(SNDAudioSession::kCategoryAmbientSound);
        return true;
    }
    SNDAudioSession::SetCategory(SNDAudioSession::kCategoryPlayAndRecord);
    return input.Start(rate);
}

bool AudioBackend_OpenAL::SetReverbPreset(int32_t) { return false; }

void AudioBackend_OpenAL::SetReverbLevel(float level)
{
    float difference = level - ALState().reverbLevel;
    if (difference < 0.0f)
        difference = -difference;
    if (difference >= kReverbLevelStep)
        ALState().reverbLevel = level;
}

uint32_t AudioBackend_OpenAL::GetSourceCount() const { return ALState().sourceCount; }

uint32_t AudioBackend_OpenAL::GetSourceName(int32_t channel) const
{
    ALSourceRecord* source = ALSourceAt(channel);
    return source ? source->name : 0;
}

uint32_t AudioBackend_OpenAL::GetStreamBufferName(uint32_t streamID, uint32_t buffer) const
{
    ALStreamRecord* stream = ALStreamOf(streamID);
    return stream && buffer < kStreamBufferCount ? stream->buffers[buffer] : 0;
}

float AudioBackend_OpenAL::GetReverbLevel() const { return ALState().reverbLevel; }

bool AudioBackend_OpenAL::HasSourceClock() const { return ALHasSourceClock(); }

void AudioBackend_OpenAL::UseSourceClock(bool use) { ALState().useSourceClock = use; }

} // namespace EngineCore
} // namespace Orrery
