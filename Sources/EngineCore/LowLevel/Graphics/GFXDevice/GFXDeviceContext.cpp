/*
 * Keeps the state the engine asks for beside a copy of what was last applied, so that a draw can
 * send the driver just the differences. Setters write the requested words or the stage records,
 * mark them dirty and raise a shared change counter; ApplyStates hands the work to the back-end
 * for the driver type, then copies requested to applied and clears the dirty masks. Reset marks
 * all state words for sending, while ResetOverOwnState trusts the applied copy. Constant writes
 * record the slots they touch, which lets RefillConstantSlots restore those instead of the whole
 * files.
 */
#include "GFXDeviceContext.h"

#include "GFXDevice.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orrery {
namespace EngineCore {

// Shared by all contexts. While it is 0 the entries that test for a GLES driver fail.
uint8_t GFXDeviceContext::s_driverType = 0;
GFXDeviceContext* GFXDeviceContext::s_current = nullptr;
// Counts changes to the requested state across all contexts; it may also rise when a call ends up
// changing nothing, as with a repeated reset.
uint64_t GFXDeviceContext::s_requestChanges = 0;

namespace {
const uint32_t kAllBits = 0xFFFFFFFFu;
const uint32_t kFloatZero = 0;
const uint8_t kNoSlotByte = 0xFF;

// Reset values of the state words; words marked kKeep are not reset.
const uint32_t kKeep = 0xDEADF00Du;
// Indexed by state word, so the order must match the StateWord enumeration. A word added there
// without a value here would reset to 0. Float words are held as their bit patterns, for which
// kFloatZero stands.
const uint32_t kStateResetValues[GFXDeviceContext::kStateWordCount] = {
    0, GFXDeviceContext::kBlendSourceAlpha, GFXDeviceContext::kBlendOneMinusSourceAlpha, 0,
    GFXDeviceContext::kCompareGreater, kFloatZero, 0, 15, 0, 0, 0, 0, 0xFF, kFloatZero, 0, 0, 0, 0, kAllBits,
    GFXDeviceContext::kCompareAlways, 0, kAllBits, GFXDeviceContext::kStencilKeep, GFXDeviceContext::kStencilKeep,
    GFXDeviceContext::kStencilKeep, GFXDeviceContext::kShadeFlat, GFXDeviceContext::kCullBack,
    GFXDeviceContext::kFillSolid, GFXDeviceContext::kCompareLessEqual, kFloatZero, kKeep, 1,
    // mask B
    0, 0, 0xFF, 0, 64, 0xFF, 0, kKeep, kKeep, 0, 0, 0, 0, 0, GFXDeviceContext::kBlendOne,
    GFXDeviceContext::kBlendZero, 1, 0, 0, 0, 0};

// Copied as a block over a stage's words by ResetStage, so the order must match StageWord. There
// is no kKeep test on this path: each entry is written as it stands.
const uint32_t kStageResetValues[GFXDeviceContext::kStageWordCount] = {
    15, GFXDeviceContext::kCombineReplace, GFXDeviceContext::kSourcePrevious, GFXDeviceContext::kSourcePrevious,
    GFXDeviceContext::kSourcePrevious, 7, 15, GFXDeviceContext::kCombineReplace, GFXDeviceContext::kSourcePrevious,
    GFXDeviceContext::kSourcePrevious, GFXDeviceContext::kSourcePrevious, 7, GFXDeviceContext::kTexCoordModeNone,
    GFXDeviceContext::kWrapRepeat, GFXDeviceContext::kWrapRepeat, GFXDeviceContext::kMipmapNone,
    GFXDeviceContext::kFilterNearest, 1, kFloatZero, 0, 0, 0};

// Type 3 goes to the functions with the GLES2 suffix, type 2 to the others.
bool IsGLESDriver(uint8_t type) { return type == 2 || type == 3; }
} // namespace

GFXDeviceContext::GFXDeviceContext(GFXDevice* device, uint16_t surfaceWidth, uint16_t surfaceHeight)
    : m_device(device), m_surfaceWidth(surfaceWidth), m_surfaceHeight(surfaceHeight)
{
    // Words marked kKeep get their starting value here, as the Reset at the end of the constructor
    // skips them.
    std::memset(m_requested, 0, sizeof(m_requested));
    std::memset(m_applied, 0, sizeof(m_applied));
    for (Stage& stage : m_stages)
    {
        stage.texture = 0;
        // Must be set before Reset runs, which reads the flags to decide whether a stage counts as
        // filled.
        stage.textureFlags = 0;
        stage.width = stage.height = 0;
        stage.dirty = 0;
        std::memset(stage.words, 0, sizeof(stage.words));
        std::memset(stage.texGenRows, 0, sizeof(stage.texGenRows));
    }
    // Covers all stages, whereas Reset stops at StageLimit and would leave the higher ones
    // unmarked.
    for (uint32_t i = 0; i < kMaxStages; ++i)
        MarkStageGenerating(i);
    std::memset(m_streams, 0, sizeof(m_streams));
    std::memset(m_vertexConstants, 0, sizeof(m_vertexConstants));
    std::memset(m_vertexConstantUniforms, 0, sizeof(m_vertexConstantUniforms));
    std::memset(m_fragmentConstants, 0, sizeof(m_fragmentConstants));
    std::memset(m_fragmentConstantUniforms, 0, sizeof(m_fragmentConstantUniforms));
    Reset();
}

// Number of stages worth tracking: the larger of the two unit counts, capped at kMaxStages. With 2
// texture units and 8 image units it is 8, provided kMaxStages allows it. Without a device it is
// 0, so a reset then touches no stage.
uint32_t GFXDeviceContext::StageLimit() const
{
    if (!m_device)
        return 0;
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    uint32_t units = caps.textureUnits > caps.textureImageUnits ? caps.textureUnits : caps.textureImageUnits;
    return units < kMaxStages ? units : kMaxStages;
}

// A first or lowest value of -1 means nothing recorded; the ends are exclusive, so 0 goes with an
// empty range.
void GFXDeviceContext::ResetTracking(ConstantTracking& tracking)
{
    tracking.lowestUniform = -1;
    tracking.highestUniformEnd = 0;
    tracking.firstSlot = -1;
    tracking.endSlot = 0;
    std::memset(tracking.writtenMask, 0, sizeof(tracking.writtenMask));
    tracking.firstInUse = -1;
    tracking.endInUse = 0;
}

// Marks all words dirty so the stage is sent again in full. The flags byte, the texture matrix and
// the generation rows are left as they were.
void GFXDeviceContext::ResetStage(Stage& stage)
{
    stage.texture = 0;
    stage.width = stage.height = 0;
    stage.dirty = kAllBits;
    std::memcpy(stage.words, kStageResetValues, sizeof(stage.words));
}

void GFXDeviceContext::Reset()
{
    ResetRequested();
    m_dirty[0] = m_dirty[1] = kAllBits;
    // What the driver was last sent is forgotten too (a reset falls between
    // passes, where the platform may draw), so the next apply sends it all.
    if (s_driverType == 3)
        ForgetDriverState_GLES2();
}

// Cheaper reset for when the driver is known to still hold what this context last applied. Calling
// it after something else has drawn would leave words clean that the driver no longer holds; Reset
// is for that case.
void GFXDeviceContext::ResetOverOwnState()
{
    // Other driver types take the full reset.
    if (s_driverType != 3)
    {
        Reset();
        return;
    }
    ResetRequested();
    // A clean word is one the driver holds as applied: only a change from
    // that is sent.
    for (uint32_t word = 0; word < kStateWordCount; ++word)
    {
        // Bits are added and not removed, so a word that was already dirty stays so even if it now
        // equals the applied value.
        if (m_requested[word] != m_applied[word])
            SetDirty(word);
    }
    LeaveArraysOff_GLES2();
}

// Puts the requested side back to its defaults without deciding what must be sent; the two callers
// set the state words' dirty bits afterwards, each by its own rule.
void GFXDeviceContext::ResetRequested()
{
    ++s_requestChanges;
    for (uint32_t word = 0; word < kStateWordCount; ++word)
    {
        if (kStateResetValues[word] != kKeep)
            m_requested[word] = kStateResetValues[word];
    }
    m_stagesChanged = true;
    // Stages at or above the limit are not reset here and drop out of the touched range.
    m_touchedStages = StageLimit();
    for (uint32_t i = 0; i < m_touchedStages; ++i)
    {
        ResetStage(m_stages[i]);
        // Runs after ResetStage, because the texture coordinate mode and matrix enable words it
        // follows have just changed.
        MarkStageGenerating(i);
        // The flags byte outlives a reset.
        MarkStageFilled(i, m_stages[i].textureFlags != 0);
    }
    m_linkedProgram = 0;
    m_vertexUniforms = m_fragmentUniforms = m_samplers = m_texelScales = nullptr;
    ResetTracking(m_vertexTracking);
    ResetTracking(m_fragmentTracking);
    // The tracking was just cleared, so the written slots are no longer known; this forces the
    // next RefillConstantSlots to fill both files whole.
    m_constantsFilled = false;
    m_keepVertexArrays = false;
    m_dirLights.RemoveAll(false);
    m_pntLights.RemoveAll(false);
    m_projection.SetIdentity();
    m_view.SetIdentity();
    m_model.SetIdentity();
    m_currentDriverProgram = 0;
    ClearVertexStreams();
}

void GFXDeviceContext::SetStageTexGenRows(uint32_t stage, const float rows[4][4])
{
    LUMO_ASSERT(stage < kMaxStages);
    // The size comes from the member: rows is a pointer in here, despite its array notation, and
    // its sizeof would not be 16 floats.
    std::memcpy(m_stages[stage].texGenRows, rows, sizeof(m_stages[stage].texGenRows));
    ++s_requestChanges;
}

int GFXDeviceContext::MakeCurrent(GFXDeviceContext* context, bool reset)
{
    if (!IsGLESDriver(s_driverType))
        return 0;
    // Every GLES driver hands the current context over the same way.
    return MakeCurrent_GLES2(context, reset);
}

// Scenes do not nest: a call while one is begun returns false and leaves it running.
bool GFXDeviceContext::BeginScene()
{
    if (!IsGLESDriver(s_driverType) || IsSceneBegun())
        return false;
    if (s_driverType == 2)
        BeginScene_GLES();
    else
        Begin_GLES2();
    m_sceneFlags |= 1;
    return true;
}

bool GFXDeviceContext::EndScene()
{
    if (!IsGLESDriver(s_driverType) || !IsSceneBegun())
        return false;
    // Type 2 has no closing call to make; for it, ending a scene just clears the flag.
    if (s_driverType == 3)
        End_GLES2();
    m_sceneFlags &= ~1u;
    return true;
}

int GFXDeviceContext::Clear(bool color, bool depth, bool stencil, GFXColor clearColor, bool red, bool green,
                            bool blue, bool alpha)
{
    // Type 2 also needs a device before it can clear.
    if (!IsGLESDriver(s_driverType) || (s_driverType == 2 && !m_device))
        return 0;
    if (s_driverType == 3)
        return Clear_GLES2(color, depth, stencil, clearColor, red, green, blue, alpha);
    return Clear_GL(color, depth, stencil, clearColor, red, green, blue, alpha);
}

// Type 3 reports the back-end's own result, while type 2 returns 1 whatever happens.
int GFXDeviceContext::Flush(bool finish)
{
    if (!IsGLESDriver(s_driverType))
        return 0;
    if (s_driverType == 3)
        return Flush_GLES2(finish);
    Flush_GL(finish);
    return 1;
}

int GFXDeviceContext::ApplyStates()
{
    if (!IsGLESDriver(s_driverType))
        return 0;
    if (m_device)
    {
        if (s_driverType == 3)
            ApplyStates_GLES2();
        else
            ApplyStates_GLES();
    }
    // Comes after the back-end has run, so that m_applied describes what the driver now holds;
    // ResetOverOwnState compares against it. Without a device nothing is sent, yet the copy is
    // still made and 1 returned.
    std::memcpy(m_applied, m_requested, sizeof(m_applied));
    m_dirty[0] = m_dirty[1] = 0;
    return 1;
}

void GFXDeviceContext::SetStageState(uint32_t stage, StageWord word, uint32_t value)
{
    LUMO_ASSERT(stage < kMaxStages);
    Stage& record = m_stages[stage];
    // Writing the value already held costs no dirty bit and no counter step, but the touched range
    // below still grows to include the stage.
    if (record.words[word] != value)
    {
        record.words[word] = value;
        // One bit per word, so the stage words must fit in 32 bits.
        record.dirty |= 1u << word;
        m_stagesChanged = true;
        ++s_requestChanges;
        if (word == kStageTexCoordMode || word == kStageTextureMatrixEnable)
            MarkStageGenerating(stage);
    }
    if (m_touchedStages <= stage)
        m_touchedStages = stage + 1;
}

void GFXDeviceContext::ClearStageTextures(uint32_t first, uint32_t end)
{
    LUMO_ASSERT(end <= kMaxStages);
    if (first >= end)
        return;
    // Bits first to end - 1: for first = 1 and end = 4 it is 15 & ~1 = 14, stages 1, 2 and 3. The
    // shift requires end to be below 32.
    const uint32_t range = ((1u << end) - 1u) & ~((1u << first) - 1u);
    // Visits just the stages marked filled, lowest first; filled & (filled - 1) drops the bit
    // handled. The loop test also keeps zero from __builtin_ctz, whose result is undefined for it.
    for (uint32_t filled = m_filledStages & range; filled; filled &= filled - 1u)
    {
        Stage& s = m_stages[__builtin_ctz(filled)];
        s.texture = 0;
        s.textureFlags = 0;
        s.width = s.height = 0;
        m_stagesChanged = true;
        ++s_requestChanges;
    }
    m_filledStages &= ~range;
    if (m_touchedStages < end)
        m_touchedStages = end;
}

// Stores the matrix without comparing, so setting the same one again still marks the stage. The
// matrix has no dirty bit of its own and borrows that of the enable word.
void GFXDeviceContext::SetStageTextureMatrix(uint32_t stage, const Matrix44& matrix)
{
    LUMO_ASSERT(stage < kMaxStages);
    m_stages[stage].textureMatrix = matrix;
    m_stagesChanged = true;
    ++s_requestChanges;
    m_stages[stage].dirty |= 1u << kStageTextureMatrixEnable;
    if (m_touchedStages <= stage)
        m_touchedStages = stage + 1;
}

// Stores one constant and widens the recorded ranges around it. Writing slots 5 and 37 gives
// firstSlot 5 and endSlot 38, and slot 37 sets bit 5 of the second mask word. The slots between
// are inside the range though unwritten; writtenMask tells them apart.
void GFXDeviceContext::WriteVertexConstant(uint32_t slot, uint8_t uniform, const float values[4])
{
    LUMO_ASSERT(slot < kConstantSlots);
    std::memcpy(m_vertexConstants[slot], values, sizeof(m_vertexConstants[slot]));
    m_vertexConstantUniforms[slot] = uniform;
    ConstantTracking& t = m_vertexTracking;
    if (t.lowestUniform < 0 || uniform < t.lowestUniform)
        t.lowestUniform = uniform;
    // The addition is done as int, so uniform 255 gives 256 and does not wrap to 0.
    if (uniform + 1 > t.highestUniformEnd)
        t.highestUniformEnd = uniform + 1;
    if (t.firstSlot < 0 || static_cast<int32_t>(slot) < t.firstSlot)
        t.firstSlot = static_cast<int32_t>(slot);
    if (static_cast<int32_t>(slot) + 1 > t.endSlot)
        t.endSlot = static_cast<int32_t>(slot) + 1;
    t.writtenMask[slot >> 5] |= 1u << (slot & 31);
    if (t.firstInUse < 0 || static_cast<int32_t>(slot) < t.firstInUse)
        t.firstInUse = static_cast<int32_t>(slot);
    if (static_cast<int32_t>(slot) + 1 > t.endInUse)
        t.endInUse = static_cast<int32_t>(slot) + 1;
}

namespace {
// Fills slots [first, end) with all-ones bytes; nothing when first < 0.
// Stored a slot at a time: a draw refills a handful of slots, for which a
// call to memset costs more than the stores.
void FillNoSlot(float (*slots)[4], int32_t first, int32_t end)
{
    if (first < 0)
        return;
#if defined(__SSE2__)
    // All-ones bytes read as floats are NaN, which compares unequal to everything, itself
    // included; an unwritten slot has to be recognised by its bits.
    const __m128i noSlot = _mm_set1_epi8(static_cast<char>(kNoSlotByte));
    for (int32_t slot = first; slot < end; ++slot)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(slots[slot]), noSlot);
#else
    // The test keeps a negative length from becoming a huge size_t.
    if (end > first)
        std::memset(slots[first], kNoSlotByte, sizeof(slots[0]) * static_cast<size_t>(end - first));
#endif
}
} // namespace

void GFXDeviceContext::RefillConstantSlots()
{
    // After the first fill only the slots written since can differ from
    // all-ones bytes: those are filled again, not the whole files.
    if (!m_constantsFilled)
    {
        std::memset(m_vertexConstants, kNoSlotByte, sizeof(m_vertexConstants));
        std::memset(m_fragmentConstants, kNoSlotByte, sizeof(m_fragmentConstants));
        m_constantsFilled = true;
    }
    else
    {
        // Takes the union of the two vertex ranges. A first of -1 means empty and must not win the
        // minimum: -1 and 4 give 4, 6 and 4 give 4. If both are -1 the result is -1 and FillNoSlot
        // does nothing.
        const ConstantTracking& v = m_vertexTracking;
        const int32_t first = v.firstInUse < 0 ? v.firstSlot
                              : v.firstSlot < 0 ? v.firstInUse
                                                : (v.firstSlot < v.firstInUse ? v.firstSlot : v.firstInUse);
        FillNoSlot(m_vertexConstants, first, v.endSlot > v.endInUse ? v.endSlot : v.endInUse);
        FillNoSlot(m_fragmentConstants, m_fragmentTracking.firstSlot, m_fragmentTracking.endSlot);
    }
    // Must follow the fills, which read the ranges being cleared.
    ResetTracking(m_vertexTracking);
    ResetTracking(m_fragmentTracking);
}

// Returns false when the list gives back a negative index. The change counter has risen by then,
// whether or not the light was taken.
bool GFXDeviceContext::AddPntLight(GFXColor color, const Vector3& position, float attenuation)
{
    ++s_requestChanges;
    PntLight light{color, position, attenuation};
    return m_pntLights.Add(light) >= 0;
}

} // namespace EngineCore
} // namespace Orrery
