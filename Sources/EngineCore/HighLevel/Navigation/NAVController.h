// An object's navigation controller: walks the object over its scene's
// navigation mesh from its current node to a target node, planning paths,
// accelerating up to a speed limit and holding the nodes it stands on or
// heads for so that other controllers route around them. Navigation layer;
// created by its object (memory category "Navigation") and deleted with it.
// Main thread only: controllers of one scene coordinate through the nodes'
// in-use flags, one after the other.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>
#include <limits>

namespace Orrery {
namespace EngineCore {

class File;
class Object;
class SceneNavigationManager;

class NAVController
{
public:
    typedef Array<uint32_t, kMemCategoryNavigation> NodeIndexList;

    NAVController() = default;
    ~NAVController();
    NAVController(const NAVController&) = delete;
    NAVController& operator=(const NAVController&) = delete;

    Object* GetOwnerObject() const { return m_ownerObject; }
    void SetOwnerObject(Object* object) { m_ownerObject = object; }

    // Lets go of the held nodes and returns to the initial settings (before
    // a scene change, reinitialisation, destruction). Progress, target
    // distance, height offset and cluster stay.
    void Reset();
    // Stands the object on node n (-1: on none) and forgets any walk.
    // Nothing outside a scene or when n is already the current node.
    void SetCurrentNode(int32_t node);
    // False, with the target left at -1, for a node outside the current
    // node's cluster; false outside a scene.
    bool SetTargetNode(int32_t node);
    // Raises or lowers the object by the change.
    void SetHeightOffset(float height);
    // Cuts the current path to that length.
    void SetPathMaxLength(float length);
    void SetWaitTimeout(float seconds) { m_waitTimeout = seconds; }
    // Moves the object on by dt seconds; always true.
    bool Update(float dt);
    // The payload is an empty section: nothing of the walk is saved.
    bool Load(File& file);
    bool Save(File& file) const;
    // The plain values an object copy takes: nodes, speed and settings.
    void CopyValues(const NAVController& source);

    float GetAcceleration() const { return m_acceleration; }
    void SetAcceleration(float acceleration) { m_acceleration = acceleration; }
    float GetSpeedLimit() const { return m_speedLimit; }
    void SetSpeedLimit(float limit) { m_speedLimit = limit > 0.0f ? limit : 0.0f; }
    float GetHeightOffset() const { return m_heightOffset; }
    float GetWaitTimeout() const { return m_waitTimeout; }
    float GetWaitTime() const { return m_waitTime; }
    float GetPathMaxLength() const { return m_pathMaxLength; }
    int32_t GetPreviousNode() const { return m_previousNode; }
    int32_t GetCurrentNode() const { return m_currentNode; }
    int32_t GetNextNode() const { return m_nextNode; }
    int32_t GetTargetNode() const { return m_targetNode; }
    int32_t GetCluster() const { return m_cluster; }
    float GetTargetDistance() const { return m_targetDistance; }
    float GetSpeed() const { return m_speed; }
    float GetProgress() const { return m_progress; }
    const Vector3& GetVelocity() const { return m_velocity; }
    // Remaining nodes, goal first; the last is the next node to head for.
    const NodeIndexList& GetPath() const { return m_path; }

private:
    // Null outside a scene.
    SceneNavigationManager* GetMesh() const;
    void TrimPath();
    void Move(float dt);
    // Step 6 of a move: false when the walk stopped to wait.
    // d is the distance to cover this frame, left at what the last segment takes.
    bool Advance(float dt, float& d);
    void Wait(float dt);
    void Hold(int32_t node, bool hold) const;
    // Whether another controller holds the node.
    bool IsHeld(int32_t node) const;
    float DistanceBetween(int32_t a, int32_t b) const;
    Vector3 NodePosition(int32_t node) const;
    // The point at progress along the Catmull-Rom curve through the
    // previous, current, next and following nodes.
    Vector3 ComputePathPoint(float progress);
    void ForgetWalk();

    Object* m_ownerObject = nullptr;
    NodeIndexList m_path;
    float m_speed = 0.0f;
    float m_progress = 0.0f;
    int32_t m_previousNode = -1;
    int32_t m_currentNode = -1;
    int32_t m_nextNode = -1;
    int32_t m_targetNode = -1;
    float m_acceleration = 1.0f;
    float m_speedLimit = 10.0f;
    Vector3 m_velocity;
    float m_targetDistance = 0.0f;
    float m_heightOffset = 0.0f;
    float m_pathMaxLength = std::numeric_limits<float>::max();
    int32_t m_cluster = -1;
    float m_waitTimeout = 1.0f;
    float m_waitTime = 0.0f;
};

} // namespace EngineCore
} // namespace Orrery
