// A skinned mesh instance's joint pose: one record per joint of its skeleton
// (in the skeleton's joint order) with the object transforms attached to
// that joint. Graphics resource layer; owned by its GFXMeshInstance, holds
// one reference on the skeleton. Attached transforms are not owned.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXSkeleton;
class Transform;

class GFXSkinningData
{
public:
    enum Flag : uint32_t
    {
        kFlagPoseChanged = 0x2
    };
    enum JointFlag : uint32_t
    {
        kJointFlagHasAttachedTransforms = 0x8
    };

    struct JointPose
    {
        Vector3 translation;
        Quaternion rotation;
        Vector3 scale;
        Array<Transform*, kMemCategoryAnimations> attachedTransforms;
        uint32_t flags = 0;
    };

    GFXSkinningData() = default;
    ~GFXSkinningData();
    GFXSkinningData(const GFXSkinningData&) = delete;
    GFXSkinningData& operator=(const GFXSkinningData&) = delete;

    // One pose record per joint of skeleton, at its bind pose; false (and no
    // skeleton) when memory runs out.
    bool SetSkeleton(GFXSkeleton* skeleton);
    GFXSkeleton* GetSkeleton() const { return m_skeleton; }
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetJointCount() const { return m_joints.GetCount(); }
    const JointPose& GetJointAt(uint32_t index) const { return m_joints[index]; }
    // For the animation that poses the joint.
    JointPose& GetJointAt(uint32_t index) { return m_joints[index]; }
    // All zeros while unknown.
    const Box& GetBox() const { return m_box; }
    // Set by the animation that poses the joints.
    void SetBox(const Box& box) { m_box = box; }
    // Puts every joint back to the skeleton's bind pose and marks the pose
    // changed; attached transforms stay attached.
    void Reset();

    // Appends transform to the joint's list unless it is there (a list that
    // cannot grow leaves it out) and marks the joint; false when the skeleton
    // lacks the joint.
    bool AttachTransform(uint32_t jointId, Transform* transform);
    // Takes the first match out of the joint's list, keeping the order of the
    // others; the joint's mark follows whether any remain.
    void DetachTransform(uint32_t jointId, Transform* transform);

    // Pose access for the animation that writes it and the readers of it.
    enum LockMode : uint32_t
    {
        kLockModeRead = 1,
        kLockModeWrite = 2 // the animation writes the pose records
    };
    // Readers may share the pose; a write lock is refused while the pose is
    // locked in any mode, and it clears the pose-changed flag. False for
    // other modes.
    bool Lock(uint32_t mode);
    // Ends the last lock taken. Joint matrices are built from the pose
    // records by the renderer's skinning.
    void Unlock();
    bool IsWriteLocked() const { return m_writeLocked; }
    uint32_t GetReadLockCount() const { return m_readLocks; }
    // The writable pose record of a joint (index below GetJointCount), meant
    // for the holder of the write lock.
    JointPose& GetPoseRecord(uint32_t index) { return m_joints[index]; }
    void MarkPoseChanged() { m_flags |= kFlagPoseChanged; }

private:
    JointPose* FindJoint(uint32_t jointId);
    void ApplyBindPose();

    GFXSkeleton* m_skeleton = nullptr;
    Array<JointPose, kMemCategoryAnimations> m_joints;
    uint32_t m_flags = 0;
    Box m_box;
    uint32_t m_readLocks = 0;
    bool m_writeLocked = false;
};

} // namespace EngineCore
} // namespace Orrery
