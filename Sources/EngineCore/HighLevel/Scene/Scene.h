// A scene: the objects, settings and managers of one loaded "scn" file.
// Scene layer; created and held by the SceneFactory and the games that
// reference it. Only its identity exists so far: the identifier by which
// script values and AI messages name the scene of an object.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Scene
{
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The CRC-32 of the scene's name; 0 names no scene.
    uint32_t GetID() const { return m_id; }
    void SetID(uint32_t id) { m_id = id; }

private:
    uint32_t m_id = 0;
};

} // namespace EngineCore
} // namespace Orrery
