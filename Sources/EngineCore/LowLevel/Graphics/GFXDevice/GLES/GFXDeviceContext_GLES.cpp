// The ES 1.1 (fixed-function) back-end's apply of the device context.
#include "GLESCheck.h"
#include "GLESStateCodes.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

namespace Orrery {
namespace EngineCore {

namespace {
// Turns the context's requested state words into ES 1.1 fixed-function calls, and sets up and
// tears down the client arrays that feed vertices. Many states go out only when dirty, while the
// matrices, the current colour and the ambient and diffuse material go out on each apply.
// ApplyStates_GLES drives the material, light and texture stage methods. SetupClientStates_GLES
// picks a stream for each textured unit and records what it enabled in m_clientArrays and
// m_clientUnits; ResetClientStates_GLES reads those masks to disable the same arrays, so the two
// must run as a pair.
const uint32_t kMaxDriverLights = 8;
const uint32_t kTextureEnvColorBitB = 0x20; // word 37 in mask B
const GLfixed kFixedOne = 0x10000;
// 32767 * 0x10000 is 0x7FFF0000, which still fits a signed 32-bit value; 32768 would reach the
// sign bit.
const uint32_t kLargestFixedInteger = 0x7FFF;

void SetCapability(GLenum capability, uint32_t enabled)
{
    if (enabled)
        LUMO_GL_CALL(glEnable(capability));
    else
        LUMO_GL_CALL(glDisable(capability));
}

// A colour byte as a 16.16 fraction of 255.
GLfixed FixedChannel(uint32_t byte) { return static_cast<GLfixed>((byte * kFixedOne + 127) / 255); }

// Red, green and blue of the colour with the given alpha.
void FixedColor(GFXColor color, GLfixed alpha, GLfixed out[4])
{
    // The added 127 rounds to nearest: byte 255 gives exactly 65536, which is 1.0, and byte 128
    // gives 8388735 / 255 = 32897.
    out[0] = FixedChannel(GFXColorRed(color));
    out[1] = FixedChannel(GFXColorGreen(color));
    out[2] = FixedChannel(GFXColorBlue(color));
    // Alpha is already 16.16 here, unlike the byte channels, so callers pass 0 or a converted
    // value.
    out[3] = alpha;
}

void FixedColor(GFXColor color, GLfixed out[4]) { FixedColor(color, FixedChannel(GFXColorAlpha(color)), out); }

// Zero can mark an unmapped code because none of these GL source names is 0; the stage code tests
// for it and leaves the driver's operand alone.
GLenum CombineSourceGL(uint32_t code)
{
    switch (code)
    {
    case GFXDeviceContext::kSourcePrimaryColor: return GL_PRIMARY_COLOR;
    case GFXDeviceContext::kSourcePrevious: return GL_PREVIOUS;
    case GFXDeviceContext::kSourceConstant: return GL_CONSTANT;
    case GFXDeviceContext::kSourceTexture: return GL_TEXTURE;
    case GFXDeviceContext::kSourceTexture0: return GL_TEXTURE0;
    case GFXDeviceContext::kSourceTexture1: return GL_TEXTURE1;
    default: return 0; // nothing is sent
    }
}

// The fallback differs from the colour side: interpolate and modulate 2x both become a plain
// modulate for alpha, while an unknown colour code becomes a replace.
GLenum AlphaOperationGL(uint32_t code)
{
    switch (code)
    {
    case GFXDeviceContext::kCombineReplace: return GL_REPLACE;
    case GFXDeviceContext::kCombineAdd: return GL_ADD;
    default: return GL_MODULATE;
    }
}

// Combine operation and its colour scale.
void SendColorOperation(uint32_t code)
{
    GLenum operation = GL_REPLACE;
    GLfloat scale = 1.0f;
    switch (code)
    {
    case GFXDeviceContext::kCombineModulate: operation = GL_MODULATE; break;
    // The doubling comes from the scale applied after the combine: 0.5 * 0.5 * 2 gives 0.5.
    case GFXDeviceContext::kCombineModulate2x: operation = GL_MODULATE, scale = 2.0f; break;
    case GFXDeviceContext::kCombineAdd: operation = GL_ADD; break;
    case GFXDeviceContext::kCombineInterpolate: operation = GL_INTERPOLATE; break;
    default: break;
    }
    LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, static_cast<GLint>(operation)));
    // The scale goes out with every operation, so a unit that leaves modulate 2x returns to 1.
    LUMO_GL_CALL(glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, scale));
}
} // namespace

void GFXDeviceContext::BeginScene_GLES()
{
    // Full white global ambient lets the material's ambient colour through unchanged. The lights
    // themselves are sent with black ambient, so that colour is counted once, however many lights
    // are on.
    const GLfixed ambient[4] = {kFixedOne, kFixedOne, kFixedOne, 0};
    LUMO_GL_CALL(glLightModelxv(GL_LIGHT_MODEL_AMBIENT, ambient));
}

// Sends the requested state in a fixed order: rectangles, matrices, dirty states, material,
// lights, then texture stages. The bits in m_dirty are read but not cleared here; only the stages
// clear bits of their own. On return the matrix mode is model-view and unit 0 is active.
void GFXDeviceContext::ApplyStates_GLES()
{
    using namespace GLESStateCodes;
    const uint32_t* r = m_requested;
    ApplyViewportAndScissor_GL();
    // Row-vector matrices read as column-major are their column-vector
    // transposes, so view times model here is model then view.
    LUMO_GL_CALL(glMatrixMode(GL_PROJECTION));
    // The matrices carry no dirty check and are loaded on each apply.
    LUMO_GL_CALL(glLoadMatrixf(m_projection.m));
    LUMO_GL_CALL(glMatrixMode(GL_MODELVIEW));
    LUMO_GL_CALL(glLoadMatrixf(m_view.m));
    LUMO_GL_CALL(glMultMatrixf(m_model.m));
    // ApplyLights_GLES pushes and pops whichever matrix stack is current, so model-view has to be
    // the selected one by then.
    LUMO_GL_CALL(glMatrixMode(GL_MODELVIEW));
    if (IsDirty(kBlendEnable))
        SetCapability(GL_BLEND, r[kBlendEnable]);
    if (IsDirty(kBlendSourceFactor) || IsDirty(kBlendDestinationFactor))
        LUMO_GL_CALL(glBlendFunc(BlendSource(r[kBlendSourceFactor]), BlendDestination(r[kBlendDestinationFactor])));
    if (IsDirty(kAlphaTestEnable))
        SetCapability(GL_ALPHA_TEST, r[kAlphaTestEnable]);
    // Either word resends both, since GL sets them together. A compare code other than these two
    // leaves the driver's alpha function as it was.
    if ((IsDirty(kAlphaFunction) || IsDirty(kAlphaReference)) &&
        (r[kAlphaFunction] == kCompareGreater || r[kAlphaFunction] == kCompareLessEqual))
        LUMO_GL_CALL(glAlphaFunc(StencilFunction(r[kAlphaFunction]), WordFloat(r[kAlphaReference])));
    if (IsDirty(kColorMaterialEnable))
        SetCapability(GL_COLOR_MATERIAL, r[kColorMaterialEnable]);
    if (IsDirty(kColorWriteMask))
        LUMO_GL_CALL(glColorMask((r[kColorWriteMask] & kMaskRed) != 0, (r[kColorWriteMask] & kMaskGreen) != 0,
                                 (r[kColorWriteMask] & kMaskBlue) != 0, (r[kColorWriteMask] & kMaskAlpha) != 0));
    if (IsDirty(kCullEnable))
        SetCapability(GL_CULL_FACE, r[kCullEnable]);
    // A face code other than front or back sends nothing and the driver keeps its last one.
    if (IsDirty(kCullFace) && (r[kCullFace] == kCullFront || r[kCullFace] == kCullBack))
        LUMO_GL_CALL(glCullFace(r[kCullFace] == kCullFront ? GL_FRONT : GL_BACK));
    if (IsDirty(kDepthTestEnable))
        SetCapability(GL_DEPTH_TEST, r[kDepthTestEnable]);
    if (IsDirty(kDepthFunction))
        LUMO_GL_CALL(glDepthFunc(DepthFunction(r[kDepthFunction])));
    if (IsDirty(kDepthWriteEnable))
        LUMO_GL_CALL(glDepthMask(r[kDepthWriteEnable] ? GL_TRUE : GL_FALSE));
    if (IsDirty(kFogEnable))
        SetCapability(GL_FOG, r[kFogEnable]);
    // The reference, density and fog colour go as floats: 16.16 would round
    // them off the byte fractions the states hold.
    if (IsDirty(kFogDensity))
        LUMO_GL_CALL(glFogf(GL_FOG_DENSITY, WordFloat(r[kFogDensity])));
    if (IsDirty(kFogColor))
    {
        const GFXColor c = r[kFogColor];
        const GLfloat fog[4] = {GFXColorRed(c) / 255.0f, GFXColorGreen(c) / 255.0f, GFXColorBlue(c) / 255.0f, 1.0f};
        LUMO_GL_CALL(glFogfv(GL_FOG_COLOR, fog));
    }
    if (IsDirty(kLightingEnable))
        SetCapability(GL_LIGHTING, r[kLightingEnable]);
    if (IsDirty(kNormalizeEnable))
        SetCapability(GL_NORMALIZE, r[kNormalizeEnable]);
    ApplyStencil_GL();
    if (IsDirty(kPolygonOffsetFillEnable))
        SetCapability(GL_POLYGON_OFFSET_FILL, r[kPolygonOffsetFillEnable]);
    // One word serves as both slope factor and constant units: a word holding -1.0 sends (-1, -1).
    if (IsDirty(kPolygonOffset))
        LUMO_GL_CALL(glPolygonOffset(WordFloat(r[kPolygonOffset]), WordFloat(r[kPolygonOffset])));
    if (IsDirty(kLineWidth))
    {
        // 16.16 holds widths below 32768; a wider word would wrap negative.
        const uint32_t width = r[kLineWidth] < kLargestFixedInteger ? r[kLineWidth] : kLargestFixedInteger;
        LUMO_GL_CALL(glLineWidthx(static_cast<GLfixed>(width * kFixedOne)));
    }
    if (IsDirty(kLineSmoothEnable))
        SetCapability(GL_LINE_SMOOTH, r[kLineSmoothEnable]);
    if (IsDirty(kShadeModel) && (r[kShadeModel] == kShadeSmooth || r[kShadeModel] == kShadeFlat))
        LUMO_GL_CALL(glShadeModel(r[kShadeModel] == kShadeSmooth ? GL_SMOOTH : GL_FLAT));
    ApplyMaterialColors_GLES();
    // Tests the value, not its dirty bit: while lighting is on the lights go out on each apply, so
    // a changed light list needs no bit of its own.
    if (r[kLightingEnable])
        ApplyLights_GLES();
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    // The environment colour is one word here but belongs to each unit in the driver, so a change
    // has to revisit the units, up to the smaller of the device's count and kMaxStages.
    if (m_dirty[1] & kTextureEnvColorBitB)
    {
        const uint32_t units = caps.textureUnits < kMaxStages ? caps.textureUnits : kMaxStages;
        m_touchedStages = units;
    }
    // m_touchedStages is a count, not a mask: 3 means units 0, 1 and 2 are sent.
    for (uint32_t unit = 0; unit < m_touchedStages && unit < kMaxStages; ++unit)
        ApplyTextureStage_GLES(unit);
    // The loop leaves the last unit active; later texture calls that select no unit of their own
    // would land there.
    LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0));
    m_touchedStages = 0;
}

// Current colour, ambient and diffuse go out on each call; emission, specular and shininess only
// when dirty. One array is refilled for each colour, which works because GL copies the values
// during the call.
void GFXDeviceContext::ApplyMaterialColors_GLES()
{
    const uint32_t* r = m_requested;
    GLfixed color[4];
    FixedColor(r[kCurrentColor], color);
    LUMO_GL_CALL(glColor4x(color[0], color[1], color[2], color[3]));
    // The material colours go with alpha 0; the diffuse is white, the lights
    // carry the material's diffuse.
    FixedColor(r[kAmbientColor], 0, color);
    LUMO_GL_CALL(glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT, color));
    const GLfixed white[4] = {kFixedOne, kFixedOne, kFixedOne, kFixedOne};
    LUMO_GL_CALL(glMaterialxv(GL_FRONT_AND_BACK, GL_DIFFUSE, white));
    if (IsDirty(kEmissionColor))
    {
        FixedColor(r[kEmissionColor], 0, color);
        LUMO_GL_CALL(glMaterialxv(GL_FRONT_AND_BACK, GL_EMISSION, color));
    }
    if (IsDirty(kSpecularColor))
    {
        FixedColor(r[kSpecularColor], 0, color);
        LUMO_GL_CALL(glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, color));
    }
    // The word is a whole exponent: 32 is sent as 32 * 65536 = 0x200000.
    if (IsDirty(kShininess))
        LUMO_GL_CALL(glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, static_cast<GLfixed>(r[kShininess] * kFixedOne)));
}

// The lights arrive in view space: the driver would move them by the
// model-view once more, so they are sent under an identity model-view.
void GFXDeviceContext::ApplyLights_GLES()
{
    // Saves the view times model matrix that ApplyStates_GLES loaded. The pop at the end must
    // always be reached, or later draws would use the identity and the stack would fill up.
    LUMO_GL_CALL(glPushMatrix());
    LUMO_GL_CALL(glLoadIdentity());
    const GFXColor diffuse = m_requested[kDiffuseColor];
    const GLfixed black[4] = {0, 0, 0, 0};
    const GLfixed specular[4] = {kFixedOne, kFixedOne, kFixedOne, 0};
    uint32_t next = 0;
    const uint32_t total = m_dirLights.GetCount() + m_pntLights.GetCount();
    // Directional lights take the first slots and point lights follow; those past the eighth are
    // dropped. With 6 directional and 5 point lights, only the first 2 point lights are sent.
    for (uint32_t i = 0; i < total && next < kMaxDriverLights; ++i, ++next)
    {
        const bool directional = i < m_dirLights.GetCount();
        const GFXColor color = directional ? m_dirLights[i].color : m_pntLights[i - m_dirLights.GetCount()].color;
        const GLenum light = GL_LIGHT0 + next;
        LUMO_GL_CALL(glEnable(light));
        // The material's diffuse is multiplied in here because the driver's own diffuse material
        // is white: light 128 with diffuse 128 gives 128 * 128 / 255 = 64.
        const GLfixed lit[4] = {FixedChannel(GFXColorRed(color) * GFXColorRed(diffuse) / 255),
                                FixedChannel(GFXColorGreen(color) * GFXColorGreen(diffuse) / 255),
                                FixedChannel(GFXColorBlue(color) * GFXColorBlue(diffuse) / 255), 0};
        LUMO_GL_CALL(glLightxv(light, GL_DIFFUSE, lit));
        LUMO_GL_CALL(glLightxv(light, GL_AMBIENT, black));
        LUMO_GL_CALL(glLightxv(light, GL_SPECULAR, specular));
        LUMO_GL_CALL(glLightf(light, GL_CONSTANT_ATTENUATION, 1.0f));
        if (directional)
        {
            const Vector3& d = m_dirLights[i].direction;
            // A fourth component of 0 tells GL this is a direction, taken as pointing from the
            // surface towards the light.
            const GLfloat position[4] = {d.x, d.y, d.z, 0.0f};
            LUMO_GL_CALL(glLightfv(light, GL_POSITION, position));
            LUMO_GL_CALL(glLightf(light, GL_LINEAR_ATTENUATION, 0.0f));
            LUMO_GL_CALL(glLightf(light, GL_QUADRATIC_ATTENUATION, 0.0f));
        }
        else
        {
            const PntLight& point = m_pntLights[i - m_dirLights.GetCount()];
            const GLfloat position[4] = {point.position.x, point.position.y, point.position.z, 1.0f};
            LUMO_GL_CALL(glLightfv(light, GL_POSITION, position));
            // One value drives both terms, so the falloff is 1 / (1 + a*d + a*d*d): with a = 0.5
            // at distance 2 it is 1 / (1 + 1 + 2) = 0.25.
            LUMO_GL_CALL(glLightf(light, GL_LINEAR_ATTENUATION, point.attenuation));
            LUMO_GL_CALL(glLightf(light, GL_QUADRATIC_ATTENUATION, point.attenuation));
        }
    }
    // Slots past the last light sent are turned off, since an earlier apply may have enabled more
    // of them.
    for (; next < kMaxDriverLights; ++next)
        LUMO_GL_CALL(glDisable(GL_LIGHT0 + next));
    LUMO_GL_CALL(glPopMatrix());
}

// One fixed-function texture stage; clears the stage bits it sends.
void GFXDeviceContext::ApplyTextureStage_GLES(uint32_t unit)
{
    using namespace GLESStateCodes;
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    Stage& stage = m_stages[unit];
    LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0 + unit));
    LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, stage.texture));
    // Disabled before the test below, so a unit without a texture is left off.
    LUMO_GL_CALL(glDisable(GL_TEXTURE_2D));
    // The early return keeps the stage's dirty bits, so its combiner words and matrix are sent
    // once a texture is set.
    if (stage.texture == 0)
        return;
    LUMO_GL_CALL(glEnable(GL_TEXTURE_2D));
    const uint32_t* w = stage.words;
    // ES 1.1 has no switch for the texture matrix, so turning it off means loading the identity.
    // The one bit covers both the switch and the matrix contents.
    if (stage.dirty & (1u << kStageTextureMatrixEnable))
    {
        Matrix44 identity;
        LUMO_GL_CALL(glMatrixMode(GL_TEXTURE));
        LUMO_GL_CALL(glLoadMatrixf(w[kStageTextureMatrixEnable] ? stage.textureMatrix.m : identity.m));
        // Back to model-view, which the rest of this code assumes is selected.
        LUMO_GL_CALL(glMatrixMode(GL_MODELVIEW));
        stage.dirty &= ~(1u << kStageTextureMatrixEnable);
    }
    // The combine operations and sources below take effect only in this environment mode.
    LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE));
    GLfixed envColor[4];
    FixedColor(m_requested[kTextureEnvColor], envColor);
    LUMO_GL_CALL(glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor));
    if (stage.dirty & (1u << kStageColorOperation))
        SendColorOperation(w[kStageColorOperation]);
    const GLenum colorSources[3] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB};
    const GLenum alphaSources[3] = {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
    for (uint32_t i = 0; i < 3; ++i)
    {
        // A value outside the source codes (an unused operand) sends nothing.
        const GLenum source = CombineSourceGL(w[kStageColorSource0 + i]);
        // The bit is found by adding i to the first source's index, so the three source words must
        // stay consecutive; the 7u masks below rely on the same order.
        if ((stage.dirty & (1u << (kStageColorSource0 + i))) && source != 0)
            LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, colorSources[i], static_cast<GLint>(source)));
    }
    if (stage.dirty & (1u << kStageAlphaOperation))
        LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, AlphaOperationGL(w[kStageAlphaOperation])));
    for (uint32_t i = 0; i < 3; ++i)
    {
        const GLenum source = CombineSourceGL(w[kStageAlphaSource0 + i]);
        if ((stage.dirty & (1u << (kStageAlphaSource0 + i))) && source != 0)
            LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, alphaSources[i], static_cast<GLint>(source)));
    }
    // Bits of sources that were skipped as unmapped are cleared too; they are not tried again
    // until the word is marked dirty once more.
    stage.dirty &= ~((1u << kStageColorOperation) | (7u << kStageColorSource0) | (1u << kStageAlphaOperation) |
                     (7u << kStageAlphaSource0));
    // Wrap and filter belong to the bound texture object, not to the unit. The same texture may
    // have been used elsewhere with other values, so they are sent without a dirty check.
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Wrap(w[kStageWrapS], caps.mirroredRepeat)));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Wrap(w[kStageWrapT], caps.mirroredRepeat)));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, MagnificationFilter(w[kStageFilter])));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                                 MinificationFilter(w[kStageFilter], w[kStageMipmapMode], caps.mipmaps)));
    if (caps.anisotropicFiltering)
        LUMO_GL_CALL(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                     static_cast<GLfloat>(w[kStageAnisotropy])));
    // The bias is unit state, so its dirty bit can be trusted to tell when to resend. Without the
    // capability the bit simply stays set.
    if (caps.lodBias && (stage.dirty & (1u << kStageLodBias)))
    {
        LUMO_GL_CALL(glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, WordFloat(w[kStageLodBias])));
        stage.dirty &= ~(1u << kStageLodBias);
    }
}

namespace {
// A stream's pointer: an offset into its driver buffer, else into its memory.
const void* ClientArrayPointer(const GFXDeviceContext::VertexStreamRecord& stream, uintptr_t offset)
{
    // With a buffer bound, GL reads the pointer argument as a byte offset into that buffer.
    if (stream.buffer)
        return reinterpret_cast<const void*>(offset);
    return static_cast<const uint8_t*>(stream.memory) + offset;
}
} // namespace

bool GFXDeviceContext::IsStreamFed(VertexStream stream) const
{
    const VertexStreamRecord& s = GetVertexStream(stream);
    return s.buffer != 0 || s.memory != nullptr;
}

uintptr_t GFXDeviceContext::StreamOffset(VertexStream stream, bool always) const
{
    // The base vertex offset is added when the caller insists or the stream's bit is set in
    // m_sharedStreams: offset 12 with base 480 gives 492, otherwise 12.
    const bool shared = always || (m_sharedStreams & (1u << stream)) != 0;
    // Summed in pointer width, as on the ES 2.0 path.
    return static_cast<uintptr_t>(GetVertexStream(stream).offset) + (shared ? m_baseVertexOffset : 0u);
}

// With lightmap coordinates the lightmap takes unit 0 and the material's
// coordinates move up one unit.
GFXDeviceContext::VertexStream GFXDeviceContext::TexCoordStreamOfUnit_GLES(uint32_t unit) const
{
    // With a lightmap, unit 0 gets the lightmap, unit 1 the first coordinates and unit 2 the
    // second. Without one, units 0 and 1 get the first and second.
    const bool lightmap = IsStreamFed(kStreamLightmap);
    const uint32_t secondUnit = lightmap ? 2 : 1;
    if (lightmap && unit == 0)
        return kStreamLightmap;
    if (unit == secondUnit && IsStreamFed(kStreamTexCoord1))
        return kStreamTexCoord1;
    // Other units fall back to the first set, as does the second unit when its own set is not fed.
    // This stream may itself be unfed, so the caller has to check.
    return kStreamTexCoord0;
}

// One stream as the client array of its kind (texture coordinates on the
// client-active unit); nothing for a stream that is not fed.
bool GFXDeviceContext::EnableClientArray_GLES(VertexStream stream, uint32_t array, bool alwaysOffset)
{
    if (!IsStreamFed(stream))
        return false;
    const VertexStreamRecord& s = GetVertexStream(stream);
    const GLsizei stride = static_cast<GLsizei>(s.stride);
    const void* pointer = ClientArrayPointer(s, StreamOffset(stream, alwaysOffset));
    // Must precede the pointer call, which captures the buffer bound at that moment. For client
    // memory this binds 0, so the pointer is taken as an address.
    LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, s.buffer));
    switch (array)
    {
    case GL_VERTEX_ARRAY: LUMO_GL_CALL(glVertexPointer(3, GL_FLOAT, stride, pointer)); break;
    case GL_NORMAL_ARRAY: LUMO_GL_CALL(glNormalPointer(GL_FLOAT, stride, pointer)); break;
    case GL_COLOR_ARRAY: LUMO_GL_CALL(glColorPointer(4, GL_UNSIGNED_BYTE, stride, pointer)); break;
    // Position used as texture coordinates keeps three components, so that the texture matrix can
    // project from x, y and z.
    default: LUMO_GL_CALL(glTexCoordPointer(stream == kStreamPosition ? 3 : 2, GL_FLOAT, stride, pointer)); break;
    }
    LUMO_GL_CALL(glEnableClientState(array));
    return true;
}

void GFXDeviceContext::SetupClientStates_GLES()
{
    // Only the records are cleared; nothing is disabled. Arrays left on by an earlier setup would
    // be forgotten, so ResetClientStates_GLES has to run in between.
    m_clientArrays = 0;
    m_clientUnits = 0;
    if (EnableClientArray_GLES(kStreamPosition, GL_VERTEX_ARRAY, true))
        m_clientArrays |= 1u << kStreamPosition;
    if (EnableClientArray_GLES(kStreamNormal, GL_NORMAL_ARRAY, false))
        m_clientArrays |= 1u << kStreamNormal;
    // Without a device no texture unit is fed, but position, normal and colour still are.
    const uint32_t units = m_device ? m_device->GetCapabilities().textureUnits : 0;
    // Stops at the first unit without a texture: with units 0 and 2 textured and 1 empty, only
    // unit 0 gets coordinates.
    for (uint32_t unit = 0; unit < units && unit < kMaxStages && m_stages[unit].texture; ++unit)
    {
        const bool fromPosition = m_stages[unit].words[kStageTexCoordMode] == kTexCoordModePosition;
        const VertexStream stream = fromPosition ? kStreamPosition : TexCoordStreamOfUnit_GLES(unit);
        if (!IsStreamFed(stream))
            continue;
        // The coordinate pointer and its enable act on the client-active unit, which is separate
        // from the one glActiveTexture selects.
        LUMO_GL_CALL(glClientActiveTexture(GL_TEXTURE0 + unit));
        EnableClientArray_GLES(stream, GL_TEXTURE_COORD_ARRAY, fromPosition);
        m_clientUnits |= 1u << unit;
    }
    if (EnableClientArray_GLES(kStreamColor, GL_COLOR_ARRAY, false))
        m_clientArrays |= 1u << kStreamColor;
}

void GFXDeviceContext::ResetClientStates_GLES()
{
    static const struct
    {
        VertexStream stream;
        GLenum array;
    } kClientArrays[] = {{kStreamPosition, GL_VERTEX_ARRAY}, {kStreamNormal, GL_NORMAL_ARRAY},
                         {kStreamColor, GL_COLOR_ARRAY}};
    for (const auto& a : kClientArrays)
    {
        if (m_clientArrays & (1u << a.stream))
            LUMO_GL_CALL(glDisableClientState(a.array));
    }
    for (uint32_t unit = 0; unit < kMaxStages; ++unit)
    {
        // Each unit enabled by the setup must be selected again, as disabling also acts on the
        // client-active unit.
        if (!(m_clientUnits & (1u << unit)))
            continue;
        LUMO_GL_CALL(glClientActiveTexture(GL_TEXTURE0 + unit));
        LUMO_GL_CALL(glDisableClientState(GL_TEXTURE_COORD_ARRAY));
    }
    if (m_clientUnits)
        LUMO_GL_CALL(glClientActiveTexture(GL_TEXTURE0));
    m_clientArrays = m_clientUnits = 0;
    // A buffer left bound would make a later client memory pointer be read as an offset.
    LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, 0));
}

} // namespace EngineCore
} // namespace Orrery
