// The constant texts of special program keys and the capabilities each
// special fragment text needs. The passes that draw with a special key add
// its text to these tables.
#include "GFXDevice.h"
#include "GFXDeviceProgramTextWriter.h"
#include "GFXDeviceShadowShaderTexts.h"

#include <cstring>
#include <initializer_list>

namespace Orrery
{
namespace EngineCore
{

namespace
{

// Variants of a special fragment key n whose first, second or both textures
// are read with texel coordinates.
const uint64_t kTexelFirstKeys = GFXDevice::kTexelVariantStage0;
const uint64_t kTexelSecondKeys = GFXDevice::kTexelVariantStage1;
const uint64_t kTexelBothKeys = GFXDevice::kTexelVariantStage0 | GFXDevice::kTexelVariantStage1;

// What some special fragment texts ask of the capability record.
const uint8_t kMinAPIVersionCode = 14;
const uint32_t kMinVertexUniformVectors = 128;
const uint32_t kMinFragmentUniformVectors = 16;
const uint32_t kMinOverlayFragmentUniformVectors = 9;

struct SpecialProgramText
{
    uint64_t key;
    const char* text;
};

// The ocean's vertex stages (3, and 4 for a depth copy). uVPCustom0 to 2
// are the reflection's projective rows (x, y, w), uVPCustom3 to 5 those of
// the refraction and the depth copy; uVPCustom6 holds the normal map offset,
// its tiling and the foam tiling, uVPCustom7 the foam offset and half the
// wave amplitude (a crest that high is all foam). The maps tile over the
// object's x and z; vPos is the way to the eye in object space, from the
// rows of a rigid model-view matrix.
#define LUMO_OCEAN_VERTEX_HEAD \
    "!!ARBvp1.0\n" \
    "ATTRIB aPosition = vertex.position;\n" \
    "ATTRIB aNormal = vertex.normal;\n" \
    "PARAM uVPModelViewProjRow0 = state.matrix.mvp.row[0];\n" \
    "PARAM uVPModelViewProjRow1 = state.matrix.mvp.row[1];\n" \
    "PARAM uVPModelViewProjRow2 = state.matrix.mvp.row[2];\n" \
    "PARAM uVPModelViewProjRow3 = state.matrix.mvp.row[3];\n" \
    "PARAM uVPModelViewRow0 = state.matrix.modelview.row[0];\n" \
    "PARAM uVPModelViewRow1 = state.matrix.modelview.row[1];\n" \
    "PARAM uVPModelViewRow2 = state.matrix.modelview.row[2];\n" \
    "PARAM uVPCustom0 = program.local[0];\n" \
    "PARAM uVPCustom1 = program.local[1];\n" \
    "PARAM uVPCustom2 = program.local[2];\n" \
    "PARAM uVPCustom3 = program.local[3];\n" \
    "PARAM uVPCustom4 = program.local[4];\n" \
    "PARAM uVPCustom5 = program.local[5];\n" \
    "PARAM uVPCustom6 = program.local[6];\n" \
    "PARAM uVPCustom7 = program.local[7];\n" \
    "PARAM uVPConstantMisc = { 0.0, 1.0, 0.0001, 0.5 };\n" \
    "OUTPUT vReflectionUVs = result.texcoord[0];\n" \
    "OUTPUT vRefractionUVs = result.texcoord[1];\n" \
    "OUTPUT vNormalMapUVs = result.texcoord[2];\n" \
    "OUTPUT vFoamMapUVs = result.texcoord[3];\n" \
    "OUTPUT vPos = result.texcoord[4];\n" \
    "OUTPUT vNormal = result.texcoord[5];\n"
#define LUMO_OCEAN_VERTEX_BODY \
    "TEMP rClip;\n" \
    "TEMP rCam;\n" \
    "TEMP rWave;\n" \
    "DP4 rClip.x, uVPModelViewProjRow0, aPosition;\n" \
    "DP4 rClip.y, uVPModelViewProjRow1, aPosition;\n" \
    "DP4 rClip.z, uVPModelViewProjRow2, aPosition;\n" \
    "DP4 rClip.w, uVPModelViewProjRow3, aPosition;\n" \
    "MOV result.position, rClip;\n" \
    "DP4 vReflectionUVs.x, uVPCustom0, aPosition;\n" \
    "DP4 vReflectionUVs.y, uVPCustom1, aPosition;\n" \
    "MOV vReflectionUVs.z, uVPConstantMisc.x;\n" \
    "DP4 vReflectionUVs.w, uVPCustom2, aPosition;\n" \
    "DP4 vRefractionUVs.x, uVPCustom3, aPosition;\n" \
    "DP4 vRefractionUVs.y, uVPCustom4, aPosition;\n" \
    "MOV vRefractionUVs.z, uVPConstantMisc.x;\n" \
    "DP4 vRefractionUVs.w, uVPCustom5, aPosition;\n" \
    "MAD vNormalMapUVs.xy, aPosition.xzzz, uVPCustom6.z, uVPCustom6.xyyy;\n" \
    "MOV vNormalMapUVs.zw, uVPConstantMisc.xyyy;\n" \
    "MAD vFoamMapUVs.xy, aPosition.xzzz, uVPCustom6.w, uVPCustom7.xyyy;\n" \
    "MAX rWave.x, uVPCustom7.z, uVPConstantMisc.z;\n" \
    "RCP rWave.x, rWave.x;\n" \
    "MUL rWave.y, aPosition.y, rWave.x;\n" \
    "MOV_SAT vFoamMapUVs.z, rWave.y;\n" \
    "MOV vFoamMapUVs.w, uVPConstantMisc.y;\n" \
    "MUL rCam, uVPModelViewRow0, uVPModelViewRow0.w;\n" \
    "MAD rCam, uVPModelViewRow1, uVPModelViewRow1.w, rCam;\n" \
    "MAD rCam, uVPModelViewRow2, uVPModelViewRow2.w, rCam;\n" \
    "ADD vPos.xyz, -rCam, -aPosition;\n" \
    "MOV vPos.w, uVPConstantMisc.y;\n" \
    "MOV vNormal, aNormal;\n"

const char kOceanVertexProgramText3[] = LUMO_OCEAN_VERTEX_HEAD LUMO_OCEAN_VERTEX_BODY "END";

// 4 adds the surface's view depth, for the water depth over the scene.
const char kOceanVertexProgramText4[] = LUMO_OCEAN_VERTEX_HEAD
    "OUTPUT vDepth = result.texcoord[6];\n" LUMO_OCEAN_VERTEX_BODY
    "TEMP rEye;\n"
    "DP4 rEye.z, uVPModelViewRow2, aPosition;\n"
    "MOV vDepth, -rEye.zzzz;\n"
    "END";

// The ocean's fragment stages with a depth copy: 38's surface (units one
// up: 0 depth copy, 1 normal map, 2 foam map, 3 reflection, 4 refraction)
// over a water depth from the scene depth under the fragment. uFPCustom1
// is the underwater fog colour and density the refraction fades into with
// depth; uFPCustom3 holds the depth copy's 1 / near and (near - far) /
// (near * far), and the depth attenuation that fades the alpha at the
// shore. 56 refracts the frame itself: a jittered read that lands on
// something in front of the water takes the straight read instead.
#define LUMO_OCEAN_FRAGMENT_HEAD \
    "!!ARBfp1.0\n" \
    "OPTION ARB_precision_hint_fastest;\n" \
    "PARAM  uFPConstant1 = { 2.0, 0.5, 0.01, 1.0 };\n" \
    "PARAM  uFPConstantMisc = { 0.0, 0.0001, 0.0, 0.0 };\n" \
    "PARAM  uFPCustom0 = program.local[0];\n" \
    "PARAM  uFPCustom1 = program.local[1];\n" \
    "PARAM  uFPCustom2 = program.local[2];\n" \
    "PARAM  uFPCustom3 = program.local[3];\n" \
    "ATTRIB vReflectionUVs = fragment.texcoord[0];\n" \
    "ATTRIB vRefractionUVs = fragment.texcoord[1];\n" \
    "ATTRIB vNormalMapUVs = fragment.texcoord[2];\n" \
    "ATTRIB vFoamMapUVs = fragment.texcoord[3];\n" \
    "ATTRIB vPos = fragment.texcoord[4];\n" \
    "ATTRIB vNormal = fragment.texcoord[5];\n" \
    "ATTRIB vDepth = fragment.texcoord[6];\n" \
    "TEMP rOut0;\n" \
    "TEMP rWave;\n" \
    "TEMP rView;\n" \
    "TEMP rMix;\n" \
    "TEMP rFres;\n" \
    "TEMP rUV;\n" \
    "TEMP rRefl;\n" \
    "TEMP rRefr;\n" \
    "TEMP rDepth;\n" \
    "TEMP rFoam;\n" \
    "TEX rWave, vNormalMapUVs, texture[1], 2D;\n" \
    "MAD rWave, rWave, uFPConstant1.x, -uFPConstant1.w;\n" \
    "ADD rMix.xz, vNormal.xzzz, rWave.xyyy;\n" \
    "MOV rMix.y, vNormal.y;\n" \
    "NRM rMix.xyz, rMix.xyz;\n" \
    "DP3 rView.w, vPos, vPos;\n" \
    "RSQ rView.w, rView.w;\n" \
    "MUL rView.xyz, vPos, rView.w;\n" \
    "RCP rView.w, rView.w;\n" \
    "DP3_SAT rFres.x, rMix, rView;\n" \
    "SUB rFres.x, uFPConstant1.w, rFres.x;\n" \
    "POW rFres.x, rFres.x, uFPCustom2.z;\n" \
    "LRP_SAT rFres.x, rFres.x, uFPConstant1.w, uFPCustom2.w;\n" \
    "MUL rUV.xy, rWave.xyyy, uFPCustom2.x;\n" \
    "MUL rUV.xy, rUV.xyyy, vReflectionUVs.w;\n" \
    "ADD rUV.xy, rUV.xyyy, vReflectionUVs.xyyy;\n" \
    "MOV rUV.zw, vReflectionUVs.zwww;\n" \
    "TXP rRefl, rUV, texture[3], 2D;\n" \
    "MUL rUV.xy, rWave.xyyy, uFPCustom2.y;\n" \
    "MUL rUV.xy, rUV.xyyy, vRefractionUVs.w;\n" \
    "ADD rUV.xy, rUV.xyyy, vRefractionUVs.xyyy;\n" \
    "MOV rUV.zw, vRefractionUVs.zwww;\n"
#define LUMO_OCEAN_FRAGMENT_TAIL \
    "TXP rRefr, rUV, texture[4], 2D;\n" \
    "TXP rDepth, vRefractionUVs, texture[0], 2D;\n" \
    "MAD rDepth.x, rDepth.x, uFPCustom3.y, uFPCustom3.x;\n" \
    "RCP rDepth.x, rDepth.x;\n" \
    "SUB rDepth.x, rDepth.x, vDepth.x;\n" \
    "MUL rDepth.y, rDepth.x, uFPCustom3.z;\n" \
    "MOV_SAT rDepth.y, rDepth.y;\n" \
    "MUL rDepth.z, rDepth.x, uFPCustom1.w;\n" \
    "MAX rDepth.z, rDepth.z, uFPConstantMisc.x;\n" \
    "EX2 rDepth.z, -rDepth.z;\n" \
    "LRP rRefr.xyz, rDepth.z, rRefr, uFPCustom1;\n" \
    "MAX rMix.w, uFPCustom3.w, uFPConstantMisc.y;\n" \
    "RCP rMix.w, rMix.w;\n" \
    "MUL rMix.w, rView.w, rMix.w;\n" \
    "MOV_SAT rMix.w, rMix.w;\n" \
    "MUL rMix.w, rMix.w, uFPCustom0.w;\n" \
    "LRP rRefr.xyz, rMix.w, uFPCustom0, rRefr;\n" \
    "LRP rOut0.xyz, rFres.x, rRefl, rRefr;\n" \
    "TEX rFoam, vFoamMapUVs, texture[2], 2D;\n" \
    "MUL rFoam.w, rFoam.w, vFoamMapUVs.z;\n" \
    "LRP rOut0.xyz, rFoam.w, rFoam, rOut0;\n" \
    "MOV rOut0.w, rDepth.y;\n" \
    "MOV result.color, rOut0;\n" \
    "END"

const char kOceanFragmentProgramText39[] = LUMO_OCEAN_FRAGMENT_HEAD LUMO_OCEAN_FRAGMENT_TAIL;

const char kOceanFragmentProgramText56[] = LUMO_OCEAN_FRAGMENT_HEAD
    "TXP rDepth, rUV, texture[0], 2D;\n"
    "MAD rDepth.x, rDepth.x, uFPCustom3.y, uFPCustom3.x;\n"
    "RCP rDepth.x, rDepth.x;\n"
    "SGE rDepth.w, rDepth.x, vDepth.x;\n"
    "LRP rUV, rDepth.w, rUV, vRefractionUVs;\n" LUMO_OCEAN_FRAGMENT_TAIL;

#undef LUMO_OCEAN_VERTEX_HEAD
#undef LUMO_OCEAN_VERTEX_BODY
#undef LUMO_OCEAN_FRAGMENT_HEAD
#undef LUMO_OCEAN_FRAGMENT_TAIL

// Texel-coordinate variants of the overlay's 40 and 99: the texture is read
// through the rectangle target, whose texel coordinates the back-end scales
// by the bound texture's size, so the callers set no constant for it.
#define LUMO_TEXEL_OVERLAY_HEAD \
    "!!ARBfp1.0\n" \
    "OPTION ARB_precision_hint_fastest;\n" \
    "PARAM  uFPConstant1 = { 2.0, 0.5, 0.01, 1.0 };\n" \
    "ATTRIB vColor = fragment.color;\n" \
    "TEMP rOut0;\n" \
    "TEX rOut0, fragment.texcoord[0], texture[0], RECT;\n"

const char kTexelOverlayProgramText40[] = LUMO_TEXEL_OVERLAY_HEAD
    "MUL rOut0.xyz, rOut0, vColor;\n"
    "MUL rOut0.xyz, rOut0, uFPConstant1.x;\n"
    "MUL rOut0.w, rOut0.w, vColor.w;\n"
    "MOV result.color, rOut0;\n"
    "END";

// Alpha-only glyph pages: the colour is the vertex colour's alone.
const char kTexelOverlayProgramText99[] = LUMO_TEXEL_OVERLAY_HEAD
    "MUL rOut0.xyz, vColor, uFPConstant1.x;\n"
    "MUL rOut0.w, rOut0.w, vColor.w;\n"
    "MOV result.color, rOut0;\n"
    "END";

#undef LUMO_TEXEL_OVERLAY_HEAD

// Texel-coordinate variant of the soft particles (45), chosen for a depth
// copy of a size the device cannot sample as an ordinary texture. Here every
// size can be, and the depth copy's coordinates are made from the clip
// position in the program, so the variant reads it as 45 does.
const char kTexelSoftParticleProgramText45[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_fastest;\n"
    "PARAM  uFPConstant1 = { 2.0, 0.5, 0.01, 1.0 };\n"
    "PARAM  uFPCustom0 = program.local[0];\n"
    "PARAM  uFPCustom4 = program.local[4];\n"
    "ATTRIB vColor = fragment.color;\n"
    "TEMP rOut0;\n"
    "TEMP rScreen;\n"
    "TEMP rDepth;\n"
    "RCP rScreen.w, fragment.texcoord[2].x;\n"
    "MUL rScreen.xy, fragment.texcoord[1], rScreen.w;\n"
    "MAD rScreen.xy, rScreen.xyyy, uFPConstant1.y, uFPConstant1.y;\n"
    "TEX rDepth, rScreen, texture[1], 2D;\n"
    "MAD rDepth.x, rDepth.x, uFPCustom0.y, uFPCustom0.x;\n"
    "RCP rDepth.x, rDepth.x;\n"
    "ADD rDepth.x, rDepth.x, fragment.texcoord[2].y;\n"
    "MUL rDepth.x, rDepth.x, uFPCustom4.x;\n"
    "MOV_SAT rDepth.x, rDepth.x;\n"
    "TEX rOut0, fragment.texcoord[0], texture[0], 2D;\n"
    "MUL rOut0, rOut0, vColor;\n"
    "MUL rOut0.w, rOut0.w, rDepth.x;\n"
    "MOV result.color, rOut0;\n"
    "END";

// Texts of the special passes. A texel variant reads its rectangle
// textures with "RECT", whose coordinates are in texels; the passes that
// keep the vertex scale at 1 hand the sizes to the fragment stage, which
// scales the coordinates itself. Texel coordinates, depths and their packing
// need more than mediump holds: the texts ask for the nicest precision.
#define LUMO_FP_HEAD "!!ARBfp1.0\n" "OPTION ARB_precision_hint_nicest;\n"
#define LUMO_FP_PARAM(N) "PARAM  uFPCustom" #N " = program.local[" #N "];\n"
#define LUMO_FP_LUMINANCE "PARAM  uFPConstant2 = { 0.299, 0.587, 0.114, 1.0 };\n"

// 55: the occlusion's vertex stage: the first input's coordinates, the
// second input's, the tiled rotation texture's, and the view ray through
// the inverse projection (x, y in vTexCoord3, z, w in vTexCoord4).
const char kSpecialVertexProgram55[] =
    "!!ARBvp1.0\n"
    "ATTRIB aPosition = vertex.position;\n"
    "ATTRIB aTexCoord0 = vertex.texcoord[0];\n"
    "PARAM  uVPModelViewProjRow0 = state.matrix.mvp.row[0];\n"
    "PARAM  uVPModelViewProjRow1 = state.matrix.mvp.row[1];\n"
    "PARAM  uVPModelViewProjRow2 = state.matrix.mvp.row[2];\n"
    "PARAM  uVPModelViewProjRow3 = state.matrix.mvp.row[3];\n"
    "PARAM  uVPCustom0 = program.local[0];\n"
    "PARAM  uVPCustom1 = program.local[1];\n"
    "PARAM  uVPCustom2 = program.local[2];\n"
    "PARAM  uVPCustom3 = program.local[3];\n"
    "PARAM  uVPCustom4 = program.local[4];\n"
    "PARAM  uVPCustom5 = program.local[5];\n"
    "PARAM  uVPCustom6 = program.local[6];\n"
    "PARAM  uVPCustom7 = program.local[7];\n"
    "OUTPUT vTexCoord0 = result.texcoord[0];\n"
    "OUTPUT vTexCoord1 = result.texcoord[1];\n"
    "OUTPUT vTexCoord2 = result.texcoord[2];\n"
    "OUTPUT vTexCoord3 = result.texcoord[3];\n"
    "OUTPUT vTexCoord4 = result.texcoord[4];\n"
    "TEMP   rTmp1;\n"
    "TEMP   rTmp2;\n"
    "DP4    rTmp1.x, uVPModelViewProjRow0, aPosition;\n"
    "DP4    rTmp1.y, uVPModelViewProjRow1, aPosition;\n"
    "DP4    rTmp1.z, uVPModelViewProjRow2, aPosition;\n"
    "DP4    rTmp1.w, uVPModelViewProjRow3, aPosition;\n"
    "MOV    result.position, rTmp1;\n"
    "MUL    vTexCoord0.xy, aTexCoord0, uVPCustom1;\n"
    "MUL    vTexCoord1.xy, aTexCoord0, uVPCustom7;\n"
    "MUL    vTexCoord2.xy, aTexCoord0, uVPCustom2;\n"
    "MAD    rTmp2.xy, aTexCoord0, uVPCustom0.xxxx, uVPCustom0.yyyy;\n"
    "MOV    rTmp2.zw, uVPCustom0.zzzz;\n"
    "DP4    vTexCoord3.x, rTmp2, uVPCustom3;\n"
    "DP4    vTexCoord3.y, rTmp2, uVPCustom4;\n"
    "DP4    vTexCoord4.x, rTmp2, uVPCustom5;\n"
    "DP4    vTexCoord4.y, rTmp2, uVPCustom6;\n"
    "END";

// Copy (60), texture with opacity (6), gamma (61) on a rectangle texture.
const char kSpecialFragmentProgramTexel60[] = LUMO_FP_HEAD
    "TEX    result.color, fragment.texcoord[0], texture[0], RECT;\n"
    "END";
const char kSpecialFragmentProgramTexel6[] = LUMO_FP_HEAD LUMO_FP_PARAM(0)
    "TEMP   rOut0;\n"
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n"
    "MOV    result.color.xyz, rOut0;\n"
    "MOV    result.color.w, uFPCustom0.w;\n"
    "END";
const char kSpecialFragmentProgramTexel61[] = LUMO_FP_HEAD LUMO_FP_PARAM(0)
    "TEMP   rOut0;\n"
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n"
    "POW    rOut0.xyz, rOut0, uFPCustom0;\n"
    "MOV    result.color, rOut0;\n"
    "END";

// Monochrome (1), monochrome mix (66), contrast (2).
const char kSpecialFragmentProgramTexel1[] = LUMO_FP_HEAD LUMO_FP_LUMINANCE LUMO_FP_PARAM(0)
    "TEMP   rOut0;\n"
    "TEMP   rTmp0;\n"
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n"
    "DP3    rTmp0.x, rOut0, uFPConstant2;\n"
    "MUL    result.color.xyz, uFPCustom0, rTmp0.x;\n"
    "MOV    result.color.w, uFPCustom0.w;\n"
    "END";
const char kSpecialFragmentProgramTexel66[] = LUMO_FP_HEAD LUMO_FP_LUMINANCE LUMO_FP_PARAM(0)
    "TEMP   rOut0;\n"
    "TEMP   rTmp0;\n"
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n"
    "DP3    rTmp0.x, rOut0, uFPConstant2;\n"
    "MUL    rTmp0.xyz, uFPCustom0, rTmp0.x;\n"
    "LRP    result.color.xyz, uFPCustom0.w, rTmp0, rOut0;\n"
    "MOV    result.color.w, uFPConstant2.w;\n"
    "END";
const char kSpecialFragmentProgramTexel2[] = LUMO_FP_HEAD LUMO_FP_LUMINANCE LUMO_FP_PARAM(0) LUMO_FP_PARAM(1)
    "TEMP   rOut0;\n"
    "TEMP   rTmp0;\n"
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n"
    "SUB    rTmp0.xyz, rOut0, uFPCustom0;\n"
    "MAD    result.color.xyz, rTmp0, uFPCustom1, rOut0;\n"
    "MOV    result.color.w, uFPConstant2.w;\n"
    "END";

// The 7-tap blur (3): centre vTexCoord3, pairs outwards.
#define LUMO_FP_BLUR_PAIR(A, B, W) \
    "TEX    rTap0, fragment.texcoord[" #A "], texture[0], RECT;\n" \
    "TEX    rTap1, fragment.texcoord[" #B "], texture[0], RECT;\n" \
    "ADD    rTap0.xyz, rTap0, rTap1;\n" \
    "MAD    rSum.xyz, rTap0, uFPCustom0." W ", rSum;\n"
const char kSpecialFragmentProgramTexel3[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1)
    "TEMP   rSum;\n"
    "TEMP   rTap0;\n"
    "TEMP   rTap1;\n"
    "TEX    rTap0, fragment.texcoord[3], texture[0], RECT;\n"
    "MUL    rSum.xyz, rTap0, uFPCustom0.x;\n"
    LUMO_FP_BLUR_PAIR(2, 4, "y") LUMO_FP_BLUR_PAIR(1, 5, "z") LUMO_FP_BLUR_PAIR(0, 6, "w")
    "MOV    result.color.xyz, rSum;\n"
    "MOV    result.color.w, uFPCustom1.w;\n"
    "END";
#undef LUMO_FP_BLUR_PAIR

// 4 and 5 blur over all four channels with the taps of 3: 4 keeps the
// colour and scales the blurred alpha by the opacity; 5 writes the blurred
// alpha into all four (a shadow mask, whose amount lies in the alpha).
#define LUMO_FP_BLUR4_PAIR(A, B, W, TARGET) \
    "TEX    rTap0, fragment.texcoord[" #A "], texture[0], " TARGET ";\n" \
    "TEX    rTap1, fragment.texcoord[" #B "], texture[0], " TARGET ";\n" \
    "ADD    rTap0, rTap0, rTap1;\n" \
    "MAD    rSum, rTap0, uFPCustom0." W ", rSum;\n"
#define LUMO_FP_BLUR4(TARGET) LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) \
    "TEMP   rSum;\n" \
    "TEMP   rTap0;\n" \
    "TEMP   rTap1;\n" \
    "TEX    rTap0, fragment.texcoord[3], texture[0], " TARGET ";\n" \
    "MUL    rSum, rTap0, uFPCustom0.x;\n" \
    LUMO_FP_BLUR4_PAIR(2, 4, "y", TARGET) LUMO_FP_BLUR4_PAIR(1, 5, "z", TARGET) LUMO_FP_BLUR4_PAIR(0, 6, "w", TARGET)
#define LUMO_FP_BLUR4_COLOR(TARGET) LUMO_FP_BLUR4(TARGET) \
    "MOV    result.color.xyz, rSum;\n" \
    "MUL    result.color.w, rSum.w, uFPCustom1.w;\n" \
    "END"
#define LUMO_FP_BLUR4_ALPHA(TARGET) LUMO_FP_BLUR4(TARGET) \
    "MOV    result.color, rSum.w;\n" \
    "END"
const char kSpecialFragmentProgram4[] = LUMO_FP_BLUR4_COLOR("2D");
const char kSpecialFragmentProgramTexel4[] = LUMO_FP_BLUR4_COLOR("RECT");
const char kSpecialFragmentProgram5[] = LUMO_FP_BLUR4_ALPHA("2D");
const char kSpecialFragmentProgramTexel5[] = LUMO_FP_BLUR4_ALPHA("RECT");
#undef LUMO_FP_BLUR4_PAIR
#undef LUMO_FP_BLUR4
#undef LUMO_FP_BLUR4_COLOR
#undef LUMO_FP_BLUR4_ALPHA

// The depth-aware blur (59): each off-centre tap weighted down by its depth
// difference from the centre, the sum divided by the weights used.
#define LUMO_FP_DEPTH_TAP(I, W, TARGET) \
    "TEX    rTap0, fragment.texcoord[" #I "], texture[0], " TARGET ";\n" \
    "TEX    rTap1, fragment.texcoord[" #I "], texture[1], " TARGET ";\n" \
    "DP4    rTap1.x, rTap1, uFPCustom2;\n" \
    "MAD    rTap1.x, rTap1.x, uFPCustom1.x, -rCentre.w;\n" \
    "ABS    rTap1.x, rTap1.x;\n" \
    "MUL_SAT rTap1.x, rTap1.x, uFPCustom1.y;\n" \
    "SUB    rTap1.x, uFPConstant2.w, rTap1.x;\n" \
    "MUL    rTap1.x, rTap1.x, uFPCustom0." W ";\n" \
    "MAD    rSum.xyz, rTap0, rTap1.x, rSum;\n" \
    "ADD    rSum.w, rSum.w, rTap1.x;\n"
#define LUMO_FP_DEPTH_BLUR(TARGET) LUMO_FP_HEAD LUMO_FP_LUMINANCE LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_PARAM(2) \
    "TEMP   rSum;\n" \
    "TEMP   rCentre;\n" \
    "TEMP   rTap0;\n" \
    "TEMP   rTap1;\n" \
    "TEX    rTap0, fragment.texcoord[3], texture[0], " TARGET ";\n" \
    "TEX    rTap1, fragment.texcoord[3], texture[1], " TARGET ";\n" \
    "DP4    rCentre.w, rTap1, uFPCustom2;\n" \
    "MUL    rCentre.w, rCentre.w, uFPCustom1.x;\n" \
    "MUL    rSum.xyz, rTap0, uFPCustom0.x;\n" \
    "MOV    rSum.w, uFPCustom0.x;\n" \
    LUMO_FP_DEPTH_TAP(2, "y", TARGET) LUMO_FP_DEPTH_TAP(4, "y", TARGET) LUMO_FP_DEPTH_TAP(1, "z", TARGET) \
    LUMO_FP_DEPTH_TAP(5, "z", TARGET) LUMO_FP_DEPTH_TAP(0, "w", TARGET) LUMO_FP_DEPTH_TAP(6, "w", TARGET) \
    "RCP    rSum.w, rSum.w;\n" \
    "MUL    result.color.xyz, rSum, rSum.w;\n" \
    "MOV    result.color.w, uFPCustom1.w;\n" \
    "END"
const char kSpecialFragmentProgram59[] = LUMO_FP_DEPTH_BLUR("2D");
const char kSpecialFragmentProgramTexel59[] = LUMO_FP_DEPTH_BLUR("RECT");
#undef LUMO_FP_DEPTH_TAP
#undef LUMO_FP_DEPTH_BLUR

// Bright passes: m = mix(luminance, t, colouring), channels under the
// threshold dropped (7 with a threshold per channel, alpha the opacity; 97
// on the average of four samples; 80 and 96 kept at least as bright as the
// previous bloom times the motion factor).
#define LUMO_FP_BRIGHT(THRESHOLD) \
    "DP3    rTmp0.x, rOut0, uFPCustom1;\n" \
    "LRP    rTmp1.xyz, uFPCustom1.w, rOut0, rTmp0.xxxx;\n" \
    "SGE    rTmp0.xyz, rTmp1, " THRESHOLD ";\n" \
    "MUL    rTmp1.xyz, rTmp1, rTmp0;\n"
#define LUMO_FP_AVERAGE4 \
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n" \
    "TEX    rTmp0, fragment.texcoord[1], texture[0], RECT;\n" \
    "ADD    rOut0, rOut0, rTmp0;\n" \
    "TEX    rTmp0, fragment.texcoord[2], texture[0], RECT;\n" \
    "ADD    rOut0, rOut0, rTmp0;\n" \
    "TEX    rTmp0, fragment.texcoord[3], texture[0], RECT;\n" \
    "ADD    rOut0, rOut0, rTmp0;\n" \
    "MUL    rOut0, rOut0, uFPConstant3.x;\n"
#define LUMO_FP_BRIGHT_TEMPS \
    "PARAM  uFPConstant3 = { 0.25, 1.0, 0.0, 0.0 };\n" \
    "TEMP   rOut0;\n" \
    "TEMP   rTmp0;\n" \
    "TEMP   rTmp1;\n"
const char kSpecialFragmentProgramTexel7[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_BRIGHT_TEMPS
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n" LUMO_FP_BRIGHT("uFPCustom0")
    "MOV    result.color.xyz, rTmp1;\n"
    "MOV    result.color.w, uFPCustom0.w;\n"
    "END";
const char kSpecialFragmentProgramTexel80[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_BRIGHT_TEMPS
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n" LUMO_FP_BRIGHT("uFPCustom0.xxxx")
    "TEX    rTmp0, fragment.texcoord[1], texture[1], RECT;\n"
    "MUL    rTmp0.xyz, rTmp0, uFPCustom0.w;\n"
    "MAX    result.color.xyz, rTmp1, rTmp0;\n"
    "MOV    result.color.w, uFPConstant3.y;\n"
    "END";
const char kSpecialFragmentProgramTexel95[] = LUMO_FP_HEAD LUMO_FP_BRIGHT_TEMPS LUMO_FP_AVERAGE4
    "MOV    result.color, rOut0;\n"
    "END";
const char kSpecialFragmentProgramTexel96[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_BRIGHT_TEMPS
    LUMO_FP_AVERAGE4 LUMO_FP_BRIGHT("uFPCustom0.xxxx")
    "TEX    rTmp0, fragment.texcoord[4], texture[1], RECT;\n"
    "MUL    rTmp0.xyz, rTmp0, uFPCustom0.w;\n"
    "MAX    result.color.xyz, rTmp1, rTmp0;\n"
    "MOV    result.color.w, uFPConstant3.y;\n"
    "END";
const char kSpecialFragmentProgramTexel97[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_BRIGHT_TEMPS
    LUMO_FP_AVERAGE4 LUMO_FP_BRIGHT("uFPCustom0.xxxx")
    "MOV    result.color.xyz, rTmp1;\n"
    "MOV    result.color.w, uFPConstant3.y;\n"
    "END";
#undef LUMO_FP_BRIGHT
#undef LUMO_FP_AVERAGE4
#undef LUMO_FP_BRIGHT_TEMPS

// The bloom combine (8): the scene plus the bloom times the intensity; the
// vertex scale stays 1, so texel coordinates come from the sizes in
// uFPCustom1 (scene in x, y, bloom in z, w).
#define LUMO_FP_COMBINE(SCENE, BLOOM) LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) \
    "TEMP   rScene;\n" \
    "TEMP   rBloom;\n" SCENE BLOOM \
    "MAD    result.color.xyz, uFPCustom0, rBloom, rScene;\n" \
    "MOV    result.color.w, uFPCustom0.w;\n" \
    "END"
#define LUMO_FP_AT_SIZE(REG, SIZE, UNIT) \
    "MUL    " REG ".xy, fragment.texcoord[0], uFPCustom" SIZE ";\n" \
    "TEX    " REG ", " REG ", texture[" UNIT "], RECT;\n"
#define LUMO_FP_AT_PLAIN(REG, UNIT) "TEX    " REG ", fragment.texcoord[0], texture[" UNIT "], 2D;\n"
const char kSpecialFragmentProgramTexel8[] =
    LUMO_FP_COMBINE(LUMO_FP_AT_SIZE("rScene", "1.xyxy", "0"), LUMO_FP_AT_PLAIN("rBloom", "1"));
const char kSpecialFragmentProgramSecondTexel8[] =
    LUMO_FP_COMBINE(LUMO_FP_AT_PLAIN("rScene", "0"), LUMO_FP_AT_SIZE("rBloom", "1.zwzw", "1"));
const char kSpecialFragmentProgramBothTexel8[] =
    LUMO_FP_COMBINE(LUMO_FP_AT_SIZE("rScene", "1.xyxy", "0"), LUMO_FP_AT_SIZE("rBloom", "1.zwzw", "1"));
#undef LUMO_FP_COMBINE

// Depth of field (9): the blurred image, transparent inside the focus
// range. The depth (stage 1) becomes the eye distance over far - near.
#define LUMO_FP_FOCUS(BLURRED, DEPTH) LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_PARAM(2) \
    LUMO_FP_PARAM(3) \
    "TEMP   rColor;\n" \
    "TEMP   rDepth;\n" \
    "TEMP   rTmp0;\n" BLURRED DEPTH \
    "MAD    rTmp0.x, rDepth.x, uFPCustom3.y, uFPCustom3.x;\n" \
    "RCP    rTmp0.x, rTmp0.x;\n" \
    "MUL    rTmp0.x, rTmp0.x, uFPCustom3.z;\n" \
    "MUL_SAT rTmp0.y, rTmp0.x, uFPCustom0.x;\n" \
    "SUB    rTmp0.y, uFPCustom1.z, rTmp0.y;\n" \
    "SUB_SAT rTmp0.z, rTmp0.x, uFPCustom1.y;\n" \
    "MAD_SAT rTmp0.w, rTmp0.z, uFPCustom1.x, rTmp0.y;\n" \
    "MOV    result.color.xyz, rColor;\n" \
    "MUL    result.color.w, rTmp0.w, uFPCustom0.w;\n" \
    "END"
const char kSpecialFragmentProgram9[] =
    LUMO_FP_FOCUS(LUMO_FP_AT_PLAIN("rColor", "0"), LUMO_FP_AT_PLAIN("rDepth", "1"));
const char kSpecialFragmentProgramTexel9[] =
    LUMO_FP_FOCUS(LUMO_FP_AT_SIZE("rColor", "2.xyxy", "0"), LUMO_FP_AT_PLAIN("rDepth", "1"));
const char kSpecialFragmentProgramSecondTexel9[] =
    LUMO_FP_FOCUS(LUMO_FP_AT_PLAIN("rColor", "0"), LUMO_FP_AT_SIZE("rDepth", "2.zwzw", "1"));
const char kSpecialFragmentProgramBothTexel9[] =
    LUMO_FP_FOCUS(LUMO_FP_AT_SIZE("rColor", "2.xyxy", "0"), LUMO_FP_AT_SIZE("rDepth", "2.zwzw", "1"));
#undef LUMO_FP_FOCUS

// Velocity blur with both textures in texels (10): the pixel goes back to
// the previous frame through the inverse current and the previous
// view-projection, and eight samples are taken along the way it moved.
#define LUMO_FP_VELOCITY_SAMPLE \
    "SUB    rCoord.xy, rCoord, rTmp1;\n" \
    "MUL    rTmp0.xy, rCoord, uFPCustom0;\n" \
    "TEX    rTmp0, rTmp0, texture[0], RECT;\n" \
    "ADD    rSum, rSum, rTmp0;\n"
const char kSpecialFragmentProgramBothTexel10[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_PARAM(2)
    LUMO_FP_PARAM(3) LUMO_FP_PARAM(4) LUMO_FP_PARAM(5) LUMO_FP_PARAM(6) LUMO_FP_PARAM(7) LUMO_FP_PARAM(8)
    LUMO_FP_PARAM(9)
    "PARAM  uFPConstant3 = { 0.125, 1.0, 0.0, 0.0 };\n"
    "TEMP   rCoord;\n"
    "TEMP   rPos;\n"
    "TEMP   rSum;\n"
    "TEMP   rTmp0;\n"
    "TEMP   rTmp1;\n" LUMO_FP_AT_SIZE("rTmp0", "0.zwzw", "1")
    "MAD    rPos.xy, fragment.texcoord[0], uFPCustom1.wwww, -uFPCustom1.zzzz;\n"
    "MAD    rPos.z, rTmp0.x, uFPCustom1.w, -uFPCustom1.z;\n"
    "MOV    rPos.w, uFPCustom1.z;\n"
    "DP4    rTmp1.x, rPos, uFPCustom6;\n"
    "DP4    rTmp1.y, rPos, uFPCustom7;\n"
    "DP4    rTmp1.z, rPos, uFPCustom8;\n"
    "DP4    rTmp1.w, rPos, uFPCustom9;\n"
    "RCP    rTmp1.w, rTmp1.w;\n"
    "MUL    rTmp1, rTmp1, rTmp1.w;\n"
    "DP4    rPos.x, rTmp1, uFPCustom2;\n"
    "DP4    rPos.y, rTmp1, uFPCustom3;\n"
    "DP4    rPos.w, rTmp1, uFPCustom5;\n"
    "RCP    rPos.w, rPos.w;\n"
    "MUL    rPos.xy, rPos, rPos.w;\n"
    "MAD    rPos.xy, rPos, uFPCustom1.yyyy, uFPCustom1.yyyy;\n"
    "MOV    rCoord.xy, fragment.texcoord[0];\n"
    "SUB    rTmp1.xy, rCoord, rPos;\n"
    "MUL    rTmp1.xy, rTmp1, uFPCustom1.xxxx;\n"
    "MUL    rTmp0.xy, rCoord, uFPCustom0;\n"
    "TEX    rSum, rTmp0, texture[0], RECT;\n"
    LUMO_FP_VELOCITY_SAMPLE LUMO_FP_VELOCITY_SAMPLE LUMO_FP_VELOCITY_SAMPLE LUMO_FP_VELOCITY_SAMPLE
    LUMO_FP_VELOCITY_SAMPLE LUMO_FP_VELOCITY_SAMPLE LUMO_FP_VELOCITY_SAMPLE
    "MUL    result.color.xyz, rSum, uFPConstant3.x;\n"
    "MOV    result.color.w, uFPConstant3.y;\n"
    "END";
#undef LUMO_FP_VELOCITY_SAMPLE

// Depth packing (76): the eye distance over far spread over four bytes.
#define LUMO_FP_PACK(TARGET) LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_PARAM(2) \
    "TEMP   rDepth;\n" \
    "TEMP   rTmp0;\n" \
    "TEMP   rTmp1;\n" \
    "TEX    rDepth, fragment.texcoord[0], texture[0], " TARGET ";\n" \
    "MAD    rTmp0.x, rDepth.x, uFPCustom0.z, uFPCustom0.w;\n" \
    "MAD    rTmp0.x, rTmp0.x, uFPCustom0.y, uFPCustom0.x;\n" \
    "RCP    rTmp0.x, rTmp0.x;\n" \
    "MUL    rTmp0, rTmp0.x, uFPCustom1;\n" \
    "FRC    rTmp0, rTmp0;\n" \
    "MUL    rTmp1, rTmp0.yzww, uFPCustom2;\n" \
    "SUB    result.color, rTmp0, rTmp1;\n" \
    "END"
const char kSpecialFragmentProgram76[] = LUMO_FP_PACK("2D");
const char kSpecialFragmentProgramTexel76[] = LUMO_FP_PACK("RECT");
#undef LUMO_FP_PACK

// Depth edge (37) in texels: four times the centre's eye distance less its
// diagonal and anti-diagonal neighbours'; an edge where that reaches the
// sensitivity share of the centre, faded over the depth range.
#define LUMO_FP_EDGE_TAP(OP, OFFSET, DEST) \
    OP "    rCoord.xy, fragment.texcoord[0], uFPCustom" OFFSET ";\n" \
    "TEX    rDepth, rCoord, texture[0], RECT;\n" \
    "MAD    " DEST ", rDepth.x, uFPCustom0.y, uFPCustom0.x;\n"
const char kSpecialFragmentProgramTexel37[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_PARAM(2)
    LUMO_FP_PARAM(3) LUMO_FP_PARAM(5)
    "PARAM  uFPConstant3 = { 4.0, 0.0, 1.0, 0.0 };\n"
    "TEMP   rCoord;\n"
    "TEMP   rDepth;\n"
    "TEMP   rTmp0;\n"
    "TEMP   rTmp1;\n"
    "TEX    rDepth, fragment.texcoord[0], texture[0], RECT;\n"
    "MAD    rTmp0.x, rDepth.x, uFPCustom0.y, uFPCustom0.x;\n"
    LUMO_FP_EDGE_TAP("ADD", "3", "rTmp0.y") LUMO_FP_EDGE_TAP("SUB", "3", "rTmp0.z")
    LUMO_FP_EDGE_TAP("ADD", "5", "rTmp0.w") LUMO_FP_EDGE_TAP("SUB", "5", "rTmp1.x")
    "RCP    rTmp0.x, rTmp0.x;\n"
    "RCP    rTmp0.y, rTmp0.y;\n"
    "RCP    rTmp0.z, rTmp0.z;\n"
    "RCP    rTmp0.w, rTmp0.w;\n"
    "RCP    rTmp1.x, rTmp1.x;\n"
    "ADD    rTmp1.y, rTmp0.y, rTmp0.z;\n"
    "ADD    rTmp1.y, rTmp1.y, rTmp0.w;\n"
    "ADD    rTmp1.y, rTmp1.y, rTmp1.x;\n"
    "MAD    rTmp1.z, rTmp0.x, uFPConstant3.x, -rTmp1.y;\n"
    "MUL    rTmp1.w, rTmp0.x, uFPCustom2.w;\n"
    "SGE    rTmp1.w, rTmp1.z, rTmp1.w;\n"
    "SUB    rTmp0.y, rTmp0.x, uFPCustom2.x;\n"
    "MUL    rTmp0.y, rTmp0.y, uFPCustom2.y;\n"
    "MAX    rTmp0.y, rTmp0.y, uFPConstant3.y;\n"
    "MIN    rTmp0.y, rTmp0.y, uFPConstant3.z;\n"
    "SUB    rTmp0.y, uFPConstant3.z, rTmp0.y;\n"
    "MUL    rTmp0.y, rTmp0.y, uFPCustom1.w;\n"
    "MOV    result.color.xyz, uFPCustom1;\n"
    "MUL    result.color.w, rTmp0.y, rTmp1.w;\n"
    "END";
#undef LUMO_FP_EDGE_TAP

// Distortion (11) in texels. The sines and cosines are a polynomial over
// -pi..pi: the translation has no trigonometric instructions.
const char kSpecialFragmentProgramTexel11[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_PARAM(2)
    "PARAM  uFPConstant2 = { 0.159154943, 0.5, 1.570796327, 6.283185307 };\n"
    "PARAM  uFPConstant3 = { -3.141592654, -0.166666667, 1.0, 0.0 };\n"
    "PARAM  uFPConstant4 = { -0.0000000250521, 0.00000275573, -0.000198413, 0.00833333333 };\n"
    "TEMP   rTmp0;\n"
    "TEMP   rTmp1;\n"
    "TEMP   rTmp2;\n"
    "TEMP   rTmp3;\n"
    "TEMP   rTmp4;\n"
    "MAD    rTmp0.xy, fragment.texcoord[0], uFPCustom0, uFPCustom0.zzzz;\n"
    "ADD    rTmp0.zw, rTmp0.xyxy, uFPConstant2.zzzz;\n"
    "MAD    rTmp1, rTmp0, uFPConstant2.xxxx, uFPConstant2.yyyy;\n"
    "FRC    rTmp1, rTmp1;\n"
    "MAD    rTmp1, rTmp1, uFPConstant2.wwww, uFPConstant3.xxxx;\n"
    "MUL    rTmp2, rTmp1, rTmp1;\n"
    "MAD    rTmp3, rTmp2, uFPConstant4.x, uFPConstant4.y;\n"
    "MAD    rTmp3, rTmp3, rTmp2, uFPConstant4.z;\n"
    "MAD    rTmp3, rTmp3, rTmp2, uFPConstant4.w;\n"
    "MAD    rTmp3, rTmp3, rTmp2, uFPConstant3.y;\n"
    "MAD    rTmp3, rTmp3, rTmp2, uFPConstant3.z;\n"
    "MUL    rTmp3, rTmp3, rTmp1;\n"
    "ADD    rTmp4.xy, rTmp3.zxzx, rTmp3.ywyw;\n"
    "MAD    rTmp2.xy, fragment.texcoord[0], uFPCustom1.xxxx, uFPCustom1.yyyy;\n"
    "ABS    rTmp2.xy, rTmp2;\n"
    "MIN    rTmp2.xy, rTmp2, uFPConstant3.zzzz;\n"
    "SUB    rTmp2.xy, uFPCustom1.zzzz, rTmp2;\n"
    "MUL    rTmp4.xy, rTmp4, rTmp2;\n"
    "MUL    rTmp4.xy, rTmp4, uFPCustom0.wwww;\n"
    "ADD    rTmp4.xy, rTmp4, fragment.texcoord[0];\n"
    "MUL    rTmp4.xy, rTmp4, uFPCustom2;\n"
    "TEX    result.color, rTmp4, texture[0], RECT;\n"
    "END";

// Distortion map (12) in texels: the map's red and green move the lookup.
const char kSpecialFragmentProgramTexel12[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1)
    "TEMP   rTmp0;\n"
    "TEX    rTmp0, fragment.texcoord[1], texture[1], 2D;\n"
    "MAD    rTmp0.xy, rTmp0, uFPCustom1.xxxx, uFPCustom1.yyyy;\n"
    "MAD    rTmp0.xy, rTmp0, uFPCustom0.zzzz, fragment.texcoord[0];\n"
    "MUL    rTmp0.xy, rTmp0, uFPCustom0;\n"
    "TEX    result.color, rTmp0, texture[0], RECT;\n"
    "END";

// Lens distortion (101): the offset from the lens centre after the
// scale-in, times k0 + k1 r^2 + k2 r^4 + k3 r^6, then the scale; black
// outside the rectangle of uFPCustom2 and uFPCustom3. Positions are in the
// units of the coordinates, so both variants share the body.
#define LUMO_FP_LENS(TARGET) LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_PARAM(2) LUMO_FP_PARAM(3) \
    LUMO_FP_PARAM(4) LUMO_FP_PARAM(5) \
    "TEMP   rOut0;\n" \
    "TEMP   rTmp0;\n" \
    "TEMP   rTmp1;\n" \
    "TEMP   rTmp2;\n" \
    "SUB    rTmp0.xy, fragment.texcoord[0], uFPCustom1;\n" \
    "MUL    rTmp0.xy, rTmp0, uFPCustom5;\n" \
    "MUL    rTmp1.x, rTmp0.x, rTmp0.x;\n" \
    "MAD    rTmp1.x, rTmp0.y, rTmp0.y, rTmp1.x;\n" \
    "MUL    rTmp1.y, rTmp1.x, rTmp1.x;\n" \
    "MUL    rTmp1.z, rTmp1.y, rTmp1.x;\n" \
    "MAD    rTmp1.w, uFPCustom0.y, rTmp1.x, uFPCustom0.x;\n" \
    "MAD    rTmp1.w, uFPCustom0.z, rTmp1.y, rTmp1.w;\n" \
    "MAD    rTmp1.w, uFPCustom0.w, rTmp1.z, rTmp1.w;\n" \
    "MUL    rTmp0.xy, rTmp0, rTmp1.wwww;\n" \
    "MAD    rTmp0.xy, rTmp0, uFPCustom4, uFPCustom1;\n" \
    "SGE    rTmp2.xy, rTmp0, uFPCustom2;\n" \
    "SGE    rTmp2.zw, uFPCustom3.xyxy, rTmp0.xyxy;\n" \
    "MUL    rTmp2.x, rTmp2.x, rTmp2.y;\n" \
    "MUL    rTmp2.x, rTmp2.x, rTmp2.z;\n" \
    "MUL    rTmp2.x, rTmp2.x, rTmp2.w;\n" \
    "TEX    rOut0, rTmp0, texture[0], " TARGET ";\n" \
    "MUL    result.color, rOut0, rTmp2.x;\n" \
    "END"
const char kSpecialFragmentProgram101[] = LUMO_FP_LENS("2D");
const char kSpecialFragmentProgramTexel101[] = LUMO_FP_LENS("RECT");
#undef LUMO_FP_LENS
#undef LUMO_FP_AT_SIZE
#undef LUMO_FP_AT_PLAIN

// 0 in texels: vegetation under distance fog, texels at most the alpha
// reference discarded (the hand-written 0 on an ordinary texture).
const char kSpecialFragmentProgramTexel0[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_fastest;\n"
    "PARAM  uFPAlphaParams = program.local[0];\n"
    "PARAM  uFPFogParams = program.local[1];\n"
    "ATTRIB vColor = fragment.color;\n"
    "ATTRIB vFogCoord = fragment.fogcoord;\n"
    "TEMP   rOut0;\n"
    "TEMP   rTmp0;\n"
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n"
    "DSC    rOut0.w, uFPAlphaParams.x;\n"
    "MUL    rOut0, rOut0, vColor;\n"
    "MUL    rTmp0.x, vFogCoord.x, -uFPFogParams.w;\n"
    "EX2    rTmp0.x, rTmp0.x;\n"
    "LRP    rOut0.xyz, rTmp0.x, rOut0, uFPFogParams;\n"
    "MOV    result.color, rOut0;\n"
    "END";

// The shadow mask (57) and composite (58) on a rectangle texture.
const char kSpecialFragmentProgramTexel57[] = LUMO_FP_HEAD
    "TEMP   rOut0;\n"
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n"
    "MOV    result.color, rOut0.w;\n"
    "END";
const char kSpecialFragmentProgramTexel58[] = LUMO_FP_HEAD LUMO_FP_PARAM(0)
    "PARAM  uFPConstant2 = { 1.0, 1.0, 1.0, 1.0 };\n"
    "TEMP   rTex0;\n"
    "TEX    rTex0, fragment.texcoord[0], texture[0], RECT;\n"
    "LRP    result.color, rTex0.x, uFPCustom0, uFPConstant2;\n"
    "END";

// 3 x 3 neighbourhoods, only in texels, where a neighbour is one unit away:
// 62 the box average; 63 sharpening, the centre pushed away from its four
// edge neighbours by uFPCustom0.x, its alpha kept; 64 a convolution whose
// nine taps, in rows from (-1, -1) to (1, 1), are weighted per channel by
// uFPCustom0 to uFPCustom8.
#define LUMO_FP_NEIGHBOUR(SWIZZLE, DEST) \
    "ADD    rCoord.xy, fragment.texcoord[0], uFPConstant3." SWIZZLE ";\n" \
    "TEX    " DEST ", rCoord, texture[0], RECT;\n"
#define LUMO_FP_NEIGHBOURS_HEAD \
    "PARAM  uFPConstant3 = { 1.0, -1.0, 0.0, 0.111111111 };\n" \
    "TEMP   rCoord;\n" \
    "TEMP   rCentre;\n" \
    "TEMP   rSum;\n" \
    "TEMP   rTap;\n" \
    "TEX    rCentre, fragment.texcoord[0], texture[0], RECT;\n"
#define LUMO_FP_ADD_NEIGHBOUR(SWIZZLE) LUMO_FP_NEIGHBOUR(SWIZZLE, "rTap") "ADD    rSum, rSum, rTap;\n"
const char kSpecialFragmentProgramTexel62[] = LUMO_FP_HEAD LUMO_FP_NEIGHBOURS_HEAD
    "MOV    rSum, rCentre;\n"
    LUMO_FP_ADD_NEIGHBOUR("xzzz") LUMO_FP_ADD_NEIGHBOUR("yzzz") LUMO_FP_ADD_NEIGHBOUR("zxzz")
    LUMO_FP_ADD_NEIGHBOUR("zyzz") LUMO_FP_ADD_NEIGHBOUR("xxzz") LUMO_FP_ADD_NEIGHBOUR("yyzz")
    LUMO_FP_ADD_NEIGHBOUR("xyzz") LUMO_FP_ADD_NEIGHBOUR("yxzz")
    "MUL    result.color, rSum, uFPConstant3.w;\n"
    "END";
const char kSpecialFragmentProgramTexel63[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_NEIGHBOURS_HEAD
    "PARAM  uFPConstant4 = { 4.0, 0.0, 0.0, 0.0 };\n"
    "MOV    rSum, uFPConstant3.z;\n"
    LUMO_FP_ADD_NEIGHBOUR("xzzz") LUMO_FP_ADD_NEIGHBOUR("yzzz") LUMO_FP_ADD_NEIGHBOUR("zxzz")
    LUMO_FP_ADD_NEIGHBOUR("zyzz")
    "MAD    rSum.xyz, rCentre, uFPConstant4.xxxx, -rSum;\n"
    "MAD    result.color.xyz, rSum, uFPCustom0.xxxx, rCentre;\n"
    "MOV    result.color.w, rCentre.w;\n"
    "END";
#define LUMO_FP_WEIGHTED_NEIGHBOUR(SWIZZLE, N) \
    LUMO_FP_NEIGHBOUR(SWIZZLE, "rTap") "MAD    rSum, rTap, uFPCustom" #N ", rSum;\n"
const char kSpecialFragmentProgramTexel64[] = LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_PARAM(2)
    LUMO_FP_PARAM(3) LUMO_FP_PARAM(4) LUMO_FP_PARAM(5) LUMO_FP_PARAM(6) LUMO_FP_PARAM(7) LUMO_FP_PARAM(8)
    LUMO_FP_NEIGHBOURS_HEAD
    "MUL    rSum, rCentre, uFPCustom4;\n"
    LUMO_FP_WEIGHTED_NEIGHBOUR("yyzz", 0) LUMO_FP_WEIGHTED_NEIGHBOUR("zyzz", 1) LUMO_FP_WEIGHTED_NEIGHBOUR("xyzz", 2)
    LUMO_FP_WEIGHTED_NEIGHBOUR("yzzz", 3) LUMO_FP_WEIGHTED_NEIGHBOUR("xzzz", 5) LUMO_FP_WEIGHTED_NEIGHBOUR("yxzz", 6)
    LUMO_FP_WEIGHTED_NEIGHBOUR("zxzz", 7) LUMO_FP_WEIGHTED_NEIGHBOUR("xxzz", 8)
    "MOV    result.color, rSum;\n"
    "END";
#undef LUMO_FP_NEIGHBOUR
#undef LUMO_FP_NEIGHBOURS_HEAD
#undef LUMO_FP_ADD_NEIGHBOUR
#undef LUMO_FP_WEIGHTED_NEIGHBOUR

// Colour grading: the scene's colour, scaled and offset by uFPCustom0.x and
// .y into the lookup's texel centres, read from the volume on stage 1 (77);
// 78 also reads the volume on stage 2 with uFPCustom1 and mixes the two by
// uFPCustom1.z. The alpha is the opacity, uFPCustom0.z.
#define LUMO_FP_GRADING_HEAD(TARGET) \
    "TEMP   rScene;\n" \
    "TEMP   rCoord;\n" \
    "TEMP   rOut0;\n" \
    "TEX    rScene, fragment.texcoord[0], texture[0], " TARGET ";\n" \
    "MAD    rCoord, rScene, uFPCustom0.xxxx, uFPCustom0.yyyy;\n" \
    "TEX    rOut0, rCoord, texture[1], 3D;\n"
#define LUMO_FP_GRADING_ONE(TARGET) LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_GRADING_HEAD(TARGET) \
    "MOV    result.color.xyz, rOut0;\n" \
    "MOV    result.color.w, uFPCustom0.z;\n" \
    "END"
#define LUMO_FP_GRADING_TWO(TARGET) LUMO_FP_HEAD LUMO_FP_PARAM(0) LUMO_FP_PARAM(1) LUMO_FP_GRADING_HEAD(TARGET) \
    "TEMP   rTmp0;\n" \
    "MAD    rCoord, rScene, uFPCustom1.xxxx, uFPCustom1.yyyy;\n" \
    "TEX    rTmp0, rCoord, texture[2], 3D;\n" \
    "LRP    result.color.xyz, uFPCustom1.z, rOut0, rTmp0;\n" \
    "MOV    result.color.w, uFPCustom0.z;\n" \
    "END"
const char kSpecialFragmentProgram77[] = LUMO_FP_GRADING_ONE("2D");
const char kSpecialFragmentProgramTexel77[] = LUMO_FP_GRADING_ONE("RECT");
const char kSpecialFragmentProgram78[] = LUMO_FP_GRADING_TWO("2D");
const char kSpecialFragmentProgramTexel78[] = LUMO_FP_GRADING_TWO("RECT");
#undef LUMO_FP_GRADING_HEAD
#undef LUMO_FP_GRADING_ONE
#undef LUMO_FP_GRADING_TWO

// The brightest of four samples (93) and the luminance of their average
// (94), in texels.
#define LUMO_FP_FOUR_TAPS(COMBINE) \
    "TEX    rOut0, fragment.texcoord[0], texture[0], RECT;\n" \
    "TEX    rTmp0, fragment.texcoord[1], texture[0], RECT;\n" \
    COMBINE "    rOut0, rOut0, rTmp0;\n" \
    "TEX    rTmp0, fragment.texcoord[2], texture[0], RECT;\n" \
    COMBINE "    rOut0, rOut0, rTmp0;\n" \
    "TEX    rTmp0, fragment.texcoord[3], texture[0], RECT;\n" \
    COMBINE "    rOut0, rOut0, rTmp0;\n"
const char kSpecialFragmentProgramTexel93[] = LUMO_FP_HEAD
    "TEMP   rOut0;\n"
    "TEMP   rTmp0;\n" LUMO_FP_FOUR_TAPS("MAX")
    "MOV    result.color, rOut0;\n"
    "END";
// The luminance weights are divided by the four samples summed.
const char kSpecialFragmentProgramTexel94[] = LUMO_FP_HEAD
    "PARAM  uFPConstant2 = { 0.07475, 0.14675, 0.0285, 1.0 };\n"
    "TEMP   rOut0;\n"
    "TEMP   rTmp0;\n" LUMO_FP_FOUR_TAPS("ADD")
    "DP3    rOut0.x, rOut0, uFPConstant2;\n"
    "MOV    result.color.xyz, rOut0.x;\n"
    "MOV    result.color.w, uFPConstant2.w;\n"
    "END";
#undef LUMO_FP_FOUR_TAPS

// 54: the coordinates of 58 with the emissive colour, for a tinted copy.
const char kSpecialVertexProgram54[] =
    "!!ARBvp1.0\n"
    "ATTRIB aPosition = vertex.position;\n"
    "ATTRIB aTexCoord0 = vertex.texcoord[0];\n"
    "PARAM  uVPModelViewProjRow0 = state.matrix.mvp.row[0];\n"
    "PARAM  uVPModelViewProjRow1 = state.matrix.mvp.row[1];\n"
    "PARAM  uVPModelViewProjRow2 = state.matrix.mvp.row[2];\n"
    "PARAM  uVPModelViewProjRow3 = state.matrix.mvp.row[3];\n"
    "PARAM  uVPEmissive = state.material.emission;\n"
    "PARAM  uVPCustom0 = program.local[0];\n"
    "PARAM  uVPCustom1 = program.local[1];\n"
    "OUTPUT vTexCoord0 = result.texcoord[0];\n"
    "OUTPUT vColor = result.color;\n"
    "TEMP   rTmp1;\n"
    "DP4    rTmp1.x, uVPModelViewProjRow0, aPosition;\n"
    "DP4    rTmp1.y, uVPModelViewProjRow1, aPosition;\n"
    "DP4    rTmp1.z, uVPModelViewProjRow2, aPosition;\n"
    "DP4    rTmp1.w, uVPModelViewProjRow3, aPosition;\n"
    "MOV    result.position, rTmp1;\n"
    "MAD    vTexCoord0.xy, aTexCoord0, uVPCustom1, uVPCustom0;\n"
    "MOV    vColor, uVPEmissive;\n"
    "END";

// Each table ends with a row without text; rows ascend by key.
const SpecialProgramText kSpecialVertexTexts[] = {
    {3, kOceanVertexProgramText3},
    {4, kOceanVertexProgramText4},
    {54, kSpecialVertexProgram54},
    {55, kSpecialVertexProgram55},
    {0, nullptr},
};

const SpecialProgramText kSpecialFragmentTexts[] = {
    {4, kSpecialFragmentProgram4},
    {5, kSpecialFragmentProgram5},
    {9, kSpecialFragmentProgram9},
    {14, kShadowFragmentProgram14},
    {22, kShadowFragmentProgram22},
    {23, kShadowFragmentProgram23},
    {25, kShadowFragmentProgram25},
    {33, kShadowFragmentProgram33},
    {34, kShadowFragmentProgram34},
    {39, kOceanFragmentProgramText39},
    {56, kOceanFragmentProgramText56},
    {57, kShadowFragmentProgram57},
    {58, kShadowFragmentProgram58},
    {59, kSpecialFragmentProgram59},
    {76, kSpecialFragmentProgram76},
    {77, kSpecialFragmentProgram77},
    {78, kSpecialFragmentProgram78},
    {101, kSpecialFragmentProgram101},
    {kTexelFirstKeys + 0, kSpecialFragmentProgramTexel0},
    {kTexelFirstKeys + 1, kSpecialFragmentProgramTexel1},
    {kTexelFirstKeys + 2, kSpecialFragmentProgramTexel2},
    {kTexelFirstKeys + 3, kSpecialFragmentProgramTexel3},
    {kTexelFirstKeys + 4, kSpecialFragmentProgramTexel4},
    {kTexelFirstKeys + 5, kSpecialFragmentProgramTexel5},
    {kTexelFirstKeys + 6, kSpecialFragmentProgramTexel6},
    {kTexelFirstKeys + 7, kSpecialFragmentProgramTexel7},
    {kTexelFirstKeys + 8, kSpecialFragmentProgramTexel8},
    {kTexelFirstKeys + 9, kSpecialFragmentProgramTexel9},
    {kTexelFirstKeys + 11, kSpecialFragmentProgramTexel11},
    {kTexelFirstKeys + 12, kSpecialFragmentProgramTexel12},
    {kTexelFirstKeys + 37, kSpecialFragmentProgramTexel37},
    {kTexelFirstKeys + 40, kTexelOverlayProgramText40},
    {kTexelFirstKeys + 45, kTexelSoftParticleProgramText45},
    {kTexelFirstKeys + 57, kSpecialFragmentProgramTexel57},
    {kTexelFirstKeys + 58, kSpecialFragmentProgramTexel58},
    {kTexelFirstKeys + 59, kSpecialFragmentProgramTexel59},
    {kTexelFirstKeys + 60, kSpecialFragmentProgramTexel60},
    {kTexelFirstKeys + 61, kSpecialFragmentProgramTexel61},
    {kTexelFirstKeys + 62, kSpecialFragmentProgramTexel62},
    {kTexelFirstKeys + 63, kSpecialFragmentProgramTexel63},
    {kTexelFirstKeys + 64, kSpecialFragmentProgramTexel64},
    {kTexelFirstKeys + 66, kSpecialFragmentProgramTexel66},
    {kTexelFirstKeys + 76, kSpecialFragmentProgramTexel76},
    {kTexelFirstKeys + 77, kSpecialFragmentProgramTexel77},
    {kTexelFirstKeys + 78, kSpecialFragmentProgramTexel78},
    {kTexelFirstKeys + 80, kSpecialFragmentProgramTexel80},
    {kTexelFirstKeys + 93, kSpecialFragmentProgramTexel93},
    {kTexelFirstKeys + 94, kSpecialFragmentProgramTexel94},
    {kTexelFirstKeys + 95, kSpecialFragmentProgramTexel95},
    {kTexelFirstKeys + 96, kSpecialFragmentProgramTexel96},
    {kTexelFirstKeys + 97, kSpecialFragmentProgramTexel97},
    {kTexelFirstKeys + 99, kTexelOverlayProgramText99},
    {kTexelFirstKeys + 101, kSpecialFragmentProgramTexel101},
    {kTexelSecondKeys + 8, kSpecialFragmentProgramSecondTexel8},
    {kTexelSecondKeys + 9, kSpecialFragmentProgramSecondTexel9},
    {kTexelBothKeys + 8, kSpecialFragmentProgramBothTexel8},
    {kTexelBothKeys + 9, kSpecialFragmentProgramBothTexel9},
    {kTexelBothKeys + 10, kSpecialFragmentProgramBothTexel10},
    {0, nullptr},
};

#undef LUMO_FP_HEAD
#undef LUMO_FP_PARAM
#undef LUMO_FP_LUMINANCE

const char* FindText(const SpecialProgramText* table, uint64_t key)
{
    for (; table->text; ++table)
    {
        if (table->key == key)
            return table->text;
    }
    return "";
}

bool IsOneOf(uint64_t key, std::initializer_list<uint64_t> keys)
{
    for (uint64_t k : keys)
    {
        if (k == key)
            return true;
    }
    return false;
}

// Samples of the occlusion texts built at run time, 0 for other keys.
uint32_t OcclusionSamples(uint64_t key)
{
    switch (key)
    {
    case kTexelFirstKeys + 35: return 8;
    case kTexelFirstKeys + 73: return 16;
    case kTexelFirstKeys + 74: return 24;
    case kTexelFirstKeys + 75: return 32;
    default: return 0;
    }
}

// The occlusion texts in texels: the head with the first sample, one block
// per further sample, the tail. The kernel is read as an array.
const char kOcclusionHead[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_nicest;\n"
    "PARAM  uFPCustom0 = program.local[0];\n"
    "PARAM  uFPCustom1 = program.local[1];\n"
    "PARAM  uFPCustom2 = program.local[2];\n"
    "PARAM  uFPCustom3 = program.local[3];\n"
    "PARAM  uFPCustom4 = program.local[4];\n"
    "PARAM  uFPCustom5 = program.local[5];\n"
    "PARAM  uFPCustom6 = program.local[6];\n"
    "PARAM  uFPCustom7 = program.local[7];\n"
    "PARAM  uFPCustom8 = program.local[8];\n"
    "PARAM  uFPKernel[] = { program.local[9..40] };\n"
    "TEMP   depth;\n"
    "TEMP   origin;\n"
    "TEMP   normal;\n"
    "TEMP   noise;\n"
    "TEMP   tangent;\n"
    "TEMP   bitangent;\n"
    "TEMP   sample;\n"
    "TEMP   sdepth;\n"
    "TEMP   occlusion;\n"
    "TEMP   rTmp0;\n"
    "TEX    depth, fragment.texcoord[0], texture[0], RECT;\n"
    "DP4    depth.x, depth, uFPCustom7;\n"
    "MUL    depth.x, depth.x, uFPCustom1.x;\n"
    "MOV    origin.xy, fragment.texcoord[3];\n"
    "MOV    origin.zw, fragment.texcoord[4];\n"
    "MUL    origin, origin, depth.x;\n"
    "MOV    normal, uFPCustom2.wwxw;\n"
    "TEX    noise, fragment.texcoord[2], texture[2], 2D;\n"
    "MAD    noise.xyz, noise, uFPCustom2.z, -uFPCustom2.x;\n"
    "DP3    rTmp0.x, noise, normal;\n"
    "MAD    tangent.xyz, normal, -rTmp0.x, noise;\n"
    "NRM    tangent.xyz, tangent.xyz;\n"
    "XPD    bitangent.xyz, normal, tangent;\n";
// One sample: the kernel row in the tangent frame around the origin,
// projected back to the first input, occluding when the depth there is in
// front of it by more than the bias, attenuated over the distance. Only the
// kernel rows carry a number.
const char* const kOcclusionSampleLines[] = {
    "MUL    sample.xyz, tangent, uFPKernel[%d].x;",
    "MAD    sample.xyz, bitangent, uFPKernel[%d].y, sample;",
    "MAD    sample.xyz, normal, uFPKernel[%d].z, sample;",
    "MAD    sample.xyz, sample, uFPCustom0.w, origin;",
    "MOV    sample.w, uFPCustom2.x;",
    "DP4    rTmp0.x, sample, uFPCustom3;",
    "DP4    rTmp0.y, sample, uFPCustom4;",
    "DP4    rTmp0.w, sample, uFPCustom5;",
    "RCP    rTmp0.w, rTmp0.w;",
    "MUL    rTmp0.xy, rTmp0, rTmp0.w;",
    "MAD    rTmp0.xy, rTmp0, uFPCustom1.zzzz, uFPCustom1.zzzz;",
    "MUL    rTmp0.xy, rTmp0, uFPCustom0;",
    "TEX    sdepth, rTmp0, texture[0], RECT;",
    "DP4    sdepth.x, sdepth, uFPCustom7;",
    "MUL    sdepth.x, sdepth.x, uFPCustom1.x;",
    "SUB    sdepth.y, sample.z, sdepth.x;",
    "SGE    sdepth.y, sdepth.y, uFPCustom2.y;",
    "SUB    sdepth.z, depth.x, sdepth.x;",
    "ABS    sdepth.z, sdepth.z;",
    "MUL_SAT sdepth.z, sdepth.z, uFPCustom1.y;",
    "SUB    sdepth.z, uFPCustom2.x, sdepth.z;",
};
const char kOcclusionTail[] =
    "MUL    occlusion.w, occlusion.w, uFPCustom1.w;\n"
    "SUB    occlusion.w, uFPCustom2.x, occlusion.w;\n"
    "LRP    occlusion.xyz, occlusion.w, uFPCustom2.xxxx, uFPCustom8;\n"
    "MOV    result.color.xyz, occlusion;\n"
    "MOV    result.color.w, 1.0;\n"
    "END";

} // namespace

const char* GFXDevice::GetSpecialVertexProgramText(uint64_t key) const
{
    return FindText(kSpecialVertexTexts, key);
}

const char* GFXDevice::GetSpecialFragmentProgramText(uint64_t key)
{
    if (!IsSpecialFragmentProgramAvailable(key))
        return "";
    if (const uint32_t samples = OcclusionSamples(key))
        return BuildOcclusionProgramText(samples);
    return FindText(kSpecialFragmentTexts, key);
}

const char* GFXDevice::BuildOcclusionProgramText(uint32_t samples)
{
    ProgramTextWriter out(m_programAssembly, kProgramTextCapacity, m_programScratch, sizeof(m_programScratch));
    out.Append(kOcclusionHead);
    for (uint32_t i = 0; i < samples; ++i)
    {
        for (const char* line : kOcclusionSampleLines)
        {
            if (std::strchr(line, '%'))
                out.LineFormat(line, static_cast<int>(i));
            else
                out.Line(line);
        }
        out.Line(i ? "MAD    occlusion.w, sdepth.y, sdepth.z, occlusion.w;" : "MUL    occlusion.w, sdepth.y, sdepth.z;");
    }
    out.Append(kOcclusionTail);
    return out.Finish();
}

bool GFXDevice::IsSpecialFragmentProgramAvailable(uint64_t key) const
{
    const uint64_t t = kTexelFirstKeys;
    bool texel = m_texelCoordinatePrograms;
    bool depthPasses = GetAPIVersionCode() >= kMinAPIVersionCode &&
                       GetMaxVertexUniformVectors() >= kMinVertexUniformVectors &&
                       GetMaxFragmentUniformVectors() >= kMinFragmentUniformVectors;
    if (uint32_t samples = OcclusionSamples(key))
        return texel && GetMaxVertexUniformVectors() >= kMinVertexUniformVectors &&
               GetMaxFragmentUniformVectors() >= (samples | 3) && GetAPIVersionCode() >= kMinAPIVersionCode;
    if (IsOneOf(key, {22, 23, 33, 34, 59}))
        return depthPasses;
    if (IsOneOf(key, {t + 37, t + 59, kTexelBothKeys + 10}))
        return depthPasses && texel;
    if (key == t + 64)
        return texel && GetMaxFragmentUniformVectors() >= kMinOverlayFragmentUniformVectors;
    if (IsOneOf(key, {77, 78}))
        return m_colorLookupPrograms;
    if (IsOneOf(key, {t + 77, t + 78}))
        return texel && m_colorLookupPrograms;
    if ((key >= t && key <= t + 9) ||
        IsOneOf(key, {t + 11, t + 12, t + 40, t + 60, t + 61, t + 62, t + 63, t + 99, t + 101, kTexelSecondKeys + 8,
                      kTexelSecondKeys + 9, kTexelBothKeys + 8, kTexelBothKeys + 9}))
        return texel;
    return true;
}

} // namespace EngineCore
} // namespace Orrery
