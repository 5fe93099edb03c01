// The ES 2.0 draws of the device context: the vertex streams bound to the
// program's attribute slots, the program's uniforms fed from the context
// (matrices, material, texture stages, lights, then the dirty constant
// registers), the draw call, and the attribute arrays switched off again. A
// uniform, attribute pointer or buffer binding the driver has already is not
// sent again.
#include "GLES2AttributeSlots.h"
#include "GLES2DriverState.h"
#include "GLES2UniformIndices.h"

#include "EngineCore/LowLevel/Core/FloatLanes.h"
#include "EngineCore/LowLevel/Core/Matrix44Lanes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"

#include <GLES2/gl2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
typedef GFXDeviceContext DrawContext;

// How a stream feeds its attribute.
struct GLES2StreamFormat
{
    DrawContext::VertexStream stream;
    uint32_t slot; // the second coordinate set's slot depends on the device
    GLint components;
    GLenum type;
    GLboolean normalised;
};
// In the order the streams are bound: where two streams share a slot (an
// 8-attribute device), the weights, bound later, win.
const GLES2StreamFormat kGLES2StreamFormats[] = {
    {DrawContext::kStreamNormal, kGLES2AttributeNormal, 3, GL_FLOAT, GL_FALSE},
    {DrawContext::kStreamTangent, kGLES2AttributeTangent, 4, GL_FLOAT, GL_FALSE},
    {DrawContext::kStreamLightmap, kGLES2AttributeLmpCoord, 2, GL_FLOAT, GL_FALSE},
    {DrawContext::kStreamTexCoord0, kGLES2AttributeTexCoord0, 2, GL_FLOAT, GL_FALSE},
    {DrawContext::kStreamTexCoord1, kGLES2AttributeTexCoord1Own, 2, GL_FLOAT, GL_FALSE},
    {DrawContext::kStreamMatrixIndices, kGLES2AttributeMatrix, 4, GL_UNSIGNED_BYTE, GL_FALSE},
    {DrawContext::kStreamWeights, kGLES2AttributeWeight, 4, GL_UNSIGNED_BYTE, GL_TRUE},
    {DrawContext::kStreamColor, kGLES2AttributeColor, 4, GL_UNSIGNED_BYTE, GL_TRUE},
    {DrawContext::kStreamPosition, kGLES2AttributePosition, 3, GL_FLOAT, GL_FALSE},
};

const float kGLES2ByteScale = 1.0f / 255.0f;
const float kGLES2MinSquaredLength = 1e-10f;

uint32_t GLES2StreamSlot(const GLES2StreamFormat& format, int32_t maxVertexAttribs)
{
    return format.stream == DrawContext::kStreamTexCoord1 ? GetGLES2TexCoord1Slot(maxVertexAttribs) : format.slot;
}

// A vertex uniform by its index, unless the program has that value already.
void GLES2SendVector(const int32_t* locations, uint32_t index, float x, float y, float z, float w)
{
    GLES2DriverState::SendVector(GLES2DriverState::kVertexUniformBase + index, locations[index], x, y, z, w);
}

// Column k of a matrix (the four values one row-vector product takes).
void GLES2SendColumn(const int32_t* locations, uint32_t index, const Matrix44& m, uint32_t k)
{
    GLES2SendVector(locations, index, m.m[k], m.m[k + 4], m.m[k + 8], m.m[k + 12]);
}

void GLES2SendRow(const int32_t* locations, uint32_t index, const float* row)
{
    GLES2SendVector(locations, index, row[0], row[1], row[2], row[3]);
}

// Vertex uniforms index .. index + count - 1 from rows of four floats.
void GLES2SendRows(const int32_t* locations, uint32_t index, const float (*rows)[4], uint32_t count)
{
    GLES2DriverState::SendVectors(GLES2DriverState::kVertexUniformBase + index, locations + index, rows, count);
}

// The four columns of a matrix (its rows in r) as rows: a transpose in
// vector registers rather than one gather per column sent.
void GLES2Columns(const FloatLanes (&r)[4], float (&columns)[4][4])
{
    const FloatLanes low01 = LUMO_LANES_SHUFFLE(r[0], r[1], 0, 4, 1, 5);
    const FloatLanes low23 = LUMO_LANES_SHUFFLE(r[2], r[3], 0, 4, 1, 5);
    const FloatLanes high01 = LUMO_LANES_SHUFFLE(r[0], r[1], 2, 6, 3, 7);
    const FloatLanes high23 = LUMO_LANES_SHUFFLE(r[2], r[3], 2, 6, 3, 7);
    StoreLanes(columns[0], LUMO_LANES_SHUFFLE(low01, low23, 0, 1, 4, 5));
    StoreLanes(columns[1], LUMO_LANES_SHUFFLE(low01, low23, 2, 3, 6, 7));
    StoreLanes(columns[2], LUMO_LANES_SHUFFLE(high01, high23, 0, 1, 4, 5));
    StoreLanes(columns[3], LUMO_LANES_SHUFFLE(high01, high23, 2, 3, 6, 7));
}

// The rows of a matrix in vector registers.
void GLES2Rows(const Matrix44& m, FloatLanes (&rows)[4])
{
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int k = 0; k < 4; ++k)
        rows[k] = LoadLanes(m.m + 4 * k);
}

// The rows of a x b (row vectors: a applies first), as Matrix44::Multiply
// makes them.
void GLES2Products(const FloatLanes (&a)[4], const FloatLanes (&b)[4], FloatLanes (&result)[4])
{
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int k = 0; k < 4; ++k)
        result[k] = RowTimesRows(a[k], b);
}

void GLES2StoreRows(const FloatLanes (&rows)[4], Matrix44& m)
{
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int k = 0; k < 4; ++k)
        StoreLanes(m.m + 4 * k, rows[k]);
}

// The two matrices equal bit for bit: one compare in vector registers
// where there are any.
bool GLES2SameMatrix(const Matrix44& a, const Matrix44& b)
{
#if defined(__SSE2__)
    const __m128i* x = reinterpret_cast<const __m128i*>(a.m);
    const __m128i* y = reinterpret_cast<const __m128i*>(b.m);
    const __m128i low = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(x), _mm_loadu_si128(y)),
                                      _mm_cmpeq_epi32(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1)));
    const __m128i high = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(x + 2), _mm_loadu_si128(y + 2)),
                                       _mm_cmpeq_epi32(_mm_loadu_si128(x + 3), _mm_loadu_si128(y + 3)));
    return _mm_movemask_epi8(_mm_and_si128(low, high)) == 0xFFFF;
#else
    return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
#endif
}

// Unit length, or the zero vector for a direction too short to have one.
Vector3 GLES2Normalised(const Vector3& v)
{
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (squared <= kGLES2MinSquaredLength)
        return Vector3(0.0f, 0.0f, 0.0f);
    const float scale = 1.0f / std::sqrt(squared);
    return Vector3(v.x * scale, v.y * scale, v.z * scale);
}

// The four channels of a colour as fractions of 255 (red first), each the
// same product a channel taken alone gives: unpacked in vector registers
// where there are any.
FloatLanes GLES2ColorLanes(GFXColor color)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(color)));
    bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
    const __m128 lanes = _mm_mul_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(kGLES2ByteScale));
    FloatLanes result;
    std::memcpy(&result, &lanes, sizeof(result));
    return result;
#else
    return FloatLanes{GFXColorRed(color) * kGLES2ByteScale, GFXColorGreen(color) * kGLES2ByteScale,
                      GFXColorBlue(color) * kGLES2ByteScale, GFXColorAlpha(color) * kGLES2ByteScale};
#endif
}

void GLES2SendLanes(const int32_t* locations, uint32_t index, const FloatLanes& lanes)
{
    float values[4];
    std::memcpy(values, &lanes, sizeof(values));
    GLES2DriverState::SendVector(GLES2DriverState::kVertexUniformBase + index, locations[index], values);
}

// A directional light's eye-space vectors, kept per light slot with the
// bits they were made from: a still camera over a still light would
// otherwise transform and normalise the same direction on every draw.
// The vectors depend on nothing else, so any context may reuse them.
struct GLES2LightVectors
{
    Matrix44 view;
    Vector3 source;
    Vector3 direction;
    Vector3 half;
    bool valid;
};
GLES2LightVectors s_gles2LightVectors[kGLES2LightSlots];

const GLES2LightVectors& GLES2DirectionalVectors(uint32_t slot, const Matrix44& view, const Vector3& source)
{
    GLES2LightVectors& memo = s_gles2LightVectors[slot];
    if (memo.valid && std::memcmp(memo.view.m, view.m, sizeof(view.m)) == 0 &&
        std::memcmp(&memo.source, &source, sizeof(source)) == 0)
        return memo;
    Vector3 direction;
    Matrix44::TransformDirection(direction, view, source);
    memo.direction = GLES2Normalised(direction);
    const Vector3& d = memo.direction;
    memo.half = GLES2Normalised(Vector3(-d.x, -d.y, 1.0f - d.z));
    memo.view = view;
    memo.source = source;
    memo.valid = true;
    return memo;
}
} // namespace

bool GFXDeviceContext::CanDraw_GLES2() const
{
    return m_linkedProgram != 0 && m_vertexUniforms && m_fragmentUniforms;
}

int GFXDeviceContext::DrawIndexedPrimitives_GLES2(uint32_t mode, uint32_t byteOffset, uint32_t count, uint32_t type,
                                                  uint32_t buffer)
{
    if (!CanDraw_GLES2())
        return 0;
    SetupVertexAttributes_GLES2();
    SetupUniforms_GLES2();
    // The index buffer stays bound for the next draw; a context reset
    // unbinds it.
    LUMO_GL_CALL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer));
    GLES2DriverState::IndexBufferLeftBound();
    LUMO_GL_CALL(glDrawElements(mode, static_cast<GLsizei>(count), type,
                                reinterpret_cast<const void*>(static_cast<uintptr_t>(byteOffset))));
    ResetVertexAttributes_GLES2();
    return 1;
}

int GFXDeviceContext::DrawIndexedPrimitivesFromMemory_GLES2(uint32_t mode, const void* indices, uint32_t count,
                                                            uint32_t type, uint32_t byteOffset)
{
    if (!CanDraw_GLES2() || !indices)
        return 0;
    SetupVertexAttributes_GLES2();
    SetupUniforms_GLES2();
    GLES2DriverState::UnbindIndexBuffer();
    LUMO_GL_CALL(glDrawElements(mode, static_cast<GLsizei>(count), type,
                                static_cast<const uint8_t*>(indices) + byteOffset));
    ResetVertexAttributes_GLES2();
    return 1;
}

int GFXDeviceContext::DrawPrimitives_GLES2(uint32_t mode, uint32_t first, uint32_t count)
{
    if (!CanDraw_GLES2())
        return 0;
    SetupVertexAttributes_GLES2();
    SetupUniforms_GLES2();
    LUMO_GL_CALL(glDrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(count)));
    ResetVertexAttributes_GLES2();
    return 1;
}

bool GFXDeviceContext::SameFedStreams_GLES2(int32_t maxAttribs) const
{
    const FedStreams& fed = m_fedStreams;
    // No record changed since: the same streams set are the same streams.
    // Every field compared at once, without a branch per field.
    const uint64_t differ = (fed.epoch ^ GLES2DriverState::AttributeEpoch()) | (fed.streamChanges ^ m_streamChanges) |
                            static_cast<uint32_t>(fed.maxAttribs ^ maxAttribs) |
                            (fed.baseOffset ^ m_baseVertexOffset) | static_cast<uint32_t>(fed.shared ^ m_sharedStreams) |
                            static_cast<uint32_t>(fed.set ^ m_setStreams);
    return fed.valid && differ == 0;
}

void GFXDeviceContext::SetupVertexAttributes_GLES2()
{
    const int32_t maxAttribs = m_device ? static_cast<int32_t>(m_device->GetCapabilities().vertexAttributes) : 0;
    // The same streams over an attribute state nothing has touched since
    // they were set up: every pointer and switch below would be skipped.
    if (SameFedStreams_GLES2(maxAttribs))
        return;
    // Buffer 0 may be bound already, so "none bound yet" needs its own value.
    uint64_t boundLast = UINT64_MAX;
    uint32_t fed = 0;
    for (const GLES2StreamFormat& format : kGLES2StreamFormats)
    {
        const VertexStreamRecord& s = GetVertexStream(format.stream);
        const bool shared = format.stream == kStreamPosition || (m_sharedStreams & (1u << format.stream)) != 0;
        // Summed in pointer width: two 32-bit offsets may pass 4 GiB together.
        const uintptr_t offset = static_cast<uintptr_t>(s.offset) + (shared ? m_baseVertexOffset : 0u);
        const uint8_t* pointer;
        uint32_t buffer;
        if (s.buffer)
        {
            buffer = s.buffer;
            pointer = reinterpret_cast<const uint8_t*>(offset);
        }
        else if (s.memory)
        {
            buffer = 0;
            pointer = static_cast<const uint8_t*>(s.memory) + offset;
        }
        else
            continue;
        // The driver state skips a pointer the slot already has, and the
        // buffer binding with it.
        const uint32_t slot = GLES2StreamSlot(format, maxAttribs);
        GLES2DriverState::PointAttribute(slot, buffer, format.components, format.type, format.normalised == GL_TRUE,
                                         s.stride, pointer, boundLast);
        GLES2DriverState::EnableAttribute(slot);
        fed |= 1u << slot;
    }
    // Arrays an earlier draw of the pass left on, and this one does not feed.
    GLES2DriverState::DisableAttributesOutside(fed);
    FedStreams& record = m_fedStreams;
    record.valid = true;
    record.epoch = GLES2DriverState::AttributeEpoch();
    record.maxAttribs = maxAttribs;
    record.shared = m_sharedStreams;
    record.baseOffset = m_baseVertexOffset;
    record.set = m_setStreams;
    record.streamChanges = m_streamChanges;
}

void GFXDeviceContext::ResetVertexAttributes_GLES2()
{
    if (m_keepVertexArrays)
        return;
    const int32_t maxAttribs = m_device ? static_cast<int32_t>(m_device->GetCapabilities().vertexAttributes) : 0;
    for (const GLES2StreamFormat& format : kGLES2StreamFormats)
    {
        const VertexStreamRecord& s = GetVertexStream(format.stream);
        if (s.buffer || s.memory)
            GLES2DriverState::DisableAttribute(GLES2StreamSlot(format, maxAttribs));
    }
}

void GFXDeviceContext::SetupUniforms_GLES2()
{
    UseLinkedProgram_GLES2();
    SetupMatrixUniforms_GLES2();
    // Draws of one material mostly repeat these: each would be compared
    // and left out.
    SentUniforms& sent = m_sentUniforms;
    if (!sent.valid || sent.requestChanges != s_requestChanges ||
        sent.uniformEpoch != GLES2DriverState::UniformEpoch() ||
        !GLES2SameMatrix(sent.view, m_view))
    {
        const int32_t* loc = m_vertexUniforms;
        GLES2SendLanes(loc, kGLES2UniformEmissive, GLES2ColorLanes(m_requested[kEmissionColor]));
        const float shininess = static_cast<float>(m_requested[kShininess]);
        FloatLanes specular = GLES2ColorLanes(m_requested[kSpecularColor]);
        specular[3] = shininess;
        GLES2SendLanes(loc, kGLES2UniformSpecular, specular);
        GLES2SendVector(loc, kGLES2UniformShininess, shininess, 0.0f, 0.0f, 0.0f);
        SetupStageUniforms_GLES2();
        if (m_requested[kLightingEnable])
            SetupLightUniforms_GLES2();
        sent.valid = true;
        sent.requestChanges = s_requestChanges;
        sent.uniformEpoch = GLES2DriverState::UniformEpoch();
        sent.view = m_view;
    }
    SetupRegisterUniforms_GLES2();
}

void GFXDeviceContext::SetupMatrixUniforms_GLES2()
{
    const int32_t* loc = m_vertexUniforms;
    // The products stay in vector registers: each row the bits
    // Matrix44::Multiply gives (model x view, then x projection).
    FloatLanes view[4], model[4], modelView[4];
    GLES2Rows(m_view, view);
    GLES2Rows(m_model, model);
    GLES2Products(model, view, modelView);
    float columns[4][4];
    if (loc[kGLES2UniformModelViewProjRow0] >= 0)
    {
        FloatLanes projection[4], mvp[4];
        GLES2Rows(m_projection, projection);
        GLES2Products(modelView, projection, mvp);
        GLES2Columns(mvp, columns);
        GLES2SendRows(loc, kGLES2UniformModelViewProjRow0, columns, 4);
    }
    if (loc[kGLES2UniformModelViewITRow0] >= 0)
    {
        // Inverted in registers, as Matrix44::InvertFrom inverts; where it
        // would leave the adjugate for elimination, InvertFrom decides. A
        // singular model-view keeps itself (the inversion leaves the source
        // then): normals come out skewed rather than as garbage.
        FloatLanes inverse[4];
        if (!Matrix44Lanes::InvertRows(modelView, inverse))
        {
            Matrix44 source(Matrix44::kUninitialised);
            GLES2StoreRows(modelView, source);
            Matrix44::InvertFrom(source, source);
            GLES2Rows(source, inverse);
        }
        // The inversion leaves a zero the sign the translation's rounding
        // gives it, so objects that only move flip the sign from draw to
        // draw; the shader cannot tell -0 from +0, the compare before each
        // send can. Made +0 (x + 0 is x for any other x), a row resent only
        // for the signs of its zeros is not sent.
        const FloatLanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
        float rows[3][4];
        StoreLanes(rows[0], inverse[0] + zero);
        StoreLanes(rows[1], inverse[1] + zero);
        StoreLanes(rows[2], inverse[2] + zero);
        GLES2SendRows(loc, kGLES2UniformModelViewITRow0, rows, 3);
    }
    if (loc[kGLES2UniformModelViewRow0] >= 0)
    {
        GLES2Columns(modelView, columns);
        GLES2SendRows(loc, kGLES2UniformModelViewRow0, columns, 4);
    }
    else if (loc[kGLES2UniformModelViewRow2] >= 0)
        GLES2SendVector(loc, kGLES2UniformModelViewRow2, modelView[0][2], modelView[1][2], modelView[2][2],
                        modelView[3][2]);
}

namespace {
// Stage s's generation rows and texture matrix, each when its stage word
// asks for it. Out of line: most draws' stages want neither.
__attribute__((noinline)) void GLES2SendStage(const int32_t* loc, const GFXDeviceContext::Stage& stage, uint32_t s)
{
    if (stage.words[DrawContext::kStageTexCoordMode] != DrawContext::kTexCoordModeNone)
    {
        for (uint32_t row = 0; row < 4; ++row)
            GLES2SendRow(loc, kGLES2UniformTexGen0Row0 + 4 * row + s, stage.texGenRows[row]);
    }
    if (stage.words[DrawContext::kStageTextureMatrixEnable])
    {
        GLES2SendColumn(loc, kGLES2UniformTexMod0Row0 + s, stage.textureMatrix, 0);
        GLES2SendColumn(loc, kGLES2UniformTexMod0Row0 + 4 + s, stage.textureMatrix, 1);
    }
}
} // namespace

void GFXDeviceContext::SetupStageUniforms_GLES2()
{
    const uint32_t stages = m_generatingStages & ((1u << kGLES2UniformStages) - 1u);
    for (uint32_t set = stages; set; set &= set - 1u)
    {
        const uint32_t s = static_cast<uint32_t>(__builtin_ctz(set));
        GLES2SendStage(m_vertexUniforms, m_stages[s], s);
    }
}

void GFXDeviceContext::SetupLightUniforms_GLES2()
{
    const int32_t* loc = m_vertexUniforms;
    const FloatLanes diffuse = GLES2ColorLanes(m_requested[kDiffuseColor]);
    uint32_t slot = 0;
    for (uint32_t k = 0; k < m_dirLights.GetCount() && slot < kGLES2LightSlots; ++k, ++slot)
    {
        const DirLight& light = m_dirLights[k];
        const GLES2LightVectors& vectors = GLES2DirectionalVectors(slot, m_view, light.direction);
        const Vector3& d = vectors.direction;
        const Vector3& half = vectors.half;
        const uint32_t base = kGLES2UniformLight0Dir + 4 * slot;
        GLES2SendVector(loc, base + kGLES2LightDir, -d.x, -d.y, -d.z, 0.0f);
        GLES2SendVector(loc, base + kGLES2LightHalf, half.x, half.y, half.z, 0.0f);
        FloatLanes color = GLES2ColorLanes(light.color) * diffuse;
        color[3] = 0.0f;
        GLES2SendLanes(loc, base + kGLES2LightColor, color);
    }
    for (uint32_t j = 0; j < m_pntLights.GetCount() && slot < kGLES2LightSlots; ++j, ++slot)
    {
        const PntLight& light = m_pntLights[j];
        Vector3 position;
        Matrix44::TransformPointHomogeneous(position, m_view, light.position);
        const uint32_t base = kGLES2UniformLight0Dir + 4 * slot;
        GLES2SendVector(loc, base + kGLES2LightPos, position.x, position.y, position.z, light.attenuation);
        FloatLanes color = GLES2ColorLanes(light.color) * diffuse;
        color[3] = light.attenuation;
        GLES2SendLanes(loc, base + kGLES2LightColor, color);
    }
}

void GFXDeviceContext::SetupRegisterUniforms_GLES2()
{
    const int32_t* loc = m_vertexUniforms;
    ConstantTracking& vt = m_vertexTracking;
    for (int32_t j = vt.firstSlot < 0 ? 0 : vt.firstSlot; j < vt.endSlot; ++j)
    {
        if (!(vt.writtenMask[j >> 5] & (1u << (j & 31))))
            continue;
        const uint8_t index = m_vertexConstantUniforms[j];
        if (index == kGLES2UniformModelMatrixRow1 || index == kGLES2UniformHeightFogParams ||
            (index >= kGLES2UniformCustom0 && index <= kGLES2UniformCustom7))
        {
            GLES2DriverState::SendVector(GLES2DriverState::kVertexUniformBase + index, loc[index],
                                         m_vertexConstants[j]);
        }
        else if (index == kGLES2UniformSkinMatrices && vt.endInUse > kGLES2UniformSkinMatrices)
        {
            // The palette runs to the last register in use, but never past
            // the register file or the program's rows.
            int32_t count = vt.endInUse - kGLES2UniformSkinMatrices;
            if (count > static_cast<int32_t>(kConstantSlots) - j)
                count = static_cast<int32_t>(kConstantSlots) - j;
            if (count > static_cast<int32_t>(kGLES2SkinMatrixRows))
                count = kGLES2SkinMatrixRows;
            if (loc[index] >= 0)
                LUMO_GL_CALL(glUniform4fv(loc[index], count, m_vertexConstants[j]));
        }
    }
    ConstantTracking& ft = m_fragmentTracking;
    if (m_fragmentConstantUniforms[0] == kGLES2FragmentUniformAlphaParams)
    {
        m_fragmentConstants[0][0] = GetRequestedFloat(kAlphaReference);
        ft.writtenMask[0] |= 1u;
        ft.firstSlot = 0;
        if (ft.endSlot < 1)
            ft.endSlot = 1;
    }
    for (int32_t j = ft.firstSlot < 0 ? 0 : ft.firstSlot; j < ft.endSlot; ++j)
    {
        if (!(ft.writtenMask[j >> 5] & (1u << (j & 31))))
            continue;
        const uint8_t index = m_fragmentConstantUniforms[j];
        if (index < GFXDevice::kLinkedFragmentUniforms)
            GLES2DriverState::SendVector(GLES2DriverState::kFragmentUniformBase + index, m_fragmentUniforms[index],
                                         m_fragmentConstants[j]);
    }
    ResetConstantTracking();
}

} // namespace EngineCore
} // namespace Orrery
