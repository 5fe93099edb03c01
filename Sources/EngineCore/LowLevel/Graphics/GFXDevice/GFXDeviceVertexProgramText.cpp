// The assembly-style text of a generic vertex key, appended piece by piece to
// the device's assembly buffer: skinning, transforms, fog, vertex lighting
// and texture coordinates.
#include "GFXDevice.h"
#include "GFXDeviceProgramTextWriter.h"

namespace Orrery
{
namespace EngineCore
{

namespace
{

// Turns a two-word vertex key and a set of feature bits into the text of an ARB vertex program.
// VertexKey decodes the words once, and the writing steps then append to one ProgramTextWriter in
// a fixed order: declarations, object space, transforms, colour, texture coordinates. The steps
// are joined by the program's temporaries: rObjPos, rTmp4 and rTmp5 carry the object-space
// position, normal and tangent, from which WriteTransforms makes rEyePos and the normal in rTmp3
// for lighting and coordinate generation. A register or parameter used by a later step must be
// declared under a matching condition in the first.
inline bool KeyBitSet(uint32_t word, int bit)
{
    return ((word >> bit) & 1) != 0;
}

const int kMaxVertexStages = 4;
// A uniform budget from this size on declares the largest palette.
const int kFullPaletteBudget = 195;
// The cap in joints: a budget of 194 already gives 194 / 3 = 64, so larger budgets simply stay
// there.
const int kFullPaletteJoints = 64;

// The vertex key, decoded once for all steps.
struct VertexKey
{
    // The raw words are kept beside the decoded fields because the writing steps still test single
    // bits of the low word.
    uint32_t low, high, features;
    int skin, dirLights, pointLights, thirdLights, altPoint, altThird;
    int stages;
    int generation[kMaxVertexStages];
    bool textureMatrix[kMaxVertexStages];
    // These decide both what is declared and what is computed, so the two cannot drift apart.
    bool needsNormal, needsEyePos, lit, specular;

    VertexKey(uint32_t keyLow, uint32_t keyHigh, uint32_t featureBits, uint8_t textureUnits)
        : low(keyLow), high(keyHigh), features(featureBits)
    {
        // Three bits, so values up to 7 can arrive; the skinning step treats anything above 4 as
        // 4.
        skin = low & 7;
        dirLights = (low >> 3) & 3;
        pointLights = (low >> 5) & 3;
        thirdLights = high & 3;
        altPoint = (high >> 2) & 3;
        altThird = (high >> 4) & 3;
        // Stages beyond the device's texture units are neither declared nor written.
        stages = textureUnits < kMaxVertexStages ? textureUnits : kMaxVertexStages;
        bool sphere = false, eyeLinear = false;
        for (int i = 0; i < kMaxVertexStages; ++i)
        {
            // Each stage owns three bits from bit 9 up: two for the generation mode and one for
            // its texture matrix. Stage 3 has mode bits 18 and 19 and matrix bit 20, just below
            // the flag at bit 21.
            generation[i] = (low >> (9 + 3 * i)) & 3;
            textureMatrix[i] = KeyBitSet(low, 11 + 3 * i);
            // Only stages that will be written may ask for a normal or an eye position.
            if (i < stages)
            {
                sphere |= generation[i] == kTexCoordGenerationSphereMap;
                eyeLinear |= generation[i] == kTexCoordGenerationEyeLinear;
            }
        }
        // The third kind of light is absent here because its contribution has no angle term; it
        // needs only a distance, and so an eye position.
        needsNormal = dirLights + pointLights > 0 || sphere || KeyBitSet(low, 29) || KeyBitSet(low, 8);
        needsEyePos =
            sphere || eyeLinear || KeyBitSet(low, 28) || pointLights > 0 || thirdLights > 0 || KeyBitSet(low, 21);
        // Bit 8 turns vertex lighting off even when the key names lights; the normal is then
        // passed on as an output instead.
        lit = dirLights + pointLights + thirdLights > 0 && !KeyBitSet(low, 8);
        specular = KeyBitSet(low, 27);
    }
    // True when at least one bit of the mask is set, so a combined mask asks for either feature,
    // not both.
    bool Has(uint32_t feature) const { return (features & feature) != 0; }
};

void WriteVertexInputs(ProgramTextWriter& out, const VertexKey& key)
{
    uint32_t low = key.low;
    out.Line("!!ARBvp1.0");
    out.Line("ATTRIB aPosition = vertex.position;");
    out.Line("ATTRIB aNormal = vertex.normal;");
    // With bit 22 the lightmap coordinates occupy set 0 and the ordinary sets move up by one.
    if (KeyBitSet(low, 22))
    {
        out.Line("ATTRIB aTexCoord0 = vertex.texcoord[1];");
        out.Line("ATTRIB aLmpCoord = vertex.texcoord[0];");
        if (KeyBitSet(low, 26))
            out.Line("ATTRIB aTexCoord1 = vertex.texcoord[2];");
    }
    else
    {
        out.Line("ATTRIB aTexCoord0 = vertex.texcoord[0];");
        if (KeyBitSet(low, 26))
            out.Line("ATTRIB aTexCoord1 = vertex.texcoord[1];");
    }
    // Bit 7 takes the colour and bit 23 the alpha from the vertex; either one needs the attribute.
    if (KeyBitSet(low, 7) || KeyBitSet(low, 23))
        out.Line("ATTRIB aColor = vertex.color;");
    if (key.skin > 0)
    {
        out.Line("ATTRIB aWeight = vertex.attrib[1];");
        out.Line("ATTRIB aMatrix = vertex.attrib[5];");
    }
    if (KeyBitSet(low, 21))
        out.Line("ATTRIB aTangent = vertex.attrib[6];");
}

// A declared uniform row takes one vector of the budget.
template <typename... Args>
void UniformRow(ProgramTextWriter& out, int& budget, const char* format, Args... args)
{
    out.LineFormat(format, args...);
    --budget;
}

void WriteStageParams(ProgramTextWriter& out, int& budget, const VertexKey& key)
{
    static const char* const kEyeRows[] = {"s", "t", "r", "q"};
    for (int i = 0; i < key.stages; ++i)
    {
        // Eye-linear generation fills all four components, object-linear only x and y; sphere
        // mapping reads no generation rows.
        int rows = key.generation[i] == kTexCoordGenerationEyeLinear      ? 4
                   : key.generation[i] == kTexCoordGenerationObjectLinear ? 2
                                                                          : 0;
        const char* space = rows == 4 ? "eye" : "object";
        for (int r = 0; r < rows; ++r)
        {
            UniformRow(out, budget, "PARAM uVPTexGen%dRow%d = state.texgen[%d].%s.%s ;", i, r, i, space, kEyeRows[r]);
        }
        if (key.textureMatrix[i])
        {
            // Two rows are enough, because the matrix is applied only to x and y.
            for (int r = 0; r < 2; ++r)
            {
                UniformRow(out, budget, "PARAM uVPTexMod%dRow%d = state.matrix.texture[%d].row[%d] ;", i, r, i, r);
            }
        }
    }
}

void WriteLightParams(ProgramTextWriter& out, int& budget, const VertexKey& key)
{
    if (key.specular)
    {
        UniformRow(out, budget, "PARAM uVPShininess = state.material.shininess;");
        UniformRow(out, budget, "PARAM uVPSpecular = state.material.specular;");
    }
    for (int i = 0; i < key.dirLights; ++i)
    {
        // For a directional light the position state serves as its direction, which the lighting
        // uses without normalizing it.
        UniformRow(out, budget, "PARAM uVPLight%dDir = state.light[%d].position;", i, i);
        UniformRow(out, budget, "PARAM uVPLight%dColor = state.light[%d].diffuse;", i, i);
        if (key.specular)
        {
            UniformRow(out, budget, "PARAM uVPLight%dHalf = state.light[%d].half;", i, i);
        }
    }
    // Lights are numbered in one sequence, directional, then point, then the third kind: with
    // counts 1, 2 and 1 they are light 0, lights 1 and 2, and light 3.
    int lights = key.dirLights + key.pointLights + key.thirdLights;
    for (int k = key.dirLights; k < lights; ++k)
    {
        UniformRow(out, budget, "PARAM uVPLight%dPos = state.light[%d].position;", k, k);
        // The w of this colour is not an alpha in the lighting code: it scales the distance in the
        // falloff.
        UniformRow(out, budget, "PARAM uVPLight%dColor = state.light[%d].diffuse;", k, k);
    }
}

// Steps 1 to 10: inputs, parameters, the skin palette, outputs, temporaries.
// Each uniform row declared before the palette takes one vector of the budget.
uint16_t WriteVertexDeclarations(ProgramTextWriter& out, const VertexKey& key, uint32_t maxUniforms)
{
    uint32_t low = key.low;
    WriteVertexInputs(out, key);
    // The clamp keeps the cast to int positive. An unskinned key starts at 0 and counts below it,
    // which is harmless because the budget is read only for a skin palette.
    int budget = key.skin > 0 ? static_cast<int>(maxUniforms < 0xFFFF ? maxUniforms : 0xFFFF) : 0;
    if (key.needsEyePos || (KeyBitSet(low, 8) && KeyBitSet(low, 21)))
    {
        for (int r = 0; r < 4; ++r)
        {
            UniformRow(out, budget, "PARAM uVPModelViewRow%d = state.matrix.modelview.row[%d];", r, r);
        }
    }
    // The inverse transpose keeps normals perpendicular to their surface when the model is scaled
    // unevenly.
    if (key.needsNormal)
    {
        for (int r = 0; r < 3; ++r)
        {
            UniformRow(out, budget,
                       "PARAM uVPModelViewITRow%d = "
                       "state.matrix.modelview.invtrans.row[%d];",
                       r, r);
        }
    }
    for (int r = 0; r < 4; ++r)
    {
        UniformRow(out, budget, "PARAM uVPModelViewProjRow%d = state.matrix.mvp.row[%d];", r, r);
    }
    // The source of small constants for the whole program, picked by swizzle: x is 3, y is 2, z is
    // 1 and w is 0, so .wwwz reads as (0, 0, 0, 1).
    UniformRow(out, budget, "PARAM uVPConstant0 = { 3.0, 2.0, 1.0, 0.0 };");
    // Local parameters 0 and 1 are kept for the model row and the fog values, which is why the
    // palette below starts at 2.
    if (KeyBitSet(low, 25))
        UniformRow(out, budget, "PARAM uVPModelMatrixRow1 = program.local[0];");
    if (KeyBitSet(low, 24) || KeyBitSet(low, 25))
        UniformRow(out, budget, "PARAM uVPHeightFogParams = program.local[1];");
    WriteStageParams(out, budget, key);
    UniformRow(out, budget, "PARAM uVPEmissive = state.material.emission;");
    if (key.lit)
        WriteLightParams(out, budget, key);

    uint16_t joints = 0;
    // One joint takes three rows, so fewer than three remaining vectors hold none. This has to
    // come after the other uniform rows, since it divides what they leave.
    if (key.skin > 0 && budget > 2)
    {
        // With 90 vectors left there are 30 joints, and the range runs from 2 to 3 * 30 + 1 = 91,
        // which is 90 rows.
        joints = static_cast<uint16_t>(budget < kFullPaletteBudget ? budget / 3 : kFullPaletteJoints);
        out.LineFormat("PARAM uVPSkinMatrices[] = { program.local[2..%d] };", 3 * joints + 1);
    }

    out.Line("OUTPUT vColor = result.color;");
    if (KeyBitSet(low, 24) || KeyBitSet(low, 25))
        out.Line("OUTPUT vFogCoord = result.fogcoord;");
    // The normal, tangent and eye position use coordinate sets 4, 6 and 7, clear of the at most
    // four stage outputs in sets 0 to 3.
    if (KeyBitSet(low, 21))
    {
        out.Line("OUTPUT vNormal    = result.texcoord[4];");
        out.Line("OUTPUT vTangent   = result.texcoord[6];");
    }
    else if (KeyBitSet(low, 8) || KeyBitSet(low, 29))
        out.Line("OUTPUT vNormal =  result.texcoord[4];");
    for (int i = 0; i < key.stages; ++i)
        out.LineFormat("OUTPUT vTexCoord%d = result.texcoord[%d];", i, i);
    if (KeyBitSet(low, 28) || KeyBitSet(low, 31))
        out.Line("OUTPUT vEyePos = result.texcoord[7];");

    out.Line("TEMP rTmp1;");
    out.Line("TEMP rTmp2;");
    out.Line("TEMP rTmp3;");
    out.Line("TEMP rTmp4;");
    out.Line("TEMP rObjPos;");
    if (KeyBitSet(low, 21))
        out.Line("TEMP rTmp5;");
    if (key.needsEyePos)
        out.Line("TEMP rEyePos;");
    // The half vector is computed only for point lights with specular, so the declaration follows
    // the same conditions.
    if (key.pointLights > 0 && !KeyBitSet(low, 8) && key.specular)
        out.Line("TEMP rHalf;");
    return joints;
}

// One vector through the three palette rows at a0: DP4 for positions, DP3
// for directions.
void WriteSkinTransform(ProgramTextWriter& out, const VertexKey& key, const char* dest, const char* source,
                        bool position)
{
    // The matrix instruction replaces three dot products where the feature allows it. In both
    // forms a0.x must already hold the joint's first row, and only xyz of the destination is
    // written.
    if (position && key.Has(GFXDevice::kProgramFeatureMatrix3x4))
    {
        out.LineFormat("M34 %s.xyz, uVPSkinMatrices[a0.x+0], %s;", dest, source);
        return;
    }
    if (!position && key.Has(GFXDevice::kProgramFeatureMatrix3x3))
    {
        out.LineFormat("M33 %s.xyz, uVPSkinMatrices[a0.x+0], %s;", dest, source);
        return;
    }
    static const char kAxes[] = "xyz";
    for (int r = 0; r < 3; ++r)
    {
        if (position)
            out.LineFormat("DP4 %s.%c, uVPSkinMatrices[a0.x+%d], %s;", dest, kAxes[r], r, source);
        else
            out.LineFormat("DP3 %s.%c,    uVPSkinMatrices[a0.x+%d], %s;", dest, kAxes[r], r, source);
    }
}

// Step 11: the vertex in object space, skinned or copied.
void WriteObjectSpace(ProgramTextWriter& out, const VertexKey& key)
{
    bool tangent = KeyBitSet(key.low, 21);
    // Without a skin the inputs are copied to the registers skinning would fill, so the later
    // steps need not know which case applied.
    if (key.skin == 0)
    {
        out.Line("MOV rObjPos, aPosition;");
        out.Line("MOV rTmp4,   aNormal;");
        if (tangent)
            out.Line("MOV rTmp5, aTangent;");
        return;
    }
    out.Line("ADDRESS  a0;");
    // A joint index becomes a row index by multiplying by 3: joint 5 starts at palette row 15. All
    // four products stay in rTmp1 for the later influences, so nothing may overwrite it before the
    // loop ends.
    out.Line("MUL rTmp1, aMatrix, uVPConstant0.x;");
    out.Line("ARL a0.x, rTmp1.x;");
    WriteSkinTransform(out, key, "rObjPos", "aPosition", true);
    // A single influence counts in full, so its weight is not read.
    if (key.skin > 1)
        out.Line("MUL rObjPos, rObjPos, aWeight.x;");
    if (key.needsNormal)
    {
        WriteSkinTransform(out, key, "rTmp4", "aNormal", false);
        if (key.skin > 1)
            out.Line("MUL rTmp4, rTmp4, aWeight.x;");
    }
    if (tangent)
    {
        WriteSkinTransform(out, key, "rTmp5", "aTangent", false);
        if (key.skin > 1)
            out.Line("MUL rTmp5, rTmp5, aWeight.x;");
    }
    static const char* const kPositionSums[] = {"MAD rObjPos,    rTmp3,      aWeight.y,   rObjPos;",
                                                "MAD rObjPos,    rTmp3,     aWeight.z,    rObjPos;",
                                                "MAD rObjPos,    rTmp3,    aWeight.w,     rObjPos;"};
    static const char kComponents[] = "yzw";
    // There are only four weights and four indices, so a larger count is cut to 4.
    int influences = key.skin < 4 ? key.skin : 4;
    // The first influence is already in place; a count of 3 runs this twice, for y and z, with
    // rTmp3 as scratch.
    for (int c = 0; c + 1 < influences; ++c)
    {
        out.LineFormat("ARL a0.x,       rTmp1.%c;", kComponents[c]);
        WriteSkinTransform(out, key, "rTmp3", "aPosition", true);
        out.Line(kPositionSums[c]);
        if (key.needsNormal)
        {
            WriteSkinTransform(out, key, "rTmp3", "aNormal", false);
            out.LineFormat("MAD rTmp4,    rTmp3,      aWeight.%c,   rTmp4;", kComponents[c]);
        }
        if (tangent)
        {
            WriteSkinTransform(out, key, "rTmp3", "aTangent", false);
            out.LineFormat("MAD rTmp5,    rTmp3,      aWeight.%c,   rTmp5;", kComponents[c]);
        }
    }
    // The palette rows give only xyz and the weighting also scales w, so the input w is put back
    // before the four-component transforms use it.
    out.Line("MOV rObjPos.w, aPosition.w;");
    out.Line("MOV rTmp4.w, aNormal.w;");
}

void WriteNormalizeVertex(ProgramTextWriter& out, const VertexKey& key, const char* reg, const char* source)
{
    if (key.Has(GFXDevice::kProgramFeatureNormalize))
    {
        out.LineFormat("NRM %s.xyz, %s.xyz;", reg, source);
        return;
    }
    // The register's own w serves as scratch, so reg and source may be the same: the dot product
    // and the final multiply's xyz take the vector from components that have not been changed yet.
    // Its w holds no useful value afterwards.
    out.LineFormat("DP3 %s.w, %s, %s;", reg, source, source);
    out.LineFormat("RSQ %s.w, %s.w;", reg, reg);
    out.LineFormat("MUL %s, %s, %s.w;", reg, source, reg);
}

// Steps 12 to 16: clip and eye positions, the normal, fog, tangent frame.
void WriteTransforms(ProgramTextWriter& out, const VertexKey& key)
{
    uint32_t low = key.low;
    static const char kAxes[] = "xyzw";
    // The clip position is built in a temporary because its w is needed again as the fog distance.
    for (int r = 0; r < 4; ++r)
        out.LineFormat("DP4 rTmp1.%c, uVPModelViewProjRow%d, rObjPos;", kAxes[r], r);
    // Bit 31 outranks bit 28: with both set, vEyePos carries the clip position rather than the eye
    // position.
    if (KeyBitSet(low, 31))
        out.Line("MOV vEyePos, rTmp1;");
    if (key.needsEyePos)
    {
        for (int r = 0; r < 4; ++r)
            out.LineFormat("DP4 rEyePos.%c, uVPModelViewRow%d, rObjPos;", kAxes[r], r);
        if (KeyBitSet(low, 28) && !KeyBitSet(low, 31))
            out.Line("MOV vEyePos, rEyePos;");
    }
    if (key.needsNormal)
    {
        for (int r = 0; r < 3; ++r)
            out.LineFormat("DP3 rTmp3.%c, uVPModelViewITRow%d, rTmp4;", kAxes[r], r);
        // From here on rTmp3 is the unit eye-space normal that lighting and sphere mapping read,
        // so the steps after this must not reuse it.
        WriteNormalizeVertex(out, key, "rTmp3", "rTmp3");
        if (key.Has(GFXDevice::kProgramFeatureNormalW))
            out.Line("MOV rTmp3.w, uVPConstant0.z;");
    }
    // The position is written before the fog, which overwrites x and y of rTmp1.
    out.Line("MOV result.position, rTmp1;");

    bool distance = KeyBitSet(low, 24), height = KeyBitSet(low, 25);
    // One row of the model matrix is enough, since height fog needs only the y of the transformed
    // vertex.
    if (height)
        out.Line("DP4 rTmp1.y, uVPModelMatrixRow1, rObjPos;");
    // The height term is (x - height) * y and the distance term is clip w + z, with x, y and z
    // from the fog parameters. For parameters (10, 0.5, -20), height 4 and w 50 they are 3 and 30,
    // so the fog coordinate is 3 with bit 30 set and 30 without it.
    if (height && distance)
    {
        out.Line("SUB rTmp1.x, uVPHeightFogParams.x, rTmp1.y;");
        out.Line("MUL rTmp1.x, rTmp1.x, uVPHeightFogParams.y;");
        out.Line("MAX rTmp1.x, rTmp1.x, uVPConstant0.w;");
        out.Line("ADD rTmp1.y, rTmp1.w, uVPHeightFogParams.z;");
        // Only the minimum needs the distance term clamped at 0; the maximum cannot go below 0
        // because the height term is already clamped.
        if (KeyBitSet(low, 30))
        {
            out.Line("MAX rTmp1.y,     rTmp1.y, uVPConstant0.w;");
            out.Line("MIN vFogCoord.x, rTmp1.x, rTmp1.y;");
        }
        else
            out.Line("MAX vFogCoord.x, rTmp1.x, rTmp1.y;");
    }
    else if (height)
    {
        out.Line("SUB rTmp1.x,     uVPHeightFogParams.x, rTmp1.y;");
        out.Line("MUL rTmp1.x,     rTmp1.x, uVPHeightFogParams.y;");
        out.Line("MAX vFogCoord.x, rTmp1.x, uVPConstant0.w;");
    }
    else if (distance)
    {
        out.Line("ADD rTmp1.x,     rTmp1.w, uVPHeightFogParams.z;");
        out.Line("MAX vFogCoord.x, rTmp1.x, uVPConstant0.w;");
    }

    // These outputs go through the plain model-view rows and are not normalized, unlike rTmp3.
    // They read rTmp4 and rTmp5, so they must come before lighting reuses rTmp4.
    if (KeyBitSet(low, 21))
    {
        for (int r = 0; r < 3; ++r)
            out.LineFormat("DP3 vNormal.%c, uVPModelViewRow%d, rTmp4;", kAxes[r], r);
        if (key.Has(GFXDevice::kProgramFeatureNormalW))
            out.Line("MOV vNormal.w, uVPConstant0.z;");
        for (int r = 0; r < 3; ++r)
            out.LineFormat("DP3 vTangent.%c, uVPModelViewRow%d, rTmp5;", kAxes[r], r);
        out.Line("MOV vTangent.w, aTangent.w;");
    }
    else if (KeyBitSet(low, 8) || KeyBitSet(low, 29))
        out.Line("MOV vNormal, rTmp3;");
}

void WriteHalfVector(ProgramTextWriter& out, const VertexKey& key)
{
    // On entry rTmp4 must hold the unit vector to the light. The eye sits at the origin, so
    // subtracting the normalized eye position adds the direction towards the viewer; normalizing
    // that sum gives the half vector.
    if (key.Has(GFXDevice::kProgramFeatureNormalize))
    {
        out.Line("NRM rHalf.xyz, rEyePos.xyz;");
        out.Line("SUB rHalf.xyz, rTmp4, rHalf;");
        out.Line("NRM rHalf.xyz, rHalf.xyz;");
        return;
    }
    out.Line("DP3 rHalf.w, rEyePos, rEyePos;");
    out.Line("RSQ rHalf.w, rHalf.w;");
    // Normalizes and subtracts in one instruction. It leaves a meaningless w, which the next line
    // replaces with the new squared length.
    out.Line("MAD rHalf,  -rEyePos, rHalf.w, rTmp4;");
    out.Line("DP3 rHalf.w, rHalf,   rHalf;");
    out.Line("RSQ rHalf.w, rHalf.w;");
    out.Line("MUL rHalf,   rHalf,   rHalf.w;");
}

void WriteVertexPositionalLight(ProgramTextWriter& out, const VertexKey& key, int k)
{
    // Point lights come before the third kind in the numbering, so the index alone tells them
    // apart.
    bool point = k < key.dirLights + key.pointLights;
    out.LineFormat("SUB rTmp4, uVPLight%dPos, rEyePos;", k);
    // rTmp2.w goes from squared distance to 1 / distance, which normalizes the light vector, and
    // then by reciprocal to the distance itself for the falloff.
    out.Line("DP3 rTmp2.w, rTmp4,   rTmp4;");
    out.Line("RSQ rTmp2.w, rTmp2.w;");
    if (point)
        out.Line("MUL rTmp4, rTmp4, rTmp2.w;");
    out.Line("RCP rTmp2.w, rTmp2.w;");
    // The alternative falloff goes to the first lights of each group: with 1 directional light, 2
    // point lights and altPoint 1, light 1 uses it and light 2 does not.
    bool alternative = point ? k < key.dirLights + key.altPoint : k < key.dirLights + key.pointLights + key.altThird;
    if (alternative)
    {
        // This falloff is max(0, 1 - d * w) squared, while the other is max(0, 1 - (d * w)
        // squared). At distance 5 with w = 0.1 they give 0.25 and 0.75, and both reach 0 at
        // distance 10.
        out.LineFormat("MAD rTmp2.z, -rTmp2.w, uVPLight%dColor.w, uVPConstant0.z;", k);
        out.Line("MAX rTmp2.z, rTmp2.z, uVPConstant0.w;");
        out.Line("MUL rTmp2.z, rTmp2.z, rTmp2.z;");
    }
    else
    {
        out.LineFormat("MUL rTmp2.z, rTmp2.w, uVPLight%dColor.w;", k);
        out.Line("MAD rTmp2.z, -rTmp2.z, rTmp2.z, uVPConstant0.z;");
        out.Line("MAX rTmp2.z, rTmp2.z, uVPConstant0.w;");
    }
    // The third kind of light ends here, with distance falloff but no dependence on the normal.
    if (!point)
    {
        out.LineFormat("MAD rTmp1, rTmp2.z, uVPLight%dColor, rTmp1;", k);
        return;
    }
    if (key.specular)
    {
        // Must run before the dot products, which overwrite parts of the light vector it reads.
        WriteHalfVector(out, key);
        out.Line("DP3 rTmp4.y, rTmp3, rTmp4;");
        out.Line("DP3 rTmp4.z, rTmp3, rHalf;");
        // Clamping comes before the power, whose base must not be negative, and also removes light
        // from behind the surface.
        out.Line("MAX rTmp4, rTmp4, uVPConstant0.w;");
        out.Line("POW rTmp4.z, rTmp4.z, uVPShininess.x;");
        // The falloff is applied after the power, so that it scales the highlight instead of being
        // raised to the shininess.
        out.Line("MUL rTmp4, rTmp4, rTmp2.z;");
        out.LineFormat("MUL rTmp2, rTmp4.y, uVPLight%dColor;", k);
        out.Line("MAD rTmp4, rTmp4.z, uVPSpecular, rTmp2;");
        out.Line("ADD rTmp1, rTmp1, rTmp4;");
    }
    else
    {
        out.Line("DP3 rTmp4.w, rTmp3, rTmp4;");
        out.Line("MAX rTmp4.w, rTmp4.w, uVPConstant0.w;");
        out.Line("MUL rTmp4, rTmp4, rTmp2.z;");
        out.LineFormat("MAD rTmp1, rTmp4.w, uVPLight%dColor, rTmp1;", k);
    }
}

// Step 17: the vertex colour, lit or copied.
void WriteVertexColor(ProgramTextWriter& out, const VertexKey& key)
{
    uint32_t low = key.low;
    if (!key.lit)
    {
        if (KeyBitSet(low, 29))
            out.Line("MOV vNormal, rTmp3;");
        out.Line(KeyBitSet(low, 7) ? "MOV vColor, aColor;" : "MOV vColor,   uVPEmissive;");
        // Alpha is chosen separately from colour, so it is written after the full copy above,
        // which also sets w.
        out.Line(KeyBitSet(low, 23) ? "MOV vColor.w, aColor.w;" : "MOV vColor.w, uVPConstant0.z;");
        return;
    }
    // rTmp1 becomes the running sum of the lights, started from the vertex colour or the emissive
    // colour.
    out.Line(KeyBitSet(low, 7) ? "MOV rTmp1, aColor;" : "MOV rTmp1, uVPEmissive;");
    for (int i = 0; i < key.dirLights; ++i)
    {
        if (key.specular)
        {
            out.LineFormat("DP3 rTmp4.y, rTmp3, uVPLight%dDir;", i);
            out.LineFormat("DP3 rTmp4.z, rTmp3, uVPLight%dHalf;", i);
            // One instruction clamps both the diffuse term in y and the specular term in z.
            out.Line("MAX rTmp4,   rTmp4, uVPConstant0.w;");
            out.Line("POW rTmp4.z, rTmp4.z, uVPShininess.x;");
            out.LineFormat("MUL rTmp2, rTmp4.y, uVPLight%dColor;", i);
            out.Line("MAD rTmp4, rTmp4.z, uVPSpecular, rTmp2;");
            out.Line("ADD rTmp1, rTmp1, rTmp4;");
        }
        else
        {
            out.LineFormat("DP3 rTmp4.w, rTmp3, uVPLight%dDir;", i);
            out.Line("MAX rTmp4.w, rTmp4.w, uVPConstant0.w;");
            out.LineFormat("MAD rTmp1, rTmp4.w, uVPLight%dColor, rTmp1;", i);
        }
    }
    int lights = key.dirLights + key.pointLights + key.thirdLights;
    for (int k = key.dirLights; k < lights; ++k)
        WriteVertexPositionalLight(out, key, k);
    // Alpha is set last because the light sums above also write w, where the light colours carry
    // their falloff scale.
    out.Line(KeyBitSet(low, 23) ? "MOV rTmp1.w, aColor.w;" : "MOV rTmp1.w, uVPConstant0.z;");
    out.Line("MOV vColor, rTmp1;");
}

void WriteSphereMap(ProgramTextWriter& out, const VertexKey& key)
{
    if (key.Has(GFXDevice::kProgramFeatureNormalize))
        out.Line("NRM rTmp4.xyz, rEyePos.xyz;");
    else
    {
        out.Line("DP3 rTmp4.w, rEyePos, rEyePos;");
        out.Line("RSQ rTmp4.w, rTmp4.w;");
        out.Line("MUL rTmp4, rEyePos, rTmp4.w;");
    }
    // Reflects the unit eye vector u about the normal n as u - 2 * (n . u) * n, with the constant
    // 2 taken from uVPConstant0.y.
    out.Line("DP3 rTmp4.w, -rTmp4, rTmp3 ;");
    out.Line("MUL rTmp4.w, rTmp4.w, uVPConstant0.y;");
    out.Line("MAD rTmp4,   rTmp4.w, rTmp3, rTmp4;");
    // The swizzle .wwzw is (0, 0, 1, 0), so 1 is added to z alone before the length is taken.
    out.Line("ADD rTmp4,   rTmp4, uVPConstant0.wwzw;");
    out.Line("DP3 rTmp4.w, rTmp4, rTmp4;");
    out.Line("RSQ rTmp4.w, rTmp4.w;");
    // Both branches compute (v / length + 1) / 2 for x and y. A reflection of (0, 0, 1) becomes
    // (0, 0, 2) after the addition, and so maps to the centre of the map, (0.5, 0.5).
    if (key.Has(GFXDevice::kProgramFeatureDivide))
    {
        out.Line("MAD rTmp4.xy, rTmp4, rTmp4.w, uVPConstant0.z;");
        out.Line("DIV rTmp4.xy, rTmp4, uVPConstant0.y;");
    }
    else
    {
        out.Line("RCP rTmp2,    uVPConstant0.y;");
        out.Line("MUL rTmp4.xy, rTmp4, rTmp2;");
        out.Line("MAD rTmp4.xy, rTmp4.w, rTmp4, rTmp2;");
    }
    // Completes the coordinate with z = 0 and w = 1, so a texture matrix applied later still gets
    // its translation.
    out.Line("MOV rTmp4.zw, uVPConstant0.wzwz;");
}

void WriteGeneratedTexCoord(ProgramTextWriter& out, const VertexKey& key, int i)
{
    switch (key.generation[i])
    {
    case kTexCoordGenerationObjectLinear:
        // Object-linear generation has only two rows, so z and w are first set to 0 and 1.
        out.Line("MOV rTmp4, uVPConstant0.wwwz;");
        out.LineFormat("DP4 rTmp4.x, rObjPos, uVPTexGen%dRow0;", i);
        out.LineFormat("DP4 rTmp4.y, rObjPos, uVPTexGen%dRow1;", i);
        break;
    case kTexCoordGenerationEyeLinear:
        out.LineFormat("DP4 rTmp4.x, rEyePos, uVPTexGen%dRow0;", i);
        out.LineFormat("DP4 rTmp4.y, rEyePos, uVPTexGen%dRow1;", i);
        out.LineFormat("DP4 rTmp4.z, rEyePos, uVPTexGen%dRow2;", i);
        out.LineFormat("DP4 rTmp4.w, rEyePos, uVPTexGen%dRow3;", i);
        break;
    // The caller leaves out stages without generation, so the mode remaining here is the sphere
    // map.
    default: WriteSphereMap(out, key); break;
    }
    out.LineFormat("MOV vTexCoord%d, rTmp4;", i);
    // The matrix replaces x and y of the copy just made; it reads rTmp4, so the new x does not
    // disturb y, and z and w remain as generated.
    if (key.textureMatrix[i])
    {
        out.LineFormat("DP4 vTexCoord%d.x, rTmp4, uVPTexMod%dRow0;", i, i);
        out.LineFormat("DP4 vTexCoord%d.y, rTmp4, uVPTexMod%dRow1;", i, i);
    }
}

// Step 18: each stage's coordinates, generated or copied from a set.
void WriteTexCoords(ProgramTextWriter& out, const VertexKey& key)
{
    uint32_t low = key.low;
    bool lightmap = KeyBitSet(low, 22), secondSet = KeyBitSet(low, 26);
    // One generated stage anywhere can change how the copied stages with a matrix are initialized
    // further down, so all stages are scanned first.
    bool anyGeneration = false;
    for (int i = 0; i < key.stages; ++i)
        anyGeneration |= key.generation[i] != kTexCoordGenerationNone;
    for (int i = 0; i < key.stages; ++i)
    {
        if (key.generation[i] != kTexCoordGenerationNone)
        {
            WriteGeneratedTexCoord(out, key, i);
            continue;
        }
        // With a lightmap and a second set, stage 0 reads the lightmap, stage 1 the first set,
        // stage 2 the second and stage 3 the first again. Without a lightmap the second set goes
        // to stage 1.
        const char* source = "aTexCoord0";
        if (i == 0 && lightmap)
            source = "aLmpCoord";
        else if (secondSet && i == (lightmap ? 2 : 1))
            source = "aTexCoord1";
        if (!key.textureMatrix[i])
        {
            // Fills z and w with 0 and 1 beforehand, since the copy of xy alone would leave them
            // unset.
            if (key.Has(GFXDevice::kProgramFeatureWidenTexCoords))
                out.LineFormat("MOV vTexCoord%d,    uVPConstant0.wwwz;", i);
            if (key.Has(GFXDevice::kProgramFeatureWholeTexCoords))
                out.LineFormat("MOV vTexCoord%d,    %s;", i, source);
            else
                out.LineFormat("MOV vTexCoord%d.xy, %s;", i, source);
            continue;
        }
        // The two matrix rows write only x and y, so z and w get their values here where the
        // features ask for it.
        if (key.Has(GFXDevice::kProgramFeatureWholeTexCoords) ||
            (key.Has(GFXDevice::kProgramFeatureNormalW) && anyGeneration))
            out.LineFormat("MOV vTexCoord%d, uVPConstant0.wwwz;", i);
        // Passes the source through rTmp1 to force z = 0 and w = 1 ahead of the matrix, so the
        // fourth column acts as a plain translation. rTmp1 is free by now, because position, fog
        // and colour have already been written.
        if (key.Has(GFXDevice::kProgramFeatureWidenBeforeMatrix | GFXDevice::kProgramFeatureWidenTexCoords))
        {
            out.Line("MOV rTmp1, uVPConstant0.wwwz;");
            out.LineFormat("MOV rTmp1.xy, %s;", source);
            source = "rTmp1";
        }
        out.LineFormat("DP4 vTexCoord%d.x, %s, uVPTexMod%dRow0;", i, source, i);
        out.LineFormat("DP4 vTexCoord%d.y, %s, uVPTexMod%dRow1;", i, source, i);
    }
}

} // namespace

const char* GFXDevice::BuildGenericVertexProgramText(uint32_t keyLow, uint32_t keyHigh, uint16_t* skinMatrixCount,
                                                     uint32_t features)
{
    // The text is built in the device's own assembly buffer, so the next program built there
    // reuses the same storage.
    ProgramTextWriter out(m_programAssembly, kProgramTextCapacity, m_programScratch, sizeof(m_programScratch));
    VertexKey key(keyLow, keyHigh, features, GetTextureUnits());
    uint16_t joints = WriteVertexDeclarations(out, key, m_caps.vertexUniformVectors);
    // The joint count is optional; a null pointer skips it, and an unskinned key reports 0.
    if (skinMatrixCount)
        *skinMatrixCount = joints;
    // The order matters: lighting and coordinate generation reuse rTmp1, rTmp2 and rTmp4 once the
    // transforms have consumed them.
    WriteObjectSpace(out, key);
    WriteTransforms(out, key);
    WriteVertexColor(out, key);
    WriteTexCoords(out, key);
    out.Append("END");
    return out.Finish();
}

} // namespace EngineCore
} // namespace Orrery
