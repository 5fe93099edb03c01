// The vertex attribute slots of the ES 2.0 back-end: bound to their names
// before every program link and fed by the draw set-up, so both read this
// one table.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

enum GLES2AttributeSlot : uint32_t
{
    kGLES2AttributePosition = 0,
    kGLES2AttributeNormal = 1,
    kGLES2AttributeColor = 2,
    kGLES2AttributeTangent = 3,
    kGLES2AttributeLmpCoord = 4,
    kGLES2AttributeTexCoord0 = 5,
    kGLES2AttributeWeight = 6,
    kGLES2AttributeMatrix = 7,
    // Used by the second coordinate set where the device has a ninth slot.
    kGLES2AttributeTexCoord1Own = 8,
};

// On an 8-attribute device the second coordinate set shares the weights'
// slot and a skinned draw feeds only the weights. Wherever a ninth slot
// exists it gets its own, so skinned geometry keeps both streams.
inline uint32_t GetGLES2TexCoord1Slot(int32_t maxVertexAttribs)
{
    return maxVertexAttribs > 8 ? kGLES2AttributeTexCoord1Own : kGLES2AttributeWeight;
}

struct GLES2AttributeBinding
{
    const char* name;
    uint32_t slot;
};

// Every binding but aTexCoord1's, whose slot depends on the device.
const GLES2AttributeBinding kGLES2FixedAttributeBindings[] = {
    {"aPosition", kGLES2AttributePosition}, {"aNormal", kGLES2AttributeNormal},
    {"aColor", kGLES2AttributeColor},       {"aTangent", kGLES2AttributeTangent},
    {"aLmpCoord", kGLES2AttributeLmpCoord}, {"aTexCoord0", kGLES2AttributeTexCoord0},
    {"aWeight", kGLES2AttributeWeight},     {"aMatrix", kGLES2AttributeMatrix},
};

} // namespace EngineCore
} // namespace Orrery
