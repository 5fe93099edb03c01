// Indices of the uniforms the ES 2.0 draw feeds, in the vertex uniform name
// table that a linked program's location table follows (the linker builds
// the table in the same order). Graphics device layer, ES 2.0 back-end only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

enum GLES2VertexUniform : uint8_t
{
    kGLES2UniformModelViewRow0 = 0,
    kGLES2UniformModelViewRow2 = 2,
    kGLES2UniformModelViewITRow0 = 4,
    kGLES2UniformModelViewProjRow0 = 7,
    kGLES2UniformModelMatrixRow1 = 11,
    // uVPTexGen<stage>Row<row> is 12 + 4 x row + stage.
    kGLES2UniformTexGen0Row0 = 12,
    // uVPTexMod<stage>Row<row> is 28 + 4 x row + stage.
    kGLES2UniformTexMod0Row0 = 28,
    kGLES2UniformHeightFogParams = 36,
    kGLES2UniformEmissive = 37,
    kGLES2UniformShininess = 38,
    kGLES2UniformSpecular = 39,
    // Light slot n has Dir, Half, Color and Pos at 40 + 4 x n and on.
    kGLES2UniformLight0Dir = 40,
    kGLES2UniformCustom0 = 64,
    kGLES2UniformCustom7 = 71,
    kGLES2UniformSkinMatrices = 72,
    kGLES2VertexUniformCount = 73
};

// Light slots of the vertex uniforms and the parts of one slot.
const uint32_t kGLES2LightSlots = 6;
enum GLES2LightPart : uint8_t
{
    kGLES2LightDir = 0,
    kGLES2LightHalf = 1,
    kGLES2LightColor = 2,
    kGLES2LightPos = 3
};
// Stages whose generation rows and texture matrices have uniforms.
const uint32_t kGLES2UniformStages = 4;
// The skin palette's rows in the programs (three per joint).
const uint32_t kGLES2SkinMatrixRows = 54;
// The fragment uniform that carries the alpha-test reference.
const uint8_t kGLES2FragmentUniformAlphaParams = 2;

} // namespace EngineCore
} // namespace Orrery
