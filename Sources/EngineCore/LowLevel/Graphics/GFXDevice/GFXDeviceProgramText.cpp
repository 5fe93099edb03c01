// The assembly-style text of a generic fragment key, appended piece by piece
// to the device's assembly buffer: one decision per key bit.
#include "GFXDevice.h"
#include "GFXDeviceProgramTextWriter.h"

namespace Orrery
{
namespace EngineCore
{

namespace
{

inline bool Bit(uint32_t word, int bit)
{
    return ((word >> bit) & 1) != 0;
}

// The fragment key, decoded once for all steps.
struct FragmentKey
{
    // Raw words stay available beside the decoded values, because the writers test many single
    // bits directly. The bit positions are those packed by ComputeGenericFragmentProgramKey.
    uint32_t low, high, features;
    uint32_t mode;
    int dirLights, pointLights, thirdLights, altPoint, altThird;
    bool lightmap, baseUV, fresnel, specular, instructionFog;
    int firstUnit, secondUnit, nextUnit;
    const char* firstOp;
    const char* secondOp;
    const char* firstTarget;

    FragmentKey(uint32_t keyLow, uint32_t keyHigh, uint32_t featureBits)
        : low(keyLow), high(keyHigh), features(featureBits)
    {
        mode = low & 63;
        dirLights = high & 7;
        pointLights = (high >> 3) & 15;
        thirdLights = (high >> 7) & 15;
        altPoint = (high >> 11) & 15;
        altThird = (high >> 15) & 15;
        lightmap = Bit(low, 21) || Bit(high, 19);
        // True when the first map's coordinates live in the rBaseUV register: modes 5 and 10 shift
        // them, and a lightmap moves the first map off unit 0. Declaring, filling and reading
        // rBaseUV all hang on this flag.
        baseUV = lightmap || mode == 5 || mode == 10;
        fresnel = (low & 0x0F000000u) != 0;
        specular = Bit(low, 17);
        // Fog is computed by instructions only if the device feature is present; otherwise the
        // head asks for it through a program option and the tail emits no fog code.
        instructionFog = Bit(low, 9) && (features & GFXDevice::kProgramFeatureInstructionFog);
        // A lightmap occupies unit 0 and pushes the other maps up by one.
        firstUnit = lightmap ? 1 : 0;
        secondUnit = firstUnit + 1;
        // First unit left free by the combine maps, used for the normal and specular maps. With a
        // lightmap and mode 3 the maps sit on units 1 and 2, so this is 3; modes 0 and above 10
        // fetch no map and use up no unit.
        nextUnit = mode == 0 || mode > 10 ? firstUnit : (mode == 1 ? firstUnit + 1 : firstUnit + 2);
        firstOp = Bit(low, 20) ? "TXP" : "TEX";
        secondOp = Bit(low, 31) ? "TXP" : "TEX";
        firstTarget = Bit(low, 7) ? "RECT" : "2D";
    }
    bool HasLights() const { return dirLights + pointLights + thirdLights > 0; }
    bool Normalizes() const { return (features & GFXDevice::kProgramFeatureNormalize) != 0; }
};

// The vector normalisation of a register's xyz, as one instruction or three.
void WriteNormalize(ProgramTextWriter& out, const FragmentKey& key, const char* nrmLine, const char* dest,
                    const char* source)
{
    // nrmLine must describe the same operation as dest and source, since only one of the two forms
    // is written. The long form uses dest.w as scratch: for (3, 0, 4) it holds 25, then 0.2, and
    // xyz becomes (0.6, 0, 0.8). DP3 ignores w, so dest and source may be the same register.
    if (key.Normalizes())
    {
        out.Line(nrmLine);
        return;
    }
    out.LineFormat("DP3 %s.w, %s, %s;", dest, source, source);
    out.LineFormat("RSQ %s.w, %s.w;", dest, dest);
    out.LineFormat("MUL %s.xyz, %s, %s.w;", dest, source, dest);
}

// baseMove is a format string and must hold exactly one %d, for the texture coordinate index.
void WriteFirstFetch(ProgramTextWriter& out, const FragmentKey& key, const char* baseMove)
{
    if (key.baseUV)
    {
        out.LineFormat(baseMove, key.firstUnit);
        out.LineFormat("%s  rOut0, rBaseUV, texture[%d], %s;", key.firstOp, key.firstUnit, key.firstTarget);
    }
    else
        out.LineFormat("%s  rOut0, fragment.texcoord[%d], texture[%d], %s;", key.firstOp, key.firstUnit, key.firstUnit,
                       key.firstTarget);
}

// dest may carry a write mask, such as rTmp0.w, which leaves the other components of the register
// as they were.
void WriteSecondFetch(ProgramTextWriter& out, const FragmentKey& key, const char* dest)
{
    out.LineFormat("%s  %s, fragment.texcoord[%d], texture[%d], 2D;", key.secondOp, dest, key.secondUnit,
                   key.secondUnit);
}

// Shifts the colour map's coordinates along the view vector by a height. It needs the tangent
// frame and vEyePos, which the head sets up for mode 10.
void WriteParallaxMaps(ProgramTextWriter& out, const FragmentKey& key)
{
    // The three dot products express the eye position in the tangent frame, which is where texture
    // offsets are measured; the x axis is negated.
    out.Line("DP3 rTmp0.x, rTangent,  -vEyePos;");
    out.Line("DP3 rTmp0.y, rBitangent, vEyePos;");
    out.Line("DP3 rTmp0.z, rNormal,    vEyePos;");
    if (key.Normalizes())
    {
        out.Line("NRM rTmp0.xyz, rTmp0.xyz;");
        out.Line("MOV rTmp0.w,   uFPConstant1.w;");
    }
    else
    {
        out.Line("DP3 rTmp0.w, rTmp0, rTmp0;");
        out.Line("RSQ rTmp0.w, rTmp0.w;");
        out.Line("MUL rTmp0,   rTmp0, rTmp0.w;");
    }
    // Unit roles are swapped here: the height map is on the first unit and uses the second map's
    // fetch instruction, while the colour map is on the second unit with the first map's
    // instruction and target.
    out.LineFormat("%s  rOut0, fragment.texcoord[%d], texture[%d], 2D;", key.secondOp, key.firstUnit, key.firstUnit);
    // Height times scale x plus bias y: height 0.5 with scale 0.04 and bias -0.02 gives no shift.
    out.Line("MAD rOut0, rOut0.x, uFPEffectParams.x, uFPEffectParams.y;");
    out.LineFormat("MAD rBaseUV, rOut0, rTmp0, fragment.texcoord[%d];", key.secondUnit);
    out.LineFormat("%s  rOut0, rBaseUV, texture[%d], %s;", key.firstOp, key.secondUnit, key.firstTarget);
}

// Step 9: the maps of the combine mode (one case per mode).
void WriteMaps(ProgramTextWriter& out, const FragmentKey& key)
{
    const char* baseMove = "MOV rBaseUV, fragment.texcoord[%d];";
    bool alphaBlend = Bit(key.low, 23), strength = Bit(key.low, 28);
    switch (key.mode)
    {
    case 1: WriteFirstFetch(out, key, baseMove); break;
    case 2:
    case 3:
    {
        // The neutral value the second map fades to: white where it multiplies, the first map
        // itself where it is blended. In mode 2 a strength of 0.25 turns a texel of 0.6 into 0.25
        // * 0.6 + 0.75 = 0.9. If both flags are set the two fades compound.
        const char* blend = key.mode == 2 ? "uFPConstant1.wwww" : "rOut0";
        WriteFirstFetch(out, key, baseMove);
        WriteSecondFetch(out, key, "rTmp0.xyz");
        if (alphaBlend)
            out.LineFormat("LRP rTmp0.xyz, rOut0.w, rTmp0, %s;", blend);
        if (strength)
            out.LineFormat("LRP rTmp0.xyz, uFPEffectParams.x, rTmp0, %s;", blend);
        // Mode 3 uses the vertex alpha as weight: 1 shows only the first map, 0 only the second.
        out.Line(key.mode == 2 ? "MUL  rOut0.xyz, rOut0, rTmp0;" : "LRP  rOut0.xyz, vColor.w, rOut0, rTmp0;");
        break;
    }
    case 4:
        WriteFirstFetch(out, key, baseMove);
        WriteSecondFetch(out, key, "rTmp0");
        if (alphaBlend)
            out.Line("MUL rTmp0.w, rOut0.w, rTmp0.w;");
        if (strength)
            out.Line("MUL rTmp0.w, uFPEffectParams.x, rTmp0.w;");
        // The second map covers the first by its own alpha, which the two flags above may have
        // scaled down.
        out.Line("LRP  rOut0.xyz, rTmp0.w, rTmp0, rOut0;");
        break;
    case 5:
        out.LineFormat("%s  rOut0, fragment.texcoord[%d], texture[%d], 2D;", key.secondOp, key.firstUnit,
                       key.firstUnit);
        // Subtracting the swizzled texel gives (x - y, y - x, 0, 0), so a texel of (0.75, 0.25)
        // yields an offset of (0.5, -0.5) before scaling. Because z and w cancel, the coordinate's
        // own z and w pass through unchanged, and a projective fetch can still divide by w.
        out.Line("SUB  rBaseUV, rOut0.xyzw, rOut0.yxzw;");
        out.LineFormat("MAD  rBaseUV, rBaseUV, uFPEffectParams.xyzz, fragment.texcoord[%d];", key.secondUnit);
        out.LineFormat("%s  rOut0, rBaseUV, texture[%d], %s;", key.firstOp, key.secondUnit, key.firstTarget);
        break;
    case 6:
        WriteFirstFetch(out, key, baseMove);
        WriteSecondFetch(out, key, "rTmp0.xyz");
        if (alphaBlend)
        {
            // Scaling the alpha in place does not reach the output alpha, because the same key bit
            // 23 makes WriteAlpha replace rOut0.w.
            if (strength)
                out.Line("MUL rOut0.w, rOut0.w, uFPEffectParams.x;");
            out.Line("MAD rOut0.xyz, rOut0.w, rTmp0, rOut0;");
        }
        else if (strength)
            out.Line("MAD rOut0.xyz, rTmp0, uFPEffectParams.x, rOut0;");
        else
            out.Line("ADD rOut0.xyz, rTmp0, rOut0;");
        break;
    // Only fetches the burst map. WriteAlpha adds it after lighting, so the lights do not darken
    // it.
    case 7:
        WriteFirstFetch(out, key, "MOV  rBaseUV, fragment.texcoord[%d];");
        WriteSecondFetch(out, key, "rBurstMap");
        break;
    case 8:
        WriteFirstFetch(out, key, baseMove);
        WriteSecondFetch(out, key, "rTmp0.w");
        // Fading goes toward 1, which leaves the first map's alpha unchanged in the product below.
        if (alphaBlend)
            out.Line("LRP rTmp0.w, rOut0.w, rTmp0, uFPConstant1.wwww;");
        if (strength)
            out.Line("LRP rTmp0.w, uFPEffectParams.x, rTmp0, uFPConstant1.wwww;");
        out.Line("MUL  rOut0.w, rOut0.w, rTmp0.w;");
        break;
    case 9:
        // The register must survive until WriteFragmentTail, which blends the overlay colour in
        // after doubling; only its alpha is used here.
        out.Line("TEMP rOverlayMap;");
        WriteFirstFetch(out, key, baseMove);
        WriteSecondFetch(out, key, "rOverlayMap");
        out.Line("MUL rOut0.w, rOut0.w, rOverlayMap.w;");
        break;
    case 10: WriteParallaxMaps(out, key); break;
    // With no map the surface starts out white. rBaseUV is still filled when a lightmap is
    // present, because a normal or specular map may read its coordinates from it.
    default:
        if (key.baseUV)
            out.LineFormat(baseMove, key.firstUnit);
        out.Line("MOV rOut0, uFPConstant1.w;");
        break;
    }
}

// Steps 1 to 8: options, constants, inputs and temporaries.
void WriteFragmentHead(ProgramTextWriter& out, const FragmentKey& key)
{
    uint32_t low = key.low;
    bool fog = Bit(low, 9);
    // The program header has to come first and the options directly after it, before the first
    // declaration or instruction, as the ARB program grammar demands.
    out.Line("!!ARBfp1.0");
    out.Line("OPTION ARB_precision_hint_fastest;");
    if (Bit(low, 11))
        out.Line("OPTION ARB_draw_buffers;");
    if (fog && !key.instructionFog)
        out.Line("OPTION ARB_fog_exp;");
    // (0, 0, 1) serves as the viewing axis of the Fresnel term and as the flat normal that a
    // weakened normal map fades to, hence the two conditions.
    if (key.fresnel || Bit(low, 29))
        out.Line("PARAM  uFPConstant0 = { 0.0, 0.0, 1.0, 0.0 };");
    // Shared by the later steps: x is 2 for doubling and unpacking, y is 0.5 for packing, z is the
    // 0.01 threshold and low alpha, and w is 1.
    out.Line("PARAM  uFPConstant1 = { 2.0, 0.5, 0.01, 1.0 };");
    out.Line("PARAM  uFPAlphaParams  = program.local[0];");
    out.Line("PARAM  uFPEffectParams = program.local[1];");
    if (key.instructionFog)
    {
        out.Line("ATTRIB vFogCoord = fragment.fogcoord;");
        out.Line("PARAM uFPFogParams = program.local[2];");
    }
    out.Line("TEMP rOut0;");
    out.Line("TEMP rTmp0;");
    if (key.baseUV)
        out.Line("TEMP rBaseUV;");
    out.Line("ATTRIB vColor = fragment.color;");
    if (Bit(low, 12) || key.mode == 10 || key.pointLights + key.thirdLights > 0)
    {
        out.Line("ATTRIB vEyePos = fragment.texcoord[7];");
        // Only the half vector of specular point lights needs the normalised position; third-list
        // lights have no specular part.
        if (key.pointLights > 0 && key.specular)
        {
            out.Line("TEMP rNormalizedEyePos;");
            WriteNormalize(out, key, "NRM rNormalizedEyePos.xyz, vEyePos.xyz;", "rNormalizedEyePos", "vEyePos");
        }
    }
    if (Bit(low, 15) || key.mode == 10)
    {
        out.Line("TEMP   rNormal;");
        out.Line("TEMP   rBitangent;");
        out.Line("TEMP   rTangent;");
        out.Line("ATTRIB vNormal    = fragment.texcoord[4];");
        out.Line("ATTRIB vTangent   = fragment.texcoord[6];");
        WriteNormalize(out, key, "NRM rNormal.xyz,    vNormal.xyz;", "rNormal", "vNormal");
        WriteNormalize(out, key, "NRM rTangent.xyz,   vTangent.xyz;", "rTangent", "vTangent");
        // The bitangent is rebuilt from the normalised normal and tangent, so both must be ready
        // first. vTangent.w scales the result and can flip its direction for mirrored coordinates.
        out.Line("XPD rBitangent.xyz, rTangent,   rNormal;");
        out.Line("MUL rBitangent.xyz, rBitangent, vTangent.w;");
    }
    if (key.dirLights + key.pointLights > 0)
        out.Line("TEMP   rHalf;");
    // The lightmap is always on unit 0 with its own coordinates, which is why firstUnit starts at
    // 1 when there is one. WriteLighting applies the value.
    if (key.lightmap)
    {
        out.Line("TEMP rLightMap;");
        out.LineFormat("TEX  rLightMap, fragment.texcoord[%d], texture[%d], 2D;", 0, 0);
    }
    if (key.mode == 7)
        out.Line("TEMP rBurstMap;");
}

// A map fetched at unit n, or at the first map's coordinates when the key
// bit asks for it.
void WriteExtraMapFetch(ProgramTextWriter& out, const FragmentKey& key, const char* reg, bool firstCoords, int unit)
{
    // The map keeps its own texture unit even when it borrows the first map's coordinates. The
    // borrowed fetch also takes the first map's instruction, so a projective first map makes this
    // fetch projective too. Index 0 in the last form is right because a lightmap forces baseUV,
    // leaving the first map on unit 0 there.
    if (!firstCoords)
        out.LineFormat("TEX %s, fragment.texcoord[%d], texture[%d], 2D;", reg, unit, unit);
    else if (key.baseUV)
        out.LineFormat("%s %s, rBaseUV, texture[%d], 2D;", key.firstOp, reg, unit);
    else
        out.LineFormat("%s %s, fragment.texcoord[%d], texture[%d], 2D;", key.firstOp, reg, 0, unit);
}

void WriteRotationToEyeSpace(ProgramTextWriter& out)
{
    // Computes tangent * x + bitangent * y + normal * z. The partial sum is kept in rTmp0 so that
    // x and y of the source normal stay intact until they are read; rTmp0.xyz is lost.
    out.Line("MUL rTmp0.xyz, rNormal, rEyeSpaceNormal.z;");
    out.Line("MAD rTmp0.xyz, rBitangent, rEyeSpaceNormal.y, rTmp0;");
    out.Line("MAD rEyeSpaceNormal.xyz, rTangent, rEyeSpaceNormal.x, rTmp0;");
}

// Step 10: the eye-space normal, from the normal map or the interpolated one.
void WriteEyeNormal(ProgramTextWriter& out, FragmentKey& key)
{
    uint32_t low = key.low;
    out.Line("TEMP rEyeSpaceNormal;");
    // Only directional and point lights read a per-pixel direction, so without them the normal map
    // is not fetched and its unit is not taken.
    if (key.dirLights + key.pointLights > 0 && Bit(low, 15))
    {
        if (Bit(low, 22))
        {
            out.Line("TEMP rNormalMapHD;");
            WriteExtraMapFetch(out, key, "rNormalMapHD", Bit(low, 18), key.nextUnit);
            // The map stores x in alpha and y in green, each unpacked from 0..1 to -1..1; z
            // follows from unit length as sqrt(1 - x*x - y*y). Alpha 0.8 and green 0.5 give x =
            // 0.6 and y = 0, then 0.64 in z, and RSQ followed by RCP turns that into 0.8.
            out.Line("MAD rEyeSpaceNormal, rNormalMapHD.wyzx, uFPConstant1.x, "
                     "-uFPConstant1.w;");
            out.Line("MAD rEyeSpaceNormal.z, -rEyeSpaceNormal.x, rEyeSpaceNormal.x, "
                     "uFPConstant1.w;");
            out.Line("MAD rEyeSpaceNormal.z, -rEyeSpaceNormal.y, rEyeSpaceNormal.y, "
                     "rEyeSpaceNormal.z;");
            out.Line("RSQ rEyeSpaceNormal.z, rEyeSpaceNormal.z;");
            out.Line("RCP rEyeSpaceNormal.z, rEyeSpaceNormal.z;");
        }
        else
        {
            out.Line("TEMP rNormalMap;");
            WriteExtraMapFetch(out, key, "rNormalMap", Bit(low, 18), key.nextUnit);
            out.Line("MAD rEyeSpaceNormal, rNormalMap, uFPConstant1.x, -uFPConstant1.w;");
        }
        // Fades toward the flat normal (0, 0, 1) as uFPEffectParams.w falls. This must come before
        // the rotation, since that vector is flat only in tangent space.
        if (Bit(low, 29))
            out.Line("LRP rEyeSpaceNormal, uFPEffectParams.w, rEyeSpaceNormal, "
                     "uFPConstant0;");
        // Example: mode 1 without a lightmap puts the normal map on unit 1 and leaves unit 2 for
        // the specular map.
        ++key.nextUnit;
        WriteRotationToEyeSpace(out);
    }
    else if (Bit(low, 15) || key.mode == 10)
    {
        out.Line("MOV rEyeSpaceNormal, vNormal;");
        WriteRotationToEyeSpace(out);
    }
    else
    {
        // Reached exactly when the head has not declared vNormal, so the name is never declared
        // twice.
        out.Line("ATTRIB vNormal = fragment.texcoord[4];");
        out.Line("MOV rEyeSpaceNormal, vNormal;");
    }
    WriteNormalize(out, key, "NRM rEyeSpaceNormal.xyz, rEyeSpaceNormal.xyz;", "rEyeSpaceNormal", "rEyeSpaceNormal");
    if (key.fresnel)
    {
        out.Line("TEMP rFresnelTerm;");
        // The term is (1 - clamped z) squared: 0 where the surface faces the viewer and 1 at the
        // silhouette. A normal with z = 0.6 gives 0.4 * 0.4 = 0.16.
        out.Line("DP3_SAT rFresnelTerm.x, rEyeSpaceNormal, uFPConstant0;");
        out.Line("SUB rFresnelTerm.x, uFPConstant1.w, rFresnelTerm.x;");
        out.Line("MUL rFresnelTerm.x, rFresnelTerm.x, rFresnelTerm.x;");
    }
}

// Adds one light's terms (rTmp0.y diffuse, rTmp0.z specular) to the sum.
void WriteLightSum(ProgramTextWriter& out, bool specular, bool specularMap, int light, int colorSlot)
{
    out.LineFormat("PARAM  uFPLight%dColor = program.local[%d];", light, colorSlot);
    out.LineFormat("MUL rTmp1, uFPLight%dColor, rTmp0.y;", light);
    if (!specular)
        out.Line("ADD rTmp2.xyz, rTmp1, rTmp2;");
    else if (!specularMap)
    {
        out.Line("MAD     rTmp0.xyz, rTmp0.z, uFPSpecular, rTmp1;");
        out.Line("ADD     rTmp2.xyz, rTmp0, rTmp2;");
    }
    else
    {
        // The sum is clamped to 1 before the highlight goes on top. rTmp1 can be reused for the
        // tinted specular colour because the diffuse part has already been added.
        out.Line("ADD_SAT rTmp2.xyz, rTmp1, rTmp2;");
        out.Line("MUL     rTmp1.xyz, rSpecularMap, uFPSpecular;");
        out.Line("MAD     rTmp2.xyz, rTmp0.z, rTmp1, rTmp2;");
    }
}

void WriteDirectionalLight(ProgramTextWriter& out, const FragmentKey& key, int i, bool specularMap)
{
    // Locals 0 to 4 hold the shared parameters, so lights start at 5 with three slots each:
    // direction, half vector, colour. Light 1 uses 8, 9 and 10. The half vector's slot stays
    // reserved without specular, which keeps the layout the same in both cases.
    out.LineFormat("PARAM  uFPLight%dDir  = program.local[%d];", i, 5 + 3 * i);
    if (key.specular)
        out.LineFormat("PARAM  uFPLight%dHalf = program.local[%d];", i, 6 + 3 * i);
    out.LineFormat("DP3_SAT rTmp0.y, rEyeSpaceNormal, uFPLight%dDir;", i);
    if (key.specular)
    {
        out.LineFormat("DP3_SAT rTmp0.z, rEyeSpaceNormal, uFPLight%dHalf;", i);
        out.Line("POW     rTmp0.z, rTmp0.z, uFPSpecular.w;");
    }
    if (Bit(key.low, 16))
    {
        // Turns shading into two bands: a term of at least 0.01 becomes 1, a smaller one 0.
        out.Line("SGE rTmp0.y, rTmp0.y, uFPConstant1.z;");
        if (key.specular)
            out.Line("SGE rTmp0.z, rTmp0.z, uFPConstant1.z;");
    }
    WriteLightSum(out, key.specular, specularMap, i, 7 + 3 * i);
}

// Point light (j below P) or third-list light j, light number D + j.
void WritePositionalLight(ProgramTextWriter& out, const FragmentKey& key, int j, bool specularMap)
{
    bool point = j < key.pointLights;
    // Positional lights follow the directional ones and take two slots each, position and colour.
    // With one directional light, j = 2 is light 3 with its position in slot 3 + 4 + 5 = 12 and
    // its colour in 13.
    int k = key.dirLights + j, slot = 3 * key.dirLights + 2 * j + 5;
    out.LineFormat("PARAM  uFPLight%dPos  = program.local[%d];", k, slot);
    out.LineFormat("SUB rTmp4.xyz,   uFPLight%dPos, vEyePos;", k);
    out.Line("DP3 rTmp4.w, rTmp4, rTmp4;");
    // rTmp4.w now holds 1 / distance, which normalises the direction below; the later RCP turns it
    // into the distance for attenuation. The RCP must therefore stay after the direction code.
    out.Line("RSQ rTmp4.w, rTmp4.w;");
    if (point)
    {
        out.Line("MUL rTmp1, rTmp4, rTmp4.w;");
        if (!key.specular)
            out.Line("DP3_SAT rTmp0.y, rEyeSpaceNormal, rTmp1;");
        else
        {
            // Light direction minus the direction from the eye to the surface gives the
            // unnormalised half vector.
            out.Line("SUB rHalf.xyz, rTmp1, rNormalizedEyePos;");
            WriteNormalize(out, key, "NRM rHalf.xyz, rHalf.xyz;", "rHalf", "rHalf");
            out.Line("DP3_SAT rTmp0.y, rEyeSpaceNormal, rTmp1;");
            out.Line("DP3_SAT rTmp0.z, rEyeSpaceNormal, rHalf;");
            out.Line("POW     rTmp0.z, rTmp0.z, uFPSpecular.w;");
        }
    }
    out.Line("RCP rTmp4.w, rTmp4.w;");
    // The alternative counts cover the leading lights of each list, so those lights have to come
    // first. With two point lights and altThird = 1, j = 2 takes the alternative curve and j = 3
    // does not.
    bool alternative = point ? j < key.altPoint : j < key.pointLights + key.altThird;
    if (alternative)
    {
        // With r as distance times Pos.w, the alternative curve is (1 - r) squared, with
        // uFPAlphaParams.z as floor before squaring; the other is 1 - r * r with r clamped to 1.
        // At r = 0.5 they give 0.25, if the floor is lower, and 0.75.
        out.LineFormat("MAD rTmp4.w, -rTmp4.w, uFPLight%dPos.w, uFPConstant1.w;", k);
        out.Line("MAX rTmp4.w, rTmp4.w, uFPAlphaParams.z;");
        out.Line("MUL rTmp4.w, rTmp4.w, rTmp4.w;");
    }
    else
    {
        out.LineFormat("MUL_SAT rTmp4.w, rTmp4.w, uFPLight%dPos.w;", k);
        out.Line("MAD rTmp4.w, -rTmp4.w, rTmp4.w, uFPConstant1.w;");
    }
    if (point)
    {
        out.Line("MUL rTmp0.y, rTmp0.y, rTmp4.w;");
        if (key.specular)
            out.Line("MUL rTmp0.z, rTmp0.z, rTmp4.w;");
    }
    else
        out.Line("MOV rTmp0.y, rTmp4.w;");
    // Stepping comes after attenuation, so the light ends in a hard edge where the attenuated term
    // drops below 0.01.
    if (Bit(key.low, 16))
    {
        out.Line("SGE rTmp0.y, rTmp0.y, uFPConstant1.z;");
        if (point && key.specular)
            out.Line("SGE rTmp0.z, rTmp0.z, uFPConstant1.z;");
    }
    // Specular is switched off for third-list lights because nothing has set rTmp0.z for them.
    WriteLightSum(out, point && key.specular, specularMap, k, slot + 1);
}

void WriteUnlitColor(ProgramTextWriter& out, const FragmentKey& key)
{
    if (Bit(key.low, 8))
    {
        // The multiply flag wins if both lightmap flags are set. Without vertex colour the two
        // flags make no difference, and the lightmap simply multiplies the map colour.
        if (Bit(key.high, 19))
        {
            out.Line("MUL rTmp0.xyz, vColor, rLightMap;");
            out.Line("MUL rOut0.xyz, rOut0, rTmp0;");
        }
        else if (Bit(key.low, 21))
        {
            out.Line("ADD_SAT rTmp0.xyz, vColor, rLightMap;");
            out.Line("MUL rOut0.xyz, rOut0, rTmp0;");
        }
        else
            out.Line("MUL rOut0.xyz, rOut0, vColor;");
    }
    else if (key.lightmap)
        out.Line("MUL rOut0.xyz, rOut0, rLightMap;");
}

// Step 11: per-pixel lights, or the plain vertex colour and lightmap.
void WriteLighting(ProgramTextWriter& out, const FragmentKey& key)
{
    if (!key.HasLights())
    {
        WriteUnlitColor(out, key);
        return;
    }
    uint32_t low = key.low;
    // The specular map only matters for the sum if specular itself is on, though the fetch below
    // depends on its own bit alone.
    bool specularMap = key.specular && Bit(low, 14);
    out.Line("TEMP   rTmp1;");
    out.Line("TEMP   rTmp2;");
    if (key.specular)
        out.Line("PARAM  uFPSpecular  = program.local[3];");
    if (key.pointLights + key.thirdLights > 0)
        out.Line("TEMP   rTmp4;");
    if (Bit(low, 14))
    {
        out.Line("TEMP rSpecularMap;");
        WriteExtraMapFetch(out, key, "rSpecularMap", Bit(low, 19), key.nextUnit);
    }
    // The sum starts from the vertex colour, or from uFPAlphaParams.z when there is none.
    out.Line(Bit(low, 8) ? "MOV rTmp2.xyz, vColor;" : "MOV rTmp2.xyz, uFPAlphaParams.z;");
    for (int i = 0; i < key.dirLights; ++i)
        WriteDirectionalLight(out, key, i, specularMap);
    // Point lights come first and third-list lights after them, the order that
    // WritePositionalLight relies on to tell them apart by index.
    for (int j = 0; j < key.pointLights + key.thirdLights; ++j)
        WritePositionalLight(out, key, j, specularMap);
    // Applied after the loops so that the multiply form scales the whole light sum. The sum is
    // then capped at 1 before it tints the map colour.
    if (Bit(key.high, 19))
        out.Line("MUL rTmp2.xyz, rTmp2, rLightMap;");
    else if (Bit(low, 21))
        out.Line("ADD rTmp2.xyz, rTmp2, rLightMap;");
    out.Line("MIN     rTmp2.xyz, rTmp2, uFPConstant1.w;");
    out.Line("MUL_SAT rOut0.xyz, rOut0, rTmp2;");
}

// Steps 12 to 15: Fresnel colour, burst map, alpha and the alpha test.
void WriteAlpha(ProgramTextWriter& out, const FragmentKey& key)
{
    uint32_t low = key.low;
    if (Bit(low, 25))
    {
        // uFPFresnel holds the edge colour in xyz and its strength in w. Blending it in after
        // lighting keeps the edge colour independent of the lights.
        out.Line("PARAM uFPFresnel = program.local[4];");
        out.Line("MUL rTmp0.x, rFresnelTerm.x, uFPFresnel.w;");
        out.Line("LRP rOut0.xyz, rTmp0.x, uFPFresnel, rOut0;");
    }
    if (key.mode == 7)
    {
        if (!Bit(low, 23))
            out.Line(Bit(low, 28) ? "MAD_SAT rOut0.xyz, uFPEffectParams.x, rBurstMap, rOut0;"
                                  : "ADD_SAT rOut0.xyz, rBurstMap, rOut0;");
        else
        {
            if (Bit(low, 28))
                out.Line("MUL rOut0.w, rOut0.w, uFPEffectParams.x;");
            out.Line("MAD_SAT rOut0.xyz, rOut0.w, rBurstMap, rOut0;");
        }
    }
    // Bit 23 already spends the first map's alpha as a blend weight, so here, as with bit 10, the
    // output alpha comes from the parameters instead of the map.
    if (Bit(low, 10) || Bit(low, 23))
    {
        // Bit 26 takes precedence and fades alpha to 0.01 at the silhouette; bit 24 does the
        // reverse. For a term of 0.16 and alpha 1 they give about 0.84 and 0.17.
        if (Bit(low, 26))
            out.Line("LRP rOut0.w, rFresnelTerm.x, uFPConstant1.z, uFPAlphaParams.w;");
        else if (Bit(low, 24))
            out.Line("LRP rOut0.w, rFresnelTerm.x, uFPAlphaParams.w, uFPConstant1.z;");
        else
            out.Line("MOV rOut0.w, uFPAlphaParams.w;");
    }
    else
    {
        out.Line("MUL rOut0.w, rOut0.w, uFPAlphaParams.w;");
        if (Bit(low, 26))
            out.Line("LRP rOut0.w, rFresnelTerm.x, uFPConstant1.z, rOut0.w;");
        else if (Bit(low, 24))
            out.Line("LRP rOut0.w, rFresnelTerm.x, rOut0.w, uFPConstant1.z;");
    }
    // Vertex alpha is applied after the Fresnel blend, so it scales that result as well, and
    // before the test, which must see the final alpha.
    if (Bit(low, 6))
        out.Line("MUL rOut0.w, rOut0.w, vColor.w;");
    if (Bit(low, 30) && (key.features & GFXDevice::kProgramFeatureAlphaTest))
    {
        if (key.features & GFXDevice::kProgramFeatureDiscardAlpha)
            out.Line("DSC rOut0.w, uFPAlphaParams.x;");
        else
        {
            out.Line("TEMP rTmpAT;");
            out.Line("SUB  rTmpAT.w, rOut0.w, uFPAlphaParams.x;");
            // KIL drops the fragment when the difference is negative, so an alpha equal to the
            // reference value passes.
            out.Line("KIL  rTmpAT.w;");
        }
    }
}

// Steps 16 and 17: doubling, fog and the outputs.
void WriteFragmentTail(ProgramTextWriter& out, const FragmentKey& key)
{
    uint32_t low = key.low;
    if (key.mode != 9)
    {
        if (!key.instructionFog)
            out.Line("MUL rOut0.xyz, rOut0, uFPConstant1.x;");
        else
        {
            // Clamping before the fog blend keeps an overbright colour from outweighing the fog
            // colour. The factor is 2 to the power of -(coordinate * w): a product of 0 leaves the
            // colour alone and a product of 1 mixes it half and half with the fog.
            out.Line("MUL_SAT rOut0.xyz, rOut0, uFPConstant1.x;");
            out.Line("MUL     rTmp0.x, vFogCoord.x, uFPFogParams.w;");
            out.Line("EX2     rTmp0.x, -rTmp0.x;");
            out.Line("LRP     rOut0.xyz, rTmp0.x, rOut0, uFPFogParams;");
        }
    }
    else
    {
        // In mode 9 the overlay is blended in after doubling, so it keeps its own brightness. The
        // weight is the final alpha from WriteAlpha, with 1 showing only the lit first map.
        out.Line("MUL_SAT rOut0.xyz, rOut0, uFPConstant1.x;");
        if (!key.instructionFog)
            out.Line("LRP  rOut0.xyz, rOut0.w, rOut0, rOverlayMap;");
        else
        {
            out.Line("LRP rOut0.xyz, rOut0.w, rOut0, rOverlayMap;");
            out.Line("MUL rTmp0.x, vFogCoord.x, uFPFogParams.w;");
            out.Line("EX2 rTmp0.x, -rTmp0.x;");
            out.Line("LRP rOut0.xyz, rTmp0.x, rOut0, uFPFogParams;");
        }
    }
    if (Bit(low, 11) && Bit(low, 12))
        return;
    // Normal output takes precedence over the second colour output. Scaling by 0.5 and adding 0.5
    // maps components from -1..1 to the 0..1 range of a colour.
    if (Bit(low, 13))
    {
        out.Line("MAD rEyeSpaceNormal, rEyeSpaceNormal, uFPConstant1.y, "
                 "uFPConstant1.y;");
        out.Line("MOV result.color,    rEyeSpaceNormal;");
    }
    else if (Bit(low, 11))
    {
        // Numbered outputs need the draw-buffers option, which the head emits for the same key
        // bit.
        out.Line("MOV result.color[0], rOut0;");
        out.Line("MAD rEyeSpaceNormal, rEyeSpaceNormal, uFPConstant1.y, "
                 "uFPConstant1.y;");
        out.Line("MOV result.color[1], rEyeSpaceNormal;");
    }
    else
    {
        if (Bit(low, 12))
        {
            out.Line("PARAM uFPConstant2 = { 1.0, 255.0, 65025.0, 16581375.0 };");
            out.Line("PARAM uFPConstant3 = { 0.003921568627451, 0.003921568627451, "
                     "0.003921568627451, 0.0 };");
            // Spreads the value z * 0.5 + 0.5 over four channels by multiplying with powers of 255
            // and keeping the fractions. Subtracting 1/255 of the next channel removes what that
            // channel already stores; the last one has no finer neighbour, hence the 0. For 0.5
            // each fraction is 0.5, and the first channel becomes 0.5 - 0.5 / 255 = 127 / 255.
            out.Line("MAD rOut0.z, vEyePos.z, uFPConstant1.y, uFPConstant1.y;");
            out.Line("MUL rOut0, uFPConstant2, rOut0.z;");
            out.Line("FRC rOut0, rOut0;");
            out.Line("MUL rTmp0, rOut0.yzww, uFPConstant3;");
            out.Line("SUB rOut0, rOut0, rTmp0;");
        }
        out.Line("MOV result.color, rOut0;");
    }
}

} // namespace

const char* GFXDevice::BuildGenericFragmentProgramText(uint32_t keyLow, uint32_t keyHigh, uint32_t features)
{
    // Works in buffers owned by the device, so a later build reuses the same storage.
    ProgramTextWriter out(m_programAssembly, kProgramTextCapacity, m_programScratch, sizeof(m_programScratch));
    FragmentKey key(keyLow, keyHigh, features);
    WriteFragmentHead(out, key);
    WriteMaps(out, key);
    // The condition covers the later readers of rEyeSpaceNormal and rFresnelTerm: Fresnel, the
    // lights and both normal outputs. A new reader has to be added here. The call must stay before
    // WriteLighting, which depends on the normal and on the advanced nextUnit.
    if (key.fresnel || key.mode == 10 || key.HasLights() || Bit(keyLow, 13) || Bit(keyLow, 11))
        WriteEyeNormal(out, key);
    WriteLighting(out, key);
    WriteAlpha(out, key);
    WriteFragmentTail(out, key);
    out.Append("END");
    return out.Finish();
}

} // namespace EngineCore
} // namespace Orrery
