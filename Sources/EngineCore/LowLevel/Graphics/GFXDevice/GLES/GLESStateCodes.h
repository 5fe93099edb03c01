// The device context's state codes turned into OpenGL ES enumerations, shared
// by the ES 1.1 and ES 2.0 applies. Graphics device layer, back-ends only. A
// code that has no translation in a given place goes to the driver as it is.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include <GLES2/gl2.h>

namespace Orrery {
namespace EngineCore {
namespace GLESStateCodes {

typedef GFXDeviceContext C;

// Source colour and one-minus-source-colour are passed as they are.
inline GLenum BlendSource(uint32_t code)
{
    switch (code)
    {
    case C::kBlendZero: return GL_ZERO;
    case C::kBlendOne: return GL_ONE;
    case C::kBlendDestinationColor: return GL_DST_COLOR;
    case C::kBlendSourceAlpha: return GL_SRC_ALPHA;
    case C::kBlendOneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    default: return code;
    }
}

// Destination colour is passed as it is.
inline GLenum BlendDestination(uint32_t code)
{
    switch (code)
    {
    case C::kBlendZero: return GL_ZERO;
    case C::kBlendOne: return GL_ONE;
    case C::kBlendSourceColor: return GL_SRC_COLOR;
    case C::kBlendSourceAlpha: return GL_SRC_ALPHA;
    case C::kBlendOneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case C::kBlendOneMinusSourceColor: return GL_ONE_MINUS_SRC_COLOR;
    default: return code;
    }
}

inline GLenum StencilFunction(uint32_t code)
{
    switch (code)
    {
    case C::kCompareLess: return GL_LESS;
    case C::kCompareLessEqual: return GL_LEQUAL;
    case C::kCompareGreater: return GL_GREATER;
    case C::kCompareGreaterEqual: return GL_GEQUAL;
    case C::kCompareNever: return GL_NEVER;
    case C::kCompareAlways: return GL_ALWAYS;
    case C::kCompareEqual: return GL_EQUAL;
    case C::kCompareNotEqual: return GL_NOTEQUAL;
    default: return code;
    }
}

inline GLenum DepthFunction(uint32_t code)
{
    switch (code)
    {
    case C::kCompareLessEqual:
    case C::kCompareGreater:
    case C::kCompareNever:
    case C::kCompareAlways: return StencilFunction(code);
    default: return code;
    }
}

inline GLenum StencilOperationGL(uint32_t code)
{
    switch (code)
    {
    case C::kStencilKeep: return GL_KEEP;
    case C::kStencilZero: return GL_ZERO;
    case C::kStencilReplace: return GL_REPLACE;
    case C::kStencilIncrement: return GL_INCR;
    case C::kStencilDecrement: return GL_DECR;
    case C::kStencilInvert: return GL_INVERT;
    default: return code;
    }
}

// GL_MIRRORED_REPEAT and ES 1.1's GL_MIRRORED_REPEAT_OES share their value.
inline GLenum Wrap(uint32_t code, bool mirroredRepeat)
{
    switch (code)
    {
    case C::kWrapMirroredRepeat: return mirroredRepeat ? GL_MIRRORED_REPEAT : GL_REPEAT;
    case C::kWrapClamp:
    case C::kWrapClampToEdge: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

inline GLenum MagnificationFilter(uint32_t filter) { return filter == C::kFilterLinear ? GL_LINEAR : GL_NEAREST; }

inline GLenum MinificationFilter(uint32_t filter, uint32_t mipmap, bool mipmaps)
{
    const bool linear = filter == C::kFilterLinear;
    if (mipmaps && (mipmap == C::kMipmapNearest || mipmap == C::kMipmapNearest2))
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mipmaps && (mipmap == C::kMipmapLinear || mipmap == C::kMipmapLinear2))
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    return linear ? GL_LINEAR : GL_NEAREST;
}

inline float WordFloat(uint32_t word)
{
    float value;
    __builtin_memcpy(&value, &word, sizeof(value));
    return value;
}

} // namespace GLESStateCodes
} // namespace EngineCore
} // namespace Orrery
