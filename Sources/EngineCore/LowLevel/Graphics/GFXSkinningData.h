// A skinned mesh instance's pose: one record per joint of its skeleton (in
// the skeleton's joint order) holding the animated local pose that the
// animation and scripts write under a write lock, and the global pose, the
// pose relative to the bind pose and the skinning matrix that unlocking
// resolves. Objects bound to a joint follow it, and clone modifiers (other
// objects' skinning data) copy the pose after every resolve. Graphics
// resource layer; reference counted, made by its GFXMeshInstance, holds one
// reference on its skeleton and on each clone modifier. Attached transforms
// are not owned. Main thread only: the lock is a protocol, not a mutex.
// Scripts link clones as they like (chains as long as their skinned objects,
// masters sharing clones level after level), so the clone graph is walked
// and released from work lists, never by recursion.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXSkeleton;
class Transform;

class GFXSkinningData : public RefCounter
{
public:
    enum Flag : uint8_t
    {
        kFlagDirty = 0x2 // a joint input changed since the last resolve
    };
    enum JointFlag : uint32_t
    {
        kJointFlagResolved = 0x2,              // within the current resolve pass
        kJointFlagInheritUniformScale = 0x4,
        kJointFlagHasAttachedTransforms = 0x8
    };
    enum LockMode : uint8_t
    {
        kLockModeNone = 0,
        kLockModeRead = 1, // unlocking resolves nothing
        kLockModeWrite = 2
    };
    // The parent index of a root joint.
    static constexpr uint32_t kNoParent = 255;
    // The flag an attached transform gets when its joint places it.
    static constexpr uint32_t kTransformFlagPlacedByJoint = 0x10;

    struct Joint
    {
        uint32_t parentIndex = kNoParent;
        // Working pose: local, then global in the mesh's space once resolved.
        Vector3 position;
        Quaternion rotation;
        Vector3 scale = Vector3(1.0f, 1.0f, 1.0f);
        // Local pose written by the animation.
        Vector3 animPosition;
        Quaternion animRotation;
        Vector3 animScale = Vector3(1.0f, 1.0f, 1.0f);
        // Global pose relative to the skeleton's global bind pose.
        Vector3 relativePosition;
        Quaternion relativeRotation;
        Vector3 relativeScale = Vector3(1.0f, 1.0f, 1.0f);
        // Takes a bind-pose vertex (row vector) to the current pose.
        Matrix44 skinMatrix;
        uint32_t jointFlags = 0;
        Vector3 customTranslation; // along the joint's own axes
        Quaternion customRotation; // stored for scripts; no resolve step applies it
        Vector3 customScale = Vector3(1.0f, 1.0f, 1.0f);
        float translationOverrideFactor = 0.0f;
        Vector3 translationOverride;
        float rotationOverrideFactor = 0.0f;
        Quaternion rotationOverride;
        Array<Transform*, kMemCategoryMeshes> attachedTransforms;
    };

    GFXSkinningData() = default;
    ~GFXSkinningData() override;
    // The last release destroys. Clones whose last reference goes with the
    // data are destroyed after it, from a list the outermost release
    // empties, not from inside its destructor.
    void Release() override;

    // One joint per skeleton joint, parents found by key (a missing parent
    // makes a root), then ResetPose. The same skeleton again changes
    // nothing; false (and no skeleton) when memory runs out.
    bool SetSkeleton(GFXSkeleton* skeleton);
    GFXSkeleton* GetSkeleton() const { return m_skeleton; }
    // Every joint back to the skeleton's bind pose with no custom values or
    // overrides, then resolved. Transforms attached to a joint stay attached.
    void ResetPose();

    uint8_t GetFlags() const { return m_flags; }
    uint8_t GetLockMode() const { return m_lockMode; }
    bool IsWriteLocked() const { return m_lockMode == kLockModeWrite; }
    uint32_t GetReadLockCount() const { return m_readLocks; }
    uint32_t GetJointCount() const { return m_joints.GetCount(); }
    const Joint& GetJointAt(uint32_t index) const { return m_joints[index]; }
    Joint& GetJointAt(uint32_t index) { return m_joints[index]; }
    // The writable record of a joint (index below GetJointCount), for the
    // holder of the write lock, who then calls MarkPoseChanged.
    Joint& GetPoseRecord(uint32_t index) { return m_joints[index]; }
    void MarkPoseChanged() { m_flags |= kFlagDirty; }

    // Bounds of the resolved joint positions; all zeros without joints.
    const Box& GetBox() const { return m_boundingBox; }
    void SetBox(const Box& box) { m_boundingBox = box; }

    // Stores the mode and clears the dirty bit. Read locks nest; any other
    // lock taken while the data is locked is refused (false), since it
    // would clear the dirty bit of the holder and lose its resolve. False
    // for an unknown mode.
    bool Lock(uint8_t mode);
    // Ends the lock (the last of nested read locks); a write lock whose
    // holder marked the pose changed resolves it.
    void Unlock();

    // The joint of the name (the CRC-32 of its bytes) in the skeleton, by its
    // whole index; false without the joint.
    bool FindJointByName(const char* name, uint32_t length, uint32_t& index) const;
    // Script writers of one joint's inputs (index below GetJointCount), each
    // under a write lock of its own, which resolves the pose when an input
    // changed. False, nothing written, while another lock is held or for an
    // index past the joints. Factors are clamped to 0..1 (NaN gives 0); an
    // override that matches the stored one within 1e-6 is not stored again.
    bool OverrideJointTranslation(uint32_t index, const Vector3& translation, float factor);
    bool OverrideJointRotation(uint32_t index, const Quaternion& rotation, float factor);
    bool SetJointCustomScale(uint32_t index, const Vector3& scale);
    // Along the joint's own axes; roots ignore it.
    bool SetJointCustomTranslation(uint32_t index, const Vector3& offset);
    // Kept for scripts only: the pose does not change.
    bool SetJointCustomRotation(uint32_t index, const Quaternion& rotation);
    // False, without locking, when the flag is already so.
    bool SetJointInheritsParentUniformScale(uint32_t index, bool inherits);
    // The joint's resolved pose in the mesh's space, read under a read
    // lock; false when that lock is refused or for an index past the joints.
    bool ReadJointPose(uint32_t index, Vector3& position, Quaternion& rotation);

    // Appends transform to the joint's list unless it is there (a list that
    // cannot grow leaves it out) and marks the joint; false when the
    // skeleton lacks the joint.
    bool AttachTransform(uint32_t jointId, Transform* transform);
    // Takes the first match out of the joint's list, keeping the order of
    // the others; the joint's mark follows whether any remain.
    void DetachTransform(uint32_t jointId, Transform* transform);

    // Holds one reference on other, which then copies this pose after
    // every resolve. False for null, for one already listed, when the list
    // cannot grow, and for one whose own clones lead back here (itself
    // included): resolving would then never end.
    bool AddCloneModifier(GFXSkinningData* other);
    void RemoveAllCloneModifiers();
    uint32_t GetCloneModifierCount() const { return m_cloneModifiers.GetCount(); }
    // Passes this pose down the clone graph: each clone with another
    // skeleton is locked, takes the pose of every master listing it (in the
    // order the walk meets them: a master's clones in list order, depth
    // first), then resolves once, after all of them, and passes its pose on
    // in turn. A clone with its master's skeleton takes the resolved pose
    // and passes nothing on. A clone locked already is left for its holder;
    // without memory for the walk the clones keep their pose.
    void UpdateCloneModifiers();
    void ComputeBoundingBox();
    // Times the joints were resolved since the data was made (statistics).
    uint32_t GetResolveCount() const { return m_resolveCount; }

private:
    void Resolve();
    // The joints, then the box: the resolve without the clones.
    void ResolveJoints();
    // The steps of UpdateCloneModifiers: the data it reaches, marked and
    // counted their masters (false without memory for the list; the caller
    // unmarks what is listed), then the poses passed from the work list.
    bool GatherClones(Array<GFXSkinningData*, kMemCategoryMeshes>& reached);
    void PassPoseDown();
    // Its pose into one clone, locking a clone of another skeleton first
    // (nothing passes when that lock is refused).
    void PassPoseTo(GFXSkinningData& clone);
    void EndWalkLock();
    // depth bounds the walk up the parents by the joint count, so that a
    // parent loop ends as a root.
    void ResolveJoint(uint32_t index, uint32_t depth);
    void ApplyOverrides(Joint& joint) const;
    void ComputeRelativePose(uint32_t index);
    void PlaceAttachedTransforms(Joint& joint) const;
    void CopyPoseTo(GFXSkinningData& clone) const;
    bool LeadsTo(const GFXSkinningData* target) const;
    Joint* FindJoint(uint32_t jointId);

    uint8_t m_flags = 0;
    uint8_t m_lockMode = kLockModeNone;
    uint32_t m_readLocks = 0;
    bool m_resolving = false;
    GFXSkeleton* m_skeleton = nullptr;
    Array<Joint, kMemCategoryMeshes> m_joints;
    Array<GFXSkinningData*, kMemCategoryMeshes> m_cloneModifiers;
    Box m_boundingBox;
    // The last LeadsTo walk that entered this data.
    mutable uint32_t m_walk = 0;
    uint32_t m_resolveCount = 0;
    // Within an update walk: masters not yet passed their pose, and whether
    // the walk holds this data's write lock.
    bool m_inWalk = false;
    uint32_t m_pendingMasters = 0;
    bool m_lockedByWalk = false;
    // Next in the list of data waiting to be destroyed.
    GFXSkinningData* m_nextDying = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
