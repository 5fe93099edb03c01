// The precomputed lighting of a scene's shapes: one lightmap texture per
// object, read from the scene file and sized to the device's and the game's
// limits, and the vertex lighting that bakes the scene's static lights into a
// mesh subset's vertex colours on request. Scene layer; owned by its Scene,
// created in the scene's constructor and deleted by its destructor. Main
// thread only.
#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class GFXTexture;
class Scene;

class SceneLightmapManager
{
public:
    enum Type : uint8_t
    {
        kTypeRGB = 0,
        kTypeRGB565 = 1,
        kTypeGrey = 2
    };
    enum : uint8_t { kPayloadVersion = 2 };

    struct Lightmap
    {
        uint8_t type;
        uint16_t width;
        uint16_t height;
        // Pixels are not kept once uploaded: always null.
        uint8_t* pixels;
        // One reference held; null when none could be made.
        GFXTexture* texture;
    };

    SceneLightmapManager() = default;
    ~SceneLightmapManager();
    SceneLightmapManager(const SceneLightmapManager&) = delete;
    SceneLightmapManager& operator=(const SceneLightmapManager&) = delete;

    // The owner, not owned.
    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // Replaces the object's lightmap and hands its texture to the object's
    // mesh instance. The caller keeps the pixels (width x height of the
    // type's size). False, with no entry, for an object that is missing, no
    // shape or without a mesh.
    bool SetLightmap(uint32_t objectID, uint8_t type, uint16_t width, uint16_t height, const uint8_t* pixels);
    void RemoveLightmap(uint32_t objectID);
    // Releases every entry (unloading).
    void Clear();
    // The lightmaps payload of the scene file.
    bool Load(File& file);
    // Entries without a usable object are pruned first; no pixels are
    // written, as none are kept.
    bool Save(File& file);
    // Drops entries whose object is gone, is no shape, has no mesh, or whose
    // mesh instance carries no lightmap coordinates.
    void PruneLightmaps();

    // Bakes the ambient colour and the static lights into the vertex colour
    // buffer of the object's subset. Answers false in every case, also when
    // the colours were written.
    bool ComputeMeshSubsetVertexColors(uint32_t objectID, uint32_t subset);

    uint32_t GetLightmapCount() const { return m_lightmaps.GetCount(); }
    // Null for an object without one.
    const Lightmap* GetLightmap(uint32_t objectID) const;
    // Bytes per pixel of a stored type: 3, 2, else 1.
    static uint32_t GetTypeBytesPerPixel(uint8_t type);

private:
    Scene* m_scene = nullptr;
    IntegerHashTable<Lightmap, kMemCategoryTextures> m_lightmaps;
};

} // namespace EngineCore
} // namespace Orrery
