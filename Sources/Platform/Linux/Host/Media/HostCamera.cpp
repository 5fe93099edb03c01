#include "HostCamera.h"

#include "../Process/HostShellConfig.h"

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Mutex.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Orrery {
namespace Platform {

HostCapturePreset ChooseCapturePreset(uint32_t width, uint32_t height, int majorVersion)
{
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (pixels <= 27648)
        return {192, 144};
    if (pixels <= 101376 && majorVersion >= 5)
        return {352, 288};
    if (pixels <= 172800)
        return {480, 360};
    if (pixels <= 307200)
        return {640, 480};
    if (pixels > 518400 || majorVersion < 5)
        return {1280, 720};
    return {960, 540};
}

int GetHostSystemMajorVersion()
{
    const std::string& version = HostShellConfig::GetSystemVersion();
    int major = 0;
    for (size_t i = 0; i < version.size() && version[i] >= '0' && version[i] <= '9' && major < 100000; ++i)
        major = major * 10 + (version[i] - '0');
    return major;
}

bool IsHostCaptureSupported() { return GetHostSystemMajorVersion() > 3; }

void TurnBGRAFrame(const HostCameraFrame& frame, uint8_t* rgba)
{
    // Camera column c, row r goes to output row width - 1 - c, column
    // height - 1 - r. Walked in square tiles: a column-by-column walk of the
    // whole frame touches a new camera row's cache line for every pixel.
    const uint32_t kTile = 32;
    for (uint32_t row0 = 0; row0 < frame.height; row0 += kTile)
    {
        const uint32_t rowEnd = frame.height - row0 < kTile ? frame.height : row0 + kTile;
        for (uint32_t column0 = 0; column0 < frame.width; column0 += kTile)
        {
            const uint32_t columnEnd = frame.width - column0 < kTile ? frame.width : column0 + kTile;
            for (uint32_t column = column0; column < columnEnd; ++column)
            {
                // Offsets, not pointers stepped on: after a tile's last row
                // they may leave the frames, where a pointer must not go.
                size_t in = static_cast<size_t>(row0) * frame.bytesPerRow + static_cast<size_t>(column) * 4;
                size_t at = static_cast<size_t>(frame.width - 1 - column) * frame.height + (frame.height - 1 - row0);
                for (uint32_t row = row0; row < rowEnd; ++row, in += frame.bytesPerRow, --at)
                {
                    const uint8_t* pixel = frame.pixels + in;
                    uint8_t* out = rgba + at * 4;
                    out[0] = pixel[2];
                    out[1] = pixel[1];
                    out[2] = pixel[0];
                    out[3] = pixel[3];
                }
            }
        }
    }
}

namespace CameraPixels {
uint8_t Clamp(int value) { return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); }

// One pixel of studio-range Y'CbCr (Y' 16 to 235, chroma 16 to 240 around
// 128), in 8.8 fixed point.
void StoreBGRA(int y, int u, int v, uint8_t* out)
{
    const int c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
    out[0] = Clamp((c + 516 * d) >> 8);
    out[1] = Clamp((c - 100 * d - 208 * e) >> 8);
    out[2] = Clamp((c + 409 * e) >> 8);
    out[3] = 255;
}
} // namespace CameraPixels

void ConvertYUYVToBGRA(const uint8_t* yuyv, uint32_t width, uint32_t height, uint32_t bytesPerRow, uint8_t* bgra)
{
    for (uint32_t row = 0; row < height; ++row)
    {
        const uint8_t* in = yuyv + static_cast<size_t>(row) * bytesPerRow;
        uint8_t* out = bgra + static_cast<size_t>(row) * width * 4;
        // Two pixels share one U and one V; an odd last pixel uses its pair's.
        for (uint32_t x = 0; x < width; x += 2, in += 4, out += 8)
        {
            CameraPixels::StoreBGRA(in[0], in[1], in[3], out);
            if (x + 1 < width)
                CameraPixels::StoreBGRA(in[2], in[1], in[3], out + 4);
        }
    }
}

bool DecodeMJPEGToBGRA(const uint8_t* data, uint32_t size, std::vector<uint8_t>& bgra, uint32_t& width,
                       uint32_t& height)
{
    // A damaged header must not ask for gigabytes: no camera sends more.
    const uint64_t kMaxPixels = 4096 * 4096;
    uint32_t w = 0, h = 0;
    if (!EngineCore::ImageUtils::ReadJPGHeader(data, size, w, h) || w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF ||
        static_cast<uint64_t>(w) * h > kMaxPixels)
        return false;
    // The engine's decoder writes RGB rows bottom-up; widened and turned
    // upright in place, so that bgra stays as it was if any step fails.
    using EngineCore::ImageUtils;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    if (!ImageUtils::DecodeJPG(data, size, w, h, pixels.data(), static_cast<uint32_t>(pixels.size())) ||
        !ImageUtils::ConvertPixels(w, h, pixels.data(), ImageUtils::kImageFormatRGB, pixels.data(),
                                   ImageUtils::kImageFormatBGRA) ||
        !ImageUtils::Flip(w, h, 4, pixels.data(), true))
        return false;
    bgra.swap(pixels);
    width = w;
    height = h;
    return true;
}

HostCaptureReceiver::~HostCaptureReceiver()
{
    EngineCore::MutexLock lock(m_mutex);
    std::free(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
}

void HostCaptureReceiver::OnFrame(const HostCameraFrame& frame)
{
    const uint64_t size = static_cast<uint64_t>(frame.width) * frame.height * 4;
    if (frame.format != kHostPixelFormatBGRA || !frame.pixels || size == 0 || frame.width > 0xFFFF ||
        frame.height > 0xFFFF || frame.bytesPerRow < frame.width * 4 || size > 0xFFFFFFFFu)
        return;
    EngineCore::MutexLock lock(m_mutex);
    // The turned image is packed, so the buffer holds exactly its pixels,
    // whatever padding the camera's rows carry.
    if (size != m_size)
    {
        std::free(m_buffer);
        m_buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        m_size = m_buffer ? static_cast<uint32_t>(size) : 0;
    }
    // Same byte count, other sides (a turned camera): the sides still change.
    m_frameWidth = m_buffer ? static_cast<uint16_t>(frame.width) : 0;
    m_frameHeight = m_buffer ? static_cast<uint16_t>(frame.height) : 0;
    if (!m_buffer)
        return;
    TurnBGRAFrame(frame, m_buffer);
}

uint32_t HostCaptureReceiver::CopyCurrentFrame(uint8_t* destination, uint32_t capacity) const
{
    EngineCore::MutexLock lock(m_mutex);
    if (!destination || !m_buffer || m_frameWidth == 0 || m_frameHeight == 0)
        return 0;
    const uint32_t size = m_size < capacity ? m_size : capacity;
    std::memcpy(destination, m_buffer, size);
    return size;
}

void FillHostCameraPattern(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, uint32_t bytesPerRow)
{
    bytes.assign(static_cast<size_t>(bytesPerRow) * height, 0xEE);
    for (uint32_t y = 0; y < height; ++y)
    {
        uint8_t* row = bytes.data() + static_cast<size_t>(y) * bytesPerRow;
        for (uint32_t x = 0; x < width; ++x)
        {
            row[x * 4 + 0] = static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
            row[x * 4 + 1] = static_cast<uint8_t>(height > 1 ? y * 255 / (height - 1) : 0);
            row[x * 4 + 2] = (x < width / 2 && y < height / 2) ? 255 : 0;
            row[x * 4 + 3] = 255;
        }
    }
}

std::vector<std::string> GetConfiguredCameraNames()
{
    std::vector<std::string> names;
    std::string list;
    if (!HostShellConfig::GetLaunchKey(HostShellConfig::kKeyCameras, list))
        return names;
    size_t start = 0;
    while (start <= list.size())
    {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

} // namespace Platform
} // namespace Orrery
