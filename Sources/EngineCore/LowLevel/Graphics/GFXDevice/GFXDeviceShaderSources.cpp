// Where the GLSL ES text of a stage key comes from: the hand-written tables,
// looked up by exact key (the generic ones in
// GFXDeviceGenericShaderSources.cpp), else the assembly-style program text
// translated.
// The tables hold the tuned texts of the most frequent keys; a key without
// one still works through assembly and translation.
#include "GFXDevice.h"
#include "GFXDeviceShaderSourceTable.h"
#include "GFXDeviceShadowShaderTexts.h"

#include <cstddef>

namespace Orrery
{
namespace EngineCore
{

namespace
{

const char kShaderSourceNone[] = "";


// Special vertex key 5: position, vertex colour and coordinates passed on
// (particles and trails).
#define LUMO_EFFECT_VERTEX_HEAD \
    "attribute highp vec4 aPosition;\n" \
    "attribute lowp vec4 aColor;\n" \
    "attribute highp vec2 aTexCoord0;\n" \
    "uniform highp vec4 uVPModelViewProjRow0;\n" \
    "uniform highp vec4 uVPModelViewProjRow1;\n" \
    "uniform highp vec4 uVPModelViewProjRow2;\n" \
    "uniform highp vec4 uVPModelViewProjRow3;\n" \
    "varying highp vec2 vTexCoord0;\n" \
    "varying lowp vec4 vColor;\n"
#define LUMO_EFFECT_VERTEX_BODY \
    "\tgl_Position.x = dot(uVPModelViewProjRow0, aPosition);\n" \
    "\tgl_Position.y = dot(uVPModelViewProjRow1, aPosition);\n" \
    "\tgl_Position.z = dot(uVPModelViewProjRow2, aPosition);\n" \
    "\tgl_Position.w = dot(uVPModelViewProjRow3, aPosition);\n" \
    "\tvTexCoord0 = aTexCoord0;\n" \
    "\tvColor = aColor;\n"

const char kSpecialVertexText5[] = LUMO_EFFECT_VERTEX_HEAD
    "void main()\n"
    "{\n" LUMO_EFFECT_VERTEX_BODY
    "}\n";

// Special vertex key 6, soft particles: also the clip-space position (x
// and y, then w beside the view-space depth), for the fade by the scene's
// depth. Two-component sets, so that the translated texel variant of the
// fragment stage, which declares every coordinate set as vec2, links too.
const char kSpecialVertexText6[] = LUMO_EFFECT_VERTEX_HEAD
    "uniform highp vec4 uVPModelViewRow2;\n"
    "varying highp vec2 vTexCoord1;\n"
    "varying highp vec2 vTexCoord2;\n"
    "void main()\n"
    "{\n" LUMO_EFFECT_VERTEX_BODY
    "\tvTexCoord1 = gl_Position.xy;\n"
    "\tvTexCoord2 = vec2(gl_Position.w, dot(uVPModelViewRow2, aPosition));\n"
    "}\n";

#undef LUMO_EFFECT_VERTEX_HEAD
#undef LUMO_EFFECT_VERTEX_BODY

// Special vertex key 7, the HUD: texture coordinates times uVPCustom1.xy
// plus uVPCustom0.xy, the colour from the emissive colour.
const char kSpecialVertexText7[] =
    "attribute highp vec4 aPosition;\n"
    "attribute highp vec2 aTexCoord0;\n"
    "uniform highp vec4 uVPModelViewProjRow0;\n"
    "uniform highp vec4 uVPModelViewProjRow1;\n"
    "uniform highp vec4 uVPModelViewProjRow2;\n"
    "uniform highp vec4 uVPModelViewProjRow3;\n"
    "uniform lowp vec4 uVPEmissive;\n"
    "uniform highp vec4 uVPCustom0;\n"
    "uniform highp vec4 uVPCustom1;\n"
    "varying highp vec2 vTexCoord0;\n"
    "varying lowp vec4 vColor;\n"
    "void main()\n"
    "{\n"
    "\tgl_Position.x = dot(uVPModelViewProjRow0, aPosition);\n"
    "\tgl_Position.y = dot(uVPModelViewProjRow1, aPosition);\n"
    "\tgl_Position.z = dot(uVPModelViewProjRow2, aPosition);\n"
    "\tgl_Position.w = dot(uVPModelViewProjRow3, aPosition);\n"
    "\tvTexCoord0 = aTexCoord0 * uVPCustom1.xy + uVPCustom0.xy;\n"
    "\tvColor = uVPEmissive;\n"
    "}\n";

// Special vertex key 9: positions only, for passes that write no colour.
const char kSpecialVertexText9[] =
    "attribute highp vec4 aPosition;\n"
    "uniform highp vec4 uVPModelViewProjRow0;\n"
    "uniform highp vec4 uVPModelViewProjRow1;\n"
    "uniform highp vec4 uVPModelViewProjRow2;\n"
    "uniform highp vec4 uVPModelViewProjRow3;\n"
    "void main()\n"
    "{\n"
    "\tgl_Position.x = dot(uVPModelViewProjRow0, aPosition);\n"
    "\tgl_Position.y = dot(uVPModelViewProjRow1, aPosition);\n"
    "\tgl_Position.z = dot(uVPModelViewProjRow2, aPosition);\n"
    "\tgl_Position.w = dot(uVPModelViewProjRow3, aPosition);\n"
    "}\n";

// Special vertex key 0, vegetation sway: the top corners of a billboard
// move by uVPCustom0.y times a polynomial sine and cosine of the position
// plus the phase uVPCustom0.x; the bottom ones (v = 0) stay. c0 holds pi,
// one half, two pi and its reciprocal for wrapping the angle.
const char kSpecialVertexText0[] =
    "attribute highp vec4 aPosition;\n"
    "attribute lowp vec4 aColor;\n"
    "attribute highp vec2 aTexCoord0;\n"
    "uniform highp vec4 uVPModelViewProjRow0;\n"
    "uniform highp vec4 uVPModelViewProjRow1;\n"
    "uniform highp vec4 uVPModelViewProjRow2;\n"
    "uniform highp vec4 uVPModelViewProjRow3;\n"
    "uniform highp vec4 uVPCustom0;\n"
    "uniform highp vec4 uVPCustom1;\n"
    "uniform highp vec4 uVPCustom2;\n"
    "const mediump vec4 c0 = vec4( 3.141592, 0.5, 6.283184, 0.159154 );\n"
    "varying highp vec2 vTexCoord0;\n"
    "varying lowp vec4 vColor;\n"
    "varying mediump float vFogCoord;\n"
    "void main()\n"
    "{\n"
    "\thighp vec3 r = fract((aPosition.xyz + uVPCustom0.x) * c0.w + c0.y) * c0.z - c0.x;\n"
    "\thighp vec3 r2 = r * r;\n"
    "\thighp vec3 s = r + r * r2 * (uVPCustom1.y + r2 * (uVPCustom1.z + r2 * uVPCustom1.w));\n"
    "\thighp vec3 c = uVPCustom1.x + r2 * (uVPCustom2.x + r2 * (uVPCustom2.y + r2 * (uVPCustom2.z + r2 * "
    "uVPCustom2.w)));\n"
    "\thighp float u = aTexCoord0.x;\n"
    "\thighp float o = aTexCoord0.y * (u * c.x * s.z + (1.0 - u) * s.x * c.z) * uVPCustom0.y;\n"
    "\thighp vec4 p = vec4(aPosition.xyz + o, 1.0);\n"
    "\tgl_Position.x = dot(uVPModelViewProjRow0, p);\n"
    "\tgl_Position.y = dot(uVPModelViewProjRow1, p);\n"
    "\tgl_Position.z = dot(uVPModelViewProjRow2, p);\n"
    "\tgl_Position.w = dot(uVPModelViewProjRow3, p);\n"
    "\tvTexCoord0 = aTexCoord0;\n"
    "\tvColor = aColor;\n"
    "\tvFogCoord = gl_Position.w;\n"
    "}\n";

// Special vertex key 52: position and vertex colour (curves).
const char kSpecialVertexText52[] =
    "attribute highp vec4 aPosition;\n"
    "attribute lowp vec4 aColor;\n"
    "uniform highp vec4 uVPModelViewProjRow0;\n"
    "uniform highp vec4 uVPModelViewProjRow1;\n"
    "uniform highp vec4 uVPModelViewProjRow2;\n"
    "uniform highp vec4 uVPModelViewProjRow3;\n"
    "varying lowp vec4 vColor;\n"
    "void main()\n"
    "{\n"
    "\tgl_Position.x = dot(uVPModelViewProjRow0, aPosition);\n"
    "\tgl_Position.y = dot(uVPModelViewProjRow1, aPosition);\n"
    "\tgl_Position.z = dot(uVPModelViewProjRow2, aPosition);\n"
    "\tgl_Position.w = dot(uVPModelViewProjRow3, aPosition);\n"
    "\tvColor = aColor;\n"
    "}\n";

// 41: the vertex colour alone.
const char kSpecialFragmentText41[] =
    "precision lowp float;\n"
    "varying lowp vec4 vColor;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = vColor;\n"
    "}\n";

// The overlay's fragment keys read one texture and the half-scale colour.
#define LUMO_OVERLAY_FRAGMENT_HEAD \
    "precision mediump float;\n" \
    "uniform lowp sampler2D uFPTexture0;\n" \
    "varying highp vec2 vTexCoord0;\n" \
    "varying lowp vec4 vColor;\n" \
    "void main()\n" \
    "{\n" \
    "    lowp vec4 rTex0 = texture2D(uFPTexture0, vTexCoord0);\n"

#define LUMO_OVERLAY_FRAGMENT_HEAD_SOFT \
    "precision mediump float;\n" \
    "uniform lowp sampler2D uFPTexture0;\n" \
    "uniform highp sampler2D uFPTexture1;\n" \
    "uniform highp vec4 uFPCustom0;\n" \
    "uniform highp vec4 uFPCustom4;\n" \
    "varying highp vec2 vTexCoord0;\n" \
    "varying lowp vec4 vColor;\n" \
    "varying highp vec2 vTexCoord1;\n" \
    "varying highp vec2 vTexCoord2;\n" \
    "void main()\n" \
    "{\n" \
    "    lowp vec4 rTex0 = texture2D(uFPTexture0, vTexCoord0);\n"

// 40: texel times colour times 2.0, alpha texel alpha times colour alpha.
const char kSpecialFragmentText40[] = LUMO_OVERLAY_FRAGMENT_HEAD
    "    gl_FragColor.rgb = rTex0.xyz * vColor.xyz * 2.0;\n"
    "    gl_FragColor.a = rTex0.a * vColor.a;\n"
    "}\n";

// 44: texel times vertex colour (vegetation where blending is dear).
const char kSpecialFragmentText44[] = LUMO_OVERLAY_FRAGMENT_HEAD
    "    gl_FragColor = rTex0 * vColor;\n"
    "}\n";

// 42: the vertex colour, fragments whose alpha is at most the alpha
// reference discarded.
const char kSpecialFragmentText42[] =
    "precision lowp float;\n"
    "uniform lowp vec4 uFPAlphaParams;\n"
    "varying lowp vec4 vColor;\n"
    "void main()\n"
    "{\n"
    "    if (vColor.a <= uFPAlphaParams.x) discard;\n"
    "    gl_FragColor = vColor;\n"
    "}\n";

// 43: a constant colour, for passes that write only stencil or depth.
const char kSpecialFragmentText43[] =
    "precision lowp float;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = vec4(1.0);\n"
    "}\n";

// 45: soft particles. The scene depth under the fragment becomes a view
// distance (uFPCustom0 holds the near and far terms), the particle's own
// view depth (negative in front of the eye) is added, and the difference
// over the fade distance (uFPCustom4.x) fades the alpha. The texel alpha
// stays in, so a soft particle keeps the shape of its texture.
const char kSpecialFragmentText45[] = LUMO_OVERLAY_FRAGMENT_HEAD_SOFT
    "    highp vec2 rScreen = vTexCoord1 / vTexCoord2.x * 0.5 + 0.5;\n"
    "    highp float rDepth = texture2D(uFPTexture1, rScreen).x;\n"
    "    highp float rScene = 1.0 / (rDepth * uFPCustom0.y + uFPCustom0.x);\n"
    "    lowp float rFade = clamp((rScene + vTexCoord2.y) * uFPCustom4.x, 0.0, 1.0);\n"
    "    gl_FragColor.rgb = rTex0.xyz * vColor.xyz;\n"
    "    gl_FragColor.a = rTex0.a * vColor.a * rFade;\n"
    "}\n";

// 55: modulate blending: from white to texel times colour times 2.0 by
// texel alpha times colour alpha.
const char kSpecialFragmentText55[] = LUMO_OVERLAY_FRAGMENT_HEAD
    "    lowp float t = rTex0.a * vColor.a;\n"
    "    gl_FragColor.rgb = mix(vec3(1.0), rTex0.xyz * vColor.xyz * 2.0, t);\n"
    "    gl_FragColor.a = t;\n"
    "}\n";

// 65: texel times vertex colour (particles and trails).
const char kSpecialFragmentText65[] = LUMO_OVERLAY_FRAGMENT_HEAD
    "    gl_FragColor = rTex0 * vColor;\n"
    "}\n";

// 99 and 100: 40 and 55 for alpha-only glyph pages, the colour from the
// vertex colour alone.
const char kSpecialFragmentText99[] = LUMO_OVERLAY_FRAGMENT_HEAD
    "    gl_FragColor.rgb = vColor.xyz * 2.0;\n"
    "    gl_FragColor.a = rTex0.a * vColor.a;\n"
    "}\n";

const char kSpecialFragmentText100[] = LUMO_OVERLAY_FRAGMENT_HEAD
    "    lowp float t = rTex0.a * vColor.a;\n"
    "    gl_FragColor.rgb = mix(vec3(1.0), vColor.xyz * 2.0, t);\n"
    "    gl_FragColor.a = t;\n"
    "}\n";

// 98: texel times vertex colour, texels at most the alpha reference
// discarded (vegetation).
const char kSpecialFragmentText98[] =
    "precision mediump float;\n"
    "uniform lowp vec4 uFPAlphaParams;\n"
    "uniform lowp sampler2D uFPTexture0;\n"
    "varying highp vec2 vTexCoord0;\n"
    "varying lowp vec4 vColor;\n"
    "void main()\n"
    "{\n"
    "    lowp vec4 rTex0 = texture2D(uFPTexture0, vTexCoord0);\n"
    "    if (rTex0.a <= uFPAlphaParams.x) discard;\n"
    "    gl_FragColor = rTex0 * vColor;\n"
    "}\n";

// 0: 98 under distance fog (vegetation sway writes the fog distance): the
// colour goes to uFPFogParams.xyz by exp2(-distance * density).
const char kSpecialFragmentText0[] =
    "precision mediump float;\n"
    "uniform lowp vec4 uFPAlphaParams;\n"
    "uniform mediump vec4 uFPFogParams;\n"
    "uniform lowp sampler2D uFPTexture0;\n"
    "varying highp vec2 vTexCoord0;\n"
    "varying lowp vec4 vColor;\n"
    "varying mediump float vFogCoord;\n"
    "void main()\n"
    "{\n"
    "    lowp vec4 rTex0 = texture2D(uFPTexture0, vTexCoord0);\n"
    "    if (rTex0.a <= uFPAlphaParams.x) discard;\n"
    "    lowp vec4 rOut0 = rTex0 * vColor;\n"
    "    mediump float rFog = exp2(-vFogCoord * uFPFogParams.w);\n"
    "    gl_FragColor = vec4(mix(uFPFogParams.xyz, rOut0.xyz, rFog), rOut0.a);\n"
    "}\n";

// 38: the ocean without a depth copy (with vertex key 3). The normal map
// tilts the surface normal and jitters the projective reflection and
// refraction reads; the refraction turns to the surface colour with
// distance, the reflection comes in by the Fresnel term, foam on top.
// Units: 0 normal map, 1 foam map, 2 reflection, 3 refraction. uFPCustom0
// surface colour (a: its factor); uFPCustom2 reflection and refraction
// noise scales, Fresnel power and bias; uFPCustom3.w the distance at which
// the surface colour is whole. The translated keys 39 and 56 keep this
// layout, each unit one up for the depth copy on unit 0.
const char kSpecialFragmentText38[] =
    "precision mediump float;\n"
    "uniform lowp sampler2D uFPTexture0;\n"
    "uniform lowp sampler2D uFPTexture1;\n"
    "uniform lowp sampler2D uFPTexture2;\n"
    "uniform lowp sampler2D uFPTexture3;\n"
    "uniform mediump vec4 uFPCustom0;\n"
    "uniform mediump vec4 uFPCustom2;\n"
    "uniform mediump vec4 uFPCustom3;\n"
    "varying mediump vec4 vReflectionUVs;\n"
    "varying mediump vec4 vRefractionUVs;\n"
    "varying mediump vec4 vNormalMapUVs;\n"
    "varying mediump vec4 vFoamMapUVs;\n"
    "varying mediump vec4 vPos;\n"
    "varying mediump vec4 vNormal;\n"
    "void main()\n"
    "{\n"
    "    mediump vec2 rWave = texture2D(uFPTexture0, vNormalMapUVs.xy).xy * 2.0 - 1.0;\n"
    "    mediump vec3 rN = normalize(vec3(vNormal.x + rWave.x, vNormal.y, vNormal.z + rWave.y));\n"
    "    mediump float rDistance = length(vPos.xyz);\n"
    "    mediump float rFacing = max(dot(rN, vPos.xyz / rDistance), 0.0);\n"
    "    mediump float rFresnel = clamp(mix(uFPCustom2.w, 1.0, pow(1.0 - rFacing, uFPCustom2.z)), 0.0, 1.0);\n"
    "    lowp vec4 rRefl = texture2DProj(uFPTexture2, vReflectionUVs + vec4(rWave * (uFPCustom2.x * "
    "vReflectionUVs.w), 0.0, 0.0));\n"
    "    lowp vec4 rRefr = texture2DProj(uFPTexture3, vRefractionUVs + vec4(rWave * (uFPCustom2.y * "
    "vRefractionUVs.w), 0.0, 0.0));\n"
    "    mediump float rSurface = clamp(rDistance / max(uFPCustom3.w, 0.0001), 0.0, 1.0) * uFPCustom0.w;\n"
    "    mediump vec3 rColor = mix(mix(rRefr.rgb, uFPCustom0.rgb, rSurface), rRefl.rgb, rFresnel);\n"
    "    lowp vec4 rFoam = texture2D(uFPTexture1, vFoamMapUVs.xy);\n"
    "    gl_FragColor = vec4(mix(rColor, rFoam.rgb, rFoam.a * vFoamMapUVs.z), 1.0);\n"
    "}\n";

#undef LUMO_OVERLAY_FRAGMENT_HEAD
#undef LUMO_OVERLAY_FRAGMENT_HEAD_SOFT

// Ascending by key.

// The special passes' vertex texts: the unit quad through the matrices,
// the coordinates scaled by uVPCustom1 (or uVPCustom4) and offset.
#define LUMO_PASS_VERTEX_HEAD \
    "attribute highp vec4 aPosition;\n" \
    "attribute highp vec2 aTexCoord0;\n" \
    "uniform highp vec4 uVPModelViewProjRow0;\n" \
    "uniform highp vec4 uVPModelViewProjRow1;\n" \
    "uniform highp vec4 uVPModelViewProjRow2;\n" \
    "uniform highp vec4 uVPModelViewProjRow3;\n"
#define LUMO_PASS_VERTEX_POSITION \
    "\tgl_Position.x = dot(uVPModelViewProjRow0, aPosition);\n" \
    "\tgl_Position.y = dot(uVPModelViewProjRow1, aPosition);\n" \
    "\tgl_Position.z = dot(uVPModelViewProjRow2, aPosition);\n" \
    "\tgl_Position.w = dot(uVPModelViewProjRow3, aPosition);\n"

// 1 and 2: seven blur taps along x or y at offsets uVPCustom0.xyz.
#define LUMO_PASS_BLUR_VERTEX(AXIS) LUMO_PASS_VERTEX_HEAD \
    "uniform highp vec4 uVPCustom0;\n" \
    "uniform highp vec4 uVPCustom1;\n" \
    "varying highp vec2 vTexCoord0;\n" \
    "varying highp vec2 vTexCoord1;\n" \
    "varying highp vec2 vTexCoord2;\n" \
    "varying highp vec2 vTexCoord3;\n" \
    "varying highp vec2 vTexCoord4;\n" \
    "varying highp vec2 vTexCoord5;\n" \
    "varying highp vec2 vTexCoord6;\n" \
    "void main()\n" \
    "{\n" LUMO_PASS_VERTEX_POSITION \
    "\thighp vec2 c = aTexCoord0 * uVPCustom1.xy;\n" \
    "\tvTexCoord0 = c - " AXIS "(uVPCustom0.z);\n" \
    "\tvTexCoord1 = c - " AXIS "(uVPCustom0.y);\n" \
    "\tvTexCoord2 = c - " AXIS "(uVPCustom0.x);\n" \
    "\tvTexCoord3 = c;\n" \
    "\tvTexCoord4 = c + " AXIS "(uVPCustom0.x);\n" \
    "\tvTexCoord5 = c + " AXIS "(uVPCustom0.y);\n" \
    "\tvTexCoord6 = c + " AXIS "(uVPCustom0.z);\n" \
    "}\n"
const char kSpecialVertexText1[] = LUMO_PASS_BLUR_VERTEX("vec2(1.0, 0.0) * vec2");
const char kSpecialVertexText2[] = LUMO_PASS_BLUR_VERTEX("vec2(0.0, 1.0) * vec2");

// 8: two coordinate sets, each with its own scale and offset.
const char kSpecialVertexText8[] = LUMO_PASS_VERTEX_HEAD
    "uniform highp vec4 uVPCustom0;\n"
    "uniform highp vec4 uVPCustom1;\n"
    "uniform highp vec4 uVPCustom2;\n"
    "uniform highp vec4 uVPCustom3;\n"
    "varying highp vec2 vTexCoord0;\n"
    "varying highp vec2 vTexCoord1;\n"
    "void main()\n"
    "{\n" LUMO_PASS_VERTEX_POSITION
    "\tvTexCoord0 = aTexCoord0 * uVPCustom1.xy + uVPCustom0.xy;\n"
    "\tvTexCoord1 = aTexCoord0 * uVPCustom3.xy + uVPCustom2.xy;\n"
    "}\n";

// 53 and 58: one coordinate set, scaled by uVPCustom1 and offset by uVPCustom0.
const char kSpecialVertexText58[] = LUMO_PASS_VERTEX_HEAD
    "uniform highp vec4 uVPCustom0;\n"
    "uniform highp vec4 uVPCustom1;\n"
    "varying highp vec2 vTexCoord0;\n"
    "void main()\n"
    "{\n" LUMO_PASS_VERTEX_POSITION
    "\tvTexCoord0 = aTexCoord0 * uVPCustom1.xy + uVPCustom0.xy;\n"
    "}\n";

// 59: no coordinates; the emissive colour.
const char kSpecialVertexText59[] =
    "attribute highp vec4 aPosition;\n"
    "uniform highp vec4 uVPModelViewProjRow0;\n"
    "uniform highp vec4 uVPModelViewProjRow1;\n"
    "uniform highp vec4 uVPModelViewProjRow2;\n"
    "uniform highp vec4 uVPModelViewProjRow3;\n"
    "uniform lowp vec4 uVPEmissive;\n"
    "varying lowp vec4 vColor;\n"
    "void main()\n"
    "{\n" LUMO_PASS_VERTEX_POSITION
    "\tvColor = uVPEmissive;\n"
    "}\n";

// 60 and 61: the four corners of a 2 x 2 downsample (61 adds the plain
// coordinate of the second texture, scaled by uVPCustom5).
#define LUMO_PASS_DOWNSAMPLE_VERTEX_HEAD LUMO_PASS_VERTEX_HEAD \
    "uniform highp vec4 uVPCustom0;\n" \
    "uniform highp vec4 uVPCustom1;\n" \
    "uniform highp vec4 uVPCustom2;\n" \
    "uniform highp vec4 uVPCustom3;\n" \
    "uniform highp vec4 uVPCustom4;\n" \
    "varying highp vec2 vTexCoord0;\n" \
    "varying highp vec2 vTexCoord1;\n" \
    "varying highp vec2 vTexCoord2;\n" \
    "varying highp vec2 vTexCoord3;\n"
#define LUMO_PASS_DOWNSAMPLE_VERTEX_BODY LUMO_PASS_VERTEX_POSITION \
    "\thighp vec2 c = aTexCoord0 * uVPCustom4.xy;\n" \
    "\tvTexCoord0 = c + uVPCustom0.xy;\n" \
    "\tvTexCoord1 = c + uVPCustom1.xy;\n" \
    "\tvTexCoord2 = c + uVPCustom2.xy;\n" \
    "\tvTexCoord3 = c + uVPCustom3.xy;\n"
const char kSpecialVertexText60[] = LUMO_PASS_DOWNSAMPLE_VERTEX_HEAD
    "void main()\n"
    "{\n" LUMO_PASS_DOWNSAMPLE_VERTEX_BODY
    "}\n";
const char kSpecialVertexText61[] = LUMO_PASS_DOWNSAMPLE_VERTEX_HEAD
    "uniform highp vec4 uVPCustom5;\n"
    "varying highp vec2 vTexCoord4;\n"
    "void main()\n"
    "{\n" LUMO_PASS_DOWNSAMPLE_VERTEX_BODY
    "\tvTexCoord4 = aTexCoord0 * uVPCustom5.xy;\n"
    "}\n";

#undef LUMO_PASS_VERTEX_HEAD
#undef LUMO_PASS_VERTEX_POSITION
#undef LUMO_PASS_BLUR_VERTEX
#undef LUMO_PASS_DOWNSAMPLE_VERTEX_HEAD
#undef LUMO_PASS_DOWNSAMPLE_VERTEX_BODY

// The special passes' fragment texts read stage 0 at vTexCoord0 as t.
#define LUMO_PASS_FRAGMENT_HEAD \
    "precision mediump float;\n" \
    "uniform lowp sampler2D uFPTexture0;\n" \
    "uniform mediump vec4 uFPCustom0;\n" \
    "varying highp vec2 vTexCoord0;\n"
#define LUMO_PASS_LUMINANCE "vec3(0.299, 0.587, 0.114)"

// 1: luminance times the colour, alpha the factor.
const char kSpecialFragmentText1[] = LUMO_PASS_FRAGMENT_HEAD
    "void main()\n"
    "{\n"
    "    lowp vec4 t = texture2D(uFPTexture0, vTexCoord0);\n"
    "    mediump float l = dot(t.rgb, " LUMO_PASS_LUMINANCE ");\n"
    "    gl_FragColor = vec4(l * uFPCustom0.rgb, uFPCustom0.w);\n"
    "}\n";

// 2: contrast about uFPCustom0 by uFPCustom1.
const char kSpecialFragmentText2[] = LUMO_PASS_FRAGMENT_HEAD
    "uniform mediump vec4 uFPCustom1;\n"
    "void main()\n"
    "{\n"
    "    lowp vec4 t = texture2D(uFPTexture0, vTexCoord0);\n"
    "    gl_FragColor = vec4(t.rgb + (t.rgb - uFPCustom0.rgb) * uFPCustom1.rgb, 1.0);\n"
    "}\n";

// 3: the 7-tap blur, weights uFPCustom0 from the centre out.
const char kSpecialFragmentText3[] = LUMO_PASS_FRAGMENT_HEAD
    "uniform mediump vec4 uFPCustom1;\n"
    "varying highp vec2 vTexCoord1;\n"
    "varying highp vec2 vTexCoord2;\n"
    "varying highp vec2 vTexCoord3;\n"
    "varying highp vec2 vTexCoord4;\n"
    "varying highp vec2 vTexCoord5;\n"
    "varying highp vec2 vTexCoord6;\n"
    "void main()\n"
    "{\n"
    "    mediump vec3 c = texture2D(uFPTexture0, vTexCoord3).rgb * uFPCustom0.x;\n"
    "    c += (texture2D(uFPTexture0, vTexCoord2).rgb + texture2D(uFPTexture0, vTexCoord4).rgb) * uFPCustom0.y;\n"
    "    c += (texture2D(uFPTexture0, vTexCoord1).rgb + texture2D(uFPTexture0, vTexCoord5).rgb) * uFPCustom0.z;\n"
    "    c += (texture2D(uFPTexture0, vTexCoord0).rgb + texture2D(uFPTexture0, vTexCoord6).rgb) * uFPCustom0.w;\n"
    "    gl_FragColor = vec4(c, uFPCustom1.w);\n"
    "}\n";

// 6: the texture with the opacity as alpha.
const char kSpecialFragmentText6[] = LUMO_PASS_FRAGMENT_HEAD
    "void main()\n"
    "{\n"
    "    gl_FragColor = vec4(texture2D(uFPTexture0, vTexCoord0).rgb, uFPCustom0.w);\n"
    "}\n";

// The bright colour of t: luminance mixed towards t by the colouring, each
// channel under the threshold dropped.
#define LUMO_PASS_BRIGHT(T, THRESHOLD) \
    "    mediump vec3 m = mix(vec3(dot(" T ".rgb, uFPCustom1.rgb)), " T ".rgb, uFPCustom1.w);\n" \
    "    mediump vec3 bright = m * step(" THRESHOLD ", m);\n"
#define LUMO_PASS_AVERAGE4 \
    "    lowp vec4 t = 0.25 * (texture2D(uFPTexture0, vTexCoord0) + texture2D(uFPTexture0, vTexCoord1) +\n" \
    "                          texture2D(uFPTexture0, vTexCoord2) + texture2D(uFPTexture0, vTexCoord3));\n"
#define LUMO_PASS_DOWNSAMPLE_HEAD LUMO_PASS_FRAGMENT_HEAD \
    "varying highp vec2 vTexCoord1;\n" \
    "varying highp vec2 vTexCoord2;\n" \
    "varying highp vec2 vTexCoord3;\n"

// 7: the bright pass, alpha the opacity.
const char kSpecialFragmentText7[] = LUMO_PASS_FRAGMENT_HEAD
    "uniform mediump vec4 uFPCustom1;\n"
    "void main()\n"
    "{\n"
    "    lowp vec4 t = texture2D(uFPTexture0, vTexCoord0);\n" LUMO_PASS_BRIGHT("t", "uFPCustom0.rgb")
    "    gl_FragColor = vec4(bright, uFPCustom0.w);\n"
    "}\n";

// 8: the scene plus the bloom times the intensity.
const char kSpecialFragmentText8[] = LUMO_PASS_FRAGMENT_HEAD
    "uniform lowp sampler2D uFPTexture1;\n"
    "void main()\n"
    "{\n"
    "    lowp vec4 scene = texture2D(uFPTexture0, vTexCoord0);\n"
    "    lowp vec4 bloom = texture2D(uFPTexture1, vTexCoord0);\n"
    "    gl_FragColor = vec4(scene.rgb + uFPCustom0.rgb * bloom.rgb, uFPCustom0.w);\n"
    "}\n";

// 10: the velocity blur. The pixel goes back to the previous frame through
// the inverse current view-projection (uFPCustom6 to 9) and the previous
// one (uFPCustom2, 3 and 5); eight samples are taken along the way it moved,
// uFPCustom1.x of it per step.
const char kSpecialFragmentText10[] =
    "precision highp float;\n"
    "uniform lowp sampler2D uFPTexture0;\n"
    "uniform highp sampler2D uFPTexture1;\n"
    "uniform highp vec4 uFPCustom1;\n"
    "uniform highp vec4 uFPCustom2;\n"
    "uniform highp vec4 uFPCustom3;\n"
    "uniform highp vec4 uFPCustom5;\n"
    "uniform highp vec4 uFPCustom6;\n"
    "uniform highp vec4 uFPCustom7;\n"
    "uniform highp vec4 uFPCustom8;\n"
    "uniform highp vec4 uFPCustom9;\n"
    "varying highp vec2 vTexCoord0;\n"
    "void main()\n"
    "{\n"
    "    highp float z = texture2D(uFPTexture1, vTexCoord0).x;\n"
    "    highp vec4 p = vec4(vec3(vTexCoord0, z) * uFPCustom1.w - uFPCustom1.z, uFPCustom1.z);\n"
    "    highp vec4 w = vec4(dot(p, uFPCustom6), dot(p, uFPCustom7), dot(p, uFPCustom8), dot(p, uFPCustom9));\n"
    "    w /= w.w;\n"
    "    highp vec2 before = vec2(dot(w, uFPCustom2), dot(w, uFPCustom3)) / dot(w, uFPCustom5);\n"
    "    highp vec2 stride = (vTexCoord0 - (before * uFPCustom1.y + uFPCustom1.y)) * uFPCustom1.x;\n"
    "    highp vec2 at = vTexCoord0;\n"
    "    mediump vec3 sum = texture2D(uFPTexture0, at).rgb;\n"
    "    for (int i = 0; i < 7; ++i)\n"
    "    {\n"
    "        at -= stride;\n"
    "        sum += texture2D(uFPTexture0, at).rgb;\n"
    "    }\n"
    "    gl_FragColor = vec4(sum * 0.125, 1.0);\n"
    "}\n";

// 60: the texture as it is.
const char kSpecialFragmentText60[] =
    "precision lowp float;\n"
    "uniform lowp sampler2D uFPTexture0;\n"
    "varying highp vec2 vTexCoord0;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = texture2D(uFPTexture0, vTexCoord0);\n"
    "}\n";

// 61: red, green and blue raised to uFPCustom0.
const char kSpecialFragmentText61[] = LUMO_PASS_FRAGMENT_HEAD
    "void main()\n"
    "{\n"
    "    lowp vec4 t = texture2D(uFPTexture0, vTexCoord0);\n"
    "    gl_FragColor = vec4(pow(t.rgb, uFPCustom0.rgb), t.a);\n"
    "}\n";

// 66: the texture mixed towards its tinted luminance by the factor.
const char kSpecialFragmentText66[] = LUMO_PASS_FRAGMENT_HEAD
    "void main()\n"
    "{\n"
    "    lowp vec4 t = texture2D(uFPTexture0, vTexCoord0);\n"
    "    mediump float l = dot(t.rgb, " LUMO_PASS_LUMINANCE ");\n"
    "    gl_FragColor = vec4(mix(t.rgb, l * uFPCustom0.rgb, uFPCustom0.w), 1.0);\n"
    "}\n";

// 80: the bright pass kept at least as bright as the previous bloom times
// the motion factor.
const char kSpecialFragmentText80[] = LUMO_PASS_FRAGMENT_HEAD
    "uniform mediump vec4 uFPCustom1;\n"
    "uniform lowp sampler2D uFPTexture1;\n"
    "varying highp vec2 vTexCoord1;\n"
    "void main()\n"
    "{\n"
    "    lowp vec4 t = texture2D(uFPTexture0, vTexCoord0);\n" LUMO_PASS_BRIGHT("t", "uFPCustom0.x")
    "    lowp vec3 previous = texture2D(uFPTexture1, vTexCoord1).rgb;\n"
    "    gl_FragColor = vec4(max(bright, previous * uFPCustom0.w), 1.0);\n"
    "}\n";

// 93: the brightest of four samples, channel by channel (a downsample that
// keeps small highlights).
const char kSpecialFragmentText93[] = LUMO_PASS_DOWNSAMPLE_HEAD
    "void main()\n"
    "{\n"
    "    gl_FragColor = max(max(texture2D(uFPTexture0, vTexCoord0), texture2D(uFPTexture0, vTexCoord1)),\n"
    "                       max(texture2D(uFPTexture0, vTexCoord2), texture2D(uFPTexture0, vTexCoord3)));\n"
    "}\n";

// 94: the luminance of the average of four samples, opaque grey (the
// scene's brightness, downsampled towards one pixel).
const char kSpecialFragmentText94[] = LUMO_PASS_DOWNSAMPLE_HEAD
    "void main()\n"
    "{\n" LUMO_PASS_AVERAGE4
    "    gl_FragColor = vec4(vec3(dot(t.rgb, " LUMO_PASS_LUMINANCE ")), 1.0);\n"
    "}\n";

// 95: the average of four samples.
const char kSpecialFragmentText95[] = LUMO_PASS_DOWNSAMPLE_HEAD
    "void main()\n"
    "{\n" LUMO_PASS_AVERAGE4
    "    gl_FragColor = t;\n"
    "}\n";

// 96: 80 on the average of four samples.
const char kSpecialFragmentText96[] = LUMO_PASS_DOWNSAMPLE_HEAD
    "uniform mediump vec4 uFPCustom1;\n"
    "uniform lowp sampler2D uFPTexture1;\n"
    "varying highp vec2 vTexCoord4;\n"
    "void main()\n"
    "{\n" LUMO_PASS_AVERAGE4 LUMO_PASS_BRIGHT("t", "uFPCustom0.x")
    "    lowp vec3 previous = texture2D(uFPTexture1, vTexCoord4).rgb;\n"
    "    gl_FragColor = vec4(max(bright, previous * uFPCustom0.w), 1.0);\n"
    "}\n";

// 97: 7 on the average of four samples, opaque.
const char kSpecialFragmentText97[] = LUMO_PASS_DOWNSAMPLE_HEAD
    "uniform mediump vec4 uFPCustom1;\n"
    "void main()\n"
    "{\n" LUMO_PASS_AVERAGE4 LUMO_PASS_BRIGHT("t", "uFPCustom0.x")
    "    gl_FragColor = vec4(bright, 1.0);\n"
    "}\n";

#undef LUMO_PASS_FRAGMENT_HEAD
#undef LUMO_PASS_LUMINANCE
#undef LUMO_PASS_BRIGHT
#undef LUMO_PASS_AVERAGE4
#undef LUMO_PASS_DOWNSAMPLE_HEAD

// The depth and distortion passes' fragment texts.
// 11: the texture at u plus a wave offset, fading to none at the borders.
const char kSpecialFragmentText11[] =
    "precision mediump float;\n"
    "uniform lowp sampler2D uFPTexture0;\n"
    "uniform highp vec4 uFPCustom0;\n"
    "uniform mediump vec4 uFPCustom1;\n"
    "varying highp vec2 vTexCoord0;\n"
    "void main()\n"
    "{\n"
    "    highp vec2 q = vTexCoord0 * uFPCustom0.xy + uFPCustom0.z;\n"
    "    mediump vec2 w = vec2(cos(q.x) + sin(q.y), sin(q.x) + cos(q.y));\n"
    "    mediump vec2 e = uFPCustom1.z - min(abs(vTexCoord0 * uFPCustom1.x + uFPCustom1.y), 1.0);\n"
    "    gl_FragColor = texture2D(uFPTexture0, vTexCoord0 + w * e * uFPCustom0.w);\n"
    "}\n";

// 12: the texture moved by the offset map's red and green (stage 1).
const char kSpecialFragmentText12[] =
    "precision mediump float;\n"
    "uniform lowp sampler2D uFPTexture0;\n"
    "uniform lowp sampler2D uFPTexture1;\n"
    "uniform mediump vec4 uFPCustom0;\n"
    "uniform mediump vec4 uFPCustom1;\n"
    "varying highp vec2 vTexCoord0;\n"
    "varying highp vec2 vTexCoord1;\n"
    "void main()\n"
    "{\n"
    "    mediump vec2 o = texture2D(uFPTexture1, vTexCoord1).rg * uFPCustom1.x + uFPCustom1.y;\n"
    "    gl_FragColor = texture2D(uFPTexture0, vTexCoord0 + o * uFPCustom0.z);\n"
    "}\n";

// 37: the depth-edge outline. D is the eye distance; an edge where four
// times the centre's less its diagonal and anti-diagonal neighbours' reaches
// the sensitivity share of the centre, faded over the depth range.
#define LUMO_EDGE_DISTANCE(AT) "1.0 / (texture2D(uFPTexture0, " AT ").x * uFPCustom0.y + uFPCustom0.x)"
const char kSpecialFragmentText37[] =
    "precision highp float;\n"
    "uniform highp sampler2D uFPTexture0;\n"
    "uniform highp vec4 uFPCustom0;\n"
    "uniform lowp vec4 uFPCustom1;\n"
    "uniform highp vec4 uFPCustom2;\n"
    "uniform highp vec4 uFPCustom3;\n"
    "uniform highp vec4 uFPCustom5;\n"
    "varying highp vec2 vTexCoord0;\n"
    "void main()\n"
    "{\n"
    "    highp float d = " LUMO_EDGE_DISTANCE("vTexCoord0") ";\n"
    "    highp float e = 4.0 * d - " LUMO_EDGE_DISTANCE("vTexCoord0 + uFPCustom3.xy") ";\n"
    "    e -= " LUMO_EDGE_DISTANCE("vTexCoord0 - uFPCustom3.xy") ";\n"
    "    e -= " LUMO_EDGE_DISTANCE("vTexCoord0 + uFPCustom5.xy") ";\n"
    "    e -= " LUMO_EDGE_DISTANCE("vTexCoord0 - uFPCustom5.xy") ";\n"
    "    lowp float a = uFPCustom1.a * (1.0 - clamp((d - uFPCustom2.x) * uFPCustom2.y, 0.0, 1.0));\n"
    "    gl_FragColor = vec4(uFPCustom1.rgb, e >= d * uFPCustom2.w ? a : 0.0);\n"
    "}\n";
#undef LUMO_EDGE_DISTANCE

// 102: the depth texture's value as the fragment's depth, nothing else
// written: a depth texture copied into the bound framebuffer's.
const char kSpecialFragmentText102[] =
    "#extension GL_EXT_frag_depth : require\n"
    "precision highp float;\n"
    "uniform highp sampler2D uFPTexture0;\n"
    "varying highp vec2 vTexCoord0;\n"
    "void main()\n"
    "{\n"
    "    gl_FragDepthEXT = texture2D(uFPTexture0, vTexCoord0).x;\n"
    "}\n";

constexpr ShaderSourceEntry kSpecialVertexShaderTexts[] = {
    {ShaderSourceKey(0, 0), kSpecialVertexText0},
    {ShaderSourceKey(0, 1), kSpecialVertexText1},
    {ShaderSourceKey(0, 2), kSpecialVertexText2},
    {ShaderSourceKey(0, 5), kSpecialVertexText5},
    {ShaderSourceKey(0, 6), kSpecialVertexText6},
    {ShaderSourceKey(0, 7), kSpecialVertexText7},
    {ShaderSourceKey(0, 8), kSpecialVertexText8},
    {ShaderSourceKey(0, 9), kSpecialVertexText9},
    {ShaderSourceKey(0, 10), kShadowVertexText10},
    {ShaderSourceKey(0, 11), kShadowVertexText11},
    {ShaderSourceKey(0, 12), kShadowVertexText12},
    {ShaderSourceKey(0, 13), kShadowVertexText13},
    {ShaderSourceKey(0, 14), kShadowVertexText14},
    {ShaderSourceKey(0, 15), kShadowVertexText15},
    {ShaderSourceKey(0, 16), kShadowVertexText16},
    {ShaderSourceKey(0, 17), kShadowVertexText17},
    {ShaderSourceKey(0, 18), kShadowVertexText18},
    {ShaderSourceKey(0, 19), kShadowVertexText19},
    {ShaderSourceKey(0, 20), kShadowVertexText20},
    {ShaderSourceKey(0, 21), kShadowVertexText21},
    {ShaderSourceKey(0, 22), kShadowVertexText22},
    {ShaderSourceKey(0, 23), kShadowVertexText23},
    {ShaderSourceKey(0, 24), kShadowVertexText24},
    {ShaderSourceKey(0, 25), kShadowVertexText25},
    {ShaderSourceKey(0, 52), kSpecialVertexText52},
    {ShaderSourceKey(0, 53), kSpecialVertexText58},
    {ShaderSourceKey(0, 58), kSpecialVertexText58},
    {ShaderSourceKey(0, 59), kSpecialVertexText59},
    {ShaderSourceKey(0, 60), kSpecialVertexText60},
    {ShaderSourceKey(0, 61), kSpecialVertexText61},
};
constexpr ShaderSourceEntry kSpecialFragmentShaderTexts[] = {
    {ShaderSourceKey(0, 0), kSpecialFragmentText0},
    {ShaderSourceKey(0, 1), kSpecialFragmentText1},
    {ShaderSourceKey(0, 2), kSpecialFragmentText2},
    {ShaderSourceKey(0, 3), kSpecialFragmentText3},
    {ShaderSourceKey(0, 6), kSpecialFragmentText6},
    {ShaderSourceKey(0, 7), kSpecialFragmentText7},
    {ShaderSourceKey(0, 8), kSpecialFragmentText8},
    {ShaderSourceKey(0, 10), kSpecialFragmentText10},
    {ShaderSourceKey(0, 11), kSpecialFragmentText11},
    {ShaderSourceKey(0, 12), kSpecialFragmentText12},
    {ShaderSourceKey(0, 13), kShadowFragmentText13},
    {ShaderSourceKey(0, 15), kShadowFragmentText15},
    {ShaderSourceKey(0, 18), kShadowFragmentText18},
    {ShaderSourceKey(0, 21), kShadowFragmentText21},
    {ShaderSourceKey(0, 24), kShadowFragmentText24},
    {ShaderSourceKey(0, 26), kShadowFragmentText26},
    {ShaderSourceKey(0, 29), kShadowFragmentText29},
    {ShaderSourceKey(0, 32), kShadowFragmentText32},
    {ShaderSourceKey(0, 37), kSpecialFragmentText37},
    {ShaderSourceKey(0, 38), kSpecialFragmentText38},
    {ShaderSourceKey(0, 40), kSpecialFragmentText40},
    {ShaderSourceKey(0, 41), kSpecialFragmentText41},
    {ShaderSourceKey(0, 42), kSpecialFragmentText42},
    {ShaderSourceKey(0, 43), kSpecialFragmentText43},
    {ShaderSourceKey(0, 44), kSpecialFragmentText44},
    {ShaderSourceKey(0, 45), kSpecialFragmentText45},
    {ShaderSourceKey(0, 47), kShadowFragmentText47},
    {ShaderSourceKey(0, 48), kShadowFragmentText48},
    {ShaderSourceKey(0, 49), kShadowFragmentText49},
    {ShaderSourceKey(0, 50), kShadowFragmentText50},
    {ShaderSourceKey(0, 55), kSpecialFragmentText55},
    {ShaderSourceKey(0, 60), kSpecialFragmentText60},
    {ShaderSourceKey(0, 61), kSpecialFragmentText61},
    {ShaderSourceKey(0, 65), kSpecialFragmentText65},
    {ShaderSourceKey(0, 66), kSpecialFragmentText66},
    {ShaderSourceKey(0, 67), kShadowFragmentText67},
    {ShaderSourceKey(0, 68), kShadowFragmentText68},
    {ShaderSourceKey(0, 69), kShadowFragmentText69},
    {ShaderSourceKey(0, 70), kShadowFragmentText70},
    {ShaderSourceKey(0, 71), kShadowFragmentText71},
    {ShaderSourceKey(0, 72), kShadowFragmentText72},
    {ShaderSourceKey(0, 80), kSpecialFragmentText80},
    {ShaderSourceKey(0, 81), kShadowFragmentText81},
    {ShaderSourceKey(0, 82), kShadowFragmentText82},
    {ShaderSourceKey(0, 83), kShadowFragmentText83},
    {ShaderSourceKey(0, 84), kShadowFragmentText84},
    {ShaderSourceKey(0, 85), kShadowFragmentText85},
    {ShaderSourceKey(0, 86), kShadowFragmentText86},
    {ShaderSourceKey(0, 87), kShadowFragmentText87},
    {ShaderSourceKey(0, 88), kShadowFragmentText88},
    {ShaderSourceKey(0, 89), kShadowFragmentText89},
    {ShaderSourceKey(0, 90), kShadowFragmentText90},
    {ShaderSourceKey(0, 91), kShadowFragmentText91},
    {ShaderSourceKey(0, 92), kShadowFragmentText92},
    {ShaderSourceKey(0, 93), kSpecialFragmentText93},
    {ShaderSourceKey(0, 94), kSpecialFragmentText94},
    {ShaderSourceKey(0, 95), kSpecialFragmentText95},
    {ShaderSourceKey(0, 96), kSpecialFragmentText96},
    {ShaderSourceKey(0, 97), kSpecialFragmentText97},
    {ShaderSourceKey(0, 98), kSpecialFragmentText98},
    {ShaderSourceKey(0, 99), kSpecialFragmentText99},
    {ShaderSourceKey(0, 100), kSpecialFragmentText100},
    {ShaderSourceKey(0, 102), kSpecialFragmentText102},
};
// Lookups bisect.
static_assert(IsShaderSourceTableSorted(kSpecialVertexShaderTexts), "special vertex texts out of order");
static_assert(IsShaderSourceTableSorted(kSpecialFragmentShaderTexts), "special fragment texts out of order");

} // namespace

const char* GFXDevice::GetSpecialVertexShaderText(uint32_t keyLow, uint32_t keyHigh)
{
    return FindShaderSource(kSpecialVertexShaderTexts, ShaderSourceKey(keyHigh, keyLow));
}

const char* GFXDevice::GetSpecialFragmentShaderText(uint32_t keyLow, uint32_t keyHigh)
{
    return FindShaderSource(kSpecialFragmentShaderTexts, ShaderSourceKey(keyHigh, keyLow));
}

const char* GFXDevice::SelectShaderSource(ProgramFamily family, ProgramStage stage, uint32_t keyLow, uint32_t keyHigh)
{
    if (m_shaderSourceOverride.hook)
    {
        if (const char* text = m_shaderSourceOverride.hook(m_shaderSourceOverride.user, family, stage, keyLow, keyHigh))
            return text;
    }
    const bool special = family == kProgramFamilySpecial;
    const bool fragment = stage == kProgramStageFragment;
    const char* text = fragment ? (special ? GetSpecialFragmentShaderText(keyLow, keyHigh)
                                           : GetGenericFragmentShaderText(keyLow, keyHigh))
                                : (special ? GetSpecialVertexShaderText(keyLow, keyHigh)
                                           : GetGenericVertexShaderText(keyLow, keyHigh));
    if (text[0])
        return text;
    const uint64_t key = ShaderSourceKey(keyHigh, keyLow);
    const char* program;
    if (special)
        program = fragment ? GetSpecialFragmentProgramText(key) : GetSpecialVertexProgramText(key);
    else if (fragment)
        program = BuildGenericFragmentProgramText(keyLow, keyHigh, kFragmentProgramFeaturesGLES2);
    else
    {
        uint16_t skinMatrices = 0;
        program = BuildGenericVertexProgramText(keyLow, keyHigh, &skinMatrices, kVertexProgramFeaturesGLES2);
    }
    if (!program || !program[0])
        return kShaderSourceNone;
    const char* glsl = TranslateProgramTextToGLSL(keyLow, keyHigh, program);
    return glsl ? glsl : kShaderSourceNone;
}

void GFXDevice::SetShaderSourceOverride(ShaderSourceHook hook, void* user)
{
    m_shaderSourceOverride.hook = hook;
    m_shaderSourceOverride.user = user;
}

} // namespace EngineCore
} // namespace Orrery
