/*
 * Runs the main-thread side of one particle emitter. RunOneFrame drives it: it settles the buffers
 * and any requested reset, hands a finished step over to the front buffer, adds the frame's time
 * to the pending time, then copies front to back and either queues the next step on the updater or
 * runs it on the spot. PrepareStep snapshots everything a step reads, so settings may change while
 * one runs. The in-flight flag together with the finished signal decides who owns the back buffer,
 * so methods that free buffers or rewind clocks wait for the step first, while field and pause
 * changes are deferred instead.
 */
#include "GFXParticleSystemInstance.h"

#include "GFXParticleContext.h"
#include "GFXParticleSystem.h"
#include "GFXParticleSystemUpdater.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
// Half the edge of the kill box an instance starts with, until SetKillBox replaces it.
const float kParticleKillBoxExtent = 9999.0f;
// Upper limit in seconds of one pre-run step; a shorter delay is run as a single step of its own
// length.
const float kParticlePreRunStep = 0.1f;
// The bounding box looks at this many random particles instead of all, which keeps its cost flat
// for an emitter of thousands.
const uint32_t kParticleBoxSamples = 16;
// Factor on the largest particle size when the box is widened, since the box is built from
// particle centres only.
const float kParticleBoxMargin = 1.44f;
const uint8_t kParticleRecordTag = 1;

// Linear search by pointer; -1 when the field is not in the list.
int32_t IndexOfParticleField(const Array<GFXParticleField*, kMemCategoryParticles>& list, const GFXParticleField* field)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == field)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// An outward move of a corner is taken at once, an inward one by blend.
float ParticleBoxCorner(float previous, float wanted, bool outward, float blend)
{
    // Moving inward from 10 towards 6 with a blend of 0.25 gives 9; a blend of 1 lands on the
    // wanted value.
    return outward ? wanted : previous + blend * (wanted - previous);
}
} // namespace

// The slot is taken from a counter shared by all instances, and the kill box is set even though it
// is only an option, so that switching the option on later finds a usable box.
GFXParticleSystemInstance::GFXParticleSystemInstance(Transform* transform)
    : m_updateSlot(s_nextUpdateSlot),
      m_transform(transform),
      m_killBox(Vector3(-kParticleKillBoxExtent, -kParticleKillBoxExtent, -kParticleKillBoxExtent),
                Vector3(kParticleKillBoxExtent, kParticleKillBoxExtent, kParticleKillBoxExtent)),
      m_stepInput{},
      m_updater(Kernel::GetInstance()->GetParticleSystemUpdater())
{
    // The mask wraps 3 back to 0, so instances created in a row get different slots and unseen
    // emitters spread their steps over four frames.
    s_nextUpdateSlot = static_cast<uint8_t>((s_nextUpdateSlot + 1) & 3);
}

GFXParticleSystemInstance::~GFXParticleSystemInstance()
{
    // Goes first because it waits for the step in flight, which still works on this instance's
    // buffers and copied input.
    FreeBuffers();
    RemoveAllFields();
    ReplaceReference(m_particleSystem, nullptr);
}

// Assembles the public view from three places: the flag word, the atomic finish signal and the
// burst bit. The burst bit belongs to the step while one is in the background, so it is left out
// until the step has finished.
uint16_t GFXParticleSystemInstance::GetFlags() const
{
    uint16_t flags = m_flags;
    if (IsStepFinished())
        flags |= 0x10;
    if (!IsStepInBackground() && m_burstDone)
        flags |= kFlagInitialBurstDone;
    return flags;
}

// A finished step that has not been handed over counts as not in the background: the main thread
// may then touch the back buffer and the step's state.
bool GFXParticleSystemInstance::IsStepInBackground() const
{
    return (m_flags & kFlagStepInFlight) && !IsStepFinished();
}

// Polls once a millisecond and returns at once when nothing is running. It does not hand the
// result over; callers either drop it or leave that to the next RunOneFrame.
void GFXParticleSystemInstance::WaitForStep() const
{
    while (IsStepInBackground())
        usleep(1000);
}

// The smallest of four limits: the instance's, the system's, the process-wide one and the hard
// maximum. With the default settings that is min(8192, 128, 8192, 8192) = 128.
uint16_t GFXParticleSystemInstance::WantedCapacity() const
{
    if (!m_particleSystem)
        return 0;
    uint16_t wanted = std::min(m_maxCountLimit, m_particleSystem->GetParameters().maxParticles);
    wanted = std::min(wanted, GFXParticleSystem::GetMaxParticlesPerEmitter());
    return std::min(wanted, static_cast<uint16_t>(kMaxParticles));
}

// Both buffers share one block, with the back buffer starting capacity particles after the front.
// On failure the members stay as they were, so m_front remains null and RunOneFrame tries again.
bool GFXParticleSystemInstance::AllocateBuffers(uint16_t capacity)
{
    const uint32_t bytes = 2u * capacity * static_cast<uint32_t>(sizeof(Particle));
    void* block = LUMO_ALLOC(bytes, kMemCategoryParticles);
    if (!block)
        return false;
    m_front = static_cast<Particle*>(block);
    m_back = m_front + capacity;
    m_capacity = capacity;
    return true;
}

void GFXParticleSystemInstance::FreeBuffers()
{
    WaitForStep();
    // The size is computed from m_capacity, so this has to come before the capacity is cleared.
    // Freeing the front pointer frees the back buffer too.
    if (m_front)
        Memory::Free(m_front, 2u * m_capacity * static_cast<uint32_t>(sizeof(Particle)));
    m_front = m_back = nullptr;
    m_capacity = 0;
    m_frontCount = m_backCount = 0;
    // Drops a step that finished but was not handed over; its particles went with the block.
    m_flags &= ~kFlagStepInFlight;
    m_stepFinished.store(false, std::memory_order_relaxed);
}

// Only marks the instance, without waiting for a step in flight. The front count goes to zero so
// nothing more is drawn, and the actual Reset happens in the first RunOneFrame after Start has
// cleared the stopped flag.
void GFXParticleSystemInstance::StopForReset()
{
    m_flags |= kFlagStopped | kFlagPaused | kFlagResetRequested;
    m_flags &= ~kFlagPrepared;
    // A step in flight may still emit its burst; the reset clears it.
    if (!IsStepInBackground())
        m_burstDone = false;
    m_frontCount = 0;
}

// The buffers are left alone here: if the new system wants another capacity, the next RunOneFrame
// that is not stopped reallocates and resets, otherwise the live particles carry on under the new
// system.
void GFXParticleSystemInstance::SetParticleSystem(GFXParticleSystem* system)
{
    if (system == m_particleSystem)
        return;
    // The step in flight reads the old system.
    WaitForStep();
    ReplaceReference(m_particleSystem, system);
    if (system && !system->HasSystemFlag(GFXParticleSystem::kFlagAutomaticStart))
        StopForReset();
}

// Leaves a pending reset request in place, so starting after Stop begins afresh while starting
// after Pause continues.
void GFXParticleSystemInstance::Start() { m_flags &= ~(kFlagStopped | kFlagPaused); }

void GFXParticleSystemInstance::Pause()
{
    m_flags |= kFlagPaused;
    // The accumulator belongs to a running step, so clearing it now would race with that step; the
    // request is noted and honoured at the hand-over.
    if (IsStepInBackground())
        m_clearAccumulatorAtHandOver = true;
    else
        m_emissionAccumulator = 0.0f;
}

void GFXParticleSystemInstance::Stop() { StopForReset(); }

void GFXParticleSystemInstance::SetOpacity(float opacity)
{
    // The comparisons are arranged so that a NaN fails the first one and becomes 0.
    m_opacity = opacity > 0.0f ? (opacity < 1.0f ? opacity : 1.0f) : 0.0f;
}

void GFXParticleSystemInstance::AddField(GFXParticleField* field)
{
    if (!field)
        return;
    if (IsStepInBackground())
    {
        // Cancelling a pending removal changes no reference count: the field is still in the
        // attached list, which holds its reference. A new pending addition takes a reference of
        // its own.
        const int32_t removal = IndexOfParticleField(m_pendingFieldRemovals, field);
        if (removal >= 0)
            m_pendingFieldRemovals.RemoveAt(static_cast<uint32_t>(removal));
        else if (m_pendingFieldAdds.Add(field) >= 0)
            field->AddRef();
        return;
    }
    if (IndexOfParticleField(m_fields, field) >= 0)
        return;
    if (m_fields.Add(field) >= 0)
        field->AddRef();
}

void GFXParticleSystemInstance::RemoveField(GFXParticleField* field)
{
    if (!field)
        return;
    if (IsStepInBackground())
    {
        const int32_t addition = IndexOfParticleField(m_pendingFieldAdds, field);
        if (addition >= 0)
        {
            m_pendingFieldAdds.RemoveAt(static_cast<uint32_t>(addition));
            field->Release();
        }
        else
        {
            // No reference is taken for a pending removal. The pointer is only compared with the
            // attached list later, so a field that was not attached is simply skipped.
            m_pendingFieldRemovals.Add(field);
        }
        return;
    }
    const int32_t index = IndexOfParticleField(m_fields, field);
    if (index < 0)
        return;
    m_fields.RemoveAt(static_cast<uint32_t>(index));
    field->Release();
}

// Merges the changes collected while a step was in the background. A field that is already
// attached, or that the list cannot take, gives back the reference its pending entry held, so each
// attached field keeps exactly one.
void GFXParticleSystemInstance::ApplyPendingFieldChanges()
{
    for (uint32_t i = 0; i < m_pendingFieldAdds.GetCount(); ++i)
    {
        GFXParticleField* field = m_pendingFieldAdds[i];
        // The pending list's reference moves to the attached list.
        if (IndexOfParticleField(m_fields, field) >= 0 || m_fields.Add(field) < 0)
            field->Release();
    }
    for (uint32_t i = 0; i < m_pendingFieldRemovals.GetCount(); ++i)
    {
        const int32_t index = IndexOfParticleField(m_fields, m_pendingFieldRemovals[i]);
        if (index < 0)
            continue;
        m_fields[static_cast<uint32_t>(index)]->Release();
        m_fields.RemoveAt(static_cast<uint32_t>(index));
    }
    m_pendingFieldAdds.RemoveAll(false);
    m_pendingFieldRemovals.RemoveAll(false);
}

// Merges the pending lists first, so that references held by waiting additions are released along
// with the attached ones.
void GFXParticleSystemInstance::RemoveAllFields()
{
    // Steps read copies of the fields, never the fields themselves.
    ApplyPendingFieldChanges();
    for (uint32_t i = 0; i < m_fields.GetCount(); ++i)
        m_fields[i]->Release();
    m_fields.RemoveAll();
}

// Leaves the stopped and paused flags alone. Clearing the prepared flag makes the next RunOneFrame
// do the pre-run again.
void GFXParticleSystemInstance::Reset()
{
    WaitForStep();
    m_emissionAccumulator = 0.0f;
    m_elapsed = 0.0f;
    m_startTime = 0.0f;
    if (m_particleSystem)
    {
        const GFXParticleSystem::Parameters& p = m_particleSystem->GetParameters();
        m_startTime = p.startDelay;
        // Spread the starts of emitters that would otherwise all begin at once.
        if (p.startDelay == 0.0f && p.initialCount == 0)
            m_startTime += Math::RandomFloat();
    }
    m_frontCount = m_backCount = 0;
    m_pendingTime = 0.0f;
    m_emittedThisFrame = 0;
    m_burstDone = false;
    m_clearAccumulatorAtHandOver = false;
    // A finished step not yet handed over belongs to the time before the reset.
    m_flags &= ~(kFlagResetRequested | kFlagPrepared | kFlagStepInFlight);
    m_stepFinished.store(false, std::memory_order_relaxed);
}

// Simulates the time before the first visible frame for a negative start delay, through forced
// frames that run on this thread. A delay of -2.5 gives 25 steps of 0.1 s; a delay of -0.05 gives
// one step of 0.05 s.
void GFXParticleSystemInstance::PreRun(GFXParticleContext* context)
{
    const float delay = m_particleSystem->GetParameters().startDelay;
    // Written as a negation so that a NaN delay also returns here.
    if (!(delay < 0.0f))
        return;
    const float step = std::min(kParticlePreRunStep, -delay);
    // The cap at 1e9 keeps the integer conversion defined even for an infinite delay. Truncation
    // drops a last partial step.
    float steps = static_cast<float>(static_cast<int64_t>(std::min(-delay / step, 1e9f)));
    // Millions of forced steps would freeze the frame that starts the emitter.
    const float allowed = static_cast<float>(static_cast<int64_t>(kMaxPreRunSeconds / step));
    if (steps > allowed)
    {
        if (m_particleSystem->TakeStartDelayWarning())
            Log::WarningF(kLogCategoryRendering,
                          "Particle system '%s': start delay %g s exceeds the %g s pre-run; only the last %g s are run",
                          m_particleSystem->GetName().GetBuffer(), static_cast<double>(delay),
                          static_cast<double>(kMaxPreRunSeconds), static_cast<double>(kMaxPreRunSeconds));
        steps = allowed;
    }
    for (uint32_t i = 0; i < static_cast<uint32_t>(steps); ++i)
        RunOneFrame(step, true, context);
}

// Needs a finished step. The copy leaves the back buffer free for the next step, and the box is
// updated after it because it reads the front buffer.
void GFXParticleSystemInstance::HandOverFinishedStep(float blend)
{
    std::memcpy(static_cast<void*>(m_front), m_back, sizeof(Particle) * m_backCount);
    m_frontCount = m_backCount;
    UpdateBoundingBox(blend);
    m_flags &= ~kFlagStepInFlight;
    m_stepFinished.store(false, std::memory_order_relaxed);
    m_flags |= kFlagFrontRefreshed;
    if (m_clearAccumulatorAtHandOver)
        m_emissionAccumulator = 0.0f;
    m_clearAccumulatorAtHandOver = false;
}

// Must run before the step is queued, while no other thread reads m_stepInput or m_stepFields.
// Without a context the ambient colour is white and both kinds of collision are off.
void GFXParticleSystemInstance::PrepareStep(GFXParticleContext* context)
{
    const GFXParticleSystem& system = *m_particleSystem;
    StepInput& in = m_stepInput;
    in.system = system.GetParameters();
    in.elapsed = m_elapsed;
    in.startTime = m_startTime;
    in.paused = (m_flags & kFlagPaused) != 0;
    in.options = m_options;
    in.capacity = m_capacity;
    in.emitterPosition = m_emitterPosition;
    in.emitterRotation = m_emitterRotation;
    in.generationRateFactor = m_generationRateFactor;
    in.uniformScale = m_uniformScale;
    in.lifeTimeFactor = m_lifeTimeFactor;
    in.speedFactor = m_speedFactor;
    in.initialCountFactor = m_initialCountFactor;
    in.killBox = m_killBox;
    in.customForce = m_customForce;
    in.ambientColor = context ? context->GetAmbientColor() : kOpaqueWhite;
    in.terrain = system.HasSystemFlag(GFXParticleSystem::kFlagTerrainCollision) && context && context->HasTerrain();
    in.sceneCollision =
        system.HasSystemFlag(GFXParticleSystem::kFlagSceneCollision) && context && context->HasColliders();
    in.hasTransform = m_transform != nullptr;
    if (m_transform)
    {
        // Captures the transform by probing it: the image of the origin, then the image of each
        // unit vector less that origin. A scale of 2 with a move of 5 along x sends the origin to
        // x = 5 and the unit x to 7, so the axis is 2 and a point at 3 maps to 5 + 2 * 3 = 11.
        Frame& f = in.frame;
        const Vector3 units[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
        f.origin = Vector3();
        m_transform->LocalToGlobal(f.origin, true, true, true, true);
        f.inverseOrigin = Vector3();
        m_transform->GlobalToLocal(f.inverseOrigin, true, true, true, true);
        for (int i = 0; i < 3; ++i)
        {
            Vector3 v = units[i];
            m_transform->LocalToGlobal(v, true, true, true, true);
            f.axes[i] = v - f.origin;
            v = units[i];
            // Direction probe with rotation alone, so there is no origin to subtract.
            m_transform->LocalToGlobal(v, false, true, false, false);
            f.rotationAxes[i] = v;
            v = units[i];
            m_transform->GlobalToLocal(v, true, true, true, true);
            f.inverseAxes[i] = v - f.inverseOrigin;
        }
    }
    m_stepFields.RemoveAll(false);
    for (uint32_t i = 0; i < m_fields.GetCount(); ++i)
    {
        // Copies values instead of pointers, so a field may be changed or released during the
        // step. Disabled fields are left out of this step but stay attached.
        if (m_fields[i]->IsEnabled())
            m_stepFields.Add(m_fields[i]->GetValues());
    }
}

// The order of the checks matters: capacity before reset, since new buffers need one, and the
// hand-over before any new step, since both use the back buffer. Frames that allocate or reset
// return false without advancing time.
bool GFXParticleSystemInstance::RunOneFrame(float timeStep, bool forced, GFXParticleContext* context)
{
    const uint16_t wanted = WantedCapacity();
    if (!m_particleSystem)
    {
        FreeBuffers();
        return false;
    }
    if (m_flags & kFlagStopped)
        return false;
    // A change of any capacity limit lands here. The live particles are dropped and the emitter
    // restarts in buffers of the new size.
    if (m_front && m_capacity != wanted)
        FreeBuffers();
    if (!m_front)
    {
        // No capacity allocates nothing; a failed allocation retries next frame.
        if (wanted == 0 || !AllocateBuffers(wanted))
            return false;
        Reset();
        return false;
    }
    if (m_flags & kFlagResetRequested)
    {
        Reset();
        return false;
    }
    m_flags &= ~kFlagFrontRefreshed;
    if (!(m_flags & kFlagPrepared))
    {
        // Set before the call because PreRun comes back into RunOneFrame; otherwise it would start
        // another pre-run without end.
        m_flags |= kFlagPrepared;
        PreRun(context);
    }
    // An empty front buffer means the old box describes no particles, so the blend of 1 lets the
    // box jump to the new ones. Otherwise the frame time serves as the blend and the box shrinks
    // gradually.
    if ((m_flags & kFlagStepInFlight) && IsStepFinished())
        HandOverFinishedStep(m_frontCount ? timeStep : 1.0f);

    const GFXParticleSystem::Parameters& p = m_particleSystem->GetParameters();
    if (p.flags & GFXParticleSystem::kFlagVisibilityTimeout)
    {
        if (GetTimeSinceRendered() > p.visibilityTimeout)
            m_flags |= kFlagNotVisible;
        else
            m_flags &= ~kFlagNotVisible;
        // A hidden emitter is frozen: neither clock advances, so it resumes where it left off.
        // Forced frames run regardless.
        if ((m_flags & kFlagNotVisible) && !forced)
            return true;
    }
    // Time gathers here while a step is in flight or skipped, and the next step takes the whole
    // sum. An unseen emitter at 0.02 s a frame steps every fourth frame with 0.08 s.
    m_pendingTime += timeStep;
    m_elapsed += timeStep;

    bool step = !(m_flags & kFlagStepInFlight);
    if (step && !forced && GetTimeSinceRendered() >= kUnseenSeconds && (s_gameFrameNumber & 3) != m_updateSlot)
        step = false;
    if (step)
    {
        ApplyPendingFieldChanges();
        // Paused with nothing alive leaves nothing to simulate. The clocks are held at zero, so
        // the paused stretch is not delivered as one long step after Start.
        if (!forced && (m_flags & kFlagPaused) && m_frontCount == 0)
        {
            m_pendingTime = 0.0f;
            m_elapsed = 0.0f;
            step = false;
        }
    }
    if (step)
    {
        // The step continues from the state being drawn and works on the copy, so the renderer can
        // keep reading the front buffer meanwhile.
        std::memcpy(static_cast<void*>(m_back), m_front, sizeof(Particle) * m_frontCount);
        m_backCount = m_frontCount;
        m_flags |= kFlagStepInFlight;
        // Flag and signal are set before queuing because the updater may finish at any moment
        // afterwards. Clearing the signal later could erase that finish, and WaitForStep would
        // then never return.
        m_stepFinished.store(false, std::memory_order_relaxed);
        PrepareStep(context);
        // Scene collision keeps the step on this thread, as does the system's own flag. Forced
        // steps stay here as well, because a pre-run needs each result before its next step.
        const bool mainThread = (p.flags & (GFXParticleSystem::kFlagMainThreadOnly |
                                            GFXParticleSystem::kFlagSceneCollision)) != 0;
        if (!mainThread && !forced && m_updater)
        {
            // The updater's mutex publishes everything written above to the step.
            if (m_updater->AddParticleSystem(this, m_pendingTime, context))
                m_pendingTime = 0.0f;
            else
                m_flags &= ~kFlagStepInFlight;
        }
        else
        {
            Update(m_pendingTime, forced, context);
            m_pendingTime = 0.0f;
            std::memcpy(static_cast<void*>(m_front), m_back, sizeof(Particle) * m_backCount);
            m_frontCount = m_backCount;
            UpdateBoundingBox(timeStep);
            m_flags &= ~kFlagStepInFlight;
            m_stepFinished.store(false, std::memory_order_relaxed);
            m_flags |= kFlagFrontRefreshed;
        }
    }
    if (!IsStepInBackground())
        m_emittedThisFrame = 0;
    return m_frontCount != 0;
}

// Estimates the box from the first particle and up to 16 random ones, in global space, then blends
// it into the previous box. Without particles it collapses to the emitter's global position.
void GFXParticleSystemInstance::UpdateBoundingBox(float blend)
{
    const bool localSpace =
        m_transform && m_particleSystem && m_particleSystem->HasSystemFlag(GFXParticleSystem::kFlagLocalSpace);
    if (m_frontCount == 0)
    {
        Vector3 position = m_emitterPosition;
        if (m_transform)
            m_transform->LocalToGlobal(position, true, true, true, true);
        m_boundingBox = Box(position, position);
        return;
    }
    auto global = [&](Vector3 position) {
        if (localSpace)
            m_transform->LocalToGlobal(position, true, true, true, true);
        return position;
    };
    const Vector3 first = global(m_front[0].position);
    Box box(first, first);
    const uint32_t samples = std::min<uint32_t>(m_frontCount, kParticleBoxSamples);
    const float span = static_cast<float>(m_frontCount) - 2.0f;
    for (uint32_t i = 0; i < samples; ++i)
    {
        const float r = Math::RandomFloat();
        // With 10 particles the span is 8, so r = 0.5 picks index 5. With 2 the span is 0 and
        // index 1 is taken; with 1 the span is negative, and the test keeps it out of the unsigned
        // conversion.
        uint32_t index = span < 1e-6f ? 1u : 1u + static_cast<uint32_t>(r * span);
        // With one particle the sample would read past the live ones.
        index = std::min<uint32_t>(index, m_frontCount - 1u);
        const Vector3 p = global(m_front[index].position);
        box.Extend(Box(p, p));
    }
    float largest = 0.0f;
    if (m_particleSystem)
    {
        const GFXParticleSystem::Parameters& params = m_particleSystem->GetParameters();
        // The largest of the four size keys bounds the size over the whole life. The default keys
        // peak at 1.0, which with scales of 1 widens the box by 1.44 on each side.
        largest = *std::max_element(params.sizeKeys, params.sizeKeys + 4) * params.sizeScale;
    }
    const float margin = largest * m_uniformScale * kParticleBoxMargin;
    box.min -= Vector3(margin, margin, margin);
    box.max += Vector3(margin, margin, margin);
    Box& b = m_boundingBox;
    // Outward means lower for the min corner and higher for the max corner. Growth shows at once
    // while shrinking lags, which damps the flicker of random sampling.
    b.min.x = ParticleBoxCorner(b.min.x, box.min.x, box.min.x < b.min.x, blend);
    b.min.y = ParticleBoxCorner(b.min.y, box.min.y, box.min.y < b.min.y, blend);
    b.min.z = ParticleBoxCorner(b.min.z, box.min.z, box.min.z < b.min.z, blend);
    b.max.x = ParticleBoxCorner(b.max.x, box.max.x, box.max.x > b.max.x, blend);
    b.max.y = ParticleBoxCorner(b.max.y, box.max.y, box.max.y > b.max.y, blend);
    b.max.z = ParticleBoxCorner(b.max.z, box.max.z, box.max.z > b.max.z, blend);
}

// Reads the whole record before changing anything, so one cut short leaves the instance as it was.
// A complete record sets position and rotation even when the system cannot be had and the result
// is false.
bool GFXParticleSystemInstance::Load(File& file)
{
    if (!file.BeginReadSection())
        return false;
    uint8_t tag = 0;
    String name;
    Vector3 position;
    Quaternion rotation;
    file.ReadUInt8(tag).ReadString(name).ReadVector3(position).ReadQuaternion(rotation);
    const bool complete = !file.HasOverrun();
    file.EndReadSection();
    if (!complete)
        return false;
    m_emitterPosition = position;
    m_emitterRotation = rotation;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (name.IsEmpty() || !factory)
        return false;
    String path(Kernel::GetInstance()->GetResourceLoadingPath());
    path += name;
    GFXParticleSystem* system =
        static_cast<GFXParticleSystem*>(factory->GetResource(kResourceTypeParticleSystem, path, String(), false));
    if (!system)
        return false;
    SetParticleSystem(system);
    // SetParticleSystem has taken its own reference, so the one that came from the factory is
    // given back.
    system->Release();
    return true;
}

// The fields must keep the order Load reads them in. Without a system the name is written empty,
// which keeps the record complete.
bool GFXParticleSystemInstance::Save(File& file) const
{
    file.BeginWriteSection();
    file.WriteUInt8(kParticleRecordTag);
    file.WriteString(m_particleSystem ? m_particleSystem->GetName() : String());
    file.WriteVector3(m_emitterPosition).WriteQuaternion(m_emitterRotation);
    file.EndWriteSection();
    return true;
}

bool GFXParticleSystemInstance::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list,
                                                       bool modifiedOnly) const
{
    if (!m_particleSystem)
        return false;
    bool added = false;
    if ((typeFilter == kResourceTypeParticleSystem || typeFilter == kResourceTypeAll) &&
        (!modifiedOnly || m_particleSystem->IsModified()))
        added = AddUniqueResourceRef(list, kResourceTypeParticleSystem, m_particleSystem->GetName());
    // The call stands before the "or" so that it runs even when the system itself was already
    // added; the other way round its texture would be skipped.
    added = m_particleSystem->GetReferencedResources(typeFilter, list, modifiedOnly) || added;
    return added;
}

} // namespace EngineCore
} // namespace Orrery
