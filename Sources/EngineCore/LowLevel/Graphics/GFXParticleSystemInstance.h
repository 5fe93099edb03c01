// One running emitter of a particle system attached to a scene object. It
// owns two particle buffers in one block: the front buffer, which the
// renderer draws, and the back buffer, which one simulation step works on,
// either on the main thread or on the updater thread. Graphics resource
// layer; created, stepped and destroyed by the owning object's sfx
// attributes, which pass their scene as the step's context.
//
// Threads: everything public is main thread only. While a step is in the
// updater's hands (kFlagStepInFlight without the finished signal) the main
// thread touches neither the back buffer nor the step's state (back count,
// emission accumulator, burst bit, emitted count); the step reads only a copy
// of the system's parameters and of the instance's settings, transform and
// fields taken when it was queued, and tells that it has finished through its
// own atomic.
#pragma once

#include "GFXRenderable.h"

#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class GFXParticleContext;
class GFXParticleSystemUpdater;
class Transform;

class GFXParticleSystemInstance : public GFXRenderable
{
public:
    enum StateFlag : uint16_t
    {
        kFlagStopped = 0x1,
        kFlagPaused = 0x2,
        kFlagResetRequested = 0x4,
        kFlagStepInFlight = 0x8,
        // 0x10, "the step has finished", lives in its own atomic (IsStepFinished).
        kFlagInitialBurstDone = 0x20, // reported by GetFlags; kept apart too
        kFlagNotVisible = 0x40,
        kFlagFrontRefreshed = 0x80,
        kFlagPrepared = 0x100
    };
    enum Option : uint16_t
    {
        kOptionKillBox = 0x2,
        kOptionCustomForce = 0x4
    };
    enum : uint16_t { kMaxParticles = 8192 };
    // The longest pre-run a negative start delay gets, in simulated seconds.
    static constexpr float kMaxPreRunSeconds = 60.0f;
    // Instances not drawn for this long step on one frame in four.
    static constexpr float kUnseenSeconds = 0.5f;

    typedef GFXParticle Particle;

    // transform: the owning object's (not owned; null for none).
    explicit GFXParticleSystemInstance(Transform* transform = nullptr);
    // Waits for a step in flight, then frees the buffers and releases the
    // system and the fields.
    ~GFXParticleSystemInstance() override;

    // Retains the new system and releases the old one. A system without
    // automatic start leaves the instance stopped.
    void SetParticleSystem(GFXParticleSystem* system);
    GFXParticleSystem* GetParticleSystem() const { return m_particleSystem; }

    void Start();
    // Keeps particles moving but emits nothing.
    void Pause();
    // Stops and asks for a reset at the next start.
    void Stop();
    // Clamped to 0..1.
    void SetOpacity(float opacity);

    // While a step is in flight the change waits in a pending list and
    // applies before the next step; an add and a remove of the same field
    // before then cancel out.
    void AddField(GFXParticleField* field);
    void RemoveField(GFXParticleField* field);
    void RemoveAllFields();

    // One frame: hands a finished step over to the front buffer, then starts
    // the next step here or on the updater. True while the front buffer
    // holds particles. context may be null (no scene services).
    bool RunOneFrame(float timeStep, bool forced, GFXParticleContext* context);
    // One simulation step on the back buffer; signals the finish at the end.
    // Called by RunOneFrame or by the updater thread.
    void Update(float timeStep, bool forced, GFXParticleContext* context);
    // Waits for a step in flight, then empties both buffers and rewinds the clocks.
    void Reset();
    // blend: how far a shrinking box follows the particles (1 at once).
    void UpdateBoundingBox(float blend);

    // The sfx attributes' object-file record: a section with a byte, the
    // system name, the emitter position and rotation. Load is true only
    // when a particle system was set.
    bool Load(File& file);
    bool Save(File& file) const;
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const;

    // The front buffer: what the renderer draws.
    const Particle* GetParticles() const { return m_front; }
    uint16_t GetParticleCount() const { return m_frontCount; }
    uint16_t GetCapacity() const { return m_capacity; }
    uint16_t GetFlags() const;
    bool HasFlag(uint16_t flag) const { return (GetFlags() & flag) != 0; }
    bool IsStepFinished() const { return m_stepFinished.load(std::memory_order_acquire); }
    uint16_t GetOptions() const { return m_options; }
    void SetOptions(uint16_t options) { m_options = options; }
    const Box& GetBoundingBox() const { return m_boundingBox; }
    float GetOpacity() const { return m_opacity; }
    float GetElapsed() const { return m_elapsed; }
    float GetStartTime() const { return m_startTime; }
    float GetPendingTime() const { return m_pendingTime; }
    uint8_t GetUpdateSlot() const { return m_updateSlot; }
    // Particles spawned since the last RunOneFrame (by the last step handed
    // over); 0 while a step is in the updater's hands, which owns the count.
    uint16_t GetEmittedThisFrame() const { return IsStepInBackground() ? 0 : m_emittedThisFrame; }
    uint32_t GetFieldCount() const { return m_fields.GetCount(); }
    uint32_t GetPendingFieldAddCount() const { return m_pendingFieldAdds.GetCount(); }
    uint32_t GetPendingFieldRemovalCount() const { return m_pendingFieldRemovals.GetCount(); }

    Transform* GetTransform() const { return m_transform; }
    void SetTransform(Transform* transform) { m_transform = transform; }
    const Vector3& GetEmitterPosition() const { return m_emitterPosition; }
    void SetEmitterPosition(const Vector3& position) { m_emitterPosition = position; }
    const Quaternion& GetEmitterRotation() const { return m_emitterRotation; }
    void SetEmitterRotation(const Quaternion& rotation) { m_emitterRotation = rotation; }
    float GetGenerationRateFactor() const { return m_generationRateFactor; }
    float GetUniformScale() const { return m_uniformScale; }
    float GetLifeTimeFactor() const { return m_lifeTimeFactor; }
    float GetSpeedFactor() const { return m_speedFactor; }
    float GetInitialCountFactor() const { return m_initialCountFactor; }
    uint16_t GetMaxCountLimit() const { return m_maxCountLimit; }
    const Box& GetKillBox() const { return m_killBox; }
    const Vector3& GetCustomForce() const { return m_customForce; }
    void SetGenerationRateFactor(float factor) { m_generationRateFactor = factor; }
    void SetUniformScale(float scale) { m_uniformScale = scale; }
    void SetLifeTimeFactor(float factor) { m_lifeTimeFactor = factor; }
    void SetSpeedFactor(float factor) { m_speedFactor = factor; }
    void SetInitialCountFactor(float factor) { m_initialCountFactor = factor; }
    void SetMaxCountLimit(uint16_t limit) { m_maxCountLimit = limit; }
    void SetKillBox(const Box& box) { m_killBox = box; }
    void SetCustomForce(const Vector3& force) { m_customForce = force; }

    // The updater steps go to; the Kernel's by default, null steps on the
    // main thread.
    void SetUpdater(GFXParticleSystemUpdater* updater) { m_updater = updater; }

    // The running game's frame counter, published at the start of each game
    // frame; unseen instances step when it matches their slot modulo 4.
    static void SetGameFrameNumber(uint32_t frame) { s_gameFrameNumber = frame; }
    static uint32_t GetGameFrameNumber() { return s_gameFrameNumber; }

    // The emitters' sine and cosine for x in [-pi, pi]: a parabola and its
    // correction, within 0.002 of the exact values.
    static float FastSin(float x);
    static float FastCos(float x);

private:
    // The placement of the owner's transform when a step was queued, so
    // that the updater never reads a transform the main thread moves.
    struct Frame
    {
        Vector3 origin, axes[3]; // point: origin + axes . v
        Vector3 rotationAxes[3]; // direction, rotation only
        Vector3 inverseOrigin, inverseAxes[3];
    };
    // What a step reads of the instance and its system, copied when it is
    // queued: a reload of the system on the main thread cannot reach it.
    struct StepInput
    {
        GFXParticleSystem::Parameters system;
        float elapsed, startTime;
        bool paused, hasTransform, terrain, sceneCollision;
        uint16_t options, capacity;
        Vector3 emitterPosition;
        Quaternion emitterRotation;
        float generationRateFactor, uniformScale, lifeTimeFactor, speedFactor, initialCountFactor;
        Box killBox;
        Vector3 customForce;
        GFXColor ambientColor;
        Frame frame;
    };
    struct StepConstants;

    uint16_t WantedCapacity() const;
    bool AllocateBuffers(uint16_t capacity);
    void FreeBuffers();
    // Returns once no step is in the updater's hands.
    void WaitForStep() const;
    bool IsStepInBackground() const;
    void HandOverFinishedStep(float blend);
    void PrepareStep(GFXParticleContext* context);
    void ApplyPendingFieldChanges();
    void PreRun(GFXParticleContext* context);
    void StopForReset();

    void Emit(float dt, const StepConstants& k);
    void SpawnParticle(const StepConstants& k);
    void IntegrateParticle(Particle& particle, float dt, const StepConstants& k) const;
    void ApplyFields(Particle& particle, float dt, bool localSpace) const;
    // True when the particle dies.
    bool CollideWithScene(Particle& particle, float dt, const StepConstants& k, GFXParticleContext* context) const;
    bool CollideWithTerrain(Particle& particle, const StepConstants& k, GFXParticleContext* context) const;
    Vector3 FramePoint(const Vector3& v) const;
    Vector3 FrameDirection(const Vector3& v) const;
    Vector3 FrameInversePoint(const Vector3& v) const;
    Vector3 FrameInverseDirection(const Vector3& v) const;

    uint16_t m_flags = 0;
    uint16_t m_options = 0;
    GFXParticleSystem* m_particleSystem = nullptr;
    Particle* m_front = nullptr;
    uint16_t m_capacity = 0;
    uint16_t m_frontCount = 0;
    float m_emissionAccumulator = 0.0f;
    float m_startTime = 0.0f;
    float m_elapsed = 0.0f;
    Vector3 m_emitterPosition;
    Quaternion m_emitterRotation;
    float m_generationRateFactor = 1.0f;
    float m_uniformScale = 1.0f;
    float m_lifeTimeFactor = 1.0f;
    float m_speedFactor = 8.0f;
    float m_initialCountFactor = 1.0f;
    float m_opacity = 1.0f;
    uint8_t m_updateSlot;
    uint16_t m_maxCountLimit = kMaxParticles;
    Transform* m_transform;
    Box m_boundingBox;
    Box m_killBox;
    Vector3 m_customForce;
    Particle* m_back = nullptr;
    uint16_t m_backCount = 0;
    uint16_t m_emittedThisFrame = 0;
    float m_pendingTime = 0.0f;
    Array<GFXParticleField*, kMemCategoryParticles> m_fields;
    Array<GFXParticleField*, kMemCategoryParticles> m_pendingFieldAdds;
    Array<GFXParticleField*, kMemCategoryParticles> m_pendingFieldRemovals;

    // The step's own state; see the threads note above.
    bool m_burstDone = false;
    // Pause asked while a step was in flight: the accumulator is cleared
    // once the step is handed over.
    bool m_clearAccumulatorAtHandOver = false;
    std::atomic<bool> m_stepFinished{false};
    StepInput m_stepInput;
    Array<GFXParticleField::Values, kMemCategoryParticles> m_stepFields;
    GFXParticleSystemUpdater* m_updater;

    static inline uint32_t s_gameFrameNumber = 0;
    static inline uint8_t s_nextUpdateSlot = 0;
};

} // namespace EngineCore
} // namespace Orrery
