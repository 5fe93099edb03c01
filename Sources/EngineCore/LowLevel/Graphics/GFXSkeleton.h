// Skeleton resources (type 11, "ske" files in "Skeletons/"): the joint
// hierarchy and bind pose of skinned meshes.
// Graphics resource layer; created by the ResourceFactory, destroyed by its
// last Release; shared by reference among meshes and skinning data.
// Joints are keyed by the CRC-32 of their names (key 0: no parent) and kept
// in key order; a joint's index is its place in that order, held in a byte
// by subsets, so a skeleton file has at most 255 joints.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

class File;

class GFXSkeleton : public Resource
{
public:
    // The newest file version this class reads, and the one it writes.
    enum : uint8_t { kFileVersion = 3 };
    // Joint indices are bytes in subsets; a file with more joints is refused.
    enum : uint32_t { kMaxJointCount = 255 };

    // A joint: its bind pose relative to its parent, and the global bind
    // pose computed from the chain of parents.
    struct Joint
    {
        Vector3 bindPosition;
        Quaternion bindRotation;
        Quaternion orientation; // applied after bindRotation
        Vector3 bindScale = Vector3(1.0f, 1.0f, 1.0f);
        Vector3 globalPosition;
        Quaternion globalRotation;
        Vector3 globalScale = Vector3(1.0f, 1.0f, 1.0f);
        uint32_t parentKey = 0;
        String name; // empty for files before version 3
    };

    GFXSkeleton();
    ~GFXSkeleton() override;
    void Release() override;
    // Reads the joints and computes the global bind pose. False for a
    // refused header (nothing changes) or a file of more than 255 joints; a
    // file cut short keeps the joints before the cut, with a warning.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Adds a joint under the CRC-32 of its name, keeping the name; false when
    // a joint has that key already or memory runs out.
    bool AddJoint(const char* name, const Joint& joint);
    bool AddJoint(uint32_t key, const Joint& joint);
    void RemoveAllJoints() { m_joints.RemoveAll(); }
    // Global bind pose of every joint from its parents: rotations compose as
    // own local (x) parent's (x) grandparent's ..., positions are rotated by
    // each parent's local rotation and moved by its bind position. A parent
    // cycle is broken at the joint that closes it (made a root, warned once).
    void ComputeGlobalBindPose();

    uint32_t GetSkeletonFlags() const { return m_skeletonFlags; }
    uint32_t GetJointCount() const { return m_joints.GetCount(); }
    // The joint's index in key order; false when the skeleton lacks it.
    bool FindJoint(uint32_t jointKey, uint32_t& index) const { return m_joints.SearchIndex(jointKey, index); }
    uint32_t GetJointIDAt(uint32_t index) const { return m_joints.GetKeyAt(index); }
    const Joint& GetJointAt(uint32_t index) const { return m_joints.GetValueAt(index); }

private:
    // One joint section's payload by file version; false when it overran.
    bool ReadJoint(File& file, uint8_t version, uint32_t& key, Joint& joint);
    void BreakParentCycles();

    uint32_t m_skeletonFlags = 0;
    IntegerHashTable<Joint, kMemCategoryMeshes> m_joints;
};

} // namespace EngineCore
} // namespace Orrery
