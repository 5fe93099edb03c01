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
const uint32_t kMaxDriverLights = 8;
const uint32_t kTextureEnvColorBitB = 0x20; // word 37 in mask B
const GLfixed kFixedOne = 0x10000;

void SetCapability(GLenum capability, uint32_t enabled)
{
    if (enabled)
        LUMO_GL_CALL(glEnable(capability));
    else
        LUMO_GL_CALL(glDisable(capability));
}

// A colour byte as a 16.16 fraction of 255.
GLfixed FixedChannel(uint32_t byte) { return static_cast<GLfixed>((byte * kFixedOne + 127) / 255); }

void FixedColor(GFXColor color, GLfixed out[4])
{
    out[0] = FixedChannel(GFXColorRed(color));
    out[1] = FixedChannel(GFXColorGreen(color));
    out[2] = FixedChannel(GFXColorBlue(color));
    out[3] = FixedChannel(GFXColorAlpha(color));
}

void FloatColor(GFXColor color, GLfloat out[4])
{
    out[0] = GFXColorRed(color) / 255.0f;
    out[1] = GFXColorGreen(color) / 255.0f;
    out[2] = GFXColorBlue(color) / 255.0f;
    out[3] = GFXColorAlpha(color) / 255.0f;
}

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
    default: return code;
    }
}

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
    case GFXDeviceContext::kCombineModulate2x: operation = GL_MODULATE, scale = 2.0f; break;
    case GFXDeviceContext::kCombineAdd: operation = GL_ADD; break;
    case GFXDeviceContext::kCombineInterpolate: operation = GL_INTERPOLATE; break;
    default: break;
    }
    LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, static_cast<GLint>(operation)));
    LUMO_GL_CALL(glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, scale));
}
} // namespace

void GFXDeviceContext::BeginScene_GLES()
{
    const GLfloat ambient[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    LUMO_GL_CALL(glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient));
}

void GFXDeviceContext::ApplyStates_GLES()
{
    using namespace GLESStateCodes;
    const uint32_t* r = m_requested;
    ApplyViewportAndScissor_GL();
    Matrix44 modelView;
    Matrix44::Multiply(modelView, m_view, m_model);
    LUMO_GL_CALL(glMatrixMode(GL_PROJECTION));
    LUMO_GL_CALL(glLoadMatrixf(m_projection.m));
    LUMO_GL_CALL(glMatrixMode(GL_MODELVIEW));
    LUMO_GL_CALL(glLoadMatrixf(modelView.m));
    if (IsDirty(kBlendEnable))
        SetCapability(GL_BLEND, r[kBlendEnable]);
    if (IsDirty(kBlendSourceFactor) || IsDirty(kBlendDestinationFactor))
        LUMO_GL_CALL(glBlendFunc(BlendSource(r[kBlendSourceFactor]), BlendDestination(r[kBlendDestinationFactor])));
    if (IsDirty(kAlphaTestEnable))
        SetCapability(GL_ALPHA_TEST, r[kAlphaTestEnable]);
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
    if (IsDirty(kFogDensity))
        LUMO_GL_CALL(glFogf(GL_FOG_DENSITY, WordFloat(r[kFogDensity])));
    if (IsDirty(kFogColor))
    {
        GLfloat fog[4];
        FloatColor(r[kFogColor], fog);
        LUMO_GL_CALL(glFogfv(GL_FOG_COLOR, fog));
    }
    if (IsDirty(kLightingEnable))
        SetCapability(GL_LIGHTING, r[kLightingEnable]);
    if (IsDirty(kNormalizeEnable))
        SetCapability(GL_NORMALIZE, r[kNormalizeEnable]);
    ApplyStencil_GL();
    if (IsDirty(kPolygonOffsetFillEnable))
        SetCapability(GL_POLYGON_OFFSET_FILL, r[kPolygonOffsetFillEnable]);
    if (IsDirty(kPolygonOffset))
        LUMO_GL_CALL(glPolygonOffset(WordFloat(r[kPolygonOffset]), WordFloat(r[kPolygonOffset])));
    if (IsDirty(kLineWidth))
        LUMO_GL_CALL(glLineWidth(static_cast<GLfloat>(r[kLineWidth])));
    if (IsDirty(kLineSmoothEnable))
        SetCapability(GL_LINE_SMOOTH, r[kLineSmoothEnable]);
    if (IsDirty(kShadeModel))
        LUMO_GL_CALL(glShadeModel(r[kShadeModel] == kShadeSmooth ? GL_SMOOTH : GL_FLAT));
    ApplyMaterialColors_GLES();
    if (r[kLightingEnable])
        ApplyLights_GLES(modelView);
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    if (m_dirty[1] & kTextureEnvColorBitB)
    {
        const uint32_t units = caps.textureUnits < kMaxStages ? caps.textureUnits : kMaxStages;
        m_touchedStages = units;
    }
    for (uint32_t unit = 0; unit < m_touchedStages && unit < kMaxStages; ++unit)
        ApplyTextureStage_GLES(unit);
    LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0));
    m_touchedStages = 0;
}

void GFXDeviceContext::ApplyMaterialColors_GLES()
{
    const uint32_t* r = m_requested;
    GLfixed color[4];
    FixedColor(r[kCurrentColor], color);
    LUMO_GL_CALL(glColor4x(color[0], color[1], color[2], color[3]));
    FixedColor(r[kAmbientColor], color);
    LUMO_GL_CALL(glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT, color));
    const GLfixed white[4] = {kFixedOne, kFixedOne, kFixedOne, kFixedOne};
    LUMO_GL_CALL(glMaterialxv(GL_FRONT_AND_BACK, GL_DIFFUSE, white));
    if (IsDirty(kEmissionColor))
    {
        FixedColor(r[kEmissionColor], color);
        LUMO_GL_CALL(glMaterialxv(GL_FRONT_AND_BACK, GL_EMISSION, color));
    }
    if (IsDirty(kSpecularColor))
    {
        FixedColor(r[kSpecularColor], color);
        LUMO_GL_CALL(glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, color));
    }
    if (IsDirty(kShininess))
        LUMO_GL_CALL(glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, static_cast<GLfixed>(r[kShininess] * kFixedOne)));
}

// The lights arrive in view space: the driver would move them by the
// model-view once more, so they are sent under an identity model-view.
void GFXDeviceContext::ApplyLights_GLES(const Matrix44& modelView)
{
    LUMO_GL_CALL(glLoadIdentity());
    const GFXColor diffuse = m_requested[kDiffuseColor];
    const GLfixed black[4] = {0, 0, 0, kFixedOne};
    const GLfixed specular[4] = {kFixedOne, kFixedOne, kFixedOne, 0};
    uint32_t next = 0;
    const uint32_t total = m_dirLights.GetCount() + m_pntLights.GetCount();
    for (uint32_t i = 0; i < total && next < kMaxDriverLights; ++i, ++next)
    {
        const bool directional = i < m_dirLights.GetCount();
        const GFXColor color = directional ? m_dirLights[i].color : m_pntLights[i - m_dirLights.GetCount()].color;
        const GLenum light = GL_LIGHT0 + next;
        LUMO_GL_CALL(glEnable(light));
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
            LUMO_GL_CALL(glLightf(light, GL_LINEAR_ATTENUATION, point.attenuation));
            LUMO_GL_CALL(glLightf(light, GL_QUADRATIC_ATTENUATION, point.attenuation));
        }
    }
    for (; next < kMaxDriverLights; ++next)
        LUMO_GL_CALL(glDisable(GL_LIGHT0 + next));
    LUMO_GL_CALL(glLoadMatrixf(modelView.m));
}

// One fixed-function texture stage; clears the stage bits it sends.
void GFXDeviceContext::ApplyTextureStage_GLES(uint32_t unit)
{
    using namespace GLESStateCodes;
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    Stage& stage = m_stages[unit];
    LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0 + unit));
    LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, stage.texture));
    LUMO_GL_CALL(glDisable(GL_TEXTURE_2D));
    if (stage.texture == 0)
        return;
    LUMO_GL_CALL(glEnable(GL_TEXTURE_2D));
    const uint32_t* w = stage.words;
    if (stage.dirty & (1u << kStageTextureMatrixEnable))
    {
        Matrix44 identity;
        LUMO_GL_CALL(glMatrixMode(GL_TEXTURE));
        LUMO_GL_CALL(glLoadMatrixf(w[kStageTextureMatrixEnable] ? stage.textureMatrix.m : identity.m));
        LUMO_GL_CALL(glMatrixMode(GL_MODELVIEW));
        stage.dirty &= ~(1u << kStageTextureMatrixEnable);
    }
    LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE));
    GLfloat envColor[4];
    FloatColor(m_requested[kTextureEnvColor], envColor);
    LUMO_GL_CALL(glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor));
    if (stage.dirty & (1u << kStageColorOperation))
        SendColorOperation(w[kStageColorOperation]);
    const GLenum colorSources[3] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB};
    const GLenum alphaSources[3] = {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
    for (uint32_t i = 0; i < 3; ++i)
    {
        // An operand the operation does not use stays 0 and is not sent.
        if ((stage.dirty & (1u << (kStageColorSource0 + i))) && w[kStageColorSource0 + i] != 0)
            LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, colorSources[i], CombineSourceGL(w[kStageColorSource0 + i])));
    }
    if (stage.dirty & (1u << kStageAlphaOperation))
        LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, AlphaOperationGL(w[kStageAlphaOperation])));
    for (uint32_t i = 0; i < 3; ++i)
    {
        if ((stage.dirty & (1u << (kStageAlphaSource0 + i))) && w[kStageAlphaSource0 + i] != 0)
            LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, alphaSources[i], CombineSourceGL(w[kStageAlphaSource0 + i])));
    }
    stage.dirty &= ~((1u << kStageColorOperation) | (7u << kStageColorSource0) | (1u << kStageAlphaOperation) |
                     (7u << kStageAlphaSource0));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Wrap(w[kStageWrapS], caps.mirroredRepeat)));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Wrap(w[kStageWrapT], caps.mirroredRepeat)));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, MagnificationFilter(w[kStageFilter])));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                                 MinificationFilter(w[kStageFilter], w[kStageMipmapMode], caps.mipmaps)));
    if (caps.anisotropicFiltering)
        LUMO_GL_CALL(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                     static_cast<GLfloat>(w[kStageAnisotropy])));
    if (caps.lodBias && (stage.dirty & (1u << kStageLodBias)))
    {
        LUMO_GL_CALL(glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, WordFloat(w[kStageLodBias])));
        stage.dirty &= ~(1u << kStageLodBias);
    }
}

// The shared vertex buffer's streams (position, normal, colour and the two
// coordinate sets) as client arrays, read from a driver buffer when the
// stream has one.
void GFXDeviceContext::BindClientArrays_GLES(bool enable)
{
    struct ClientArray
    {
        VertexStream stream;
        GLenum array;
        GLint components;
        GLenum type;
        uint32_t unit;
    };
    static const ClientArray kArrays[] = {
        {kStreamPosition, GL_VERTEX_ARRAY, 3, GL_FLOAT, 0},
        {kStreamNormal, GL_NORMAL_ARRAY, 3, GL_FLOAT, 0},
        {kStreamColor, GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE, 0},
        {kStreamTexCoord0, GL_TEXTURE_COORD_ARRAY, 2, GL_FLOAT, 0},
        {kStreamTexCoord1, GL_TEXTURE_COORD_ARRAY, 2, GL_FLOAT, 1},
    };
    for (const ClientArray& a : kArrays)
    {
        const VertexStreamRecord& s = m_streams[a.stream];
        if (!s.buffer && !s.memory)
            continue;
        if (a.array == GL_TEXTURE_COORD_ARRAY)
            LUMO_GL_CALL(glClientActiveTexture(GL_TEXTURE0 + a.unit));
        if (!enable)
        {
            LUMO_GL_CALL(glDisableClientState(a.array));
            continue;
        }
        const bool shared = a.stream == kStreamPosition || (m_sharedStreams & (1u << a.stream)) != 0;
        // Summed in pointer width, as on the ES 2.0 path.
        const uintptr_t offset = static_cast<uintptr_t>(s.offset) + (shared ? m_baseVertexOffset : 0u);
        const uint8_t* pointer =
            s.buffer ? reinterpret_cast<const uint8_t*>(offset) : static_cast<const uint8_t*>(s.memory) + offset;
        LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, s.buffer));
        switch (a.array)
        {
        case GL_VERTEX_ARRAY:
            LUMO_GL_CALL(glVertexPointer(a.components, a.type, static_cast<GLsizei>(s.stride), pointer));
            break;
        case GL_NORMAL_ARRAY: LUMO_GL_CALL(glNormalPointer(a.type, static_cast<GLsizei>(s.stride), pointer)); break;
        case GL_COLOR_ARRAY:
            LUMO_GL_CALL(glColorPointer(a.components, a.type, static_cast<GLsizei>(s.stride), pointer));
            break;
        default:
            LUMO_GL_CALL(glTexCoordPointer(a.components, a.type, static_cast<GLsizei>(s.stride), pointer));
            break;
        }
        LUMO_GL_CALL(glEnableClientState(a.array));
    }
    LUMO_GL_CALL(glClientActiveTexture(GL_TEXTURE0));
    if (!enable)
        LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, 0));
}

} // namespace EngineCore
} // namespace Orrery
