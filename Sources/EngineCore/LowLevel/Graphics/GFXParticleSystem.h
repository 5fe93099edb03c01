// Particle system resources (type 14, "par" files in "Particles/"): the
// emitter settings that particle instances run.
// Graphics resource layer; created by the ResourceFactory, destroyed by its last Release.
// Its content is not read yet: Load checks the file's header, and Save is
// refused so that no file is overwritten without its content.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class GFXParticleSystem : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 17 };

    GFXParticleSystem();
    void Release() override;
    // Opens the file and checks its header; false when it is missing, empty
    // or corrupted.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Process-wide settings the game options write; emitters read them.
    static bool IsRotationEnabled() { return s_rotationEnabled; }
    static void SetRotationEnabled(bool enabled) { s_rotationEnabled = enabled; }
    static bool AreParticlesEnabled() { return s_particlesEnabled; }
    static void SetParticlesEnabled(bool enabled) { s_particlesEnabled = enabled; }
    static uint16_t GetMaxParticlesPerEmitter() { return s_maxParticlesPerEmitter; }
    static void SetMaxParticlesPerEmitter(uint16_t count) { s_maxParticlesPerEmitter = count; }

private:
    static inline bool s_rotationEnabled = true;
    static inline bool s_particlesEnabled = true;
    static inline uint16_t s_maxParticlesPerEmitter = 8192;
};

} // namespace EngineCore
} // namespace Orrery
