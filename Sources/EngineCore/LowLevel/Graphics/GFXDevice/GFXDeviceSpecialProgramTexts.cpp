// The constant texts of special program keys and the capabilities each
// special fragment text needs. The passes that draw with a special key add
// its text to these tables.
#include "GFXDevice.h"

#include <initializer_list>

namespace Orrery
{
namespace EngineCore
{

namespace
{

// Variants of a special fragment key n whose first, second or both textures
// are read with texel coordinates.
const uint64_t kTexelFirstKeys = 65536;
const uint64_t kTexelSecondKeys = 131072;
const uint64_t kTexelBothKeys = 196608;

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

// Texel-coordinate variants of the overlay's 40 and 99: ES 2.0 has no
// rectangle target and reads a texture of any size, so the texel
// coordinates are brought back to 0..1 by the texture's width and height,
// which the caller gives in uFPCustom0.xy.
#define LUMO_TEXEL_OVERLAY_HEAD \
    "!!ARBfp1.0\n" \
    "OPTION ARB_precision_hint_fastest;\n" \
    "PARAM  uFPConstant1 = { 2.0, 0.5, 0.01, 1.0 };\n" \
    "PARAM  uFPCustom0 = program.local[0];\n" \
    "ATTRIB vColor = fragment.color;\n" \
    "TEMP rOut0;\n" \
    "TEMP rUV;\n" \
    "RCP rUV.x, uFPCustom0.x;\n" \
    "RCP rUV.y, uFPCustom0.y;\n" \
    "MUL rUV.xy, fragment.texcoord[0], rUV;\n" \
    "TEX rOut0, rUV, texture[0], 2D;\n"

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

// Ascending by key; each table ends with a row without text.
const SpecialProgramText kSpecialVertexTexts[] = {
    {3, kOceanVertexProgramText3},
    {4, kOceanVertexProgramText4},
    {0, nullptr},
};

const SpecialProgramText kSpecialFragmentTexts[] = {
    {39, kOceanFragmentProgramText39},
    {56, kOceanFragmentProgramText56},
    // Draws nothing of its own: its program is the vertex stage's alone.
    {101, "END"},
    {kTexelFirstKeys + 40, kTexelOverlayProgramText40},
    {kTexelFirstKeys + 45, kTexelSoftParticleProgramText45},
    {kTexelFirstKeys + 99, kTexelOverlayProgramText99},
    {0, nullptr},
};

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

} // namespace

const char* GFXDevice::GetSpecialVertexProgramText(uint64_t key) const
{
    return FindText(kSpecialVertexTexts, key);
}

const char* GFXDevice::GetSpecialFragmentProgramText(uint64_t key) const
{
    if (!IsSpecialFragmentProgramAvailable(key))
        return "";
    return FindText(kSpecialFragmentTexts, key);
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
