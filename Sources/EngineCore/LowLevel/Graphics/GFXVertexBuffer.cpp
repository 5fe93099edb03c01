#include "GFXVertexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
struct VertexLayout
{
    uint8_t format, stride;
    int8_t position, normal, uv0, uv1, color;
};
// The layouts the device's pools and geometry caches use.
const VertexLayout kVertexLayouts[] = {
    {5, 16, 0, -1, -1, -1, 12},
    {6, 24, 0, -1, 16, -1, 12},
    {8, 44, 0, 12, 28, 36, 24},
    {20, 20, 0, -1, 12, -1, -1},
};

GFXDevice* GetDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}
} // namespace

GFXVertexBuffer::~GFXVertexBuffer() { FreeData(); }

void GFXVertexBuffer::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXVertexBuffer::SetupFormat(uint8_t vertexFormat)
{
    for (const VertexLayout& layout : kVertexLayouts)
    {
        if (layout.format != vertexFormat)
            continue;
        format = vertexFormat;
        stride = layout.stride;
        positionOffset = layout.position;
        normalOffset = layout.normal;
        uv0Offset = layout.uv0;
        uv1Offset = layout.uv1;
        colorOffset = layout.color;
        return true;
    }
    return false;
}

bool GFXVertexBuffer::Create(uint8_t format, uint8_t usage, uint32_t flag, uint32_t count, GFXVertexBuffer*& out)
{
    out = nullptr;
    GFXVertexBuffer* buffer = Memory::New<GFXVertexBuffer>(kMemCategoryMeshes);
    if (!buffer)
    {
        Log::Error(kLogCategoryRendering, "Not enough memory to allocate vertex buffer");
        return false;
    }
    buffer->usage = usage;
    buffer->creationFlag = flag;
    if (!buffer->SetupFormat(format) || !buffer->Resize(count))
    {
        buffer->Release();
        return false;
    }
    out = buffer;
    return true;
}

bool GFXVertexBuffer::Resize(uint32_t count)
{
    if (memory && count == vertexCount)
        return true;
    const uint64_t bytes = static_cast<uint64_t>(count) * stride;
    if (bytes > UINT32_MAX || !stride)
        return false;
    uint8_t* data = nullptr;
    if (bytes)
    {
        data = static_cast<uint8_t*>(Memory::Alloc(static_cast<uint32_t>(bytes), kMemCategoryMeshes, __FILE__, __LINE__));
        if (!data)
        {
            Log::Error(kLogCategoryRendering, "Not enough memory to allocate vertex buffer data");
            return false;
        }
        const uint64_t kept = static_cast<uint64_t>(vertexCount < count ? vertexCount : count) * stride;
        if (memory && kept)
            std::memcpy(data, memory, kept);
        std::memset(data + kept, 0, bytes - kept);
    }
    const uint32_t keptCount = vertexCount < count ? vertexCount : count;
    FreeData();
    memory = data;
    m_ownsMemory = true;
    vertexCount = drawCount = count;
    CreateDeviceBuffer();
    if (deviceHandle && keptCount && Lock(kLockWrite, 0, keptCount, 0))
        Unlock();
    return true;
}

void GFXVertexBuffer::FreeData()
{
    DestroyDeviceBuffer();
    if (m_ownsMemory && memory)
        Memory::Free(memory, static_cast<uint32_t>(vertexCount * stride));
    memory = nullptr;
    m_ownsMemory = false;
    vertexCount = drawCount = 0;
}

void GFXVertexBuffer::CreateDeviceBuffer()
{
    GFXDevice* device = GetDevice();
    const uint32_t bytes = vertexCount * stride;
    if (usage == kUsageMemoryOnly || !bytes || !device || !device->CreateVertexBuffer(deviceHandle, stride, bytes, usage))
        return;
    Memory::AddGraphicAllocation(this, bytes);
}

void GFXVertexBuffer::DestroyDeviceBuffer()
{
    if (!deviceHandle)
        return;
    Memory::RemoveGraphicAllocation(this, vertexCount * stride);
    GFXDevice* device = GetDevice();
    if (device)
        device->DestroyVertexBuffer(deviceHandle);
    // A device already shut down has let its buffers go.
    deviceHandle = 0;
}

bool GFXVertexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t hint)
{
    if (!vertexCount)
        Log::Warning(kLogCategoryDebug, "Locking an empty vertex buffer");
    if (!count)
        count = first < vertexCount ? vertexCount - first : 0;
    // A range past the end would hand out memory the buffer does not own.
    const bool inBounds = first <= vertexCount && count <= vertexCount - first;
    lockedOffset = inBounds ? first * stride : 0;
    lockedSize = inBounds ? count * stride : 0;
    if (!lockedSize || !memory)
    {
        locked = nullptr;
        return false;
    }
    locked = memory + lockedOffset;
    lockMode = mode;
    lockHint = hint;
    return true;
}

void GFXVertexBuffer::Unlock()
{
    GFXDevice* device = deviceHandle ? GetDevice() : nullptr;
    if (locked && lockMode != kLockRead && device)
        device->UpdateVertexBuffer(deviceHandle, lockedOffset, lockedSize, locked, lockHint);
    locked = nullptr;
    lockMode = kLockNone;
    lockHint = 0;
    lockedOffset = lockedSize = 0;
}

} // namespace EngineCore
} // namespace Orrery
