// A plain block of pixels that framebuffer reads fill (screenshots).
// Graphics resource layer; reference counted: Create hands the caller the
// only reference and the last Release frees the block. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXPixelBuffer : public RefCounter
{
public:
    enum PixelFormat : uint32_t
    {
        kPixelFormatRGB = 1,
        kPixelFormatRGBA = 2,
        kPixelFormatBGR = 3,
        kPixelFormatBGRA = 4
    };
    enum LockMode : uint32_t
    {
        kLockRead = 1,
        kLockWrite = 2,
        kLockReadWrite = 3
    };

    // A buffer of pixelCount pixels (0 is allowed and stays empty), or false
    // with out null after the error: an unknown format, or no memory for the
    // object or its data (a byte count past 32 bits counts as no memory).
    static bool Create(uint32_t pixelCount, uint32_t format, GFXPixelBuffer*& out);
    ~GFXPixelBuffer() override;
    void Release() override;

    uint32_t GetPixelCount() const { return m_pixelCount; }
    // 3 or 4.
    uint32_t GetBytesPerPixel() const { return m_bytesPerPixel; }
    uint32_t GetFormat() const { return m_format; }

    // Points the locked data at the first pixel of the span of count pixels
    // (0 meaning all from first on). False, with nothing locked, for an empty
    // buffer (after a warning), an empty span or a mode outside 1 to 3.
    bool Lock(uint32_t mode, uint32_t firstPixel = 0, uint32_t pixelCount = 0);
    void Unlock();
    uint32_t GetLockMode() const { return m_lockMode; }
    // Null unless locked.
    uint8_t* GetLockedData() const { return m_lockedData; }

private:
    friend class Memory;
    GFXPixelBuffer() = default;

    uint32_t m_pixelCount = 0;
    uint32_t m_bytesPerPixel = 0;
    uint32_t m_format = 0;
    uint32_t m_lockMode = 0;
    uint8_t* m_data = nullptr;
    uint8_t* m_lockedData = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
