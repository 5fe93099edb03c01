// The two byte arrays that condense the render state of one draw for the
// generic programs: the vertex state descriptor (32 bytes) and the fragment
// state descriptor (41 bytes). Graphics device layer; the device fills its own
// pair before each generic-program draw and packs them into stage keys. Counts
// are small integers, every other byte is 0 or 1.
#pragma once

#include "EngineCore/LowLevel/Core/uint128.h"

#include <cstdint>

namespace Orrery
{
namespace EngineCore
{

// Byte positions in the vertex state descriptor.
enum GFXVertexStateByte : uint8_t
{
    kVertexStateSkinInfluences = 0,
    kVertexStateDirectionalLights = 1,
    kVertexStatePointLights = 2,
    kVertexStateThirdListLights = 3,
    kVertexStateAltAttenuationPointLights = 4,
    kVertexStateAltAttenuationThirdListLights = 5,
    kVertexStateVertexColor = 6,
    kVertexStateVertexAlpha = 7,
    kVertexStatePerPixelLighting = 8,
    kVertexStateTangentFrame = 9,
    kVertexStateLightmapCoordinates = 10,
    kVertexStateDistanceFog = 11,
    kVertexStateHeightFog = 12,
    kVertexStateFogMinimum = 13,
    kVertexStateSecondTexCoordSet = 14,
    kVertexStateEyePositionOutput = 15,
    kVertexStateNormalOutput = 16,
    kVertexStateSpecular = 17,
    kVertexStateClipPositionOutput = 18,
    // One byte per texture stage 0 to 3 (GFXTexCoordGeneration).
    kVertexStateTexCoordGeneration0 = 20,
    // One byte per texture stage 0 to 3.
    kVertexStateTextureMatrix0 = 28,
    kVertexStateByteCount = 32
};

// Texture-coordinate generation of a stage, as the descriptor and the key
// carry it.
enum GFXTexCoordGeneration : uint8_t
{
    kTexCoordGenerationNone = 0,
    kTexCoordGenerationSphereMap = 1,
    kTexCoordGenerationObjectLinear = 2,
    kTexCoordGenerationEyeLinear = 3
};

// Byte positions in the fragment state descriptor.
enum GFXFragmentStateByte : uint8_t
{
    kFragmentStateDirectionalLights = 0,
    kFragmentStatePointLights = 1,
    kFragmentStateThirdListLights = 2,
    kFragmentStateAltAttenuationPointLights = 3,
    kFragmentStateAltAttenuationThirdListLights = 4,
    kFragmentStateCombineMode = 5,
    kFragmentStateVertexColor = 6,
    kFragmentStateVertexAlpha = 7,
    kFragmentStateFog = 8,
    kFragmentStateAlphaTest = 9,
    kFragmentStateSpecularMap = 10,
    kFragmentStateNormalMap = 11,
    kFragmentStateNormalMapReconstructedZ = 12,
    kFragmentStateLightmapAdd = 13,
    kFragmentStateSteppedLighting = 14,
    kFragmentStatePerPixelSpecular = 15,
    kFragmentStateNormalMapFirstCoords = 16,
    kFragmentStateSpecularMapFirstCoords = 17,
    kFragmentStateFirstMapAlphaBlend = 18,
    kFragmentStateFresnelAlpha = 19,
    kFragmentStateFresnelColor = 20,
    kFragmentStateFresnelAlphaReversed = 21,
    kFragmentStateFresnelUnused = 22,
    kFragmentStateSecondMapStrength = 23,
    kFragmentStateNormalMapStrength = 24,
    kFragmentStateFirstMapProjective = 25,
    kFragmentStateSecondMapProjective = 26,
    kFragmentStateFirstMapRectangle = 27,
    kFragmentStateAlphaFromParams = 28,
    kFragmentStateNormalOutput = 29,
    kFragmentStateSecondColorOutput = 30,
    kFragmentStateDepthOutput = 31,
    kFragmentStateLightmapMultiply = 40,
    kFragmentStateByteCount = 41
};

struct GFXVertexStateDescriptor
{
    uint8_t v[kVertexStateByteCount];
};

struct GFXFragmentStateDescriptor
{
    uint8_t f[kFragmentStateByteCount];
};

} // namespace EngineCore
} // namespace Orrery
