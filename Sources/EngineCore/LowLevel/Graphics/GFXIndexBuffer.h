// An index buffer: index size, counts, memory copy and device buffer handle,
// as the graphics device's primitive draw reads them. Graphics resource layer;
// reference counted: the device holds the buffer bound for the next draw.
// Made with Memory::New; the last Release frees it. Its creation and upload
// come with the graphics resources.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXIndexBuffer : public RefCounter
{
public:
    GFXIndexBuffer() = default;
    void Release() override;

    uint8_t indexSize = 2;      // bytes per index; the draw needs 2
    uint32_t drawCount = 0;
    uint32_t limitCount = 0;
    uint8_t* memory = nullptr;  // not owned by this stand-in
    uint32_t deviceHandle = 0;  // 0 when no device buffer
};

} // namespace EngineCore
} // namespace Orrery
