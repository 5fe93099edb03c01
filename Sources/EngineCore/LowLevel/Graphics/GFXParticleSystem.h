// Particle system resources (type 14, "par" files in "Particles/"): the
// shared description of an emitter, its particles' life, motion, colour and
// size over life, and the particle texture. Instances read it at each step.
// Graphics resource layer; created by the ResourceFactory, shared by
// reference among particle instances, destroyed by its last Release.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <atomic>

namespace Orrery {
namespace EngineCore {

class File;
class GFXTexture;

class GFXParticleSystem : public Resource
{
public:
    // The newest file version this class reads, and the one it writes.
    enum : uint8_t { kFileVersion = 17 };

    enum Flag : uint32_t
    {
        // Switches of the particle draw.
        kFlagAdditive = 0x1,
        kFlagPlaneAligned = 0x10,
        kFlagVelocityAligned = 0x200,
        kFlagStretchWithSpeed = 0x1000,
        kFlagFrameByLife = 0x2000,
        kFlagLocalSpace = 0x2,
        kFlagAutomaticStart = 0x4,
        kFlagTerrainCollision = 0x8,
        kFlagSceneCollision = 0x20,
        kFlagDieOnCollision = 0x40,
        kFlagMainThreadOnly = 0x100,
        kFlagAmbientModulated = 0x400,
        kFlagEmissionDuration = 0x4000,
        kFlagRandomStartAngle = 0x10000,
        kFlagVisibilityTimeout = 0x20000,
        kFlagDefault = 0x40000
    };

    enum EmitterShape : uint8_t
    {
        kShapePoint = 0,
        kShapeCone = 1,
        kShapeDisc = 2,
        kShapeRing = 3,
        kShapeSphere = 4,
        kShapeLine = 5,
        kShapeCount = 6
    };

    // Bytes stand for 0..1 over 0..255 unless said otherwise. The aux values
    // are stored and saved for the renderer; nothing here reads them.
    struct Parameters
    {
        uint32_t flags = kFlagDefault | kFlagAutomaticStart;
        uint8_t auxByte0 = 127;
        uint8_t emitterShape = kShapePoint;
        uint8_t auxByte1 = 1;
        uint8_t auxByte2 = 1;
        float visibilityTimeout = 0.5f; // seconds; not stored in the file
        float shapeParamA = 0.0f;
        float shapeParamB = 0.0f;
        float shapeParamC = 0.0f;
        uint8_t forceVariation = 128;
        int8_t friction = 0;
        uint8_t initialCount = 128;
        uint8_t generationRate = 128;
        uint16_t maxParticles = 128;
        uint8_t speed = 128;
        uint8_t life = 128; // eighths of a second
        int8_t gravity = 0; // gravity / 32 units per second each second, positive pulls down
        uint8_t rotationSpeed = 0;
        uint8_t auxByte3 = 0;
        uint8_t speedVariation = 128;
        uint8_t lifeVariation = 128;
        uint8_t gravityVariation = 128;
        uint8_t rotationSpeedVariation = 128;
        uint8_t keyTime1 = 85;
        uint8_t keyTime2 = 170;
        GFXColor colorKeys[4] = {0xFFFF22FF, 0xFF2222FF, 0x222222FF, 0x00000000};
        float sizeKeys[4] = {0.1f, 1.0f, 0.5f, 0.0f};
        Vector3 auxVector = Vector3(0.0f, 1.0f, 0.0f);
        float auxFloat0 = 0.5f;
        float auxFloat1 = 1.0f;
        float startDelay = 0.0f; // negative: pre-run that long at the first step
        float emissionDuration = 1.0f;
        float speedScale = 1.0f;
        float auxFloat2 = 1.0f;
        float sizeScale = 1.0f;
        uint8_t sizeVariation = 128;
        float auxFloat3 = 8.0f;
    };

    // What a file its reader calls corrupted is trusted with: no value there
    // tells the damaged from the sound, so its items are checked against a
    // frame the default system would fill (a capacity of the default's, size
    // keys and size scale of at most this), and the first that fails ends the
    // items taken.
    static constexpr uint16_t kDamagedFileMaxParticles = 128;
    static constexpr float kDamagedFileMaxSize = 10.0f;

    GFXParticleSystem();
    // Releases the texture.
    ~GFXParticleSystem() override;
    void Release() override;
    // Adds (texture, name) for the texture filter or all types.
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const override;
    // False when the header is refused (nothing changes). A file cut short
    // keeps the items read before the cut, with a warning, as far as each
    // passes the checks of a damaged file (a shape of the list, the capacity
    // and sizes above); numbers that are not
    // finite are never kept. Both are damage. A texture that cannot be had
    // leaves none.
    bool Load() override;
    // Drops the texture and loads again.
    bool Reload() override;
    // Writes version 17 with every item.
    bool Save(const String& path) override;

    // Retains the new texture and releases the old one; null removes it.
    void SetTexture(GFXTexture* texture);
    GFXTexture* GetTexture() const { return m_texture; }

    const Parameters& GetParameters() const { return m_parameters; }
    Parameters& GetParameters() { return m_parameters; }
    bool HasSystemFlag(uint32_t flag) const { return (m_parameters.flags & flag) != 0; }

    // Each returns true only on its first call, so that a problem of the
    // system's settings is logged once however many instances run it. Any
    // thread.
    bool TakeShapeWarning() { return !m_warnedShape.exchange(true); }
    bool TakeStartDelayWarning() { return !m_warnedStartDelay.exchange(true); }

    // Process-wide settings the game options write; emitters read them.
    static bool IsRotationEnabled() { return s_rotationEnabled; }
    static void SetRotationEnabled(bool enabled) { s_rotationEnabled = enabled; }
    static bool AreParticlesEnabled() { return s_particlesEnabled; }
    static void SetParticlesEnabled(bool enabled) { s_particlesEnabled = enabled; }
    static uint16_t GetMaxParticlesPerEmitter() { return s_maxParticlesPerEmitter; }
    static void SetMaxParticlesPerEmitter(uint16_t count) { s_maxParticlesPerEmitter = count; }

private:
    enum ItemsRead : uint8_t
    {
        kItemsWhole,
        // Whole, but an item held numbers that are not finite (it kept its
        // defaults).
        kItemsRefused,
        // The file ended inside an item, or (damagedFile) an item failed the
        // damaged file's checks: that item and the rest keep their defaults.
        kItemsCut
    };
    // Reads items 1 to 24 while the version allows.
    ItemsRead ReadItems(File& file, uint8_t version, String& textureName, bool damagedFile);
    void ApplyLegacyFlags(uint8_t version);

    Parameters m_parameters;
    GFXTexture* m_texture = nullptr;
    std::atomic<bool> m_warnedShape{false};
    std::atomic<bool> m_warnedStartDelay{false};

    static inline bool s_rotationEnabled = true;
    static inline bool s_particlesEnabled = true;
    static inline uint16_t s_maxParticlesPerEmitter = 8192;
};

} // namespace EngineCore
} // namespace Orrery
