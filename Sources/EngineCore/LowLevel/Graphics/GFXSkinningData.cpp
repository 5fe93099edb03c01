#include "GFXSkinningData.h"

#include "GFXSkeleton.h"

namespace Orrery {
namespace EngineCore {

GFXSkinningData::~GFXSkinningData() { SetSkeleton(nullptr); }

bool GFXSkinningData::SetSkeleton(GFXSkeleton* skeleton)
{
    m_joints.RemoveAll(true);
    ReplaceReference(m_skeleton, skeleton);
    if (!skeleton)
        return true;
    const uint32_t count = skeleton->GetJointCount();
    if (count && m_joints.AddEmpty(count, true) < 0)
    {
        ReplaceReference(m_skeleton, static_cast<GFXSkeleton*>(nullptr));
        return false;
    }
    ApplyBindPose();
    return true;
}

void GFXSkinningData::ApplyBindPose()
{
    const uint32_t count = m_skeleton ? m_skeleton->GetJointCount() : 0;
    for (uint32_t i = 0; i < count && i < m_joints.GetCount(); ++i)
    {
        const GFXSkeleton::Joint& joint = m_skeleton->GetJointAt(i);
        m_joints[i].translation = joint.bindPosition;
        m_joints[i].rotation = joint.bindRotation;
        m_joints[i].scale = joint.bindScale;
    }
}

void GFXSkinningData::Reset()
{
    ApplyBindPose();
    m_flags |= kFlagPoseChanged;
}

GFXSkinningData::JointPose* GFXSkinningData::FindJoint(uint32_t jointId)
{
    uint32_t index;
    if (!m_skeleton || !m_skeleton->FindJoint(jointId, index) || index >= m_joints.GetCount())
        return nullptr;
    return &m_joints[index];
}

bool GFXSkinningData::AttachTransform(uint32_t jointId, Transform* transform)
{
    JointPose* joint = FindJoint(jointId);
    if (!joint)
        return false;
    bool present = false;
    for (uint32_t i = 0; i < joint->attachedTransforms.GetCount() && !present; ++i)
        present = joint->attachedTransforms[i] == transform;
    if (!present)
        joint->attachedTransforms.Add(transform);
    joint->flags |= kJointFlagHasAttachedTransforms;
    return true;
}

void GFXSkinningData::DetachTransform(uint32_t jointId, Transform* transform)
{
    JointPose* joint = FindJoint(jointId);
    if (!joint)
        return;
    Array<Transform*, kMemCategoryAnimations>& list = joint->attachedTransforms;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == transform)
        {
            list.RemoveAt(i);
            break;
        }
    }
    if (list.GetCount() != 0)
        joint->flags |= kJointFlagHasAttachedTransforms;
    else
        joint->flags &= ~static_cast<uint32_t>(kJointFlagHasAttachedTransforms);
}

bool GFXSkinningData::Lock(uint32_t mode)
{
    if (mode == kLockModeRead && !m_writeLocked)
    {
        ++m_readLocks;
        return true;
    }
    if (mode != kLockModeWrite || m_writeLocked || m_readLocks)
        return false;
    m_writeLocked = true;
    m_flags &= ~static_cast<uint32_t>(kFlagPoseChanged);
    return true;
}

void GFXSkinningData::Unlock()
{
    if (m_writeLocked)
        m_writeLocked = false;
    else if (m_readLocks)
        --m_readLocks;
}

} // namespace EngineCore
} // namespace Orrery
