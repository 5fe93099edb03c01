// One draw of a camera pass: a mesh subset, a curve, a particle-system
// instance or a trail instance with what its list is sorted by. Rendering
// layer; the Renderer builds and sorts these per camera pass and keeps them
// until the next pass, for its passes and the shadow manager to read.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXMaterial;
class Object;

struct RenderInfo
{
    enum Flags : uint8_t
    {
        kFlagBatchable = 0x2,
        kFlagInstanceColors = 0x4 // the instance's own colour buffer for this subset
    };

    uint8_t flags = 0;
    uint8_t vertexFormat = 0;
    uint16_t sortKey = 0;
    Object* object = nullptr;
    GFXMaterial* material = nullptr;
    // Mesh instance, curve record, particle-system or trail instance.
    void* instance = nullptr;
    uint32_t index = 0;
    // Squared, camera to the object's bounding sphere centre.
    float distance = 0.0f;
    float screenSize = 0.0f;
    float fade = 1.0f;
};

} // namespace EngineCore
} // namespace Orrery
