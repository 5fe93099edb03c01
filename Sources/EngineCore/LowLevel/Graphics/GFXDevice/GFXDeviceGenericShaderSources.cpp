// The hand-written GLSL ES texts of the most frequent generic stage keys.
// Each text is composed at compile time from the pieces its key's features
// ask for, so every key owns one complete constant text, and the sorted
// tables below are searched by exact 64-bit key. Keys outside the tables
// are assembled and translated (GFXDeviceShaderSources.cpp).
#include "GFXDevice.h"
#include "GFXDeviceShaderSourceTable.h"

#include <cstddef>
#include <cstdint>

namespace Orrery
{
namespace EngineCore
{

namespace
{

// Appends pieces to a fixed buffer; with a capacity of 0 it only measures,
// which sizes each text's own array before the text is written.
template <size_t N>
struct GenericShaderWriter
{
    // One byte more than the capacity. Nothing is stored at index N or beyond, so the last byte
    // keeps its zero and the text can be handed out as an ordinary C string.
    char text[N + 1] = {};
    // Counts each character asked for, including those that did not fit. The measuring pass relies
    // on this: with N of 0 nothing is stored, yet the length comes out as that of the whole text.
    size_t length = 0;

    constexpr void Put(const char* piece)
    {
        for (; *piece; ++piece, ++length)
        {
            // The bound guards only the store, never the count. When a constant is being built, a
            // write past the array would be rejected by the compiler.
            if (length < N)
                text[length] = *piece;
        }
    }
    constexpr void Put(char c)
    {
        if (length < N)
            text[length] = c;
        ++length;
    }
    // Writes a row, unit or light number in decimal with at most two digits: 7 gives "7" and 12
    // gives "12", but 123 would give "23". The largest number the key fields can yield is light 36
    // (7 + 15 + 15 lights, counted from 0), so two digits are enough.
    constexpr void Put(uint32_t n)
    {
        if (n >= 10)
            Put(static_cast<char>('0' + n / 10 % 10));
        // The cast to char picks the overload for one character. Without it the sum is a uint32_t
        // and the call would come back to this same overload without end.
        Put(static_cast<char>('0' + n % 10));
    }
};

// Takes the pieces by value, so that string literals of any length arrive as const char* and share
// one overload. The fold over the comma operator runs from left to right, which keeps the pieces
// in the order they were passed. A number must be a uint32_t, since a plain int would be ambiguous
// between the char and the uint32_t overload.
template <class Writer, class... Pieces>
constexpr void GenericShaderLine(Writer& w, Pieces... pieces)
{
    (w.Put(pieces), ...);
    w.Put('\n');
}

// ---------------------------------------------------------------------------
// Vertex texts.

struct GenericVertexFeatures
{
    // Joints that move a vertex. 0 means no skinning; the key field can hold up to 7, but the
    // texts handle at most 4, one for each component of the index attribute.
    uint32_t influences = 0;
    bool light = false;
    bool vertexColour = false;
    bool lightmapCoordinates = false;
    bool fog = false;
    bool secondCoordinates = false;
    // False when the key asks for something the vertex texts do not write. It is checked at
    // compile time in GenericShaderText, so such a key cannot enter a table through the macros.
    bool supported = false;
};

// Unpacks the key into features. For example 0x5000008 has bits 3, 24 and 26 set: the light field
// is 1, fog is on and a second coordinate set is present, with no influences and no vertex colour.
constexpr GenericVertexFeatures DecodeGenericVertexKey(uint64_t key)
{
    const uint32_t low = static_cast<uint32_t>(key);
    GenericVertexFeatures f;
    f.influences = low & 7;
    // A two-bit field, of which only the values 0 and 1 are supported. The values 2 and 3 leave
    // the light flag false, so the test on this number below is what refuses them.
    const uint32_t lights = (low >> 3) & 3;
    f.light = lights == 1;
    f.vertexColour = (low >> 7) & 1;
    f.lightmapCoordinates = (low >> 22) & 1;
    f.fog = (low >> 24) & 1;
    f.secondCoordinates = (low >> 26) & 1;
    // Lists every bit read above. A key with any other bit set is refused rather than given a text
    // that silently ignores it, so a newly decoded bit has to be added here as well.
    const uint32_t known = 7u | (3u << 3) | (1u << 7) | (1u << 22) | (1u << 24) | (1u << 26);
    // Skinned normals and the lightmap set beside a second set are left to
    // the assembled texts.
    f.supported = (key >> 32) == 0 && (low & ~known) == 0 && f.influences <= 4 && lights <= 1 &&
                  !(f.light && f.influences) && !(f.lightmapCoordinates && f.secondCoordinates);
    return f;
}

// Declares what the body will use, under the same conditions as the body. If a condition changes
// in one place and not in the other, the GLSL names an undeclared variable, and that shows only
// when the driver compiles the text.
template <class W>
constexpr void WriteGenericVertexDeclarations(W& w, const GenericVertexFeatures& f)
{
    GenericShaderLine(w, "attribute highp vec4 aPosition;");
    if (f.light)
        GenericShaderLine(w, "attribute mediump vec3 aNormal;");
    GenericShaderLine(w, "attribute highp vec2 aTexCoord0;");
    if (f.secondCoordinates)
        GenericShaderLine(w, "attribute highp vec2 aTexCoord1;");
    if (f.lightmapCoordinates)
        GenericShaderLine(w, "attribute highp vec2 aLmpCoord;");
    if (f.vertexColour)
        GenericShaderLine(w, "attribute lowp vec4 aColor;");
    // A single influence has no weight attribute, and the skinning code leaves out the
    // multiplication in the same case.
    if (f.influences > 1)
        GenericShaderLine(w, "attribute mediump vec4 aWeight;");
    if (f.influences)
        GenericShaderLine(w, "attribute mediump vec4 aMatrix;");
    for (uint32_t row = 0; row < 4; ++row)
        GenericShaderLine(w, "uniform highp vec4 uVPModelViewProjRow", row, ";");
    if (f.light)
    {
        for (uint32_t row = 0; row < 3; ++row)
            GenericShaderLine(w, "uniform highp vec4 uVPModelViewITRow", row, ";");
    }
    // Three rows for each joint, so 54 vectors hold 18 joints. The last valid joint index is 17,
    // whose rows are 51 to 53.
    if (f.influences)
        GenericShaderLine(w, "uniform highp vec4 uVPSkinMatrices[54];");
    if (!f.vertexColour || f.light)
        GenericShaderLine(w, "uniform lowp vec4 uVPEmissive;");
    if (f.light)
    {
        GenericShaderLine(w, "uniform mediump vec4 uVPSpecular;");
        GenericShaderLine(w, "uniform mediump vec4 uVPShininess;");
        GenericShaderLine(w, "uniform mediump vec4 uVPLight0Dir;");
        GenericShaderLine(w, "uniform mediump vec4 uVPLight0Half;");
        GenericShaderLine(w, "uniform lowp vec4 uVPLight0Color;");
    }
    if (f.fog)
        GenericShaderLine(w, "uniform mediump vec4 uVPHeightFogParams;");
    for (uint32_t set = 0; set < 4; ++set)
        GenericShaderLine(w, "varying highp vec2 vTexCoord", set, ";");
    GenericShaderLine(w, "varying lowp vec4 vColor;");
    if (f.fog)
        GenericShaderLine(w, "varying mediump float vFogCoord;");
}

// The object position as the sum of the influences' joint rows; a single
// influence carries no weight.
template <class W>
constexpr void WriteGenericVertexSkinning(W& w, const GenericVertexFeatures& f)
{
    // Component k of the index and weight attributes belongs to influence k. The limit of 4
    // influences keeps k inside the four letters.
    const char components[] = "xyzw";
    // Turns joint numbers into row numbers, at three rows a joint: joint 5 starts at row 15 and
    // uses rows 15, 16 and 17.
    GenericShaderLine(w, "\tmediump vec4 rIndex = aMatrix * 3.0;");
    GenericShaderLine(w, "\thighp vec3 rSkinned = vec3(0.0);");
    GenericShaderLine(w, "\tint a0;");
    for (uint32_t k = 0; k < f.influences; ++k)
    {
        const char c = components[k];
        GenericShaderLine(w, "\ta0 = int(rIndex.", c, ");");
        // Written without a line end, because the weight factor or the bare semicolon that follows
        // completes the statement.
        w.Put("\trSkinned += vec3(dot(uVPSkinMatrices[a0], aPosition), dot(uVPSkinMatrices[a0 + 1], aPosition), "
              "dot(uVPSkinMatrices[a0 + 2], aPosition))");
        if (f.influences > 1)
            GenericShaderLine(w, " * aWeight.", c, ";");
        else
            GenericShaderLine(w, ";");
    }
    // The joint rows yield only x, y and z. The w of the attribute is carried over, so the
    // projection treats a skinned position as it does an unskinned one.
    GenericShaderLine(w, "\thighp vec4 rObjPos = vec4(rSkinned, aPosition.w);");
}

template <class W>
constexpr void WriteGenericVertexText(W& w, const GenericVertexFeatures& f)
{
    WriteGenericVertexDeclarations(w, f);
    GenericShaderLine(w, "void main()");
    GenericShaderLine(w, "{");
    if (f.influences)
        WriteGenericVertexSkinning(w, f);
    // From here on the text is the same with or without skinning; only the name of the position
    // differs.
    const char* position = f.influences ? "rObjPos" : "aPosition";
    const char axes[] = "xyzw";
    // Each component is the dot product with one matrix row. Row 1 without skinning gives
    // "gl_Position.y = dot(uVPModelViewProjRow1, aPosition);".
    for (uint32_t row = 0; row < 4; ++row)
        GenericShaderLine(w, "\tgl_Position.", axes[row], " = dot(uVPModelViewProjRow", row, ", ", position, ");");
    // Every set is written, so that any generic fragment stage links.
    GenericShaderLine(w, "\tvTexCoord0 = ", f.lightmapCoordinates ? "aLmpCoord;" : "aTexCoord0;");
    // With a lightmap, set 0 carries the lightmap coordinates and the surface coordinates move to
    // set 1. This matches the fragment side, where the lightmap takes unit 0 and the first map
    // unit 1, each read at the set of its own number. Without a second set, set 1 repeats the
    // first.
    GenericShaderLine(w, "\tvTexCoord1 = ", f.secondCoordinates ? "aTexCoord1;" : "aTexCoord0;");
    GenericShaderLine(w, "\tvTexCoord2 = aTexCoord0;");
    GenericShaderLine(w, "\tvTexCoord3 = aTexCoord0;");
    const char* base = f.vertexColour ? "aColor.xyz" : "uVPEmissive.xyz";
    // The lit colour is one GLSL statement spread over two lines: the base colour plus the diffuse
    // term, then the highlight. The semicolon stands on the second line, so a further term has to
    // go before it.
    if (f.light)
    {
        GenericShaderLine(w, "\tmediump vec3 rNormal = normalize(vec3(dot(uVPModelViewITRow0.xyz, aNormal), "
                             "dot(uVPModelViewITRow1.xyz, aNormal), dot(uVPModelViewITRow2.xyz, aNormal)));");
        GenericShaderLine(w, "\tvColor.xyz = ", base,
                          " + uVPLight0Color.xyz * max(dot(rNormal, uVPLight0Dir.xyz), 0.0)");
        GenericShaderLine(w, "\t           + uVPSpecular.xyz * pow(max(dot(rNormal, uVPLight0Half.xyz), 0.0), "
                             "uVPShininess.x);");
    }
    else
        GenericShaderLine(w, "\tvColor.xyz = ", base, ";");
    // The alpha of the vertex colour is not passed on. Fragment texts that multiply or blend by
    // vColor.a get a factor of 1 from these vertex texts.
    GenericShaderLine(w, "\tvColor.w = 1.0;");
    // Reads gl_Position.w, so it has to follow the position lines. The clamp keeps the coordinate
    // from going negative: with an offset of -4, a w of 10 gives 6 and a w of 2 gives 0, which
    // leaves the fragment free of fog.
    if (f.fog)
        GenericShaderLine(w, "\tvFogCoord = max(gl_Position.w + uVPHeightFogParams.z, 0.0);");
    GenericShaderLine(w, "}");
}

// ---------------------------------------------------------------------------
// Fragment texts.

struct GenericFragmentFeatures
{
    // Says how the maps are combined and so also how many there are. The supported values are 0 to
    // 3 and 6 to 10; 0 reads no surface map.
    uint32_t mode = 0;
    bool alphaTimesVertexAlpha = false;
    bool fog = false;
    bool alphaFromParams = false;
    bool depth = false;
    bool specularMap = false;
    bool normalMap = false;
    bool specular = false;
    bool projective = false;
    bool lightmapAdd = false;
    bool lightmapMultiply = false;
    bool fresnel = false;
    bool secondStrength = false;
    bool alphaTest = false;
    // Light counts by list. The two alternative counts are not further lights: they say how many
    // lights at the start of the point and third lists use the other attenuation curve, so neither
    // may exceed its list.
    uint32_t directional = 0, point = 0, third = 0, alternativePoint = 0, alternativeThird = 0;
    bool supported = false;

    // True only with lights summed in the fragment stage. The vertex colour may carry light
    // already computed per vertex, and that does not count here.
    constexpr bool Lit() const { return directional + point + third > 0; }
    constexpr bool Lightmap() const { return lightmapAdd || lightmapMultiply; }
    // Mode 10 reads two units as well but is left out: its units are a height map and the colour
    // map, and the colour map takes the name rTex0. No rTex1 exists in that mode.
    constexpr bool SecondMap() const { return mode >= 2 && mode <= 9; }
    // A lightmap always occupies unit 0 and pushes the other maps up by one. In key 0x200101 the
    // lightmap is on unit 0 and the surface map on unit 1.
    constexpr uint32_t FirstUnit() const { return Lightmap() ? 1 : 0; }
    constexpr uint32_t MapUnits() const { return mode == 0 ? 0 : mode == 1 ? 1 : 2; }
    // The normal map needs a directional or point light to be read.
    constexpr bool ReadsNormalMap() const { return normalMap && directional + point > 0; }
    // Lights of the third list do not use the normal, so on their own they do not ask for it.
    // Fresnel does, even without any light.
    constexpr bool NeedsNormal() const { return directional + point > 0 || fresnel; }
    constexpr bool NeedsFrame() const { return ReadsNormalMap() || mode == 10; }
    constexpr bool NeedsEyePos() const { return point + third > 0 || mode == 10 || depth; }
    // The optional maps are packed behind the surface maps without gaps. For high word 0x1 and low
    // word 0x2c101 the surface map is on unit 0, the normal map on 1 and the specular map on 2,
    // three units in all. Whoever binds the textures has to follow the same order.
    constexpr uint32_t NormalMapUnit() const { return FirstUnit() + MapUnits(); }
    constexpr uint32_t SpecularMapUnit() const { return NormalMapUnit() + (ReadsNormalMap() ? 1 : 0); }
    constexpr uint32_t UnitCount() const
    {
        return SpecularMapUnit() + (specularMap && Lit() ? 1 : 0);
    }
    // The simplest depth text reads no colour at all.
    constexpr bool WritesColour() const { return !depth; }
    // A depth text needs the alpha only to drop fragments. Its own output fills all four
    // components with the packed depth.
    constexpr bool NeedsAlpha() const { return !depth || alphaTest; }
};

// Unpacks both words: the low one holds the switches, the high one the light counts. A high word
// of 0x8081, for example, gives one directional light, no point light, one light of the third
// list, and an alternative count of 1 for that third list.
constexpr GenericFragmentFeatures DecodeGenericFragmentKey(uint64_t key)
{
    const uint32_t low = static_cast<uint32_t>(key), high = static_cast<uint32_t>(key >> 32);
    GenericFragmentFeatures f;
    f.mode = low & 0x3F;
    f.alphaTimesVertexAlpha = (low >> 6) & 1;
    f.fog = (low >> 9) & 1;
    // Without a second map the blend by the first map's alpha leaves only
    // the alpha parameter, as bit 10 does.
    const bool secondByAlpha = (low >> 23) & 1;
    // Both bits end in the same feature, so keys 0x701 and 0x800301 decode alike and can share one
    // text in the table.
    f.alphaFromParams = ((low >> 10) & 1) || secondByAlpha;
    f.depth = (low >> 12) & 1;
    f.specularMap = (low >> 14) & 1;
    f.normalMap = (low >> 15) & 1;
    f.specular = (low >> 17) & 1;
    // Accepted only in mode 0. Without a lightmap the normal map is then on unit 0 and is read at
    // the first coordinates anyway, which is why low word 0x48100 can share the text of 0x8100.
    const bool normalAtFirstCoordinates = (low >> 18) & 1;
    f.projective = (low >> 20) & 1;
    f.lightmapAdd = (low >> 21) & 1;
    f.fresnel = (low >> 25) & 1;
    f.secondStrength = (low >> 28) & 1;
    f.alphaTest = (low >> 30) & 1;
    f.directional = high & 7;
    f.point = (high >> 3) & 0xF;
    f.third = (high >> 7) & 0xF;
    f.alternativePoint = (high >> 11) & 0xF;
    f.alternativeThird = (high >> 15) & 0xF;
    f.lightmapMultiply = (high >> 19) & 1;
    // Bit 8 is known but stored in no feature. It is tested directly below, and a key without it
    // is refused.
    const uint32_t knownLow = 0x3Fu | (1u << 6) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) | (1u << 14) |
                              (1u << 15) | (1u << 17) | (1u << 18) | (1u << 20) | (1u << 21) | (1u << 23) |
                              (1u << 25) | (1u << 28) | (1u << 30);
    // Modes 4, 5 and those above 10 have no code of their own and would otherwise fall into the
    // default branch, giving a text for a different combination.
    const bool modeKnown = f.mode <= 3 || (f.mode >= 6 && f.mode <= 10);
    // Refuses the combinations the writers below do not cover. A strength is only accepted in the
    // modes that use one, a specular map needs the specular term, and a normal map needs a light
    // that reads it. Four units is the limit because the vertex texts pass four coordinate sets.
    // Depth texts allow no lights, fog or Fresnel, and at most one surface map.
    f.supported = (low & ~knownLow) == 0 && (high >> 20) == 0 && ((low >> 8) & 1) && modeKnown &&
                  !(secondByAlpha && f.SecondMap()) && !(normalAtFirstCoordinates && f.mode != 0) &&
                  !(f.secondStrength && f.mode != 2 && f.mode != 6 && f.mode != 7 && f.mode != 10) &&
                  !(f.specularMap && !f.specular) && !(f.normalMap && !f.ReadsNormalMap()) &&
                  !(f.lightmapAdd && f.lightmapMultiply) && f.alternativePoint <= f.point &&
                  f.alternativeThird <= f.third && f.UnitCount() <= 4 &&
                  !(f.depth && (f.Lit() || f.fog || f.fresnel || f.mode > 1));
    return f;
}

template <class W>
constexpr void WriteGenericFragmentDeclarations(W& w, const GenericFragmentFeatures& f)
{
    // Depth packing and parallax offsets need the full range.
    GenericShaderLine(w, f.depth || f.mode == 10 ? "precision highp float;" : "precision mediump float;");
    if (f.NeedsAlpha())
        GenericShaderLine(w, "uniform lowp vec4 uFPAlphaParams;");
    // The same uniform serves two purposes: x is the strength of the second map, or, in mode 10, x
    // and y are the scale and offset applied to the height.
    if (f.secondStrength || f.mode == 10)
        GenericShaderLine(w, "uniform mediump vec4 uFPEffectParams;");
    if (f.fog)
        GenericShaderLine(w, "uniform mediump vec4 uFPFogParams;");
    // The third list adds no highlight, so a specular key with only such lights does not declare
    // the colour.
    if (f.specular && f.directional + f.point > 0)
        GenericShaderLine(w, "uniform mediump vec4 uFPSpecular;");
    if (f.fresnel)
        GenericShaderLine(w, "uniform mediump vec4 uFPFresnel;");
    // One numbering runs through all the lights: directional first, then point, then the third
    // list. With one directional light and one of the third list the uniforms are uFPLight0Dir and
    // uFPLight1Pos. The light code below counts in the same order.
    for (uint32_t k = 0; k < f.directional; ++k)
    {
        GenericShaderLine(w, "uniform mediump vec4 uFPLight", k, "Dir;");
        if (f.specular)
            GenericShaderLine(w, "uniform mediump vec4 uFPLight", k, "Half;");
        GenericShaderLine(w, "uniform lowp vec4 uFPLight", k, "Color;");
    }
    for (uint32_t k = f.directional; k < f.directional + f.point + f.third; ++k)
    {
        GenericShaderLine(w, "uniform mediump vec4 uFPLight", k, "Pos;");
        GenericShaderLine(w, "uniform lowp vec4 uFPLight", k, "Color;");
    }
    // A depth text without alpha test reads no map, so it declares neither samplers nor
    // coordinates, whatever its mode says.
    const uint32_t units = f.depth && !f.alphaTest ? 0 : f.UnitCount();
    for (uint32_t unit = 0; unit < units; ++unit)
        GenericShaderLine(w, "uniform lowp sampler2D uFPTexture", unit, ";");
    // A projective key widens every coordinate set to vec4, not just that of the first map. The
    // plain fetches therefore take .xy explicitly.
    for (uint32_t unit = 0; unit < units; ++unit)
        GenericShaderLine(w, "varying highp ", f.projective ? "vec4" : "vec2", " vTexCoord", unit, ";");
    if (f.WritesColour())
        GenericShaderLine(w, "varying lowp vec4 vColor;");
    if (f.fog)
        GenericShaderLine(w, "varying mediump float vFogCoord;");
    if (f.NeedsNormal() || f.mode == 10)
        GenericShaderLine(w, "varying mediump vec4 vNormal;");
    if (f.NeedsFrame())
        GenericShaderLine(w, "varying mediump vec4 vTangent;");
    if (f.NeedsEyePos())
        GenericShaderLine(w, f.depth ? "varying highp vec4 vEyePos;" : "varying mediump vec4 vEyePos;");
}

// A plain fetch of a unit at its own coordinate set.
template <class W>
constexpr void PutGenericFragmentFetch(W& w, const GenericFragmentFeatures& f, uint32_t unit)
{
    // Writes an expression without semicolon, so that callers can append a component selection or
    // more arithmetic. Unit 1 gives "texture2D(uFPTexture1, vTexCoord1)", or "vTexCoord1.xy" with
    // projective coordinates.
    w.Put("texture2D(uFPTexture");
    w.Put(unit);
    w.Put(", vTexCoord");
    w.Put(unit);
    w.Put(f.projective ? ".xy)" : ")");
}

template <class W>
constexpr void WriteGenericFragmentMaps(W& w, const GenericFragmentFeatures& f)
{
    const uint32_t u0 = f.FirstUnit();
    if (f.Lightmap())
    {
        w.Put("    lowp vec4 rLightMap = ");
        PutGenericFragmentFetch(w, f, 0);
        GenericShaderLine(w, ";");
    }
    // These three vectors serve both the parallax offset in mode 10 and the normal map, so they
    // are written once, ahead of both. The w of the tangent scales the bitangent and so can flip
    // its direction.
    if (f.NeedsFrame())
    {
        GenericShaderLine(w, "    mediump vec3 rNormal = normalize(vNormal.xyz);");
        GenericShaderLine(w, "    mediump vec3 rTangent = normalize(vTangent.xyz);");
        GenericShaderLine(w, "    mediump vec3 rBitangent = cross(rTangent, rNormal) * vTangent.w;");
    }
    if (f.mode == 10)
    {
        // The height map on the first unit moves the colour map's coordinates
        // along the tangent-space eye direction.
        GenericShaderLine(w, "    mediump vec3 rEyeDir = normalize(vec3(dot(rTangent, -vEyePos.xyz), "
                             "dot(rBitangent, vEyePos.xyz), dot(rNormal, vEyePos.xyz)));");
        w.Put("    mediump float rHeight = ");
        PutGenericFragmentFetch(w, f, u0);
        GenericShaderLine(w, ".x * uFPEffectParams.x + uFPEffectParams.y;");
        GenericShaderLine(w, "    lowp vec4 rTex0 = texture2D(uFPTexture", u0 + 1, ", vTexCoord", u0 + 1,
                          " + rHeight * rEyeDir.xy);");
        // The colour map has already been fetched under the name rTex0. Going on would declare
        // that name a second time, this time from the height map's unit.
        return;
    }
    // No rTex0 exists in this mode. The colour and alpha writers test for mode 0 before they name
    // it.
    if (f.mode == 0)
        return;
    // Only the first surface map is fetched with the perspective divide; the other maps use their
    // coordinates undivided.
    if (f.projective)
        GenericShaderLine(w, "    lowp vec4 rTex0 = texture2DProj(uFPTexture", u0, ", vTexCoord", u0, ");");
    else
        GenericShaderLine(w, "    lowp vec4 rTex0 = texture2D(uFPTexture", u0, ", vTexCoord", u0, ");");
    if (f.SecondMap())
    {
        w.Put("    lowp vec4 rTex1 = ");
        PutGenericFragmentFetch(w, f, u0 + 1);
        GenericShaderLine(w, ";");
    }
}

// The surface colour before lighting, by combine mode; nothing for mode 0.
template <class W>
constexpr void PutGenericFragmentSurface(W& w, const GenericFragmentFeatures& f)
{
    const char* second = f.secondStrength ? "rTex1.xyz * uFPEffectParams.x" : "rTex1.xyz";
    // The expression is multiplied by the light straight afterwards, so a sum needs its own
    // parentheses, as in mode 6. Modes 1, 8, 9 and 10 take the first map alone here; 8 and 9 bring
    // in the second through the alpha, and 9 also when the output is written.
    switch (f.mode)
    {
    case 2:
        // The strength fades the second map towards white: 0 leaves the first map unchanged and 1
        // gives the full product.
        w.Put(f.secondStrength ? "rTex0.xyz * mix(vec3(1.0), rTex1.xyz, uFPEffectParams.x)" : "rTex0.xyz * rTex1.xyz");
        break;
    case 3:
        // A vertex alpha of 1 shows the first map, 0 the second.
        w.Put("mix(rTex1.xyz, rTex0.xyz, vColor.a)");
        break;
    case 6:
        w.Put("(rTex0.xyz + ");
        w.Put(second);
        w.Put(")");
        break;
    case 7:
        // The burst map brightens the first map before the vertex colour.
        w.Put("rTex0.xyz * min(rTex0.xyz + ");
        // With 0.5 in the first map and 0.8 in the second, the sum 1.3 is cut to 1.0 and the
        // result is 0.5, so this mode never exceeds the first map.
        w.Put(second);
        w.Put(", 1.0)");
        break;
    default:
        w.Put("rTex0.xyz");
        break;
    }
}

// Adds the lights' terms to rLight, which starts from the vertex colour.
template <class W>
constexpr void WriteGenericFragmentLights(W& w, const GenericFragmentFeatures& f)
{
    if (f.ReadsNormalMap())
    {
        w.Put("    mediump vec3 rNormalMap = ");
        PutGenericFragmentFetch(w, f, f.NormalMapUnit());
        // Texels store 0 to 1; this spreads them to -1 to 1, so that 0.5 stands for 0.
        GenericShaderLine(w, ".xyz * 2.0 - 1.0;");
        GenericShaderLine(w, "    mediump vec3 rEyeSpaceNormal = normalize(rTangent * rNormalMap.x + rBitangent * "
                             "rNormalMap.y + rNormal * rNormalMap.z);");
    }
    else if (f.NeedsNormal())
        GenericShaderLine(w, "    mediump vec3 rEyeSpaceNormal = normalize(vNormal.xyz);");
    // Leaves only after the normal has been written, because the Fresnel term needs it in an unlit
    // text as well. Without lights there is no rLight, and the colour writer works from the vertex
    // colour instead.
    if (!f.Lit())
        return;
    const bool specularMap = f.specularMap;
    if (specularMap)
    {
        w.Put("    lowp vec3 rSpecularMap = ");
        PutGenericFragmentFetch(w, f, f.SpecularMapUnit());
        GenericShaderLine(w, ".xyz;");
    }
    if (f.specular && f.point)
        GenericShaderLine(w, "    mediump vec3 rNormalizedEyePos = normalize(vEyePos.xyz);");
    GenericShaderLine(w, "    mediump vec3 rLight = vColor.xyz;");
    // Holds the start of the statement, which is joined directly to "rLight". The directional and
    // point highlights both use it, so the specular map affects both in the same way.
    const char* specularColour = specularMap ? " += rSpecularMap * uFPSpecular.xyz * " : " += uFPSpecular.xyz * ";
    for (uint32_t k = 0; k < f.directional; ++k)
    {
        // With a specular map the diffuse sum is clamped before the
        // highlight is added.
        if (specularMap)
            GenericShaderLine(w, "    rLight = min(rLight + uFPLight", k,
                              "Color.xyz * max(dot(rEyeSpaceNormal, uFPLight", k, "Dir.xyz), 0.0), 1.0);");
        else
            GenericShaderLine(w, "    rLight += uFPLight", k, "Color.xyz * max(dot(rEyeSpaceNormal, uFPLight", k,
                              "Dir.xyz), 0.0);");
        if (f.specular)
            GenericShaderLine(w, "    rLight", specularColour, "pow(max(dot(rEyeSpaceNormal, uFPLight", k,
                              "Half.xyz), 0.0), uFPSpecular.w);");
    }
    // Runs through the point lights and then the third list, while k continues the uniform
    // numbering after the directional lights. The variable names carry k too, since all lights are
    // written into one GLSL scope and a repeated name would not compile.
    for (uint32_t j = 0; j < f.point + f.third; ++j)
    {
        const uint32_t k = f.directional + j;
        const bool point = j < f.point;
        // The alternative curve applies to the first lights of each list, so the caller has to
        // sort each list with those lights in front.
        const bool alternative = point ? j < f.alternativePoint : j - f.point < f.alternativeThird;
        GenericShaderLine(w, "    mediump vec3 rToLight", k, " = uFPLight", k, "Pos.xyz - vEyePos.xyz;");
        GenericShaderLine(w, "    mediump float rDistance", k, " = length(rToLight", k, ");");
        if (alternative)
        {
            // Squares the linear falloff and keeps it above a floor before squaring. At half the
            // range (distance times w of 0.5) this gives 0.25, where the other curve gives 0.75.
            // Beyond the range the floor's square remains, while the other curve reaches 0.
            GenericShaderLine(w, "    mediump float rAttenuation", k, " = max(1.0 - rDistance", k, " * uFPLight", k,
                              "Pos.w, uFPAlphaParams.z);");
            GenericShaderLine(w, "    rAttenuation", k, " *= rAttenuation", k, ";");
        }
        else
        {
            GenericShaderLine(w, "    mediump float rAttenuation", k, " = min(rDistance", k, " * uFPLight", k,
                              "Pos.w, 1.0);");
            GenericShaderLine(w, "    rAttenuation", k, " = 1.0 - rAttenuation", k, " * rAttenuation", k, ";");
        }
        if (!point)
        {
            // Lights of the third list have no direction term.
            GenericShaderLine(w, "    rLight += uFPLight", k, "Color.xyz * rAttenuation", k, ";");
            // Skips the diffuse and specular terms, so no rLightDir is declared for these lights.
            continue;
        }
        GenericShaderLine(w, "    mediump vec3 rLightDir", k, " = rToLight", k, " / rDistance", k, ";");
        if (specularMap)
            GenericShaderLine(w, "    rLight = min(rLight + uFPLight", k, "Color.xyz * (max(dot(rEyeSpaceNormal, rLightDir",
                              k, "), 0.0) * rAttenuation", k, "), 1.0);");
        else
            GenericShaderLine(w, "    rLight += uFPLight", k, "Color.xyz * (max(dot(rEyeSpaceNormal, rLightDir", k,
                              "), 0.0) * rAttenuation", k, ");");
        // The eye is at the origin of the space vEyePos is in, so the direction towards it is the
        // negated normalized position. Adding that to the light direction and normalizing gives
        // the half vector.
        if (f.specular)
            GenericShaderLine(w, "    rLight", specularColour, "(pow(max(dot(rEyeSpaceNormal, normalize(rLightDir", k,
                              " - rNormalizedEyePos)), 0.0), uFPSpecular.w) * rAttenuation", k, ");");
    }
    // Comes after all the lights, so a multiplying lightmap also darkens the vertex colour and the
    // highlights. Unlit texts never get here; their lightmap is applied in the colour writer.
    if (f.lightmapMultiply)
        GenericShaderLine(w, "    rLight *= rLightMap.xyz;");
    else if (f.lightmapAdd)
        GenericShaderLine(w, "    rLight += rLightMap.xyz;");
    // Clamped at half scale. The output doubles the colour, so a light sum of 0.5 leaves the
    // surface map at its own brightness.
    GenericShaderLine(w, "    rLight = min(rLight, 1.0);");
}

// The lit colour at half scale: the surface times the light.
template <class W>
constexpr void PutGenericFragmentColour(W& w, const GenericFragmentFeatures& f)
{
    // A lit text has the lightmap in rLight already, so it must not be applied again here. Only
    // the unlit cases add or multiply it.
    const char* light = f.Lit() ? "rLight"
                        : f.lightmapMultiply ? "vColor.xyz * rLightMap.xyz"
                        : f.lightmapAdd      ? "min(vColor.xyz + rLightMap.xyz, 1.0)"
                                             : "vColor.xyz";
    if (f.mode == 0)
    {
        w.Put(light);
        return;
    }
    // An added second map can pass 1.0; the lit product is clamped as the
    // light sum is.
    const bool clamp = f.Lit() && f.mode == 6;
    // For example, maps of 0.8 and 0.6 under a light of 0.9 give 1.26, which is cut to 1.0. The
    // opening written here has to be closed under the same condition after the light.
    if (clamp)
        w.Put("min(");
    PutGenericFragmentSurface(w, f);
    w.Put(" * ");
    w.Put(light);
    if (clamp)
        w.Put(", 1.0)");
}

template <class W>
constexpr void PutGenericFragmentAlpha(W& w, const GenericFragmentFeatures& f)
{
    // Mode 0 has to be caught here, because the branches below name rTex0.
    if (f.alphaFromParams || f.mode == 0)
        w.Put("uFPAlphaParams.a");
    else if (f.mode == 8 || f.mode == 9)
        w.Put("rTex0.a * rTex1.a * uFPAlphaParams.a");
    else
        w.Put("rTex0.a * uFPAlphaParams.a");
    // Every form above is a plain product, so one more factor can follow without parentheses.
    if (f.alphaTimesVertexAlpha)
        w.Put(" * vColor.a");
}

// Where the fogged colour comes from.
enum GenericFogSource
{
    kGenericFogBlended,   // rColor, already doubled and clamped
    kGenericFogTemporary, // rColor at half scale
    kGenericFogColour     // the lit colour expression at half scale
};

template <class W>
constexpr void PutGenericFragmentFog(W& w, GenericFogSource source, const GenericFragmentFeatures& f)
{
    w.Put("    gl_FragColor = vec4(mix(uFPFogParams.xyz, ");
    if (source == kGenericFogBlended)
        w.Put("rColor");
    else if (source == kGenericFogTemporary)
        w.Put("min(rColor * 2.0, 1.0)");
    else
    {
        w.Put("min(");
        PutGenericFragmentColour(w, f);
        w.Put(" * 2.0, 1.0)");
    }
    // The mix goes from the fog colour to the surface colour. A fog coordinate of 0 gives a factor
    // of 1 and the pure surface colour; when coordinate times density is 1, both count half. The
    // vec4 stays open here: the caller adds the alpha and the closing parenthesis.
    w.Put(", exp2(-vFogCoord * uFPFogParams.w)), ");
}

template <class W>
constexpr void WriteGenericFragmentOutput(W& w, const GenericFragmentFeatures& f, bool colourInTemporary,
                                          bool alphaInTemporary)
{
    if (f.depth)
    {
        // Brings the depth from the range -1 to 1 into 0 to 1 and spreads it over four components,
        // each scaled 255 times finer than the one before.
        GenericShaderLine(w, "    highp vec4 rDepth = fract(vec4(1.0, 255.0, 65025.0, 16581375.0) * "
                             "(vEyePos.z * 0.5 + 0.5));");
        // Takes from each component the part that the next one stores, 1/255 of it, so that every
        // channel holds a whole step of an 8-bit target. A depth of 0.5 gives 0.5 in all four at
        // first; x then becomes 0.5 - 0.5/255, which is exactly 127/255. The last component has no
        // successor and stays as it is.
        GenericShaderLine(w, "    gl_FragColor = rDepth - rDepth.yzww * vec4(0.003921568627451, "
                             "0.003921568627451, 0.003921568627451, 0.0);");
        return;
    }
    // Depends on both temporaries, rColor and rAlpha, which the caller writes for mode 9.
    // Afterwards rColor is at full scale, so neither the fog nor the output may double it again.
    if (f.mode == 9)
        GenericShaderLine(w, "    rColor = mix(rTex1.xyz, min(rColor * 2.0, 1.0), rAlpha);");
    else if (f.mode == 0 && f.lightmapAdd && !f.Lit() && !f.fog)
    {
        // The lightmap alone at full scale on the vertex colour.
        GenericShaderLine(w, "    gl_FragColor.rgb = min(rLightMap.xyz * 2.0 + vColor.xyz, 1.0);");
        w.Put("    gl_FragColor.a   = ");
        PutGenericFragmentAlpha(w, f);
        GenericShaderLine(w, ";");
        // Done here because the general path would double the vertex colour too. With a lightmap
        // of 0.3 and a vertex colour of 0.2 this text gives 0.8, the general one 1.0. With fog the
        // same mode does take the general path.
        return;
    }
    if (f.fog)
    {
        // The doubled colour is clamped before the fog is mixed in.
        PutGenericFragmentFog(w, f.mode == 9           ? kGenericFogBlended
                                 : colourInTemporary ? kGenericFogTemporary
                                                     : kGenericFogColour,
                              f);
        if (alphaInTemporary)
            w.Put("rAlpha");
        else
            PutGenericFragmentAlpha(w, f);
        GenericShaderLine(w, ");");
        return;
    }
    if (f.mode == 9)
        GenericShaderLine(w, "    gl_FragColor.rgb = rColor;");
    else if (colourInTemporary)
        GenericShaderLine(w, "    gl_FragColor.rgb = rColor * 2.0;");
    else
    {
        w.Put("    gl_FragColor.rgb = ");
        PutGenericFragmentColour(w, f);
        GenericShaderLine(w, " * 2.0;");
    }
    w.Put("    gl_FragColor.a   = ");
    if (alphaInTemporary)
        w.Put("rAlpha");
    else
        PutGenericFragmentAlpha(w, f);
    GenericShaderLine(w, ";");
}

template <class W>
constexpr void WriteGenericFragmentText(W& w, const GenericFragmentFeatures& f)
{
    WriteGenericFragmentDeclarations(w, f);
    GenericShaderLine(w, "void main()");
    GenericShaderLine(w, "{");
    // A depth text reads its map only when the alpha test needs the alpha.
    if (!f.depth || f.alphaTest)
        WriteGenericFragmentMaps(w, f);
    if (f.WritesColour())
        WriteGenericFragmentLights(w, f);
    // Fresnel and mode 9 change the colour after it has been computed, so it needs a variable.
    // Otherwise the expression goes straight into the output.
    const bool colourInTemporary = f.WritesColour() && (f.fresnel || f.mode == 9);
    if (colourInTemporary)
    {
        w.Put("    lowp vec3 rColor = ");
        PutGenericFragmentColour(w, f);
        GenericShaderLine(w, ";");
    }
    // Uses the z of the eye-space normal as a measure of facing: 1 gives no effect, while 0.5
    // gives 0.5, squared to 0.25 and then scaled by the uniform's w. The colour is still at half
    // scale here, so the Fresnel colour is doubled along with it.
    if (f.fresnel)
    {
        // Towards the Fresnel colour where the surface turns from the eye.
        GenericShaderLine(w, "    mediump float rFresnel = 1.0 - max(rEyeSpaceNormal.z, 0.0);");
        GenericShaderLine(w, "    rColor = mix(rColor, uFPFresnel.xyz, rFresnel * rFresnel * uFPFresnel.w);");
    }
    // With a test the alpha is needed twice, for the comparison and for the output. The comparison
    // is inclusive: a fragment whose alpha equals the reference is dropped.
    const bool alphaInTemporary = f.alphaTest || f.mode == 9;
    if (alphaInTemporary)
    {
        w.Put("    lowp float rAlpha   = ");
        PutGenericFragmentAlpha(w, f);
        GenericShaderLine(w, ";");
        // An overlay fragment without alpha is dropped whatever the test.
        GenericShaderLine(w, f.alphaTest ? "    if ( rAlpha <= uFPAlphaParams.x ) discard;"
                                         : "    if ( rAlpha <= 0.0 ) discard;");
    }
    WriteGenericFragmentOutput(w, f, colourInTemporary, alphaInTemporary);
    GenericShaderLine(w, "}");
}

// ---------------------------------------------------------------------------
// One constant text per key, sized by a measuring pass.

constexpr GenericVertexFeatures DecodeGenericKey(uint64_t key, const GenericVertexFeatures*)
{
    return DecodeGenericVertexKey(key);
}
// The pointer is only a tag that lets the feature type choose the decoder. It is passed as null
// and never read.
constexpr GenericFragmentFeatures DecodeGenericKey(uint64_t key, const GenericFragmentFeatures*)
{
    return DecodeGenericFragmentKey(key);
}
template <class W>
constexpr void WriteGenericText(W& w, const GenericVertexFeatures& f)
{
    WriteGenericVertexText(w, f);
}
template <class W>
constexpr void WriteGenericText(W& w, const GenericFragmentFeatures& f)
{
    WriteGenericFragmentText(w, f);
}

// Run twice for each key, first with N of 0 to measure and then with the measured length. Both
// runs take the same path, since the writers depend on the features alone, so the second one fills
// the array exactly.
template <size_t N, class Features>
constexpr GenericShaderWriter<N> BuildGenericText(const Features& f)
{
    GenericShaderWriter<N> w;
    WriteGenericText(w, f);
    return w;
}

// Each distinct key instantiates its own static arrays, so the pointers in the tables stay valid
// for the whole run. Entries that name the same text key share one array.
template <class Features, uint64_t Key>
struct GenericShaderText
{
    static constexpr Features kFeatures = DecodeGenericKey(Key, static_cast<const Features*>(nullptr));
    // Stops the build when a table entry asks for an unsupported combination. Without it the entry
    // would compile and deliver a text that lacks the feature.
    static_assert(kFeatures.supported, "a hand-written generic key with a feature its texts do not write");
    static constexpr size_t kLength = BuildGenericText<0>(kFeatures).length;
    static constexpr GenericShaderWriter<kLength> kText = BuildGenericText<kLength>(kFeatures);
};

// The simplest text: no map, no fog, no light; its colours fit lowp.
const char kGenericFragmentText100[] =
    "precision lowp float;\n"
    "varying lowp vec4 vColor;\n"
    "uniform lowp vec4 uFPAlphaParams;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor.rgb = vColor.xyz * 2.0;\n"
    "    gl_FragColor.a = uFPAlphaParams.a;\n"
    "}\n";

#define LUMO_GENERIC_VERTEX(low) {ShaderSourceKey(0, low), GenericShaderText<GenericVertexFeatures, low>::kText.text}
// A key and the key whose text it shares: the differing bit changes nothing
// for it (or, for three alpha-test keys, the text does no test).
#define LUMO_GENERIC_FRAGMENT_AS(high, low, textHigh, textLow) \
    {ShaderSourceKey(high, low), GenericShaderText<GenericFragmentFeatures, ShaderSourceKey(textHigh, textLow)>::kText.text}
// For keys that own their text. Sharing is only right when the differing bit has no effect: the
// specular bit 17 changes nothing without directional or point lights, so 0x20101 can use the text
// of 0x101, while with high word 0x1 the two need separate texts.
#define LUMO_GENERIC_FRAGMENT(high, low) LUMO_GENERIC_FRAGMENT_AS(high, low, high, low)

// Ascending by key.
constexpr ShaderSourceEntry kGenericVertexShaderTexts[] = {
    LUMO_GENERIC_VERTEX(0x0),       LUMO_GENERIC_VERTEX(0x1),       LUMO_GENERIC_VERTEX(0x2),
    LUMO_GENERIC_VERTEX(0x3),       LUMO_GENERIC_VERTEX(0x4),       LUMO_GENERIC_VERTEX(0x8),
    LUMO_GENERIC_VERTEX(0x80),      LUMO_GENERIC_VERTEX(0x1000000), LUMO_GENERIC_VERTEX(0x1000080),
    LUMO_GENERIC_VERTEX(0x1400000), LUMO_GENERIC_VERTEX(0x4000080), LUMO_GENERIC_VERTEX(0x5000000),
    LUMO_GENERIC_VERTEX(0x5000008), LUMO_GENERIC_VERTEX(0x5000080),
};

// Ascending by key (high word, then low word).
constexpr ShaderSourceEntry kGenericFragmentShaderTexts[] = {
    {ShaderSourceKey(0, 0x100), kGenericFragmentText100},
    LUMO_GENERIC_FRAGMENT(0x0, 0x101),
    LUMO_GENERIC_FRAGMENT(0x0, 0x102),
    LUMO_GENERIC_FRAGMENT(0x0, 0x106),
    LUMO_GENERIC_FRAGMENT(0x0, 0x107),
    LUMO_GENERIC_FRAGMENT(0x0, 0x141),
    LUMO_GENERIC_FRAGMENT(0x0, 0x146),
    LUMO_GENERIC_FRAGMENT(0x0, 0x300),
    LUMO_GENERIC_FRAGMENT(0x0, 0x301),
    LUMO_GENERIC_FRAGMENT(0x0, 0x302),
    LUMO_GENERIC_FRAGMENT(0x0, 0x303),
    LUMO_GENERIC_FRAGMENT(0x0, 0x341),
    LUMO_GENERIC_FRAGMENT(0x0, 0x501),
    LUMO_GENERIC_FRAGMENT(0x0, 0x701),
    LUMO_GENERIC_FRAGMENT(0x0, 0x1100),
    {ShaderSourceKey(0, 0x20100), kGenericFragmentText100},
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x20101, 0x0, 0x101),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x20102, 0x0, 0x102),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x20106, 0x0, 0x106),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x20107, 0x0, 0x107),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x20141, 0x0, 0x141),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x20146, 0x0, 0x146),
    LUMO_GENERIC_FRAGMENT(0x0, 0x20301),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x20302, 0x0, 0x302),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x20303, 0x0, 0x303),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x20341, 0x0, 0x341),
    LUMO_GENERIC_FRAGMENT(0x0, 0x100108),
    LUMO_GENERIC_FRAGMENT(0x0, 0x100109),
    LUMO_GENERIC_FRAGMENT(0x0, 0x100309),
    LUMO_GENERIC_FRAGMENT(0x0, 0x200100),
    LUMO_GENERIC_FRAGMENT(0x0, 0x200101),
    LUMO_GENERIC_FRAGMENT(0x0, 0x200300),
    LUMO_GENERIC_FRAGMENT(0x0, 0x200301),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x800301, 0x0, 0x701),
    LUMO_GENERIC_FRAGMENT(0x0, 0x2000101),
    LUMO_GENERIC_FRAGMENT(0x0, 0x10000107),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x10020107, 0x0, 0x10000107),
    LUMO_GENERIC_FRAGMENT(0x0, 0x1020030a),
    LUMO_GENERIC_FRAGMENT(0x0, 0x40000101),
    LUMO_GENERIC_FRAGMENT(0x0, 0x40000102),
    LUMO_GENERIC_FRAGMENT(0x0, 0x40000300),
    LUMO_GENERIC_FRAGMENT(0x0, 0x40000301),
    LUMO_GENERIC_FRAGMENT(0x0, 0x40000302),
    LUMO_GENERIC_FRAGMENT(0x0, 0x40000341),
    LUMO_GENERIC_FRAGMENT(0x0, 0x40000741),
    LUMO_GENERIC_FRAGMENT(0x0, 0x40001101),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x40020101, 0x0, 0x40000101),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x40020102, 0x0, 0x40000102),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x40020341, 0x0, 0x40000341),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x40020741, 0x0, 0x40000741),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x40100108, 0x0, 0x100108),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x40100109, 0x0, 0x100109),
    LUMO_GENERIC_FRAGMENT_AS(0x0, 0x40100309, 0x0, 0x100309),
    LUMO_GENERIC_FRAGMENT(0x1, 0x100),
    LUMO_GENERIC_FRAGMENT(0x1, 0x101),
    LUMO_GENERIC_FRAGMENT(0x1, 0x302),
    LUMO_GENERIC_FRAGMENT(0x1, 0x702),
    LUMO_GENERIC_FRAGMENT(0x1, 0x8100),
    LUMO_GENERIC_FRAGMENT(0x1, 0x8101),
    LUMO_GENERIC_FRAGMENT(0x1, 0x20100),
    LUMO_GENERIC_FRAGMENT(0x1, 0x20101),
    LUMO_GENERIC_FRAGMENT(0x1, 0x20302),
    LUMO_GENERIC_FRAGMENT(0x1, 0x28100),
    LUMO_GENERIC_FRAGMENT(0x1, 0x28101),
    LUMO_GENERIC_FRAGMENT(0x1, 0x2c100),
    LUMO_GENERIC_FRAGMENT(0x1, 0x2c101),
    LUMO_GENERIC_FRAGMENT(0x1, 0x2008100),
    LUMO_GENERIC_FRAGMENT(0x1, 0x2028100),
    LUMO_GENERIC_FRAGMENT(0x1, 0x40000101),
    LUMO_GENERIC_FRAGMENT(0x1, 0x40000301),
    LUMO_GENERIC_FRAGMENT(0x1, 0x40000302),
    LUMO_GENERIC_FRAGMENT(0x1, 0x40020101),
    LUMO_GENERIC_FRAGMENT(0x2, 0x100),
    LUMO_GENERIC_FRAGMENT(0x2, 0x101),
    LUMO_GENERIC_FRAGMENT(0x2, 0x106),
    LUMO_GENERIC_FRAGMENT(0x2, 0x8100),
    LUMO_GENERIC_FRAGMENT(0x2, 0x8101),
    LUMO_GENERIC_FRAGMENT(0x2, 0x20100),
    LUMO_GENERIC_FRAGMENT(0x2, 0x20101),
    LUMO_GENERIC_FRAGMENT(0x2, 0x28100),
    LUMO_GENERIC_FRAGMENT(0x2, 0x28101),
    LUMO_GENERIC_FRAGMENT(0x2, 0x2c100),
    LUMO_GENERIC_FRAGMENT(0x2, 0x2c101),
    LUMO_GENERIC_FRAGMENT_AS(0x2, 0x48100, 0x2, 0x8100),
    LUMO_GENERIC_FRAGMENT(0x3, 0x100),
    LUMO_GENERIC_FRAGMENT(0x3, 0x101),
    LUMO_GENERIC_FRAGMENT(0x3, 0x8100),
    LUMO_GENERIC_FRAGMENT(0x3, 0x8101),
    LUMO_GENERIC_FRAGMENT(0x3, 0x20100),
    LUMO_GENERIC_FRAGMENT(0x3, 0x20101),
    LUMO_GENERIC_FRAGMENT(0x3, 0x28100),
    LUMO_GENERIC_FRAGMENT(0x3, 0x28101),
    LUMO_GENERIC_FRAGMENT(0x3, 0x2c100),
    LUMO_GENERIC_FRAGMENT(0x3, 0x2c101),
    LUMO_GENERIC_FRAGMENT(0x8, 0x100),
    LUMO_GENERIC_FRAGMENT(0x8, 0x101),
    LUMO_GENERIC_FRAGMENT(0x8, 0x20100),
    LUMO_GENERIC_FRAGMENT(0x8, 0x20101),
    LUMO_GENERIC_FRAGMENT(0x8, 0x2000100),
    LUMO_GENERIC_FRAGMENT(0x10, 0x100),
    LUMO_GENERIC_FRAGMENT(0x10, 0x101),
    LUMO_GENERIC_FRAGMENT(0x808, 0x100),
    LUMO_GENERIC_FRAGMENT(0x808, 0x101),
    LUMO_GENERIC_FRAGMENT(0x808, 0x20100),
    LUMO_GENERIC_FRAGMENT(0x808, 0x20101),
    LUMO_GENERIC_FRAGMENT(0x8080, 0x100),
    LUMO_GENERIC_FRAGMENT(0x8080, 0x101),
    LUMO_GENERIC_FRAGMENT(0x8080, 0x200100),
    LUMO_GENERIC_FRAGMENT(0x8080, 0x200101),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x101),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x301),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x302),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x702),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x20101),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x20301),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x20302),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x20702),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x40000101),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x40000301),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x40000302),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x40020101),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x40020301),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x40020302),
    LUMO_GENERIC_FRAGMENT(0x8081, 0x40020702),
};

#undef LUMO_GENERIC_VERTEX
#undef LUMO_GENERIC_FRAGMENT_AS
#undef LUMO_GENERIC_FRAGMENT

// Lookups bisect.
static_assert(IsShaderSourceTableSorted(kGenericVertexShaderTexts), "generic vertex texts out of order");
// The high word decides first, so high 0x1 with low 0x100 belongs after high 0x0 with low
// 0x40100309. A new entry has to go in at its sorted place, not at the end of its group of
// features.
static_assert(IsShaderSourceTableSorted(kGenericFragmentShaderTexts), "generic fragment texts out of order");

} // namespace

const char* GFXDevice::GetGenericVertexShaderText(uint32_t keyLow, uint32_t keyHigh)
{
    // The key builder takes the high word first, the reverse of this method's parameters. Both are
    // uint32_t, so the compiler would not notice a swap.
    return FindShaderSource(kGenericVertexShaderTexts, ShaderSourceKey(keyHigh, keyLow));
}

const char* GFXDevice::GetGenericFragmentShaderText(uint32_t keyLow, uint32_t keyHigh)
{
    // Looks up the exact key only. A key that differs in a single bit without effect is not found
    // unless it has an entry of its own, which is what the sharing entries in the table are for.
    return FindShaderSource(kGenericFragmentShaderTexts, ShaderSourceKey(keyHigh, keyLow));
}

} // namespace EngineCore
} // namespace Orrery
