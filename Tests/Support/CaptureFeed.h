// A microphone of the tests: the capture input's source, fed with PCM that a
// test hands over, and waits on what the input's thread did with it (bounded
// polls of a condition, never a fixed sleep). Installed for the fixture's
// life; tests only.
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/OpenAL/SNDCaptureInput.h"
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SoundFixture {

class CaptureFeed : public Orrery::EngineCore::SNDCaptureInput::Source
{
public:
    CaptureFeed() { Orrery::EngineCore::SNDCaptureInput::SetSource(this); }
    ~CaptureFeed() override
    {
        Orrery::EngineCore::SNDCaptureInput::GetInstance().Stop();
        Orrery::EngineCore::SNDCaptureInput::SetSource(nullptr);
    }
    CaptureFeed(const CaptureFeed&) = delete;
    CaptureFeed& operator=(const CaptureFeed&) = delete;

    bool Open(uint32_t rate) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openedRate = rate;
        return m_opens;
    }
    uint32_t Read(uint8_t* into, uint32_t capacity) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(capacity, m_pending.size()));
        std::memcpy(into, m_pending.data(), count);
        m_pending.erase(0, count);
        m_read += count;
        return count;
    }
    void Close() override {}

    void SetOpens(bool opens) { m_opens = opens; }
    uint32_t GetOpenedRate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_openedRate;
    }
    // Hands samples to the input and waits until its thread put them into
    // the capture buffer; false when that took more than ten seconds.
    bool Feed(const std::vector<int16_t>& samples)
    {
        Orrery::EngineCore::SNDCaptureInput& input = Orrery::EngineCore::SNDCaptureInput::GetInstance();
        const uint32_t before = input.GetBufferedSize();
        const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.append(reinterpret_cast<const char*>(samples.data()), bytes);
        }
        for (int i = 0; i < 10000; ++i)
        {
            if (input.GetBufferedSize() == before + bytes)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Says the samples into the device's running diffusion: captured, taken
    // by a frame and encoded by one pass of the converter, whose thread the
    // caller keeps from starting. The encoded bytes waiting for the network
    // (left in place), or "" when a step failed.
    std::string Diffuse(Orrery::EngineCore::SNDDevice& device, const std::vector<int16_t>& samples)
    {
        using Orrery::EngineCore::Vector3;
        if (!device.IsDiffusing() || !Feed(samples))
            return std::string();
        device.Update(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
        device.GetConverterThread().RunPass(0.01f);
        device.LockCaptureOutput();
        const Orrery::EngineCore::Buffer& output = device.GetCaptureOutput();
        const std::string encoded(reinterpret_cast<const char*>(output.GetData()), output.GetSize());
        device.UnlockCaptureOutput();
        return encoded;
    }

private:
    std::mutex m_mutex;
    std::string m_pending;
    uint64_t m_read = 0;
    uint32_t m_openedRate = 0;
    bool m_opens = true;
};

} // namespace SoundFixture
