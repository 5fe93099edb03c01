// Skeleton resources (type 11, "ske" files in "Skeletons/"): the joint
// hierarchy and bind pose of skinned meshes.
// Graphics resource layer; created by the ResourceFactory, destroyed by its last Release.
// Joints are keyed by the CRC-32 of their names. Its file content is not read
// yet: Load checks the file's header, and Save is refused so that no file is
// overwritten without its content; joints are added by their makers.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

class GFXSkeleton : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 3 };

    GFXSkeleton();
    void Release() override;
    // Opens the file and checks its header; false when it is missing, empty
    // or corrupted.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // A joint's bind pose, relative to its parent joint.
    struct Joint
    {
        Vector3 bindTranslation;
        Quaternion bindRotation;
        Vector3 bindScale;
    };

    // Adds a joint under the CRC-32 of its name; false when a joint has that
    // id already or memory runs out.
    bool AddJoint(const char* name, const Joint& joint);
    uint32_t GetJointCount() const { return m_joints.GetCount(); }
    // The joint's index in id order; false when the skeleton lacks it.
    bool FindJoint(uint32_t jointId, uint32_t& index) const { return m_joints.SearchIndex(jointId, index); }
    uint32_t GetJointIDAt(uint32_t index) const { return m_joints.GetKeyAt(index); }
    const Joint& GetJointAt(uint32_t index) const { return m_joints.GetValueAt(index); }

    // Process-wide: joints that skinning blends per vertex, 1 to 4.
    static uint8_t GetMaxJointsPerVertex() { return s_maxJointsPerVertex; }
    static void SetMaxJointsPerVertex(uint32_t count) { s_maxJointsPerVertex = static_cast<uint8_t>(count < 1 ? 1 : (count < 4 ? count : 4)); }

private:
    IntegerHashTable<Joint, kMemCategoryAnimations> m_joints;
    static inline uint8_t s_maxJointsPerVertex = 4;
};

} // namespace EngineCore
} // namespace Orrery
