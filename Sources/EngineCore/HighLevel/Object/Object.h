// A scene object: attributes, transform, hierarchy and controllers. Object
// layer; made and recycled by the ObjectFactory, owned by its scene and its
// parent. Only its identity exists so far: its identifier, its scene and the
// state bits that script values read to resolve a reference to it.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Scene;

class Object
{
public:
    enum StateFlag : uint8_t
    {
        kStateActive = 0x1,
        kStateBeingDestroyed = 0x2 // a reference to it resolves to nothing
    };

    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Runtime objects have the high bit set; lower identifiers come from
    // scene files and are unique only within their scene.
    uint32_t GetID() const { return m_id; }
    void SetID(uint32_t id) { m_id = id; }
    // Null outside scenes; not retained.
    Scene* GetScene() const { return m_scene; }
    void SetScene(Scene* scene) { m_scene = scene; }

    uint8_t GetState() const { return m_state; }
    void SetStateFlag(uint8_t flag) { m_state = static_cast<uint8_t>(m_state | flag); }
    void ClearStateFlag(uint8_t flag) { m_state = static_cast<uint8_t>(m_state & ~flag); }
    bool IsBeingDestroyed() const { return (m_state & kStateBeingDestroyed) != 0; }

private:
    uint32_t m_id = 0;
    Scene* m_scene = nullptr;
    uint8_t m_state = 0;
};

} // namespace EngineCore
} // namespace Orrery
