// A force field acting on the particles of every particle instance of an
// object: a point attractor, a vortex about an axis, or turbulence. Graphics
// resource layer; the object's sfx attributes create and configure fields,
// keep their global copies current and attach them to their instances, which
// retain them. Reference counted; main thread only: instances take a copy of
// the values before each step, so a step on the updater never reads a field.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXParticleField : public RefCounter
{
public:
    enum Kind : uint8_t
    {
        kKindAttractor = 0,
        kKindVortex = 1,
        kKindTurbulence = 2,
        kKindCount = 3
    };
    // Attractor shapes; only the point attracts.
    enum : uint8_t { kAttractorShapePoint = 0 };

    // Positions and axes are held in the owning object's space and in
    // global space; local-space particle systems use the first.
    struct Values
    {
        uint8_t kind = kKindAttractor;
        bool enabled = true;
        uint8_t attractorShape = kAttractorShapePoint;
        float strength = 1.0f;
        Vector3 localPosition, globalPosition;
        Vector3 localAxis = Vector3(0.0f, 1.0f, 0.0f), globalAxis = Vector3(0.0f, 1.0f, 0.0f); // unit
        float radialPull = 1.0f, radialDamping = 0.05f;
        float axialDrop = 1.0f, axialDamping = 0.05f;
        float orbitalSpeed = 1.0f, orbitalDamping = 0.05f;
        float frequency = 1.0f; // turbulence, at least kMinFrequency
    };
    static constexpr float kMinFrequency = 1e-6f;

    // A field of the kind with its defaults, enabled; null when out of memory.
    static GFXParticleField* Create(Kind kind);
    void Release() override;

    const Values& GetValues() const { return m_values; }
    Kind GetKind() const { return static_cast<Kind>(m_values.kind); }
    bool IsEnabled() const { return m_values.enabled; }
    void SetEnabled(bool enabled) { m_values.enabled = enabled; }
    void SetStrength(float strength) { m_values.strength = strength; }
    void SetAttractorShape(uint8_t shape) { m_values.attractorShape = shape; }
    void SetPosition(const Vector3& local, const Vector3& global);
    void SetAxis(const Vector3& local, const Vector3& global);
    void SetVortex(float radialPull, float radialDamping, float axialDrop, float axialDamping, float orbitalSpeed,
                   float orbitalDamping);
    // Kept at kMinFrequency or above.
    void SetFrequency(float frequency);

    // For Memory::New only; use Create.
    explicit GFXParticleField(Kind kind);

private:
    Values m_values;
};

} // namespace EngineCore
} // namespace Orrery
