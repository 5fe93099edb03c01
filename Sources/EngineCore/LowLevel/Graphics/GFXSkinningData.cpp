/*
 * Turns a skinned mesh's animated local joint poses into global poses and skinning matrices, then
 * hands the pose on to clone modifiers. Writers take the write lock, change joint inputs and mark
 * the pose changed; Unlock then runs Resolve, which resolves the joints parent first, rebuilds the
 * box and walks the clone graph. The joint records follow the skeleton's joint order, so one index
 * serves both, and SetSkeleton has to run before anything can be resolved. Clones of the same
 * skeleton receive finished matrices, while others receive the inputs and resolve again against
 * their own bind pose.
 */
#include "GFXSkinningData.h"

#include "GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/WorkStack.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// One tolerance for several tests here: nearly equal rotations, uniform scales, override factors
// that count as zero, and script values that count as unchanged.
const float kEpsilon = 1e-6f;

Vector3 MultiplyComponents(const Vector3& a, const Vector3& b) { return Vector3(a.x * b.x, a.y * b.y, a.z * b.z); }

bool IsUniform(const Vector3& s) { return std::fabs(s.x - s.y) < kEpsilon && std::fabs(s.y - s.z) < kEpsilon; }

// The unnormalised spherical blend of the resolve: the shorter arc, linear
// when the two are (nearly) the same rotation.
Quaternion Slerp(const Quaternion& from, Quaternion to, float factor)
{
    // The dot product is the cosine of the angle between the two as 4D vectors. A quaternion and
    // its negation are the same rotation, so flipping one when the cosine is negative picks the
    // shorter way round.
    float c = from.Dot(to);
    if (c < 0.0f)
    {
        to = -to;
        c = -c;
    }
    float w0 = 1.0f - factor;
    float w1 = factor;
    // Close to a cosine of 1 the sine below nears zero and the division would blow up, so the
    // linear weights stay. A cosine rounded slightly above 1 also lands there, which keeps acos
    // within its domain. For a cosine of 0.5 and factor 0.5 the angle is 60 degrees, and both
    // weights are sin 30 / sin 60, about 0.577.
    if (1.0f - c > kEpsilon)
    {
        const float a = std::acos(c);
        const float s = std::sin(a);
        w0 = std::sin((1.0f - factor) * a) / s;
        w1 = std::sin(factor * a) / s;
    }
    return Quaternion(w0 * from.x + w1 * to.x, w0 * from.y + w1 * to.y, w0 * from.z + w1 * to.z,
                      w0 * from.w + w1 * to.w);
}
} // namespace

// Lets go of the skeleton reference and then of the clones. A clone whose last reference goes here
// is queued by Release, because this destructor runs inside its deleting loop.
GFXSkinningData::~GFXSkinningData()
{
    SetSkeleton(nullptr);
    RemoveAllCloneModifiers();
}

// A data's destructor releases its clones, whose last reference may go
// with it, and so on down a script's chain: deleting them from there would
// recurse once per link. They are deleted one after another instead.
void GFXSkinningData::Release()
{
    if (!DropReference())
        return;
    static thread_local GFXSkinningData* s_dying = nullptr;
    static thread_local bool s_deleting = false;
    // The dying data is pushed on an intrusive list, which needs no memory. With A listing B and B
    // listing C, deleting A only queues B; the outermost call then deletes B, which queues C, so
    // the stack stays flat however long the chain is.
    m_nextDying = s_dying;
    s_dying = this;
    if (s_deleting)
        return;
    s_deleting = true;
    while (GFXSkinningData* data = s_dying)
    {
        // The link is read before the delete, since it lives in the object being destroyed.
        // Destructors may push more data on the list while this loop runs.
        s_dying = data->m_nextDying;
        Memory::Delete(data);
    }
    s_deleting = false;
}

bool GFXSkinningData::SetSkeleton(GFXSkeleton* skeleton)
{
    if (skeleton == m_skeleton)
        return true;
    // The records go before the skeleton is exchanged because their order and count belong to the
    // old one. The lists of attached transforms go with them.
    m_joints.RemoveAll(true);
    ReplaceReference(m_skeleton, skeleton);
    if (!skeleton)
        return true;
    const uint32_t count = skeleton->GetJointCount();
    if (count && m_joints.AddEmpty(count, true) < 0)
    {
        // Skeleton and joints are dropped together, so no skeleton is ever left here with too few
        // records; Resolve and ResetPose do nothing without one.
        m_joints.RemoveAll(true);
        ReplaceReference(m_skeleton, static_cast<GFXSkeleton*>(nullptr));
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // Key 0 names no joint: it is how the skeleton marks a root.
        const uint32_t parentKey = skeleton->GetJointAt(i).parentKey;
        uint32_t parent = kNoParent;
        if (parentKey == 0 || !skeleton->FindJoint(parentKey, parent))
            parent = kNoParent;
        // Stored as an index so that resolving needs no key search. A skeleton file's joints end
        // at index 254 at most, which keeps kNoParent (255) free as a marker.
        m_joints[i].parentIndex = parent;
    }
    ResetPose();
    return true;
}

void GFXSkinningData::ResetPose()
{
    if (!m_skeleton)
        return;
    // If a write lock is held already, this one is refused but the joints are written all the
    // same; the dirty mark then leaves the resolve to that holder's Unlock.
    const bool locked = Lock(kLockModeWrite);
    for (uint32_t i = 0; i < m_joints.GetCount(); ++i)
    {
        const GFXSkeleton::Joint& bind = m_skeleton->GetJointAt(i);
        Joint& joint = m_joints[i];
        joint.animPosition = bind.bindPosition;
        // The skeleton's separate orientation is left out here because ResolveJoints multiplies it
        // in on each resolve; storing the product would apply it twice.
        joint.animRotation = bind.bindRotation;
        joint.animScale = bind.bindScale;
        // Bound objects keep following their joint.
        joint.jointFlags = joint.attachedTransforms.GetCount() ? static_cast<uint32_t>(kJointFlagHasAttachedTransforms) : 0u;
        joint.customTranslation = Vector3();
        joint.customRotation = Quaternion();
        joint.customScale = Vector3(1.0f, 1.0f, 1.0f);
        joint.translationOverrideFactor = 0.0f;
        joint.translationOverride = Vector3();
        joint.rotationOverrideFactor = 0.0f;
        joint.rotationOverride = Quaternion();
    }
    m_flags |= kFlagDirty;
    if (locked)
        Unlock();
}

bool GFXSkinningData::Lock(uint8_t mode)
{
    if (mode != kLockModeRead && mode != kLockModeWrite)
        return false;
    // Locked or resolving data accepts just one more kind of lock: a read lock on top of read
    // locks. Everything else must fail before the lines below, which overwrite the mode and the
    // dirty bit.
    if (m_lockMode != kLockModeNone || m_resolving)
    {
        if (mode != kLockModeRead || m_lockMode != kLockModeRead)
            return false;
        ++m_readLocks;
        return true;
    }
    m_lockMode = mode;
    m_readLocks = mode == kLockModeRead ? 1 : 0;
    m_flags &= ~kFlagDirty;
    return true;
}

void GFXSkinningData::Unlock()
{
    // With three nested read locks the count goes 3, 2, 1 over two calls, and the third call falls
    // through and frees the data.
    if (m_lockMode == kLockModeRead && m_readLocks > 1)
    {
        --m_readLocks;
        return;
    }
    // The mode is still kLockModeWrite while this resolves, so attempts to lock the data from
    // within the resolve are refused.
    if (m_lockMode == kLockModeWrite && (m_flags & kFlagDirty))
        Resolve();
    m_lockMode = kLockModeNone;
    m_readLocks = 0;
    m_flags &= ~kFlagDirty;
}

void GFXSkinningData::Resolve()
{
    if (!m_skeleton || m_resolving)
        return;
    m_resolving = true;
    // The joints come first because clones of the same skeleton copy finished global poses and
    // matrices.
    ResolveJoints();
    UpdateCloneModifiers();
    m_resolving = false;
}

void GFXSkinningData::ResolveJoints()
{
    ++m_resolveCount;
    const uint32_t count = m_joints.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        // The working pose restarts from the animated inputs on each resolve, so nothing
        // accumulates from the previous one. The resolved marks must be cleared on all joints
        // before the next loop, which may jump ahead to a parent with a higher index: joints are
        // sorted by key, not by depth.
        Joint& joint = m_joints[i];
        joint.position = joint.animPosition;
        joint.rotation = joint.animRotation * m_skeleton->GetJointAt(i).orientation;
        joint.scale = MultiplyComponents(joint.animScale, joint.customScale);
        joint.jointFlags &= ~kJointFlagResolved;
    }
    for (uint32_t i = 0; i < count; ++i)
        ResolveJoint(i, 0);
    ComputeBoundingBox();
}

// Resolves a joint's parents first by recursion, then the joint itself. The resolved mark makes
// the later visit from the main loop, or from a sibling's chain, return at once.
void GFXSkinningData::ResolveJoint(uint32_t index, uint32_t depth)
{
    const uint32_t count = m_joints.GetCount();
    Joint& joint = m_joints[index];
    if (joint.jointFlags & kJointFlagResolved)
        return;
    const uint32_t parent = joint.parentIndex;
    if (parent != kNoParent && parent < count && parent != index && depth < count)
    {
        ResolveJoint(parent, depth + 1);
        const Joint& p = m_joints[parent];
        // The local rotation is the left factor and the parent's global rotation the right one,
        // the same order in which the skeleton composes its bind pose. The parent's overrides are
        // already in its pose, so children follow them.
        joint.rotation = joint.rotation * p.rotation;
        // The parent's scale stretches the offset whether or not the child inherits scale: offset
        // (1,0,0) under scale (2,2,2), with no rotation, lands 2 units from the parent.
        joint.position = p.rotation.Rotate(MultiplyComponents(joint.position, p.scale)) + p.position;
        if (!joint.customTranslation.IsZero())
            joint.position += joint.rotation.Rotate(joint.customTranslation);
        // The joint's own scale takes the parent's just when the flag is set and the parent's
        // scale is uniform: (2,2,2) is passed on, (2,1,1) is not.
        if ((joint.jointFlags & kJointFlagInheritUniformScale) && IsUniform(p.scale))
            joint.scale = MultiplyComponents(joint.scale, p.scale);
    }
    // Overrides must precede the skinning matrix and the attached transforms, as both are built
    // from the final global pose.
    ApplyOverrides(joint);
    ComputeRelativePose(index);
    joint.jointFlags |= kJointFlagResolved;
    if (joint.jointFlags & kJointFlagHasAttachedTransforms)
        PlaceAttachedTransforms(joint);
}

// Blends the global pose, already combined with the parents, towards the override, so override
// values are in the mesh's space. A factor of 0.25 moves a coordinate of 10 with override 20 to
// 12.5. The rotation blend leaves the joint's own position alone but turns its children, which
// resolve afterwards.
void GFXSkinningData::ApplyOverrides(Joint& joint) const
{
    const float t = joint.translationOverrideFactor;
    if (t > kEpsilon)
        joint.position += (joint.translationOverride - joint.position) * t;
    const float r = joint.rotationOverrideFactor;
    if (r > kEpsilon)
        joint.rotation = Slerp(joint.rotation, joint.rotationOverride, r);
}

void GFXSkinningData::ComputeRelativePose(uint32_t index)
{
    const GFXSkeleton::Joint& bind = m_skeleton->GetJointAt(index);
    Joint& joint = m_joints[index];
    joint.relativePosition = joint.position - bind.globalPosition;
    // Undoes the global bind rotation first, then applies the current one. The negation does not
    // change the rotation, since q and -q turn alike.
    joint.relativeRotation = -(bind.globalRotation.Conjugate() * joint.rotation);
    joint.relativeScale = joint.scale;
    Matrix44& m = joint.skinMatrix;
    Matrix44::CreateTranslationRotation(m, joint.position, joint.relativeRotation);
    const float factors[3] = {joint.relativeScale.x, joint.relativeScale.y, joint.relativeScale.z};
    for (int row = 0; row < 3; ++row)
    {
        // Vertices are row vectors, so scaling the rows of the 3x3 part scales along the bind axes
        // before the rotation.
        for (int col = 0; col < 3; ++col)
            m[row * 4 + col] *= factors[row];
    }
    // The bind position moves to the origin before the turn.
    const Vector3& g = bind.globalPosition;
    // Subtracts the bind position taken through the scaled rotation, giving (v - g) * M +
    // position. With g.y = 2, scale 2, no turn and the joint at y = 5, the translation is 5 - 2 *
    // 2 = 1: a vertex at y = 2 lands on the joint at 5, and one at 3 lands at 7.
    for (int col = 0; col < 3; ++col)
        m[12 + col] -= g.x * m[col] + g.y * m[4 + col] + g.z * m[8 + col];
}

void GFXSkinningData::PlaceAttachedTransforms(Joint& joint) const
{
    for (uint32_t i = 0; i < joint.attachedTransforms.GetCount(); ++i)
    {
        Transform* transform = joint.attachedTransforms[i];
        if (!transform)
            continue;
        // The joint's pose in the mesh's space is written as the transform's pose relative to its
        // parent. Null entries are skipped, as AttachTransform does not refuse them.
        transform->SetTranslation(joint.position, kSpaceParent);
        transform->SetRotation(joint.rotation, kSpaceParent);
        // Sets the transform's scale bit (0x10) as it updates.
        transform->SetScale(joint.scale);
        transform->Invalidate();
    }
}

void GFXSkinningData::ComputeBoundingBox()
{
    m_boundingBox = Box();
    const uint32_t count = m_joints.GetCount();
    if (count == 0)
        return;
    // Starts from the first joint, not from the empty box, which would pull in the origin: joints
    // at x = 5 and x = 7 give 5 to 7, not 0 to 7.
    m_boundingBox = Box(m_joints[0].position, m_joints[0].position);
    for (uint32_t i = 1; i < count; ++i)
        m_boundingBox.Extend(Box(m_joints[i].position, m_joints[i].position));
}

// The clones that resolve (another skeleton than their master's) and all
// below them are gathered first, each once however many masters reach it,
// and counted their masters; a data then goes on from the work list once
// all its masters passed their pose: each resolves once, after everything
// it copies. The graph has no loop (AddCloneModifier refuses one); a data
// still locked after the walk would sit on one, and is let go.
void GFXSkinningData::UpdateCloneModifiers()
{
    if (m_cloneModifiers.GetCount() == 0)
        return;
    Array<GFXSkinningData*, kMemCategoryMeshes> reached;
    if (GatherClones(reached))
        PassPoseDown();
    // Runs after a failed gather too. A mark left set would make the next walk skip that data, and
    // a lock left held would refuse later writers. This data's own lock is not the walk's, so
    // EndWalkLock leaves it for Unlock.
    for (uint32_t n = 0; n < reached.GetCount(); ++n)
    {
        reached[n]->EndWalkLock();
        reached[n]->m_inWalk = false;
    }
}

bool GFXSkinningData::GatherClones(Array<GFXSkinningData*, kMemCategoryMeshes>& reached)
{
    if (reached.Add(this) < 0)
        return false;
    m_inWalk = true;
    m_pendingMasters = 0;
    // The list doubles as its own queue: clones appended in the loop extend the count that the
    // loop tests, so their clones are visited in turn.
    for (uint32_t n = 0; n < reached.GetCount(); ++n)
    {
        const GFXSkinningData& master = *reached[n];
        for (uint32_t i = 0; i < master.m_cloneModifiers.GetCount(); ++i)
        {
            GFXSkinningData* clone = master.m_cloneModifiers[i];
            // A clone of the same skeleton gets a finished pose and need not resolve, so this link
            // does not bring it or its clones into the walk.
            if (clone->m_skeleton == master.m_skeleton || clone->m_inWalk)
                continue;
            if (reached.Add(clone) < 0)
                return false;
            clone->m_inWalk = true;
            clone->m_pendingMasters = 0;
            clone->m_lockedByWalk = false;
        }
    }
    // A clone of the same skeleton counts too when it resolves by another
    // master: it takes the copied pose before it resolves.
    for (uint32_t n = 0; n < reached.GetCount(); ++n)
    {
        const GFXSkinningData& master = *reached[n];
        for (uint32_t i = 0; i < master.m_cloneModifiers.GetCount(); ++i)
        {
            // Counted in a second pass because membership is known only once the first has ended.
            // If this data lists A and B, both list C, and all have different skeletons, A and B
            // get 1 and C gets 2, so C waits for both.
            if (master.m_cloneModifiers[i]->m_inWalk)
                ++master.m_cloneModifiers[i]->m_pendingMasters;
        }
    }
    return true;
}

void GFXSkinningData::PassPoseDown()
{
    WorkStack<GFXSkinningData*, kMemCategoryMeshes> ready;
    for (GFXSkinningData* master = this; master;)
    {
        // Besides the data that started the walk, a data resolves just when the walk locked it and
        // a copied joint marked it dirty. One that shares no joint with its masters stays as it is
        // and passes nothing on.
        const bool resolved =
            master == this || (master->m_lockedByWalk && (master->m_flags & kFlagDirty) && master->m_skeleton);
        // Not Resolve, which would start another walk from inside this one.
        if (master != this && resolved)
            master->ResolveJoints();
        // Backwards, so that the first clone listed comes off the list first.
        for (uint32_t i = master->m_cloneModifiers.GetCount(); i-- > 0;)
        {
            // A master that did not resolve passes no pose but still counts its clones down;
            // otherwise a clone that also has other masters would never become ready.
            GFXSkinningData& clone = *master->m_cloneModifiers[i];
            if (resolved)
                master->PassPoseTo(clone);
            // One the list cannot take is let go after the walk, with what
            // it reaches.
            if (clone.m_inWalk && --clone.m_pendingMasters == 0)
                ready.Push(&clone);
        }
        if (master != this)
            master->EndWalkLock();
        master = ready.IsEmpty() ? nullptr : ready.Pop();
    }
}

void GFXSkinningData::PassPoseTo(GFXSkinningData& clone)
{
    // The first master of another skeleton takes the lock for the walk. Later masters find
    // m_lockedByWalk set and copy straight in, since a second write lock would be refused.
    if (clone.m_skeleton != m_skeleton && clone.m_inWalk && !clone.m_lockedByWalk)
    {
        // Locked or resolving already: left for its holder.
        if (!clone.Lock(kLockModeWrite))
            return;
        clone.m_lockedByWalk = true;
    }
    CopyPoseTo(clone);
}

// Unlock without its resolve: the walk resolved the data already.
void GFXSkinningData::EndWalkLock()
{
    if (!m_lockedByWalk)
        return;
    m_lockedByWalk = false;
    m_lockMode = kLockModeNone;
    m_readLocks = 0;
    m_flags &= ~kFlagDirty;
}

// Joints are matched by key because the same joint can have different indices in two skeletons.
// Joints that the clone alone has keep their inputs, and where several masters share a joint the
// last one to copy wins.
void GFXSkinningData::CopyPoseTo(GFXSkinningData& clone) const
{
    if (!m_skeleton || !clone.m_skeleton)
        return;
    const bool sameSkeleton = clone.m_skeleton == m_skeleton;
    for (uint32_t i = 0; i < m_joints.GetCount(); ++i)
    {
        uint32_t j = 0;
        if (!clone.m_skeleton->FindJoint(m_skeleton->GetJointIDAt(i), j) || j >= clone.m_joints.GetCount())
            continue;
        const Joint& from = m_joints[i];
        Joint& to = clone.m_joints[j];
        to.animPosition = from.animPosition;
        to.animRotation = from.animRotation;
        to.animScale = from.animScale;
        to.translationOverrideFactor = from.translationOverrideFactor;
        to.translationOverride = from.translationOverride;
        to.rotationOverrideFactor = from.rotationOverrideFactor;
        to.rotationOverride = from.rotationOverride;
        to.customScale = from.customScale;
        if (sameSkeleton)
        {
            // The same skeleton means the same bind pose, so the global pose and matrix hold for
            // the clone unchanged.
            to.position = from.position;
            to.rotation = from.rotation;
            to.scale = from.scale;
            to.skinMatrix = from.skinMatrix;
        }
        else
        {
            // The inputs must be resolved against the clone's own hierarchy and bind pose; this
            // mark is what PassPoseDown tests before doing so.
            clone.m_flags |= kFlagDirty;
        }
    }
}

// A script links clones as it likes: a chain as long as its skinned
// objects, or masters sharing clones, where a walk down every path takes
// time doubling with each level. Depth first from a work list, each data
// entered once (its stamp names the walk); without memory for the list the
// answer is yes, which only refuses a link.
bool GFXSkinningData::LeadsTo(const GFXSkinningData* target) const
{
    static uint32_t s_walks = 0;
    // Stamp 0 is skipped when the counter wraps, because data that no walk has entered carries 0
    // and would look visited.
    if (++s_walks == 0)
        ++s_walks;
    const uint32_t walk = s_walks;
    WorkStack<const GFXSkinningData*, kMemCategoryMeshes> pending;
    m_walk = walk;
    for (const GFXSkinningData* data = this;;)
    {
        if (data == target)
            return true;
        for (uint32_t i = 0; i < data->m_cloneModifiers.GetCount(); ++i)
        {
            const GFXSkinningData* clone = data->m_cloneModifiers[i];
            if (clone->m_walk == walk)
                continue;
            // Stamped when pushed, not when popped, so a clone reached through several masters is
            // listed once per walk.
            clone->m_walk = walk;
            if (!pending.Push(clone))
                return true;
        }
        if (pending.IsEmpty())
            return false;
        data = pending.Pop();
    }
}

namespace {
// NaN fails the first comparison and becomes 0; 1.5 becomes 1.
float SkinningClampFactor(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }
// Written as a negated "less than" so that NaN counts as a difference; a plain "greater than"
// would treat it as unchanged.
bool SkinningDiffers(float a, float b) { return !(std::fabs(a - b) < kEpsilon); }
} // namespace

bool GFXSkinningData::FindJointByName(const char* name, uint32_t length, uint32_t& index) const
{
    uint32_t found = 0;
    if (!m_skeleton || !m_skeleton->FindJoint(ComputeCRC32(length, name), found))
        return false;
    // Set before the range test below, so the caller may use it only when the result is true.
    index = found;
    return index < m_joints.GetCount() && index < m_skeleton->GetJointCount();
}

bool GFXSkinningData::OverrideJointTranslation(uint32_t index, const Vector3& translation, float factor)
{
    // The index is tested first, so a bad one returns without taking a lock that would then need
    // releasing. The other writers here keep the same order.
    if (index >= m_joints.GetCount() || !Lock(kLockModeWrite))
        return false;
    Joint& joint = m_joints[index];
    const float f = SkinningClampFactor(factor);
    const Vector3& old = joint.translationOverride;
    // Compared after clamping: passing 1.5 again over a stored factor of 1, with the same
    // translation, changes nothing, and Unlock skips the resolve and the clone walk.
    if (SkinningDiffers(f, joint.translationOverrideFactor) || SkinningDiffers(translation.x, old.x) ||
        SkinningDiffers(translation.y, old.y) || SkinningDiffers(translation.z, old.z))
    {
        joint.translationOverrideFactor = f;
        joint.translationOverride = translation;
        MarkPoseChanged();
    }
    Unlock();
    return true;
}

bool GFXSkinningData::OverrideJointRotation(uint32_t index, const Quaternion& rotation, float factor)
{
    if (index >= m_joints.GetCount() || !Lock(kLockModeWrite))
        return false;
    Joint& joint = m_joints[index];
    const Quaternion& old = joint.rotationOverride;
    const float f = SkinningClampFactor(factor);
    if (SkinningDiffers(f, joint.rotationOverrideFactor) || SkinningDiffers(rotation.x, old.x) ||
        SkinningDiffers(rotation.y, old.y) || SkinningDiffers(rotation.z, old.z) || SkinningDiffers(rotation.w, old.w))
    {
        joint.rotationOverrideFactor = f;
        joint.rotationOverride = rotation;
        MarkPoseChanged();
    }
    Unlock();
    return true;
}

bool GFXSkinningData::SetJointCustomScale(uint32_t index, const Vector3& scale)
{
    if (index >= m_joints.GetCount() || !Lock(kLockModeWrite))
        return false;
    // Multiplies the animated scale on each resolve, and through it the offsets of child joints.
    // There is no comparison with the old value, so each successful call costs a resolve.
    m_joints[index].customScale = scale;
    MarkPoseChanged();
    Unlock();
    return true;
}

bool GFXSkinningData::SetJointCustomTranslation(uint32_t index, const Vector3& offset)
{
    if (index >= m_joints.GetCount() || !Lock(kLockModeWrite))
        return false;
    m_joints[index].customTranslation = offset;
    MarkPoseChanged();
    Unlock();
    return true;
}

bool GFXSkinningData::SetJointCustomRotation(uint32_t index, const Quaternion& rotation)
{
    if (index >= m_joints.GetCount() || !Lock(kLockModeWrite))
        return false;
    // Without MarkPoseChanged the Unlock below resolves nothing.
    m_joints[index].customRotation = rotation;
    Unlock();
    return true;
}

bool GFXSkinningData::SetJointInheritsParentUniformScale(uint32_t index, bool inherits)
{
    if (index >= m_joints.GetCount() ||
        ((m_joints[index].jointFlags & kJointFlagInheritUniformScale) != 0) == inherits || !Lock(kLockModeWrite))
        return false;
    if (inherits)
        m_joints[index].jointFlags |= kJointFlagInheritUniformScale;
    else
        m_joints[index].jointFlags &= ~static_cast<uint32_t>(kJointFlagInheritUniformScale);
    MarkPoseChanged();
    Unlock();
    return true;
}

bool GFXSkinningData::ReadJointPose(uint32_t index, Vector3& position, Quaternion& rotation)
{
    // Works inside other read locks but fails while a write lock is held, when the global pose may
    // lag behind the inputs. On failure the outputs are untouched.
    if (index >= m_joints.GetCount() || !Lock(kLockModeRead))
        return false;
    position = m_joints[index].position;
    rotation = m_joints[index].rotation;
    Unlock();
    return true;
}

bool GFXSkinningData::AddCloneModifier(GFXSkinningData* other)
{
    // The search starts at other itself, so linking a data to itself is caught too. The walk's
    // counting relies on a graph without loops, where each data's masters can finish before it.
    if (!other || other->LeadsTo(this))
        return false;
    for (uint32_t i = 0; i < m_cloneModifiers.GetCount(); ++i)
    {
        if (m_cloneModifiers[i] == other)
            return false;
    }
    if (m_cloneModifiers.Add(other) < 0)
        return false;
    // Taken once the list holds the pointer, so a refused link leaves the reference count
    // unchanged.
    other->AddRef();
    return true;
}

void GFXSkinningData::RemoveAllCloneModifiers()
{
    for (uint32_t i = 0; i < m_cloneModifiers.GetCount(); ++i)
        m_cloneModifiers[i]->Release();
    m_cloneModifiers.RemoveAll(true);
}

// The pointer is good until SetSkeleton rebuilds the records, so callers must not keep it.
GFXSkinningData::Joint* GFXSkinningData::FindJoint(uint32_t jointId)
{
    uint32_t index;
    if (!m_skeleton || !m_skeleton->FindJoint(jointId, index) || index >= m_joints.GetCount())
        return nullptr;
    return &m_joints[index];
}

// The list stores a plain pointer without a reference, so a transform has to be detached before it
// is destroyed; the next resolve would otherwise write to it. Attaching does not move the
// transform: it is placed when the joint next resolves.
bool GFXSkinningData::AttachTransform(uint32_t jointId, Transform* transform)
{
    Joint* joint = FindJoint(jointId);
    if (!joint)
        return false;
    bool present = false;
    for (uint32_t i = 0; i < joint->attachedTransforms.GetCount() && !present; ++i)
        present = joint->attachedTransforms[i] == transform;
    if (!present)
        joint->attachedTransforms.Add(transform);
    // Tests the list and not the outcome of Add, so a failed first Add leaves the joint unmarked.
    if (joint->attachedTransforms.GetCount())
        joint->jointFlags |= kJointFlagHasAttachedTransforms;
    return true;
}

void GFXSkinningData::DetachTransform(uint32_t jointId, Transform* transform)
{
    Joint* joint = FindJoint(jointId);
    if (!joint)
        return;
    Array<Transform*, kMemCategoryMeshes>& list = joint->attachedTransforms;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == transform)
        {
            list.RemoveAt(i);
            break;
        }
    }
    // ResolveJoint looks at the mark alone to decide whether to place transforms, so it must agree
    // with the list after each change.
    if (list.GetCount() != 0)
        joint->jointFlags |= kJointFlagHasAttachedTransforms;
    else
        joint->jointFlags &= ~static_cast<uint32_t>(kJointFlagHasAttachedTransforms);
}

} // namespace EngineCore
} // namespace Orrery
