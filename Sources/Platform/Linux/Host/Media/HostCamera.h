// The camera capture's building blocks on Linux: the size preset a request
// gets, the conversion of a camera's YUYV or motion-JPEG frames to BGRA, the
// quarter turn from camera BGRA to RGBA, the frame receiver that keeps the
// latest turned frame, and the synthetic cameras' test pattern. The session
// around them is in VIDPlatform.cpp. Main thread; the receiver's buffer is
// written and read under the video device's capture mutex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orrery {
namespace EngineCore {
class Mutex;
}
namespace Platform {

struct HostCapturePreset
{
    uint16_t width;
    uint16_t height;
};

// The preset a request of width x height pixels gets on a system of this
// major version (newer systems offer 352 x 288 and 960 x 540).
HostCapturePreset ChooseCapturePreset(uint32_t width, uint32_t height, int majorVersion);

// The leading number of the configured system version; 0 without one.
int GetHostSystemMajorVersion();
// Cameras exist for the engine from major version 4 on.
bool IsHostCaptureSupported();

enum : uint32_t
{
    kHostPixelFormatBGRA = 0x42475241, // 'BGRA'
    kHostPixelFormatYUV420 = 0x34323076 // '420v'
};

// One camera frame as the source hands it over.
struct HostCameraFrame
{
    const uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerRow; // width x 4 or more: rows may be padded
    uint32_t format;
};

// The frame turned a quarter and swizzled into packed RGBA rows: height
// pixels wide and width tall; row r, column c is the camera pixel of column
// width - 1 - r, row height - 1 - c. The frame must be BGRA.
void TurnBGRAFrame(const HostCameraFrame& frame, uint8_t* rgba);

// A YUYV frame (4:2:2, the studio range of standard-definition video, which
// cameras send) into packed BGRA rows of width x 4 bytes. bytesPerRow is at
// least width x 2.
void ConvertYUYVToBGRA(const uint8_t* yuyv, uint32_t width, uint32_t height, uint32_t bytesPerRow, uint8_t* bgra);
// A motion-JPEG frame (its Huffman tables may be left out, as cameras do)
// into packed BGRA rows, bgra resized to fit; false, bgra untouched, for one
// that does not decode.
bool DecodeMJPEGToBGRA(const uint8_t* data, uint32_t size, std::vector<uint8_t>& bgra, uint32_t& width,
                       uint32_t& height);

// Keeps the latest turned frame of a running capture.
class HostCaptureReceiver
{
public:
    // The mutex (or null) guards the buffer.
    explicit HostCaptureReceiver(EngineCore::Mutex* captureMutex) : m_mutex(captureMutex) {}
    ~HostCaptureReceiver();
    HostCaptureReceiver(const HostCaptureReceiver&) = delete;
    HostCaptureReceiver& operator=(const HostCaptureReceiver&) = delete;

    // A frame arrived. One in another format, without pixels, with rows
    // shorter than its width, or whose buffer cannot be allocated is dropped;
    // after a failed allocation the receiver holds no frame.
    void OnFrame(const HostCameraFrame& frame);
    // The latest frame, at most capacity bytes of it; the bytes copied, 0
    // without a frame.
    uint32_t CopyCurrentFrame(uint8_t* destination, uint32_t capacity) const;

    uint32_t GetBufferSize() const { return m_size; }
    // The camera's frame size (not turned); 0 x 0 before the first frame.
    uint16_t GetFrameWidth() const { return m_frameWidth; }
    uint16_t GetFrameHeight() const { return m_frameHeight; }

private:
    EngineCore::Mutex* m_mutex;
    uint8_t* m_buffer = nullptr;
    uint32_t m_size = 0;
    uint16_t m_frameWidth = 0;
    uint16_t m_frameHeight = 0;
};

// The synthetic cameras' picture: blue grows to the right, green
// downwards, red marks the top-left quarter, alpha 255; padding bytes past
// each row's pixels are 0xEE. bytes is sized bytesPerRow x height.
void FillHostCameraPattern(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, uint32_t bytesPerRow);

// The camera names of the launch key of --cameras (names separated by ';',
// empty parts skipped).
std::vector<std::string> GetConfiguredCameraNames();

} // namespace Platform
} // namespace Orrery
