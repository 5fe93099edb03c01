// libFuzzer target of the voice streams received from peers: each input is a
// run of steps for two speakers' incoming streams, as the network code makes
// them (a frame's rate, channel count and data: none without a rate or a
// channel count, a new stream when either changes, else the data appended
// after the converted bytes are dropped), the converter thread's passes
// (decoding and the mix) with the elapsed time of each, the back-end taking
// what was decoded, and a speaker leaving. The
// converter runs on the calling thread, so that each input replays the same;
// the sound device runs on OpenAL Soft's null driver. Decoded output must be
// whole 16-bit samples, and no more than the input's codes can give.
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Orrery::EngineCore;

namespace {

const uint32_t kSpeakers = 2;

SNDDevice* StartDevice()
{
    FuzzSupport::KernelHome({});
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("ALSOFT_CONF", "/dev/null", 1);
    SNDDevice* device = Kernel::GetInstance()->GetSNDDevice();
    if (!device->Init())
        fprintf(stderr, "Voice stream fuzzer: no sound device, streams played on their own are not played\n");
    device->GetConverterThread().SetAutoStart(false);
    return device;
}

// The network code's end of one speaker's stream.
struct Speaker
{
    SNDStream* stream = nullptr;
    // Input bytes handed over in all, for the output bound.
    uint64_t received = 0;

    void Leave(SNDDevice* device)
    {
        if (!stream)
            return;
        device->RemoveStream(stream);
        Memory::Delete(stream);
        stream = nullptr;
        received = 0;
    }
    void Receive(SNDDevice* device, uint16_t rate, uint8_t channels, const FuzzSupport::Bytes& data)
    {
        if (data.empty() || !rate || !channels)
            return;
        if (stream && (stream->GetRate() != rate || stream->GetChannelCount() != channels))
            Leave(device);
        if (stream)
        {
            stream->LockInput();
            stream->DropConvertedInput();
            stream->GetInput().AddData(static_cast<uint32_t>(data.size()), data.data());
            stream->UnlockInput();
        }
        else
        {
            stream = Memory::New<SNDStream>(kMemCategoryNetwork);
            if (!stream)
                return;
            stream->SetRoleFlags(SNDStream::kRolesIncoming);
            stream->SetChannelCount(channels);
            stream->SetRate(rate);
            stream->GetInput().AddData(static_cast<uint32_t>(data.size()), data.data());
            device->AddStream(stream);
        }
        received += data.size();
    }
    void Check() const
    {
        if (!stream)
            return;
        stream->LockOutput();
        const uint32_t size = stream->GetOutput().GetSize();
        stream->UnlockOutput();
        // Each input byte gives two samples, four bytes, at most.
        if ((size & 1) || size > 4 * received)
        {
            fprintf(stderr, "Voice stream fuzzer: %u output bytes from %llu input bytes\n", size,
                    static_cast<unsigned long long>(received));
            abort();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SNDDevice* device = StartDevice();
    SNDConverterThread& converter = device->GetConverterThread();
    Speaker speakers[kSpeakers];
    FuzzSupport::Input in(data, size);
    const Vector3 origin(0.0f, 0.0f, 0.0f), forward(0.0f, 0.0f, -1.0f), up(0.0f, 1.0f, 0.0f);
    // Bounded, so that a run of many passes stays short.
    for (uint32_t step = 0; step < 4096 && in.Left() > 0; ++step)
    {
        const uint8_t op = in.Byte();
        Speaker& speaker = speakers[(op >> 4) % kSpeakers];
        switch (op & 3)
        {
        case 0:
        {
            const uint16_t rate = static_cast<uint16_t>(in.U16());
            const uint8_t channels = in.Byte();
            speaker.Receive(device, rate, channels, in.Take(in.U16() & 0x3FFF));
            break;
        }
        case 1:
            // Up to a quarter of a second since the last pass.
            converter.RunPass(static_cast<float>(in.Byte()) / 1000.0f);
            break;
        case 2:
            device->Update(origin, forward, up);
            break;
        default:
            speaker.Leave(device);
            break;
        }
        for (const Speaker& s : speakers)
            s.Check();
    }
    for (Speaker& s : speakers)
        s.Leave(device);
    return 0;
}
