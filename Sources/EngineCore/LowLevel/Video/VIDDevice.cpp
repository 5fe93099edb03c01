/*
 * Feeds one camera capture to two kinds of consumer: a texture shared by counted users, and a
 * single pixel map. Both take the latest frame through CopyFrame into a buffer of their own,
 * GetCaptureTexture whenever it is called with users and a running capture, Update no more often
 * than the capture rate. The capture ends when the last consumer leaves, while StopCapture drops
 * both kinds at once. The two static hooks, for the user calls and for the clock, apply to every
 * device in the process.
 */
#include "VIDDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Video/VIDPlatform.h"

#include <algorithm>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const uint8_t kDefaultRate = 15;
const uint16_t kDefaultWidth = 320;
const uint16_t kDefaultHeight = 240;
const uint32_t kOpaqueBlack = 0xFF000000; // bytes 0, 0, 0, 255

VIDDevice::TextureUserCallRecorder s_textureUserCallRecorder = nullptr;
void* s_textureUserCallRecorderData = nullptr;
VIDDevice::FrameClock s_frameClock = nullptr;
void* s_frameClockData = nullptr;

// The smallest power of two strictly above the side.
uint32_t TextureSide(uint32_t side)
{
    uint32_t size = 1;
    // A side that is already a power of two still doubles: 256 gives 512, as 320 does.
    while (size <= side)
        size <<= 1;
    return size;
}

bool FillOpaqueBlack(Buffer& buffer, uint32_t pixelCount)
{
    // The buffer's size is later the capacity given to CopyFrame; a 320 x 240 map gives 307200
    // bytes.
    const uint32_t size = pixelCount * 4;
    if (!buffer.Reserve(size) || !buffer.SetSize(size))
        return false;
    for (uint32_t i = 0; i < pixelCount; ++i)
        std::memcpy(buffer.GetData() + i * 4, &kOpaqueBlack, 4);
    return true;
}

// RGBA to BGRA in place, and back.
void SwapRedAndBlue(uint8_t* pixels, uint32_t pixelCount)
{
    for (uint32_t i = 0; i < pixelCount; ++i, pixels += 4)
    {
        const uint8_t blue = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = blue;
    }
}

// Frames arrive as RGBA, so for a texture in one of these formats GetCaptureTexture swaps red and
// blue before the upload.
bool IsBlueFirstFormat(uint8_t format) { return format == 2 || format == 5 || format == 6 || format == 9 || format == 10; }
} // namespace

VIDDevice::VIDDevice()
{
    // Without camera support nothing else fills the list, and its count has to read 0.
    std::memset(&m_deviceList, 0, sizeof(m_deviceList));
    if (VIDPlatformIsCameraSupported())
        VIDPlatformFillDeviceList(m_deviceList);
    // The platform writes the count itself, and GetCaptureDeviceNameAt relies on it as the bound
    // of the name slots.
    if (m_deviceList.count > kMaxDeviceCount)
        m_deviceList.count = kMaxDeviceCount;
    m_initialised = true;
}

VIDDevice::~VIDDevice() { StopCapture(); }

void VIDDevice::SetTextureUserCallRecorder(TextureUserCallRecorder recorder, void* data)
{
    s_textureUserCallRecorder = recorder;
    s_textureUserCallRecorderData = data;
}

// Set the clock before a pixel-map capture starts: m_frameStart is taken only in
// RestartFrameClock, so a change midway would compare times on different scales.
void VIDDevice::SetFrameClock(FrameClock clock, void* data)
{
    s_frameClock = clock;
    s_frameClockData = data;
}

static_assert(sizeof(VIDDevice::DeviceList) == 1 + 2048, "a count byte and the name area");

bool VIDDevice::AppendDeviceName(DeviceList& list, const char* name)
{
    if (list.count >= kMaxDeviceCount)
        return false;
    size_t length = name ? std::strlen(name) : 0;
    if (length >= kDeviceNameSize)
    {
        // The cut falls before name[63]. If a three-byte character fills bytes 62 to 64, name[63]
        // is a continuation byte, so the length drops to 62 and the whole character goes.
        length = kDeviceNameSize - 1;
        // Not inside a character: back off over its continuation bytes.
        while (length > 0 && (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    char* slot = list.names[list.count++];
    // Clearing the slot supplies the terminator, which the copy below leaves out. A null name
    // still takes a slot, as an empty text.
    std::memset(slot, 0, kDeviceNameSize);
    if (length)
        std::memcpy(slot, name, length);
    return true;
}

const char* VIDDevice::GetCaptureDeviceNameAt(uint32_t index) const
{
    return index < m_deviceList.count ? m_deviceList.names[index] : nullptr;
}

void VIDDevice::SetActiveCaptureDevice(uint8_t index)
{
    if (!m_capturing)
        m_activeDevice = index;
}

bool VIDDevice::StartCapture()
{
    // Size, rate and device reach the platform only here, so a change while capturing waits for
    // the next start, although Update follows a new rate at once.
    if (m_initialised && !m_capturing)
    {
        m_capturing =
            VIDPlatformStartCapture(GetCaptureMutex(), m_activeDevice, m_captureWidth, m_captureHeight, m_captureRate);
    }
    return m_capturing;
}

void VIDDevice::StopCapture()
{
    const bool wasCapturing = m_capturing;
    m_capturing = false;
    ReleaseCaptureTexture();
    ReleaseTarget();
    // Users that are still registered lose their count here; their later RemoveTextureUser calls
    // find 0 and change nothing.
    m_textureUsers = 0;
    if (wasCapturing)
        VIDPlatformStopCapture();
}

bool VIDDevice::GetCaptureSize(uint16_t& width, uint16_t& height) const
{
    // Cleared before the check, so that a caller that ignores the result reads 0 by 0.
    width = height = 0;
    if (!m_initialised || !m_capturing)
        return false;
    return VIDPlatformGetCaptureSize(width, height);
}

bool VIDDevice::CopyFrame(uint8_t* buffer, uint32_t capacity)
{
    uint16_t width = 0, height = 0;
    if (!m_capturing || !GetCaptureSize(width, height) || !VIDPlatformCopyFrame(buffer, capacity))
        return false;
    if (m_thread.GetFlip())
    {
        // Only the whole rows the buffer holds.
        const uint32_t rowBytes = static_cast<uint32_t>(width) * 4;
        // A frame 240 wide has rows of 960 bytes, so a capacity of 100000 mirrors 104 rows and
        // leaves the last 160 bytes as copied.
        const uint32_t rows = std::min<uint32_t>(height, capacity / rowBytes);
        for (uint32_t y = 0; y < rows; ++y)
        {
            uint8_t* row = buffer + static_cast<size_t>(y) * rowBytes;
            // Whole pixels trade places from the edges inwards; with a width of 5, 0 and 4 swap,
            // then 1 and 3, and 2 stays.
            for (uint32_t left = 0, right = width - 1u; left < right; ++left, --right)
                std::swap_ranges(row + left * 4, row + left * 4 + 4, row + right * 4);
        }
    }
    return true;
}

void VIDDevice::ReleaseCaptureTexture()
{
    if (m_captureTexture)
        m_captureTexture->Release();
    m_captureTexture = nullptr;
    m_textureBuffer.Reallocate(0);
}

void VIDDevice::ReleaseTarget()
{
    if (m_targetPixelMap)
        m_targetPixelMap->Release();
    m_targetPixelMap = nullptr;
    m_pixelMapBuffer.Reallocate(0);
}

bool VIDDevice::StartCaptureToPixelMap(GFXPixelMap* pixelMap)
{
    if (!pixelMap || !m_initialised || !StartCapture())
        return false;
    if (pixelMap != m_targetPixelMap)
    {
        // The new map's reference is taken first, so that releasing the old target cannot free it.
        // The buffer is filled only afterwards, because ReleaseTarget empties it.
        pixelMap->AddRef();
        ReleaseTarget();
        m_targetPixelMap = pixelMap;
    }
    // Sized by the map: frames that do not fit in it are never copied.
    if (!FillOpaqueBlack(m_pixelMapBuffer, pixelMap->GetWidth() * pixelMap->GetHeight()))
    {
        ReleaseTarget();
        return false;
    }
    // The first frame is due one full interval from now.
    RestartFrameClock();
    return true;
}

void VIDDevice::StopCaptureToPixelMap()
{
    // Without a target nothing stops, so a capture begun directly with StartCapture goes on.
    if (!m_targetPixelMap)
        return;
    ReleaseTarget();
    if (m_textureUsers == 0)
        StopCapture();
}

bool VIDDevice::AddTextureUser()
{
    const bool started = s_textureUserCallRecorder
                             ? s_textureUserCallRecorder(true, s_textureUserCallRecorderData)
                             : m_initialised && StartCapture();
    if (!started)
        return false;
    // The recorder took the place of StartCapture, which sets this flag; while it is false
    // GetCaptureTexture returns null.
    if (s_textureUserCallRecorder)
        m_capturing = true;
    ++m_textureUsers;
    return true;
}

void VIDDevice::RemoveTextureUser()
{
    if (s_textureUserCallRecorder)
        s_textureUserCallRecorder(false, s_textureUserCallRecorderData);
    // The recorder hears of every removal, but a surplus one must stop here, or the unsigned count
    // would wrap around.
    if (m_textureUsers == 0)
        return;
    if (--m_textureUsers == 0)
    {
        ReleaseCaptureTexture();
        if (!m_targetPixelMap)
            StopCapture();
    }
}

GFXTexture* VIDDevice::GetCaptureTexture()
{
    uint16_t width = 0, height = 0;
    if (!m_capturing || m_textureUsers == 0 || !GetCaptureSize(width, height) || width == 0 || height == 0)
    {
        ReleaseCaptureTexture();
        return nullptr;
    }
    // A texture that is large enough is kept, so a smaller frame reuses it.
    if (!m_captureTexture || m_captureTexture->GetWidth() < width || m_captureTexture->GetHeight() < height)
    {
        ReleaseCaptureTexture();
        ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
        auto* texture =
            factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kResourceTypeTexture)) : nullptr;
        // A 240 x 320 frame gets a 256 x 512 texture.
        const uint32_t textureWidth = TextureSide(width), textureHeight = TextureSide(height);
        if (!texture || !FillOpaqueBlack(m_textureBuffer, textureWidth * textureHeight) ||
            !texture->CreateRGBA(textureWidth, textureHeight, 1, GFXTexture::kKindRenderTarget, 0, 0,
                                 m_textureBuffer.GetData(), 0, 1))
        {
            if (texture)
                texture->Release();
            m_textureBuffer.Reallocate(0);
            return nullptr;
        }
        m_captureTexture = texture;
    }
    const uint32_t pixels = static_cast<uint32_t>(width) * height;
    // The frame lies packed at the start of the buffer, in rows of its own width rather than the
    // texture's. When the copy fails, the texture is returned with what it held before.
    if (CopyFrame(m_textureBuffer.GetData(), m_textureBuffer.GetSize()))
    {
        if (IsBlueFirstFormat(m_captureTexture->GetFormat()))
            SwapRedAndBlue(m_textureBuffer.GetData(), pixels);
        m_captureTexture->UpdateData(m_textureBuffer.GetData(), 0, 0, width, height, 1);
    }
    // The caller gets no reference of its own; the device may release the texture on a later call.
    return m_captureTexture;
}

void VIDDevice::RestartFrameClock()
{
    if (s_frameClock)
        m_frameStart = s_frameClock(s_frameClockData);
    else
        m_frameTimer.Reset();
}

double VIDDevice::SecondsSinceFrame()
{
    return s_frameClock ? s_frameClock(s_frameClockData) - m_frameStart : m_frameTimer.Update();
}

bool VIDDevice::Update()
{
    if (!m_initialised)
        return false;
    if (!m_capturing || !m_targetPixelMap || m_pixelMapBuffer.GetSize() == 0)
        return true;
    // The rate is never 0, since the setter turns 0 into 1; at 15 the interval is about 0.067
    // seconds.
    if (SecondsSinceFrame() < 1.0 / m_captureRate)
        return true;
    // Restarted before the frame is checked, so a frame that cannot be delivered costs a whole
    // interval instead of being retried on the next step.
    RestartFrameClock();
    uint16_t width = 0, height = 0;
    GFXPixelMap* map = m_targetPixelMap;
    if (!GetCaptureSize(width, height) || map->GetWidth() < width || map->GetHeight() < height ||
        !CopyFrame(m_pixelMapBuffer.GetData(), m_pixelMapBuffer.GetSize()))
        return true;
    // The map is locked for the copy. If someone already holds it locked, it is locked again after
    // the unlock, so that the holder finds it as it was.
    const bool wasLocked = map->IsLocked();
    if (!wasLocked && !map->Lock())
        return true;
    map->CopyPixels(m_pixelMapBuffer.GetData(), width, height);
    map->Unlock(true);
    if (wasLocked)
        map->Lock();
    return true;
}

void VIDDevice::Reset()
{
    // With texture users left the capture runs on, and the default size and device wait for its
    // next start.
    StopCaptureToPixelMap();
    m_captureRate = kDefaultRate;
    m_captureWidth = kDefaultWidth;
    m_captureHeight = kDefaultHeight;
    m_activeDevice = 0;
}

bool VIDDevice::Shutdown()
{
    if (m_initialised)
        StopCapture();
    return true;
}

} // namespace EngineCore
} // namespace Orrery
