/*
 * Keeps the settings of one force field in a single value block that its setters fill, so that a
 * reader can copy the whole block at once. Fields come from Create and end in Release.
 */
#include "GFXParticleField.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

GFXParticleField::GFXParticleField(Kind kind) { m_values.kind = static_cast<uint8_t>(kind); }

GFXParticleField* GFXParticleField::Create(Kind kind)
{
    // A kind outside the enumeration is refused before anything is allocated.
    if (kind >= kKindCount)
        return nullptr;
    return Memory::New<GFXParticleField>(kMemCategoryParticles, kind);
}

void GFXParticleField::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

void GFXParticleField::SetPosition(const Vector3& local, const Vector3& global)
{
    m_values.localPosition = local;
    m_values.globalPosition = global;
}

// Both vectors are stored as given; the caller has to pass unit vectors, as nothing here
// normalises them.
void GFXParticleField::SetAxis(const Vector3& local, const Vector3& global)
{
    m_values.localAxis = local;
    m_values.globalAxis = global;
}

void GFXParticleField::SetVortex(float radialPull, float radialDamping, float axialDrop, float axialDamping,
                                 float orbitalSpeed, float orbitalDamping)
{
    m_values.radialPull = radialPull;
    m_values.radialDamping = radialDamping;
    m_values.axialDrop = axialDrop;
    m_values.axialDamping = axialDamping;
    m_values.orbitalSpeed = orbitalSpeed;
    m_values.orbitalDamping = orbitalDamping;
}

void GFXParticleField::SetFrequency(float frequency)
{
    // Also turns NaN into the minimum.
    m_values.frequency = frequency >= kMinFrequency ? frequency : kMinFrequency;
}

} // namespace EngineCore
} // namespace Orrery
