/*
 * Each frame Update passes its time step to Move, which plans a path when none is stored, claims
 * the next node, lets Advance spend the frame's distance over the segments and puts the object on
 * the curve ComputePathPoint gives. The stored path runs goal first, so reached nodes come off its
 * end. Controllers sharing a mesh meet only in the nodes' in-use flags, written by Hold. The mesh
 * is looked up through the owner's scene on each call, so flags must be cleared while the object
 * is still in that scene. SetCurrentNode comes before SetTargetNode, as it sets the cluster
 * targets are checked against.
 */
#include "NAVController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Orrery {
namespace EngineCore {

namespace {
// Below this a time step moves nothing.
const float kNavMinTimeStep = 1e-6f;
// Segments shorter than this count as no way to go.
const float kNavMinSegmentLength = 1e-6f;
// Compared with a squared length, so the shortest move that gives a velocity is 1e-5 units.
const float kNavMinVelocityDistanceSquared = 1e-10f;
} // namespace

NAVController::~NAVController() { Reset(); }

SceneNavigationManager* NAVController::GetMesh() const
{
    Scene* scene = m_ownerObject ? m_ownerObject->GetScene() : nullptr;
    return scene ? scene->GetNavigationManager() : nullptr;
}

// Indices outside the table (a copy made in another scene) are left alone.
void NAVController::Hold(int32_t node, bool hold) const
{
    SceneNavigationManager* mesh = GetMesh();
    SceneNavigationManager::Node* record = mesh ? mesh->GetNode(node) : nullptr;
    if (!record)
        return;
    if (hold)
        record->flags |= SceneNavigationManager::kNodeFlagInUse;
    else
        record->flags &= ~SceneNavigationManager::kNodeFlagInUse;
}

// The flag does not tell who set it: a controller asking about a node it holds itself also gets
// true, which is why Move compares with m_nextNode first.
bool NAVController::IsHeld(int32_t node) const
{
    SceneNavigationManager* mesh = GetMesh();
    const SceneNavigationManager::Node* record = mesh ? mesh->GetNode(node) : nullptr;
    return record && (record->flags & SceneNavigationManager::kNodeFlagInUse);
}

Vector3 NAVController::NodePosition(int32_t node) const
{
    SceneNavigationManager* mesh = GetMesh();
    const SceneNavigationManager::Node* record = mesh ? mesh->GetNode(node) : nullptr;
    return record ? record->position : Vector3();
}

float NAVController::DistanceBetween(int32_t a, int32_t b) const { return (NodePosition(b) - NodePosition(a)).Length(); }

// Leaves nodes, settings and wait time alone. With the path empty, the next Move plans a new one
// from the current node.
void NAVController::ForgetWalk()
{
    m_speed = 0.0f;
    m_progress = 0.0f;
    m_path.RemoveAll(false);
    m_velocity = Vector3();
    m_targetDistance = 0.0f;
}

void NAVController::Reset()
{
    // The flags have to be cleared before the indices are overwritten below, and while the owner
    // still names the scene they were set in; Object::SetScene therefore calls this before it
    // changes the scene.
    if (GetMesh())
    {
        Hold(m_previousNode, false);
        Hold(m_currentNode, false);
        Hold(m_nextNode, false);
    }
    m_previousNode = m_currentNode = m_nextNode = m_targetNode = -1;
    m_speed = 0.0f;
    m_acceleration = 1.0f;
    m_speedLimit = 10.0f;
    m_pathMaxLength = std::numeric_limits<float>::max();
    m_path.RemoveAll(true);
    m_velocity = Vector3();
    m_waitTimeout = 1.0f;
    m_waitTime = 0.0f;
}

void NAVController::SetCurrentNode(int32_t node)
{
    SceneNavigationManager* mesh = GetMesh();
    if (node == m_currentNode || !mesh)
        return;
    // Releases come before the new hold: the new node may be the previous or next one, and the
    // other order would clear the flag just set.
    Hold(m_previousNode, false);
    Hold(m_currentNode, false);
    Hold(m_nextNode, false);
    Hold(node, true);
    m_currentNode = node;
    m_nextNode = m_cluster = m_previousNode = m_targetNode = -1;
    ForgetWalk();
    const SceneNavigationManager::Node* record = mesh->GetNode(node);
    if (!record)
        return;
    // A mesh was found, so the owner object is not null here.
    Transform& transform = m_ownerObject->GetTransform();
    transform.SetTranslation(record->position, kSpaceGlobal);
    transform.Translate(Vector3(0.0f, m_heightOffset, 0.0f), kSpaceGlobal);
    m_cluster = record->cluster;
}

bool NAVController::SetTargetNode(int32_t node)
{
    if (node == m_targetNode)
        return true;
    SceneNavigationManager* mesh = GetMesh();
    if (!mesh)
        return false;
    const SceneNavigationManager::Node* record = mesh->GetNode(node);
    // Nodes of another cluster are refused, yet the old walk is forgotten below in either case, so
    // a refused target also stops the object.
    m_targetNode = record && record->cluster == m_cluster ? node : -1;
    // After an arrival the next node can equal the current one; its flag must then stay, since the
    // object still stands there.
    if (m_nextNode != -1 && m_nextNode != m_currentNode)
        Hold(m_nextNode, false);
    ForgetWalk();
    return m_targetNode == node;
}

void NAVController::SetHeightOffset(float height)
{
    if (height == m_heightOffset)
        return;
    // Only the difference is applied: going from 1.0 to 1.5 raises the object by 0.5. Outside a
    // scene the offset is just stored, and SetCurrentNode adds it when it places the object.
    const float change = height - m_heightOffset;
    m_heightOffset = height;
    if (m_ownerObject && m_ownerObject->GetScene())
        m_ownerObject->GetTransform().Translate(Vector3(0.0f, change, 0.0f), kSpaceGlobal);
}

// During a walk the length is measured from the next node, the path's last entry. Nodes cut off
// are gone: a larger value later does not bring them back into the current path.
void NAVController::SetPathMaxLength(float length)
{
    m_pathMaxLength = length;
    TrimPath();
}

// Keeps the nodes from the next one on while the walk along them stays
// within the path max length; the last node kept becomes the target.
void NAVController::TrimPath()
{
    const uint32_t count = m_path.GetCount();
    if (GetMesh() && count > 0)
    {
        float length = 0.0f;
        // Walks from the path's end towards the goal at index 0. With entries G, B, A, S spaced 4
        // apart and a limit of 10, the sum runs 4, 8, 12; it passes the limit at j = 1, so entry 0
        // (G) is removed and B becomes the target.
        for (uint32_t j = count - 1; j > 0; --j)
        {
            length += DistanceBetween(static_cast<int32_t>(m_path[j]), static_cast<int32_t>(m_path[j - 1]));
            if (length > m_pathMaxLength)
            {
                m_path.RemoveAt(0, j);
                break;
            }
        }
    }
    if (m_path.GetCount() > 0)
        m_targetNode = static_cast<int32_t>(m_path[0]);
}

bool NAVController::Update(float dt)
{
    if (dt > kNavMinTimeStep)
        Move(dt);
    return true;
}

void NAVController::Wait(float dt)
{
    m_waitTime += dt;
    m_speed = 0.0f;
    m_velocity = Vector3();
    // The wait time is not cleared here but when a next node is claimed, so a controller still
    // blocked after the timeout drops its path again on each further frame.
    if (m_waitTime > m_waitTimeout)
    {
        // The next frame plans a new path, around the held node.
        m_progress = 0.0f;
        m_targetDistance = 0.0f;
        m_path.RemoveAll(false);
    }
}

void NAVController::Move(float dt)
{
    SceneNavigationManager* mesh = GetMesh();
    if (!mesh)
        return;
    // The walk ends one frame after Advance made the goal the current node. An idle controller,
    // with both at -1, also leaves here.
    if (m_currentNode == m_targetNode)
    {
        m_targetNode = -1;
        m_speed = m_targetDistance = m_waitTime = 0.0f;
        return;
    }
    if (m_currentNode == -1 || m_targetNode == -1)
        return;
    if (m_path.GetCount() == 0)
    {
        // Indices copied from an object of another scene may not fit this mesh.
        if (static_cast<uint32_t>(m_currentNode) >= mesh->GetNodeCount() ||
            static_cast<uint32_t>(m_targetNode) >= mesh->GetNodeCount())
            return;
        // On failure the target stays, so the search is repeated next frame.
        if (!mesh->FindPath(static_cast<uint32_t>(m_currentNode), static_cast<uint32_t>(m_targetNode), m_path))
            return;
        // Trimmed while the start node is still in the path, so the first segment counts towards
        // the length.
        TrimPath();
        m_progress = 0.0f;
        // The start node is where the object already stands; without it the last entry is the node
        // to head for. If trimming left only the start, the path is now empty and the target is
        // the current node, so the next frame ends the walk.
        m_path.RemoveAt(m_path.GetCount() - 1);
        if (m_path.GetCount() == 0)
            return;
    }
    const int32_t coming = static_cast<int32_t>(m_path[m_path.GetCount() - 1]);
    if (coming != m_nextNode)
    {
        if (IsHeld(coming))
        {
            Wait(dt);
            return;
        }
        m_waitTime = 0.0f;
        m_nextNode = coming;
        Hold(m_nextNode, true);
    }
    // The acceleration is stored as a script gave it: a NaN or endless
    // negative one would stay in the speed for good, long after a sound
    // acceleration replaced it. Either gives no speed.
    const float speed = m_speed + m_acceleration * 0.5f * dt;
    // A NaN fails the comparison and gives 0, as minus infinity does; plus infinity passes and is
    // cut to the speed limit.
    m_speed = speed >= -std::numeric_limits<float>::max() ? std::min(speed, m_speedLimit) : 0.0f;
    if (m_speed > 0.0f)
    {
        float d = m_speed * dt;
        if (!Advance(dt, d))
            return;
        if (d > 0.0f)
        {
            const Vector3 point = ComputePathPoint(m_progress) + Vector3(0.0f, m_heightOffset, 0.0f);
            Transform& transform = m_ownerObject->GetTransform();
            Vector3 from;
            transform.GetGlobalTranslation(from);
            const Vector3 way = point - from;
            const float distanceSquared = way.LengthSquared();
            // The direction travelled, scaled to the current speed: a way of (0, 0, 2) at speed 3
            // gives (0, 0, 3). It needs the old position, so it is worked out before the object is
            // moved.
            m_velocity = distanceSquared > kNavMinVelocityDistanceSquared ? way * (m_speed / std::sqrt(distanceSquared))
                                                                          : Vector3();
            transform.SetTranslation(point, kSpaceGlobal);
        }
    }
    m_targetDistance = (NodePosition(m_targetNode) - m_ownerObject->GetTransform().GetTranslation()).Length();
}

// Uses up d segment by segment. With a segment of length 4 at progress 0.75, 1 unit remains; a d
// of 1.5 passes the node, leaves 0.5, and on a following segment of length 2 progress becomes
// 0.25.
bool NAVController::Advance(float dt, float& d)
{
    float length = DistanceBetween(m_currentNode, m_nextNode);
    float remaining = (1.0f - m_progress) * length;
    while (remaining < d)
    {
        if (m_path.GetCount() > 0)
            m_path.RemoveAt(m_path.GetCount() - 1);
        m_previousNode = m_currentNode;
        m_currentNode = m_nextNode;
        m_progress = 0.0f;
        Hold(m_previousNode, false);
        Hold(m_currentNode, true);
        if (m_path.GetCount() > 0)
        {
            const int32_t coming = static_cast<int32_t>(m_path[m_path.GetCount() - 1]);
            if (IsHeld(coming))
            {
                // The object now counts as standing on the node just reached, and the blocked node
                // stays at the path's end, so Move tests it again next frame.
                Wait(dt);
                return false;
            }
            m_waitTime = 0.0f;
            m_nextNode = coming;
            Hold(m_nextNode, true);
        }
        // No node was left to claim, so the goal is reached; a d of 0 ends the loop and tells Move
        // to leave the transform alone.
        if (m_currentNode == m_nextNode)
        {
            d = 0.0f;
            remaining = 0.0f;
        }
        else
        {
            d -= remaining;
            remaining = DistanceBetween(m_currentNode, m_nextNode);
        }
    }
    length = DistanceBetween(m_currentNode, m_nextNode);
    const float share = length < kNavMinSegmentLength ? 0.0f : d / length;
    m_progress = std::min(1.0f, m_progress + share);
    return true;
}

Vector3 NAVController::ComputePathPoint(float progress)
{
    if (m_nextNode == m_currentNode)
        return NodePosition(m_currentNode);
    progress = std::max(0.0f, std::min(1.0f, progress));
    m_progress = progress;
    const float t = progress;
    // Missing neighbours at either end of the path are replaced by the nearer end of the segment.
    // The path's last entry is the next node, so the one after it sits at count - 2.
    const Vector3 p1 = NodePosition(m_currentNode);
    const Vector3 p0 = m_previousNode != -1 ? NodePosition(m_previousNode) : p1;
    const Vector3 p2 = NodePosition(m_nextNode);
    const uint32_t count = m_path.GetCount();
    const Vector3 p3 = count >= 2 ? NodePosition(static_cast<int32_t>(m_path[count - 2])) : p2;
    auto spline = [t](float a, float b, float c, float e) {
        return 0.5f * (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 4.0f * c - e) * t * t +
                       (3.0f * b - a - 3.0f * c + e) * t * t * t);
    };
    // Only x and z follow the curve; height is linear, so it never leaves the range between the
    // two nodes. Values 0, 0, 4, 8 at t = 0.5 give 1.75, where a straight line gives 2.
    return Vector3(spline(p0.x, p1.x, p2.x, p3.x), p1.y + (p2.y - p1.y) * t, spline(p0.z, p1.z, p2.z, p3.z));
}

bool NAVController::Load(File& file)
{
    if (!file.BeginReadSection())
    {
        // The section is closed even when it could not be opened; Save does the same by putting
        // the end call first in its condition.
        file.EndReadSection();
        return false;
    }
    return file.EndReadSection();
}

bool NAVController::Save(File& file) const
{
    const bool begun = file.BeginWriteSection();
    return file.EndWriteSection() && begun;
}

// Nodes are copied as bare indices: no flag is set, and path, next node and cluster stay as they
// were. Move checks the indices against the mesh before it plans with them.
void NAVController::CopyValues(const NAVController& source)
{
    m_currentNode = source.m_currentNode;
    m_speed = source.m_speed;
    m_targetNode = source.m_targetNode;
    m_acceleration = source.m_acceleration;
    m_speedLimit = source.m_speedLimit;
    m_waitTimeout = source.m_waitTimeout;
}

} // namespace EngineCore
} // namespace Orrery
