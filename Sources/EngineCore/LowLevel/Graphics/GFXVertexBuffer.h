// A vertex buffer: its memory copy, layout and device buffer handle, as the
// graphics device reads them when it binds vertex streams. Graphics resource
// layer; reference counted: the device holds the buffers bound for the next
// draw. Made with Memory::New; the last Release frees it. Its creation,
// locking and upload come with the graphics resources.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXVertexBuffer : public RefCounter
{
public:
    enum Flags : uint8_t
    {
        kFlagFixedPoint = 0x2 // vertex data held as 16.16 fixed point
    };

    GFXVertexBuffer() = default;
    void Release() override;

    uint32_t vertexCount = 0;   // the capacity
    uint8_t stride = 0;         // bytes per vertex
    uint8_t* memory = nullptr;  // not owned by this stand-in
    uint8_t* locked = nullptr;
    uint32_t drawCount = 0;     // vertices to draw
    uint32_t deviceHandle = 0;  // 0 when no device buffer
    // Byte offsets in a vertex; -1 when absent.
    int8_t positionOffset = -1;
    int8_t normalOffset = -1;
    int8_t uv0Offset = -1;
    int8_t uv1Offset = -1;
    int8_t colorOffset = -1;
    int8_t skinWeightsOffset = -1;
    int8_t skinIndicesOffset = -1;
    int8_t tangentOffset = -1;
    uint8_t influences = 1;     // 1..4
    uint8_t lightmapUVSet = 0;
    uint8_t flags = 0;
};

} // namespace EngineCore
} // namespace Orrery
