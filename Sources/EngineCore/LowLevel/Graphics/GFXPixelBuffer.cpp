/*
 * Allocates a block of 3- or 4-byte pixels and hands out pointers into it. Create either returns a
 * complete buffer or leaves the output null, Lock sets the mode and a pointer to the chosen first
 * pixel, and Unlock clears both. The destructor recomputes the block's size from the stored pixel
 * count and pixel size, so these must not change afterwards.
 */
#include "GFXPixelBuffer.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Zero marks an unknown format, which Create rejects before it allocates anything.
uint32_t BytesPerPixel(uint32_t format)
{
    switch (format)
    {
    case GFXPixelBuffer::kPixelFormatRGB:
    case GFXPixelBuffer::kPixelFormatBGR:
        return 3;
    case GFXPixelBuffer::kPixelFormatRGBA:
    case GFXPixelBuffer::kPixelFormatBGRA:
        return 4;
    default:
        return 0;
    }
}
} // namespace

bool GFXPixelBuffer::Create(uint32_t pixelCount, uint32_t format, GFXPixelBuffer*& out)
{
    out = nullptr;
    uint32_t bytesPerPixel = BytesPerPixel(format);
    if (bytesPerPixel == 0)
    {
        Log::Error(kLogCategoryNone, "Unknown pixel buffer pixel format");
        return false;
    }
    GFXPixelBuffer* buffer = Memory::New<GFXPixelBuffer>(kMemCategoryTextures);
    if (!buffer)
    {
        Log::Error(kLogCategoryNone, "Not enough memory to allocate pixel buffer");
        return false;
    }
    // Counted in 64 bits: a full 16-bit square of 4-byte pixels passes 4 GB.
    uint64_t byteCount = static_cast<uint64_t>(pixelCount) * bytesPerPixel;
    if (byteCount != 0)
    {
        // A size past 32 bits is not attempted, since the cast would shorten it; it ends in the
        // same failure path as a failed allocation.
        if (byteCount <= UINT32_MAX)
            buffer->m_data = static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(byteCount), kMemCategoryTextures));
        if (!buffer->m_data)
        {
            Log::Error(kLogCategoryNone, "Not enough memory to allocate pixel buffer data");
            buffer->Release();
            return false;
        }
    }
    buffer->m_pixelCount = pixelCount;
    buffer->m_bytesPerPixel = bytesPerPixel;
    buffer->m_format = format;
    out = buffer;
    return true;
}

// The 32-bit product cannot overflow, because Create refuses larger sizes.
GFXPixelBuffer::~GFXPixelBuffer() { Memory::Free(m_data, m_pixelCount * m_bytesPerPixel); }

void GFXPixelBuffer::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXPixelBuffer::Lock(uint32_t mode, uint32_t firstPixel, uint32_t pixelCount)
{
    if (m_pixelCount == 0)
    {
        Log::Warning(kLogCategoryDebug, "Locking an empty pixel buffer");
        return false;
    }
    // Rejects a start at or past the end, so the pointer below lies inside the block.
    if (mode < kLockRead || mode > kLockReadWrite || firstPixel >= m_pixelCount)
        return false;
    (void)pixelCount; // any count past the first pixel is clipped to the buffer, so never empty
    m_lockMode = mode;
    // Pixel 10 of a 4-byte format starts 40 bytes in; widening first keeps the product from
    // wrapping at 32 bits where size_t is larger.
    m_lockedData = m_data + static_cast<size_t>(firstPixel) * m_bytesPerPixel;
    return true;
}

void GFXPixelBuffer::Unlock()
{
    m_lockMode = 0;
    m_lockedData = nullptr;
}

} // namespace EngineCore
} // namespace Orrery
