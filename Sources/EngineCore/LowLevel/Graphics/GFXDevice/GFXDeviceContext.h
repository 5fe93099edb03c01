// The render-state cache of one OpenGL ES context. Drawing code writes the
// requested state here and marks what differs from the applied copy dirty;
// ApplyStates sends only the dirty part to the back-end and records it as
// applied. Also holds the texture stages, the program constant blocks, the
// fixed-function lights and the three transform matrices. Graphics device
// layer; one per drawable render target, made with it and living as long as
// it. Exactly one context is current per process. Main thread only.
#pragma once

#include "GFXColor.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Assert.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>
#include <cstring>

namespace Orrery {
namespace EngineCore {

class GFXDevice;

class GFXDeviceContext
{
public:
    // Words of the requested and applied state blocks. Word n has dirty bit
    // 1 << (n % 32) in mask A (n < 32) or mask B.
    enum StateWord : uint8_t
    {
        kBlendEnable, kBlendSourceFactor, kBlendDestinationFactor, kAlphaTestEnable, kAlphaFunction,
        kAlphaReference, kColorMaterialEnable, kColorWriteMask, kCullEnable, kDepthTestEnable, kDepthWriteEnable,
        kFogEnable, kFogColor, kFogDensity, kLightingEnable, kNormalizeEnable, kPolygonOffsetFillEnable,
        kStencilTestEnable, kStencilWriteMask, kStencilFunction, kStencilReference, kStencilFunctionMask,
        kStencilFailOperation, kStencilDepthPassOperation, kStencilDepthFailOperation, kShadeModel, kCullFace,
        kFillMode, kDepthFunction, kPolygonOffset, kCurrentColor, kLineWidth,
        kEmissionColor, kAmbientColor, kDiffuseColor, kSpecularColor, kShininess, kTextureEnvColor,
        kLineSmoothEnable, kFogStart, kFogEnd, kViewportX, kViewportY, kViewportWidth, kViewportHeight,
        kAlphaBlendEnable, kAlphaBlendSourceFactor, kAlphaBlendDestinationFactor, kSlopeScaleDepthBias,
        kScissorX, kScissorY, kScissorWidth, kScissorHeight,
        kStateWordCount
    };

    enum BlendFactor : uint32_t
    {
        kBlendZero = 16, kBlendOne = 32, kBlendSourceColor = 64, kBlendDestinationColor = 128,
        kBlendSourceAlpha = 256, kBlendOneMinusSourceAlpha = 512, kBlendOneMinusSourceColor = 1024
    };
    enum Comparison : uint32_t
    {
        kCompareLess = 1024, kCompareLessEqual = 2048, kCompareGreater = 4096, kCompareGreaterEqual = 8192,
        kCompareNever = 0x4000, kCompareAlways = 0x8000, kCompareEqual = 0x10000, kCompareNotEqual = 0x20000
    };
    enum StencilOperation : uint32_t
    {
        kStencilKeep = 0x40000, kStencilZero = 0x80000, kStencilReplace = 0x100000, kStencilIncrement = 0x200000,
        kStencilDecrement = 0x400000, kStencilInvert = 0x800000
    };
    enum CullFaceCode : uint32_t { kCullFront = 0x1000000, kCullBack = 0x2000000 };
    enum ShadeModelCode : uint32_t { kShadeFlat = 0x4000000, kShadeSmooth = 0x8000000 };
    enum FillModeCode : uint32_t { kFillSolid = 256, kFillWireframe = 512 };
    enum ColorMaskBits : uint32_t { kMaskRed = 1, kMaskGreen = 2, kMaskBlue = 4, kMaskAlpha = 8 };

    // Words of a texture stage record; word n has stage dirty bit 1 << n.
    enum StageWord : uint8_t
    {
        kStageColorWord, kStageColorOperation, kStageColorSource0, kStageColorSource1, kStageColorSource2,
        kStageColorExtra, kStageAlphaWord, kStageAlphaOperation, kStageAlphaSource0, kStageAlphaSource1,
        kStageAlphaSource2, kStageAlphaExtra, kStageTexCoordMode, kStageWrapS, kStageWrapT, kStageMipmapMode,
        kStageFilter, kStageAnisotropy, kStageLodBias, kStageTextureMatrixEnable, kStageExtra0, kStageExtra1,
        kStageWordCount
    };
    enum CombineOperation : uint32_t
    {
        kCombineModulate = 0, kCombineModulate2x = 1, kCombineAdd = 2, kCombineInterpolate = 3, kCombineReplace = 4
    };
    enum CombineSource : uint32_t
    {
        kSourcePrimaryColor = 6, kSourcePrevious = 7, kSourceConstant = 8, kSourceTexture = 9,
        kSourceTexture0 = 10, kSourceTexture1 = 11
    };
    enum WrapMode : uint32_t { kWrapRepeat = 19, kWrapMirroredRepeat = 20, kWrapClamp = 21, kWrapClampToEdge = 22 };
    enum MipmapMode : uint32_t
    {
        kMipmapNone = 23, kMipmapNearest = 24, kMipmapLinear = 25,
        kMipmapNone2 = 26, kMipmapNearest2 = 27, kMipmapLinear2 = 28
    };
    enum FilterMode : uint32_t { kFilterNearest = 29, kFilterLinear = 30 };

    static const uint32_t kMaxStages = 8;
    static const uint32_t kConstantSlots = 256;
    static const uint32_t kTexCoordModeNone = 31;
    // Coordinates generated from the position: planar, projected.
    static const uint32_t kTexCoordModePlanar = 35, kTexCoordModeScreen = 36;
    // The fixed-function back-end's own generation: the object position is
    // the stage's coordinates, which the stage's texture matrix maps (and
    // may project: its q divides).
    static const uint32_t kTexCoordModePosition = 37;

    struct Stage
    {
        uint32_t texture;     // driver handle, 0 for none
        uint8_t textureFlags; // the texture's flags byte (bit 1: has mipmaps)
        // Size in texels, 0 when the setter did not give it: the texel
        // scale of programs that read the unit with texel coordinates.
        uint16_t width, height;
        Matrix44 textureMatrix;
        uint32_t dirty;
        uint32_t words[kStageWordCount];
        // Texture-coordinate generation, four rows of four floats; sent by
        // the ES 2.0 draw while the generation mode is not kTexCoordModeNone.
        float texGenRows[4][4];
    };

    // The vertex streams of a draw, in this order.
    enum VertexStream : uint8_t
    {
        kStreamPosition, kStreamNormal, kStreamColor, kStreamTexCoord0, kStreamTexCoord1, kStreamLightmap,
        kStreamWeights, kStreamMatrixIndices, kStreamTangent,
        kStreamCount
    };
    // A stream reads a driver buffer when it has one, else client memory;
    // with neither it is not fed. Offset and stride are in bytes.
    struct VertexStreamRecord
    {
        const void* memory;
        uint32_t buffer;
        uint32_t stride;
        uint32_t offset;
        // Always 0: the record has no padding.
        uint32_t reserved;
    };

    struct DirLight
    {
        GFXColor color;
        Vector3 direction;
    };
    struct PntLight
    {
        GFXColor color;
        Vector3 position;
        float attenuation;
    };

    // Written slots of a constant block, reset after each upload.
    struct ConstantTracking
    {
        int32_t lowestUniform;
        int32_t highestUniformEnd;
        int32_t firstSlot;
        int32_t endSlot;
        uint32_t writtenMask[kConstantSlots / 32];
        // Registers written since the last upload, dirty or not (-1 and 0
        // when none); the skin palette's length is read from its end.
        int32_t firstInUse;
        int32_t endInUse;
    };

    // device may be null (a context that applies nothing); the size is the
    // surface's in pixels.
    GFXDeviceContext(GFXDevice* device, uint16_t surfaceWidth, uint16_t surfaceHeight);
    GFXDeviceContext(const GFXDeviceContext&) = delete;
    GFXDeviceContext& operator=(const GFXDeviceContext&) = delete;

    // The driver type that every context operation dispatches on: 3 ES 2.0,
    // 2 ES 1.1; the back-end's window creation sets it. Any other value makes
    // the operations do nothing and return 0.
    static void SetDriverType(uint8_t type) { s_driverType = type; }
    static uint8_t GetDriverType() { return s_driverType; }

    // Requested values back to their defaults and every dirty bit set; the
    // applied copy is untouched, so the next apply sends every state.
    void Reset();
    // The same requested values, where no GL but this context's has run
    // since its last apply (the end of a scene, the present; a frame without
    // a scene lets the platform's GL in before the present, which only the
    // next scene's begin forgets): only the states whose reset value the
    // driver lacks are dirty, and the driver state is kept, but for the
    // arrays and the index buffer a draw left on, which go off as after a
    // reset. ES 1.1 contexts reset fully.
    void ResetOverOwnState();
    // Makes context (or none) current. With reset, the old context is reset,
    // applied and flushed first, and the new one reset and applied. 1.
    static int MakeCurrent(GFXDeviceContext* context, bool reset);
    static GFXDeviceContext* GetCurrent() { return s_current; }
    // Leaves no context current when this one is, without touching it: for
    // a context about to be deleted.
    static void Forget(GFXDeviceContext* context)
    {
        if (s_current == context)
            s_current = nullptr;
    }

    // False when a scene is already begun, or the back-end refused.
    bool BeginScene();
    // False when no scene is begun.
    bool EndScene();
    // Clears the chosen buffers; the colour channel flags mask the colour
    // clear only until the next apply restores the requested mask.
    int Clear(bool color, bool depth, bool stencil, GFXColor clearColor, bool red, bool green, bool blue,
              bool alpha);
    // Finishes when finish is true, else flushes.
    int Flush(bool finish);
    // Sends the dirty states, then records the requested block as applied.
    int ApplyStates();
    // For the device's draws: as ApplyStates, but nothing at all when
    // nothing was requested since this context's last apply reached the
    // driver (no dirty word, no stage or program change, no reset, no other
    // context's apply or texture binding in between). 1.
    int ApplyChangedStates();
    // For the device's draws of a pass: a draw leaves its vertex attribute
    // arrays on, and the next draw turns off only those it does not feed.
    // A reset turns every array off and ends this.
    void KeepVertexArrays() { m_keepVertexArrays = true; }
    // The platform shell presents the frame: nothing here.
    // The back-end's draws; primitive is the driver's mode, type its index
    // type. On OpenGL ES 2.0 nothing is drawn (0) unless a linked program
    // with its uniform tables is set. 1 when drawn.
    // Inline: the dispatch of every buffered draw.
    int DrawIndexedFromBuffer(uint32_t primitive, uint32_t byteOffset, uint32_t count, uint32_t type,
                              uint32_t buffer)
    {
        if (s_driverType == 3)
            return DrawIndexedPrimitives_GLES2(primitive, byteOffset, count, type, buffer);
        return DrawIndexedFromBuffer_GLES(primitive, byteOffset, count, type, buffer);
    }
    int DrawIndexed(uint32_t primitive, uint32_t byteOffset, uint32_t count, uint32_t type, const void* indices);
    int DrawArrays(uint32_t primitive, uint32_t first, uint32_t count);
    int Present() { return s_driverType == 2 || s_driverType == 3 ? 1 : 0; }

    // Stores the value and marks the word dirty when it differs from the
    // applied value (a dirty bit already set stays set).
    // Inline: a draw sets a few dozen words, most of them unchanged.
    void SetState(StateWord word, uint32_t value)
    {
        if (m_requested[word] != value)
        {
            m_requested[word] = value;
            ++s_requestChanges;
        }
        if (value != m_applied[word])
            SetDirty(word);
    }
    // SetState for the four words from first, in order. Where each already
    // requests its value nothing changes: a word requested apart from its
    // applied value is dirty already (every writer of the two blocks keeps
    // it so), so SetState would only store what is there.
    void SetStateRun(StateWord first, const uint32_t values[4])
    {
        LUMO_ASSERT(first + 4u <= kStateWordCount);
        uint64_t have[2], want[2];
        std::memcpy(have, &m_requested[first], sizeof(have));
        std::memcpy(want, values, sizeof(want));
        if (((have[0] ^ want[0]) | (have[1] ^ want[1])) == 0)
            return;
        for (uint32_t k = 0; k < 4; ++k)
            SetState(static_cast<StateWord>(first + k), values[k]);
    }
    void SetStateFloat(StateWord word, float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        SetState(word, bits);
    }
    uint32_t GetRequested(StateWord word) const { return m_requested[word]; }
    // The four words requested from first, in order (a run SetStateRun
    // can put back).
    void GetRequestedRun(StateWord first, uint32_t values[4]) const
    {
        LUMO_ASSERT(first + 4u <= kStateWordCount);
        std::memcpy(values, &m_requested[first], 4 * sizeof(values[0]));
    }
    uint32_t GetApplied(StateWord word) const { return m_applied[word]; }
    float GetRequestedFloat(StateWord word) const
    {
        float value;
        std::memcpy(&value, &m_requested[word], sizeof(value));
        return value;
    }
    bool IsDirty(StateWord word) const { return (m_dirty[word >> 5] & (1u << (word & 31))) != 0; }
    // Mask A (words 0-31) and mask B (words 32-52).
    uint32_t GetDirtyMaskA() const { return m_dirty[0]; }
    uint32_t GetDirtyMaskB() const { return m_dirty[1]; }

    // Stage setters mark the stage word dirty when it changes and widen the
    // touched stage count to cover the stage. stage < kMaxStages.
    void SetStageState(uint32_t stage, StageWord word, uint32_t value);
    // Inline: each draw sets every stage, mostly to what it had.
    void SetStageTexture(uint32_t stage, uint32_t texture, uint8_t textureFlags, uint16_t width = 0,
                         uint16_t height = 0)
    {
        LUMO_ASSERT(stage < kMaxStages);
        Stage& s = m_stages[stage];
        if (s.texture != texture || s.textureFlags != textureFlags || s.width != width || s.height != height)
        {
            m_stagesChanged = true;
            ++s_requestChanges;
        }
        s.texture = texture;
        s.textureFlags = textureFlags;
        s.width = width;
        s.height = height;
        MarkStageFilled(stage, texture || textureFlags || width || height);
        if (m_touchedStages <= stage)
            m_touchedStages = stage + 1;
    }
    // SetStageTexture(stage, 0, 0) for each stage of [first, end): the
    // stages a draw leaves without a texture, mostly without one already.
    // end <= kMaxStages.
    void ClearStageTextures(uint32_t first, uint32_t end);
    void SetStageTextureMatrix(uint32_t stage, const Matrix44& matrix);
    const Stage& GetStage(uint32_t stage) const { return m_stages[stage]; }
    uint32_t GetTouchedStageCount() const { return m_touchedStages; }

    // Slot k of a constant block takes four floats and the uniform index it
    // feeds; the tracking records the written range. slot < kConstantSlots.
    void WriteVertexConstant(uint32_t slot, uint8_t uniform, const float values[4]);
    // Inline: the material writes a few registers on every draw.
    void WriteFragmentConstant(uint32_t slot, uint8_t uniform, const float values[4])
    {
        LUMO_ASSERT(slot < kConstantSlots);
        std::memcpy(m_fragmentConstants[slot], values, sizeof(m_fragmentConstants[slot]));
        m_fragmentConstantUniforms[slot] = uniform;
        ConstantTracking& t = m_fragmentTracking;
        const int32_t index = static_cast<int32_t>(slot);
        if (t.firstSlot < 0 || index < t.firstSlot)
            t.firstSlot = index;
        if (index + 1 > t.endSlot)
            t.endSlot = index + 1;
        t.writtenMask[slot >> 5] |= 1u << (slot & 31);
    }
    // WriteFragmentConstant for slots first .. first + count - 1, in one go
    // (the material's registers, written on every draw): a count fixed at
    // compile time copies without a call. first + count <= kConstantSlots.
    template <uint32_t count>
    void WriteFragmentConstants(uint32_t first, const uint8_t* uniforms, const float (*values)[4])
    {
        static_assert(count > 0 && count <= 32, "a block of one to 32 slots");
        LUMO_ASSERT(first + count <= kConstantSlots);
        std::memcpy(m_fragmentConstants[first], values, sizeof(m_fragmentConstants[0]) * count);
        std::memcpy(&m_fragmentConstantUniforms[first], uniforms, count);
        ConstantTracking& t = m_fragmentTracking;
        const int32_t begin = static_cast<int32_t>(first), end = static_cast<int32_t>(first + count);
        if (t.firstSlot < 0 || begin < t.firstSlot)
            t.firstSlot = begin;
        if (end > t.endSlot)
            t.endSlot = end;
        // The block's bits, over two mask words where it straddles them.
        const uint64_t bits = ((uint64_t{1} << count) - 1u) << (first & 31);
        t.writtenMask[first >> 5] |= static_cast<uint32_t>(bits);
        if (bits >> 32)
            t.writtenMask[(first >> 5) + 1] |= static_cast<uint32_t>(bits >> 32);
    }
    const ConstantTracking& GetVertexTracking() const { return m_vertexTracking; }
    const ConstantTracking& GetFragmentTracking() const { return m_fragmentTracking; }
    // After the back-end's upload: tracking back to empty, slots to all-ones.
    // Nothing to do when nothing was written since the last reset (the
    // draw's own upload has reset already when its end comes).
    void ResetConstantTracking()
    {
        if (m_constantsFilled && m_vertexTracking.firstSlot < 0 && m_vertexTracking.firstInUse < 0 &&
            m_fragmentTracking.firstSlot < 0)
            return;
        RefillConstantSlots();
    }

    // The occlusion hook of an occluder draw: the query and the caller's
    // object and matrix lists, kept only for the draw (no back-end reads it).
    struct OcclusionHook
    {
        uint32_t query = 0;
        const void* objects = nullptr;
        const void* matrices = nullptr;
    };
    void SetOcclusionQuery(uint32_t query, const void* objects, const void* matrices)
    {
        m_occlusionHook.query = query;
        m_occlusionHook.objects = objects;
        m_occlusionHook.matrices = matrices;
    }
    const OcclusionHook& GetOcclusionHook() const { return m_occlusionHook; }

    // The linked program the ES 2.0 apply makes current, with its sampler
    // locations (one per stage, -1 when the program samples none there).
    // Null locations: no program. Texel scales: the location of each unit's
    // reciprocal size, for programs that read it with texel coordinates.
    // Inline: every draw sets its program, mostly the one it had.
    void SetLinkedProgram(uint32_t handle, const int32_t* vertexUniforms, const int32_t* fragmentUniforms,
                          const int32_t* samplers, const int32_t* texelScales = nullptr)
    {
        const bool stagesChanged = handle != m_linkedProgram || samplers != m_samplers || texelScales != m_texelScales;
        if (stagesChanged)
            m_stagesChanged = true;
        if (stagesChanged || vertexUniforms != m_vertexUniforms || fragmentUniforms != m_fragmentUniforms)
            ++s_requestChanges;
        m_linkedProgram = handle;
        m_vertexUniforms = vertexUniforms;
        m_fragmentUniforms = fragmentUniforms;
        m_samplers = samplers;
        m_texelScales = texelScales;
    }
    uint32_t GetLinkedProgram() const { return m_linkedProgram; }
    // Drops the linked program and the record of the one bound to the
    // driver: once deleted, its name may come back for another program.
    void ForgetLinkedProgram()
    {
        SetLinkedProgram(0, nullptr, nullptr, nullptr);
        m_currentDriverProgram = 0;
    }
    // The vertex and fragment shaders of the program lookup's last pair (0:
    // none); the ES 2.0 draw reads only the linked program.
    void SetCurrentStages(int32_t vertexShader, int32_t fragmentShader)
    {
        if (vertexShader != m_vertexStage || fragmentShader != m_fragmentStage)
            ++s_requestChanges;
        m_vertexStage = vertexShader;
        m_fragmentStage = fragmentShader;
    }
    int32_t GetCurrentVertexStage() const { return m_vertexStage; }
    int32_t GetCurrentFragmentStage() const { return m_fragmentStage; }

    // Stream k of the next draw; shared adds the base vertex offset to its
    // offset (the stream lies in the draw's shared vertex buffer). Reset
    // empties every stream.
    // Inline: each draw clears the streams and sets the few it feeds.
    void SetVertexStream(VertexStream stream, const void* memory, uint32_t buffer, uint32_t stride,
                         uint32_t offset, bool shared)
    {
        LUMO_ASSERT(stream < kStreamCount);
        VertexStreamRecord& record = m_streams[stream];
        if (record.memory != memory || record.buffer != buffer || record.stride != stride || record.offset != offset)
        {
            record = VertexStreamRecord{memory, buffer, stride, offset, 0};
            ++m_streamChanges;
            ++s_requestChanges;
        }
        const uint16_t bit = static_cast<uint16_t>(1u << stream);
        const uint16_t sharedStreams =
            static_cast<uint16_t>(shared ? (m_sharedStreams | bit) : (m_sharedStreams & ~bit));
        if (sharedStreams != m_sharedStreams || !(m_setStreams & bit))
            ++s_requestChanges;
        m_sharedStreams = sharedStreams;
        m_setStreams = static_cast<uint16_t>(m_setStreams | bit);
    }
    // A stream not set since the last clear reads as empty; its record keeps
    // its last values, so that a draw setting the same streams again changes
    // nothing the ES 2.0 path must send.
    void ClearVertexStreams()
    {
        if (m_setStreams || m_sharedStreams || m_baseVertexOffset)
            ++s_requestChanges;
        m_setStreams = 0;
        m_sharedStreams = 0;
        m_baseVertexOffset = 0;
    }
    const VertexStreamRecord& GetVertexStream(VertexStream stream) const
    {
        static const VertexStreamRecord kEmpty{};
        return (m_setStreams & (1u << stream)) ? m_streams[stream] : kEmpty;
    }
    // Bytes added to the shared streams' offsets (and always to the position's).
    void SetBaseVertexOffset(uint32_t bytes)
    {
        if (bytes != m_baseVertexOffset)
            ++s_requestChanges;
        m_baseVertexOffset = bytes;
    }
    void SetStageTexGenRows(uint32_t stage, const float rows[4][4]);
    // The program last made current by this context's ES 2.0 path (0 after
    // a reset).
    uint32_t GetCurrentDriverProgram() const { return m_currentDriverProgram; }

    // Fixed-function lights of the ES 1.1 apply; false when the list cannot
    // grow (the light is dropped).
    // Inline: a lit draw adds its lights on every pass.
    bool AddDirLight(GFXColor color, const Vector3& direction)
    {
        ++s_requestChanges;
        const DirLight light{color, direction};
        return m_dirLights.Add(light) >= 0;
    }
    bool AddPntLight(GFXColor color, const Vector3& position, float attenuation);
    uint32_t GetDirLightCount() const { return m_dirLights.GetCount(); }
    uint32_t GetPntLightCount() const { return m_pntLights.GetCount(); }

    Matrix44& GetProjectionMatrix() { return m_projection; }
    Matrix44& GetViewMatrix() { return m_view; }
    Matrix44& GetModelMatrix() { return m_model; }

    GFXDevice* GetDevice() const { return m_device; }
    uint16_t GetSurfaceWidth() const { return m_surfaceWidth; }
    uint16_t GetSurfaceHeight() const { return m_surfaceHeight; }
    // A resized window keeps its context.
    void SetSurfaceSize(uint16_t width, uint16_t height)
    {
        m_surfaceWidth = width;
        m_surfaceHeight = height;
    }
    bool IsSceneBegun() const { return (m_sceneFlags & 1) != 0; }

    // What the device's per-draw set-up reads back or empties. The present
    // mask has bit k when stream k is fed (a driver buffer or memory); the
    // main-buffer mask has bit k when the base vertex offset applies to it.
    void ClearLights()
    {
        if (m_dirLights.GetCount() || m_pntLights.GetCount())
            ++s_requestChanges;
        m_dirLights.RemoveAll(false);
        m_pntLights.RemoveAll(false);
    }
    const DirLight& GetDirLight(uint32_t index) const { return m_dirLights[index]; }
    const PntLight& GetPntLight(uint32_t index) const { return m_pntLights[index]; }
    uint16_t GetPresentStreamMask() const
    {
        uint16_t mask = 0;
        for (uint32_t k = 0; k < kStreamCount; ++k)
        {
            const VertexStreamRecord& s = GetVertexStream(static_cast<VertexStream>(k));
            mask = static_cast<uint16_t>(mask | ((s.buffer || s.memory) ? 1u << k : 0u));
        }
        return mask;
    }
    uint16_t GetMainBufferStreamMask() const { return m_sharedStreams; }
    // Moves on with every change to the requested words, the stages, the
    // program, the streams or the lights of any context, and with every
    // reset and every change of the current context: while it stands still,
    // the current context is the one it was and every context requests what
    // it did. The matrices and the constant registers, which every draw
    // writes again, do not count. Process-wide, so that a context made where
    // a deleted one lay cannot repeat an old count.
    static uint64_t GetRequestChanges() { return s_requestChanges; }
    uint32_t GetBaseVertexOffset() const { return m_baseVertexOffset; }
    const float* GetVertexConstant(uint32_t slot) const
    {
        LUMO_ASSERT(slot < kConstantSlots);
        return m_vertexConstants[slot];
    }
    const float* GetFragmentConstant(uint32_t slot) const
    {
        LUMO_ASSERT(slot < kConstantSlots);
        return m_fragmentConstants[slot];
    }
    uint8_t GetFragmentConstantUniform(uint32_t slot) const
    {
        LUMO_ASSERT(slot < kConstantSlots);
        return m_fragmentConstantUniforms[slot];
    }

private:
    void SetDirty(uint32_t word) { m_dirty[word >> 5] |= 1u << (word & 31); }
    // A clear sent value for word: the driver holds it, so the word is dirty
    // only while the requested value differs.
    void NoteSentByClear(uint32_t word, uint32_t value)
    {
        m_applied[word] = value;
        if (m_requested[word] != value)
            SetDirty(word);
        else
            m_dirty[word >> 5] &= ~(1u << (word & 31));
    }
    // Keeps bit stage of m_generatingStages in step with its two words.
    void MarkStageGenerating(uint32_t stage)
    {
        const uint32_t* w = m_stages[stage].words;
        const uint32_t bit = 1u << stage;
        if (w[kStageTexCoordMode] != kTexCoordModeNone || w[kStageTextureMatrixEnable])
            m_generatingStages |= bit;
        else
            m_generatingStages &= ~bit;
    }
    void MarkStageFilled(uint32_t stage, bool filled)
    {
        const uint32_t bit = 1u << stage;
        m_filledStages = filled ? (m_filledStages | bit) : (m_filledStages & ~bit);
    }
    void ResetStage(Stage& stage);
    // Requested values, stages, program and streams back to their defaults.
    void ResetRequested();
    static void ResetTracking(ConstantTracking& tracking);
    void RefillConstantSlots();
    uint32_t StageLimit() const;

    // Back-end halves, in the back-ends' folders.
    void ApplyStates_GLES2();
    void ApplyStates_GLES();
    void ApplyViewportAndScissor_GL();
    void ApplyTextureStage_GLES(uint32_t unit);
    void ApplyLights_GLES();
    void ApplyMaterialColors_GLES();
    void ApplyStencil_GL();
    int Clear_GL(bool color, bool depth, bool stencil, GFXColor clearColor, bool red, bool green, bool blue,
                 bool alpha);
    static void Flush_GL(bool finish);
    void BeginScene_GLES();
    bool CanDraw() const;
    // DrawIndexedFromBuffer on ES 1.1: out of line, so that the ES 2.0 draw
    // passes straight through.
    __attribute__((noinline)) int DrawIndexedFromBuffer_GLES(uint32_t primitive, uint32_t byteOffset, uint32_t count,
                                                             uint32_t type, uint32_t buffer);
    // ES 1.1: the streams as client arrays before a draw (each texture unit
    // from 0 up to the first without a texture gets coordinates), and those
    // arrays switched off again after it.
    void SetupClientStates_GLES();
    void ResetClientStates_GLES();
    VertexStream TexCoordStreamOfUnit_GLES(uint32_t unit) const;
    bool EnableClientArray_GLES(VertexStream stream, uint32_t array, bool alwaysOffset);
    bool IsStreamFed(VertexStream stream) const;
    // The stream's byte offset, with the base vertex offset when the stream
    // lies in the shared buffer (always: the position).
    uintptr_t StreamOffset(VertexStream stream, bool always) const;

    // The ES 2.0 back-end (GLES2/GFXDeviceContext_GLES2.cpp and
    // GLES2/GFXDeviceContextDraw_GLES2.cpp).
    static int MakeCurrent_GLES2(GFXDeviceContext* context, bool reset);
    static void ForgetDriverState_GLES2();
    static void LeaveArraysOff_GLES2();
    int Clear_GLES2(bool color, bool depth, bool stencil, GFXColor clearColor, bool red, bool green, bool blue,
                    bool alpha);
    int Flush_GLES2(bool finish);
    int Begin_GLES2() { return 1; }
    int End_GLES2() { return 1; }
    int Present_GLES2(int value) { return value; }
    void UseLinkedProgram_GLES2();
    void ApplyTextureStages_GLES2();
    int DrawIndexedPrimitives_GLES2(uint32_t mode, uint32_t byteOffset, uint32_t count, uint32_t type,
                                    uint32_t buffer);
    int DrawIndexedPrimitivesFromMemory_GLES2(uint32_t mode, const void* indices, uint32_t count, uint32_t type,
                                              uint32_t byteOffset);
    int DrawPrimitives_GLES2(uint32_t mode, uint32_t first, uint32_t count);
    // Inline, defined beside the draws that alone call them: a draw's
    // set-up takes no calls of its own.
    inline __attribute__((always_inline)) bool CanDraw_GLES2() const;
    inline __attribute__((always_inline)) void SetupVertexAttributes_GLES2();
    inline __attribute__((always_inline)) bool SameFedStreams_GLES2(int32_t maxAttribs) const;
    inline __attribute__((always_inline)) void SetupUniforms_GLES2();
    inline __attribute__((always_inline)) void SetupRegisterUniforms_GLES2();
    void SetupMatrixUniforms_GLES2();
    void SetupStageUniforms_GLES2();
    void SetupLightUniforms_GLES2();
    void ResetVertexAttributes_GLES2();
    bool NeedsApply_GLES2() const;

    static uint8_t s_driverType;
    static GFXDeviceContext* s_current;

    GFXDevice* m_device;
    uint16_t m_surfaceWidth;
    uint16_t m_surfaceHeight;
    uint32_t m_sceneFlags = 0;
    ConstantTracking m_vertexTracking;
    ConstantTracking m_fragmentTracking;
    uint32_t m_linkedProgram = 0;
    const int32_t* m_vertexUniforms = nullptr;
    const int32_t* m_fragmentUniforms = nullptr;
    const int32_t* m_samplers = nullptr;
    const int32_t* m_texelScales = nullptr;
    int32_t m_vertexStage = 0;
    int32_t m_fragmentStage = 0;
    OcclusionHook m_occlusionHook;
    uint32_t m_touchedStages = 0;
    // Bit k: stage k has a texture, texture flags or a size (what clearing
    // its texture would change).
    uint32_t m_filledStages = 0;
    // Bit k: stage k's coordinate mode is not kTexCoordModeNone or its
    // texture matrix is on (the ES 2.0 draw sends its generation rows or
    // matrix rows then).
    uint32_t m_generatingStages = 0;
    // A stage, the program or its sampler tables changed since the last
    // ES 2.0 apply sent them.
    bool m_stagesChanged = true;
    bool m_keepVertexArrays = false;
    uint32_t m_dirty[2];
    uint32_t m_requested[kStateWordCount];
    uint32_t m_applied[kStateWordCount];
    Stage m_stages[kMaxStages];
    // False until the first constant reset has filled both files.
    bool m_constantsFilled = false;
    float m_vertexConstants[kConstantSlots][4];
    uint8_t m_vertexConstantUniforms[kConstantSlots];
    float m_fragmentConstants[kConstantSlots][4];
    uint8_t m_fragmentConstantUniforms[kConstantSlots];
    Array<DirLight, 0> m_dirLights;
    Array<PntLight, 0> m_pntLights;
    Matrix44 m_projection;
    Matrix44 m_view;
    Matrix44 m_model;
    // The ES 2.0 back-end's record of the program it last made current.
    uint32_t m_currentDriverProgram = 0;
    VertexStreamRecord m_streams[kStreamCount];
    // Bit k: stream k lies in the shared vertex buffer.
    uint16_t m_sharedStreams = 0;
    // Bit k: stream k was set since the streams were last cleared; every
    // other stream reads as empty whatever its record holds.
    uint16_t m_setStreams = 0;
    // Counts the changes to any stream record: equal counts, equal records.
    uint64_t m_streamChanges = 0;
    static uint64_t s_requestChanges;
    uint32_t m_baseVertexOffset = 0;
    // The streams of the last ES 2.0 attribute set-up and the driver state's
    // attribute epoch it left: while both hold, the next set-up sends nothing.
    struct FedStreams
    {
        bool valid = false;
        uint64_t epoch = 0;
        int32_t maxAttribs = 0;
        uint16_t shared = 0;
        uint16_t set = 0;
        uint32_t baseOffset = 0;
        uint64_t streamChanges = 0;
    };
    FedStreams m_fedStreams;
    // When the ES 2.0 draw last sent the material colours, the stages' rows
    // and the lights: the request count, the driver's uniform epoch and the
    // view they were made from. While all three stand, the current program
    // has every one of those values already.
    struct SentUniforms
    {
        bool valid = false;
        uint64_t requestChanges = 0;
        uint64_t uniformEpoch = 0;
        Matrix44 view;
    };
    SentUniforms m_sentUniforms;
    // What the ES 1.1 client-state set-up switched on: bit k of the arrays
    // for stream k, bit u of the units for texture unit u.
    uint32_t m_clientArrays = 0;
    uint32_t m_clientUnits = 0;
};

} // namespace EngineCore
} // namespace Orrery
