// The simulation step of particle instances: emission, ageing, motion,
// colour and size over life, fields, the kill box and collisions. It runs on
// the updater thread or the main thread and touches only the back buffer and
// the step's own state (see the header).
#include "GFXParticleSystemInstance.h"

#include "GFXParticleContext.h"
#include "GFXParticleSystem.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Noise.h"

#include <cmath>
#include <cstdlib>

namespace Orrery {
namespace EngineCore {

namespace {
const float kParticlePi = 3.14159265f;
const float kParticleTwoPi = 6.28318531f;
const float kParticleHalfPi = 1.57079633f;
const float kParticleEpsilon = 1e-6f;
// Squared length below which a vector counts as having no direction, so that it is not divided by
// its own length.
const float kParticleTinySquared = 1e-10f;
// Angles are kept in 16 bits and wrap at 65535, so after a spin step they lie in 0 to 65534.
const int32_t kParticleAngleModulus = 65535;

float ParticleRandom() { return Math::RandomFloat(); }

// 1 - variation / 255 x r: a random reduction of up to the variation.
float ParticleReduction(uint8_t variation) { return 1.0f - static_cast<float>(variation) / 255.0f * ParticleRandom(); }

// Casting a float outside the range of T is undefined in C++, so values for the small particle
// fields go through the saturating conversion.
template <typename T>
T ParticleTruncate(float value)
{
    return Math::SaturateToInteger<T>(value);
}

// Multiplies channel by channel with 255 as one: a key of 200 under an ambient of 128 gives 25600
// / 255 = 100.
GFXColor ParticleModulate(GFXColor key, GFXColor ambient)
{
    const uint32_t r = GFXColorRed(key) * GFXColorRed(ambient) / 255u;
    const uint32_t g = GFXColorGreen(key) * GFXColorGreen(ambient) / 255u;
    const uint32_t b = GFXColorBlue(key) * GFXColorBlue(ambient) / 255u;
    const uint32_t a = GFXColorAlpha(key) * GFXColorAlpha(ambient) / 255u;
    return MakeGFXColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                        static_cast<uint8_t>(a));
}

// Signed, because the second channel may be the smaller: from 200 to 100 with n = 127 the step is
// -12700 / 255 = -49, giving 151.
uint8_t ParticleChannel(uint32_t first, uint32_t second, int32_t n)
{
    const int32_t a = static_cast<int32_t>(first), b = static_cast<int32_t>(second);
    return static_cast<uint8_t>(a + n * (b - a) / 255);
}

// The early returns give the exact end colours and keep n within 0 to 255 even if f strays
// slightly past either end.
GFXColor ParticleBlend(GFXColor first, GFXColor second, float f)
{
    if (f < kParticleEpsilon)
        return first;
    if (f > 0.999999f)
        return second;
    const int32_t n = static_cast<int32_t>(f * 255.0f);
    return MakeGFXColor(ParticleChannel(GFXColorRed(first), GFXColorRed(second), n),
                        ParticleChannel(GFXColorGreen(first), GFXColorGreen(second), n),
                        ParticleChannel(GFXColorBlue(first), GFXColorBlue(second), n),
                        ParticleChannel(GFXColorAlpha(first), GFXColorAlpha(second), n));
}

// Correct only for a unit n: (3, -4, 0) against (0, 1, 0) becomes (3, 0, 0).
Vector3 ParticleRemoveAlong(const Vector3& v, const Vector3& n) { return v - n * v.Dot(n); }
} // namespace

// Values shared by the particles of one step, worked out once in Update. p points at the
// parameters in the step input, so the struct must not outlive the step.
struct GFXParticleSystemInstance::StepConstants
{
    GFXParticleSystem* system;
    const GFXParticleSystem::Parameters* p;
    float drag, ageStep, t1, t2, sizeScale, spinStep;
    GFXColor colors[4];
    bool localSpace, spin;
};

float GFXParticleSystemInstance::FastSin(float x)
{
    // Inputs outside [-pi, pi] are wrapped in rather than left to diverge.
    if (x > kParticlePi || x < -kParticlePi)
        x = std::remainder(x, kParticleTwoPi);
    // A parabola through the zeros and peaks of the sine, which the next line corrects with its
    // own square: pi / 6 gives 0.5556 here and 0.5 after the correction.
    const float y = 1.2732395f * x - 0.4052847f * x * std::fabs(x);
    return y + 0.225f * (y * std::fabs(y) - y);
}

// Takes the sine a quarter turn further on. The single wrap handles inputs up to pi, and FastSin
// folds in what is still outside.
float GFXParticleSystemInstance::FastCos(float x)
{
    x += kParticleHalfPi;
    if (x > kParticlePi)
        x -= kParticleTwoPi;
    return FastSin(x);
}

Vector3 GFXParticleSystemInstance::FramePoint(const Vector3& v) const
{
    const Frame& f = m_stepInput.frame;
    return f.origin + f.axes[0] * v.x + f.axes[1] * v.y + f.axes[2] * v.z;
}

// A direction has no position, so the origin is left out. FrameInverseDirection undoes this only
// while rotationAxes are unit length and perpendicular.
Vector3 GFXParticleSystemInstance::FrameDirection(const Vector3& v) const
{
    const Frame& f = m_stepInput.frame;
    return f.rotationAxes[0] * v.x + f.rotationAxes[1] * v.y + f.rotationAxes[2] * v.z;
}

Vector3 GFXParticleSystemInstance::FrameInversePoint(const Vector3& v) const
{
    const Frame& f = m_stepInput.frame;
    return f.inverseOrigin + f.inverseAxes[0] * v.x + f.inverseAxes[1] * v.y + f.inverseAxes[2] * v.z;
}

Vector3 GFXParticleSystemInstance::FrameInverseDirection(const Vector3& v) const
{
    // A rotation's inverse is its transpose.
    const Frame& f = m_stepInput.frame;
    return Vector3(f.rotationAxes[0].Dot(v), f.rotationAxes[1].Dot(v), f.rotationAxes[2].Dot(v));
}

// Emission comes first, so new particles are aged and moved in the same call. Each particle is
// then aged, tested against the kill box and the scene, moved, pushed by the fields and tested
// against the terrain.
void GFXParticleSystemInstance::Update(float dt, bool forced, GFXParticleContext* context)
{
    GFXParticleSystem* system = m_particleSystem;
    if (!system || !m_back)
    {
        // Even a step with nothing to do raises the flag, or a thread waiting for it would not get
        // on.
        m_stepFinished.store(true, std::memory_order_release);
        return;
    }
    const StepInput& in = m_stepInput;
    const GFXParticleSystem::Parameters& p = in.system;
    StepConstants k;
    k.system = system;
    k.p = &p;
    // Friction 127 with a dt of 0.02 gives 0.32. The upper clamp lets drag stop a particle but not
    // reverse it, however long the step.
    k.drag = std::fmin(std::fmax(static_cast<float>(p.friction) / 127.0f * dt * 16.0f, -1.0f), 1.0f);
    // With a factor of 1, age grows by 8 per unit of dt, so a life of 40 lasts 5 units; a factor
    // of 2 doubles that.
    k.ageStep = dt * 8.0f / in.lifeTimeFactor;
    k.t1 = p.keyTime1 / 255.0f;
    k.t2 = p.keyTime2 / 255.0f;
    k.sizeScale = p.sizeScale * in.uniformScale;
    // A rotationSpeed of 255 gives about 516 x dt, so a particle of spin 127 makes one full turn
    // of 65535 per unit of dt.
    k.spinStep = static_cast<float>(static_cast<int32_t>(p.rotationSpeed * 257.0f)) / 127.0f * dt;
    const bool ambient = (p.flags & GFXParticleSystem::kFlagAmbientModulated) != 0;
    for (int i = 0; i < 4; ++i)
        k.colors[i] = ambient ? ParticleModulate(p.colorKeys[i], in.ambientColor) : p.colorKeys[i];
    k.localSpace = (p.flags & GFXParticleSystem::kFlagLocalSpace) && in.hasTransform;
    k.spin = p.rotationSpeed != 0 && GFXParticleSystem::IsRotationEnabled();

    // forced overrides the pause only, not the start time or the emission window. Particles
    // already alive are stepped below in either case.
    if ((forced || !in.paused) && in.startTime < in.elapsed &&
        (!(p.flags & GFXParticleSystem::kFlagEmissionDuration) || in.elapsed < in.startTime + p.emissionDuration))
        Emit(dt, k);

    const bool collide = in.sceneCollision && context;
    const bool terrain = in.terrain && context;
    const bool fields = m_stepFields.GetCount() != 0;
    const bool killBox = (in.options & kOptionKillBox) != 0;
    // One lock spans the whole loop, so the ray casts of a step need not take the dynamics mutex
    // particle by particle.
    MutexLock dynamicsHeld(collide ? context->GetDynamicsMutex() : nullptr);
    uint32_t i = 0;
    while (i < m_backCount)
    {
        Particle& particle = m_back[i];
        particle.age += k.ageStep;
        bool dead = particle.age > particle.life;
        if (!dead && killBox)
        {
            const Vector3& q = particle.position;
            // Tests the position before this step's motion, so a particle that leaves the box now
            // is removed in the next step.
            const Box& box = in.killBox;
            dead = q.x < box.min.x || q.y < box.min.y || q.z < box.min.z || q.x > box.max.x || q.y > box.max.y ||
                   q.z > box.max.z;
        }
        // Has to precede IntegrateParticle: it tests the path that integration is about to take
        // and may change the velocity first.
        if (!dead && collide)
            dead = CollideWithScene(particle, dt, k, context);
        if (!dead)
        {
            IntegrateParticle(particle, dt, k);
            if (fields)
                ApplyFields(particle, dt, k.localSpace);
            if (terrain)
                dead = CollideWithTerrain(particle, k, context);
        }
        if (dead)
        {
            // The last particle takes the place and is processed next.
            particle = m_back[--m_backCount];
            // i stays put, or the moved particle would miss its step. With three particles and
            // slot 1 dead, particle 2 moves to slot 1, the count drops to 2 and slot 1 is
            // processed again.
            continue;
        }
        ++i;
    }
    // Released before the flag is raised, so a thread that sees the step finished does not find
    // this step still holding the mutex.
    dynamicsHeld.Unlock();
    m_stepFinished.store(true, std::memory_order_release);
}

void GFXParticleSystemInstance::Emit(float dt, const StepConstants& k)
{
    const StepInput& in = m_stepInput;
    const GFXParticleSystem::Parameters& p = *k.p;
    if (!m_burstDone)
    {
        const float share = std::fmin(in.initialCountFactor * p.initialCount / 255.0f, 1.0f);
        // A share of 0.2 in a buffer of 500 starts 100 particles; the cap at 1 keeps the burst
        // within the capacity.
        const uint32_t count = ParticleTruncate<uint32_t>(share * in.capacity);
        for (uint32_t i = 0; i < count; ++i)
            SpawnParticle(k);
        m_burstDone = true;
    }
    const float rate = in.generationRateFactor * p.generationRate / 255.0f;
    if (m_backCount < in.capacity && rate > kParticleEpsilon)
    {
        // rate is the fraction of the capacity emitted per unit of time: 0.5 with a capacity of
        // 100 means one particle every 0.02.
        const float interval = 1.0f / (rate * in.capacity);
        while (m_emissionAccumulator > interval && m_backCount < in.capacity)
        {
            SpawnParticle(k);
            m_emissionAccumulator -= interval;
        }
    }
    // Added after the loop, so this step's time pays for particles in the next one. With 0.05
    // saved and an interval of 0.02, two particles spawn and 0.01 is carried over.
    m_emissionAccumulator += dt;
}

// Builds the particle in emitter space, then applies the emitter rotation and, for global-space
// systems, the frame. A full buffer drops the request.
void GFXParticleSystemInstance::SpawnParticle(const StepConstants& k)
{
    const StepInput& in = m_stepInput;
    if (m_backCount >= in.capacity)
        return;
    const GFXParticleSystem::Parameters& p = *k.p;
    const float a = p.shapeParamA, b = p.shapeParamB;
    const Vector3& e = in.emitterPosition;
    Vector3 position = e, direction;
    uint8_t shape = p.emitterShape;
    if (shape >= GFXParticleSystem::kShapeCount)
    {
        // The shape comes from the file: an unknown one defines no position.
        if (k.system->TakeShapeWarning())
            Log::WarningF(kLogCategoryRendering, "Particle system '%s' has unknown emitter shape %u; using a point",
                          k.system->GetName().GetBuffer(), static_cast<uint32_t>(shape));
        shape = GFXParticleSystem::kShapePoint;
    }
    // One case per emitter shape.
    switch (shape)
    {
    case GFXParticleSystem::kShapePoint: {
        // Drawn in separate statements because C++ leaves the order in which arguments are
        // evaluated open. The result is normalised further down.
        const float x = 2.0f * ParticleRandom() - 1.0f;
        const float y = 2.0f * ParticleRandom() - 1.0f;
        direction = Vector3(x, y, 2.0f * ParticleRandom() - 1.0f);
        break;
    }
    case GFXParticleSystem::kShapeCone: {
        // theta is the tilt away from -z, at most a; theta = 0 gives (0, 0, -1).
        const float theta = a * ParticleRandom();
        const float phi = kParticleTwoPi * ParticleRandom() - kParticlePi;
        const float s = FastSin(theta);
        direction = Vector3(s * FastSin(phi), s * FastCos(phi), -FastCos(theta));
        break;
    }
    case GFXParticleSystem::kShapeDisc:
    case GFXParticleSystem::kShapeRing: {
        // A disc draws its radius between 0 and b, while a ring stays at b. The direction leans
        // outwards from -z by the angle a.
        const float g = shape == GFXParticleSystem::kShapeDisc ? b * ParticleRandom() : b;
        const float phi = kParticleTwoPi * ParticleRandom() - kParticlePi;
        const float c = FastCos(phi), s = FastSin(phi);
        position = e + Vector3(g * c, g * s, 0.0f);
        direction = Vector3(c * FastSin(a), s * FastSin(a), -FastCos(a));
        break;
    }
    case GFXParticleSystem::kShapeSphere: {
        const float phi = kParticleTwoPi * ParticleRandom() - kParticlePi;
        const float psi = kParticleTwoPi * ParticleRandom() - kParticlePi;
        const float cpsi = FastCos(psi);
        // The squares of the three terms add up to one, so the particle starts on a shell of
        // radius b around the emitter.
        position = e + Vector3(FastCos(phi) * cpsi, FastSin(phi) * cpsi, FastSin(psi)) * b;
        direction = position * a;
        break;
    }
    default: // line
        position = e + Vector3(2.0f * b * ParticleRandom() - b, 0.0f, 0.0f);
        direction = Vector3(0.0f, FastSin(a), -FastCos(a));
        break;
    }

    // The slot may still hold the values of a dead particle, so fields must be set here and not
    // assumed to be zero.
    Particle& q = m_back[m_backCount];
    q.age = 0.0f;
    q.life = ParticleTruncate<uint8_t>(p.life * ParticleReduction(p.lifeVariation));
    q.gravity = ParticleTruncate<int8_t>(p.gravity * ParticleReduction(p.gravityVariation));
    const float length2 = direction.LengthSquared();
    const Vector3 unit = length2 > kParticleTinySquared ? direction * (1.0f / std::sqrt(length2)) : Vector3();
    q.velocity = unit * (in.speedFactor * p.speedScale * p.speed / 255.0f * ParticleReduction(p.speedVariation));
    q.sizeFactor = ParticleTruncate<uint8_t>(ParticleReduction(p.sizeVariation) * 255.0f);
    // Starting values only: the integration later in the same Update works out size and colour
    // again, with the size scale included.
    q.size = q.sizeFactor * p.sizeKeys[0] / 255.0f;
    q.color = k.colors[0];
    q.angle = (p.flags & GFXParticleSystem::kFlagRandomStartAngle)
                  ? ParticleTruncate<uint16_t>(ParticleRandom() * kParticleAngleModulus)
                  : 0;
    q.spin = 0;
    if (p.rotationSpeed / 255.0f > kParticleEpsilon)
    {
        const float reduction = ParticleReduction(p.rotationSpeedVariation);
        const float side = 2.0f * ParticleRandom() - 1.0f;
        const float sign = side > 0.0f ? 1.0f : (side < 0.0f ? -1.0f : 0.0f);
        q.spin = ParticleTruncate<int8_t>(reduction * 127.0f * sign);
    }
    // Fixed at birth: a particle spawned while the option is off keeps 0 and ignores a custom
    // force enabled later.
    q.forceSensitivity =
        (in.options & kOptionCustomForce) ? ParticleTruncate<uint8_t>(ParticleReduction(p.forceVariation) * 255.0f) : 0;
    // Only the offset from the emitter is turned, so a point emitter stays where it is. This must
    // come before the frame transform, while position and e share one space.
    if (!in.emitterRotation.IsIdentity())
    {
        // q (x) v (x) q*: Rotate applies r* v r, so rotate by the conjugate.
        const Quaternion r = in.emitterRotation.Conjugate();
        position = e + r.Rotate(position - e);
        q.velocity = r.Rotate(q.velocity);
    }
    // Global-space particles pass through the frame once, at birth, and so do not follow later
    // movement of the owner.
    if (in.hasTransform && !(p.flags & GFXParticleSystem::kFlagLocalSpace))
    {
        position = FramePoint(position);
        q.velocity = FrameDirection(q.velocity);
    }
    q.position = position;
    ++m_backCount;
    ++m_emittedThisFrame;
}

void GFXParticleSystemInstance::IntegrateParticle(Particle& q, float dt, const StepConstants& k) const
{
    // Uses the velocity before gravity, drag and forces change it, the same one CollideWithScene
    // tested; reordering would move the particle along an untested path.
    q.position += q.velocity * dt;
    if (q.gravity != 0)
        q.velocity.y -= q.gravity * dt / 32.0f;
    const float life = q.life;
    if (std::fabs(k.drag) > kParticleEpsilon)
    {
        // A particle of life 0 lives only this step; its age ratio counts as 1.
        const float ratio = life > 0.0f ? q.age / life : 1.0f;
        // Drag grows with age: halfway through its life, with a drag of 0.32, a particle loses 16
        // percent of its velocity in the step.
        q.velocity -= q.velocity * (ratio * k.drag);
    }

    const float* sizes = k.p->sizeKeys;
    // Key times scaled to this particle's life: with life 100, t1 = 0.2 and t2 = 0.6 the ends are
    // 20 and 60, so age 40 falls in segment 1 with f = 0.5.
    const float end1 = life * k.t1, end2 = life * k.t2;
    int segment;
    float f;
    if (q.age < end1)
    {
        segment = 0;
        f = q.age / end1;
    }
    else if (q.age < end2)
    {
        segment = 1;
        f = (q.age - end1) / (end2 - end1 + kParticleEpsilon);
    }
    else
    {
        segment = 2;
        // With t2 = 1 this segment has no length and is reached only when age equals life; the
        // epsilon then prevents 0 / 0.
        f = (q.age - end2) / (life - end2 + kParticleEpsilon);
    }
    q.color = ParticleBlend(k.colors[segment], k.colors[segment + 1], f);
    q.size = (sizes[segment] + f * (sizes[segment + 1] - sizes[segment])) * q.sizeFactor / 255.0f * k.sizeScale;

    if (k.spin)
    {
        // The minimum of 1 keeps slow particles turning: spin 64 with a spinStep of 0.01 gives
        // 0.64, which would truncate to 0.
        const int32_t turn = std::max(1, static_cast<int32_t>(std::fabs(static_cast<float>(q.spin)) * k.spinStep));
        int32_t angle = static_cast<int32_t>(q.angle) + (q.spin > 0 ? turn : -turn);
        angle %= kParticleAngleModulus;
        // The remainder of a negative number is negative in C++, so -5 is brought back to 65530
        // before the unsigned cast.
        if (angle < 0)
            angle += kParticleAngleModulus;
        q.angle = static_cast<uint16_t>(angle);
    }
    if (m_stepInput.options & kOptionCustomForce)
        q.velocity += m_stepInput.customForce * (q.forceSensitivity / 255.0f * dt);
}

// Changes velocities only, so the pushes of several fields add up and first move the particle in
// the next step.
void GFXParticleSystemInstance::ApplyFields(Particle& q, float dt, bool localSpace) const
{
    for (uint32_t i = 0; i < m_stepFields.GetCount(); ++i)
    {
        const GFXParticleField::Values& field = m_stepFields[i];
        const Vector3& center = localSpace ? field.localPosition : field.globalPosition;
        const Vector3 d = q.position - center;
        const float s = field.strength * dt;
        // One case per field kind.
        switch (field.kind)
        {
        case GFXParticleField::kKindTurbulence:
            // Each axis takes its noise from the other two coordinates, so the push along x does
            // not vary with x.
            q.velocity.x += ComputeFractalNoise(d.y, d.z, field.frequency) * s;
            q.velocity.y += ComputeFractalNoise(d.x, d.z, field.frequency) * s;
            q.velocity.z += ComputeFractalNoise(d.x, d.y, field.frequency) * s;
            break;
        case GFXParticleField::kKindVortex: {
            const Vector3& axis = localSpace ? field.localAxis : field.globalAxis;
            // r is the offset from the axis, which must be of unit length, and u points back
            // towards it. Their cross product gives the turning direction; on the axis itself
            // there is none.
            const Vector3 r = d - axis * d.Dot(axis);
            const float rho2 = r.LengthSquared();
            const Vector3 u = rho2 > kParticleTinySquared ? r * (-1.0f / std::sqrt(rho2)) : Vector3();
            const float d2 = d.LengthSquared();
            const float radial = field.radialPull / (field.radialDamping * d2 + 1.0f);
            const float axial = field.axialDrop / (field.axialDamping * d2 + 1.0f);
            const float orbital = field.orbitalSpeed / (field.orbitalDamping * d2 + 1.0f);
            const Vector3 push = axis * axial + (axis.Cross(u) - r * radial) * orbital;
            q.velocity += push * (s / (rho2 + 1.0f));
            break;
        }
        case GFXParticleField::kKindAttractor:
            if (field.attractorShape == GFXParticleField::kAttractorShapePoint)
                q.velocity += (center - q.position) * (s / (d.LengthSquared() + 1.0f));
            break;
        default:
            break;
        }
    }
}

// Returns true only when the particle must die. Otherwise a hit takes away the velocity into the
// surface, so the particle slides on without bouncing.
bool GFXParticleSystemInstance::CollideWithScene(Particle& q, float dt, const StepConstants& k,
                                                 GFXParticleContext* context) const
{
    const float speed2 = q.velocity.LengthSquared();
    if (speed2 * dt * dt < kParticleEpsilon * kParticleEpsilon)
        return false;
    Vector3 from = q.position, to = q.position + q.velocity * dt;
    if (k.localSpace)
    {
        from = FramePoint(from);
        to = FramePoint(to);
    }
    const Vector3 segment = to - from;
    const float length = segment.Length();
    // Checked again because the frame may have shrunk the segment, and the ray direction divides
    // by this length.
    if (length < kParticleEpsilon)
        return false;
    Vector3 normal;
    if (!context->RayCastAnyCollider(from, segment * (1.0f / length), length, normal))
        return false;
    if (k.p->flags & GFXParticleSystem::kFlagDieOnCollision)
        return true;
    q.velocity = ParticleRemoveAlong(q.velocity, k.localSpace ? FrameInverseDirection(normal) : normal);
    return false;
}

bool GFXParticleSystemInstance::CollideWithTerrain(Particle& q, const StepConstants& k,
                                                   GFXParticleContext* context) const
{
    // Local-space particles meet the terrain in global space and go back.
    Vector3 global = k.localSpace ? FramePoint(q.position) : q.position;
    float height = 0.0f;
    Vector3 normal;
    // Written as a negated comparison so that a NaN height also counts as no contact.
    if (!context->GetTerrainHeightAndNormal(global.x, global.z, height, normal) || !(height > global.y))
        return false;
    if (k.p->flags & GFXParticleSystem::kFlagDieOnCollision)
        return true;
    global.y = height;
    if (k.localSpace)
    {
        q.position = FrameInversePoint(global);
        // The normal is in global space, so the velocity is turned there, loses its part along the
        // normal and is turned back.
        q.velocity = FrameInverseDirection(ParticleRemoveAlong(FrameDirection(q.velocity), normal));
    }
    else
    {
        q.position = global;
        q.velocity = ParticleRemoveAlong(q.velocity, normal);
    }
    return false;
}

} // namespace EngineCore
} // namespace Orrery
