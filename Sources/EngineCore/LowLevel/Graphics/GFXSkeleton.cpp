/*
 * Loads, saves and extends a table of joints found by 32-bit key, and derives the global bind pose
 * of each joint from its chain of parents. Load reads one section per joint through ReadJoint,
 * adds it with AddJoint and then calls ComputeGlobalBindPose, which first has BreakParentCycles
 * cut any loops. Parents are linked by key and not by index, so a joint may come before its
 * parent. AddJoint does not refresh the global pose; ComputeGlobalBindPose has to run after joints
 * are added.
 */
#include "GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cmath>
#include <vector>

namespace Orrery {
namespace EngineCore {

namespace {
// Version 1 names joints and parents; later versions store their keys.
const uint8_t kSkeletonVersionWithNames = 1;
const uint8_t kSkeletonVersionWithJointName = 3;
// The smallest joint section: its size field alone.
const uint32_t kSkeletonMinSectionBytes = 4;

Quaternion SkeletonNormalized(const Quaternion& q)
{
    const float length2 = q.LengthSquared();
    // The limit is on the squared length: a quaternion no longer than 0.001 is returned as it is,
    // which keeps the division away from zero.
    if (length2 <= 1e-6f)
        return q;
    const float s = 1.0f / std::sqrt(length2);
    return Quaternion(q.x * s, q.y * s, q.z * s, q.w * s);
}

Quaternion SkeletonLocalRotation(const GFXSkeleton::Joint& joint)
{
    return SkeletonNormalized(joint.bindRotation * joint.orientation);
}

// Must hash as AddJoint does for a name, so that joints added by name and joints read from version
// 1 data get the same keys.
uint32_t SkeletonKeyOf(const String& name) { return ComputeCRC32OfString(name.GetBuffer()); }
} // namespace

GFXSkeleton::GFXSkeleton() : Resource(kResourceTypeSkeleton) { SetFlag(kResourceFlagSavable); }

GFXSkeleton::~GFXSkeleton() { m_joints.RemoveAll(); }

void GFXSkeleton::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXSkeleton::AddJoint(const char* name, const Joint& joint)
{
    if (!name)
        return false;
    // Works on a copy, as the caller's joint is const; the name passed in replaces the one the
    // joint carries.
    Joint named(joint);
    named.name = name;
    return AddJoint(ComputeCRC32OfString(name), named);
}

bool GFXSkeleton::AddJoint(uint32_t key, const Joint& joint)
{
    uint32_t index;
    // The first joint under a key stays. A second one is refused, even if it has another name that
    // happens to give the same CRC32.
    if (m_joints.SearchIndex(key, index))
        return false;
    m_joints.DoubleWhenFull();
    return m_joints.Add(key, joint);
}

bool GFXSkeleton::ReadJoint(File& file, uint8_t version, uint32_t& key, Joint& joint)
{
    String parentName;
    if (version == kSkeletonVersionWithNames)
    {
        String name;
        file.ReadString(name);
        key = SkeletonKeyOf(name);
    }
    else
    {
        file.ReadUInt32(key);
    }
    file.ReadVector3(joint.bindPosition).ReadQuaternion(joint.bindRotation).ReadQuaternion(joint.orientation);
    // The scale is read although it is replaced below, because the parent follows it in the data.
    file.ReadVector3(joint.bindScale);
    if (version == kSkeletonVersionWithNames)
    {
        file.ReadString(parentName);
        joint.parentKey = SkeletonKeyOf(parentName);
    }
    else
    {
        file.ReadUInt32(joint.parentKey);
        if (version >= kSkeletonVersionWithJointName)
            file.ReadString(joint.name);
    }
    // Scales are not part of the bind pose.
    joint.bindScale = Vector3(1.0f, 1.0f, 1.0f);
    // One test covers all the reads above, as the overrun mark lasts until Load clears it. On
    // false, key and joint may be only partly filled.
    return !file.HasOverrun();
}

bool GFXSkeleton::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    if (version > kFileVersion)
        version = kFileVersion;
    uint32_t count = 0;
    file.ReadUInt32(m_skeletonFlags).ReadUInt32(count);
    // Joints of an earlier load go first; otherwise AddJoint would refuse the new ones that have
    // the same keys.
    m_joints.RemoveAll();
    bool damaged = file.HasOverrun();
    const bool refused = !damaged && count > kMaxJointCount;
    if (refused)
    {
        Log::WarningF(kLogCategoryLoadSave, "Skeleton '%s' has %u joints, more than the %u supported",
                      GetName().GetBuffer(), count, static_cast<uint32_t>(kMaxJointCount));
        // With a count of 0 the loop below does nothing, so a refused skeleton stays empty but
        // still passes through the closing and unlocking steps before false is returned.
        count = 0;
    }
    // A count larger than the sections left could hold reserves nothing more.
    const uint32_t room = file.GetReadableSize() / kSkeletonMinSectionBytes;
    // With 40 bytes left and a count of 200, room is 10 and space for only ten joints is reserved.
    m_joints.Reserve(count < room ? count : room);
    bool cut = false;
    for (uint32_t i = 0; i < count && !cut; ++i)
    {
        // A section past the data ends the joints; one too short for its
        // joint drops that joint only.
        if (file.GetReadableSize() < kSkeletonMinSectionBytes)
        {
            cut = true;
            break;
        }
        cut = !file.BeginReadSection();
        uint32_t key = 0;
        Joint joint;
        if (!cut && ReadJoint(file, version, key, joint))
            AddJoint(key, joint);
        else
            damaged = true;
        file.EndReadSection();
        // Lets the next joint be judged by its own reads; the damage already seen is kept in
        // damaged.
        if (!cut)
            file.ClearOverrun();
    }
    damaged = damaged || cut;
    ComputeGlobalBindPose();
    // A damaged file keeps the joints read before the damage, as meshes keep
    // their subsets; only a skeleton too large for byte indices is refused.
    if (damaged || file.HasOverrun())
        WarnCorruptedFile();
    file.Close();
    SetLocked(false);
    ClearFlag(kResourceFlagModified);
    if (!refused)
        NotifyLoaded();
    return !refused;
}

// OnReloaded runs only after a Load that returned true. A refused skeleton has already lost its
// former joints by then.
bool GFXSkeleton::Reload() { return Load() && OnReloaded(); }

bool GFXSkeleton::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    file.WriteUInt32(m_skeletonFlags).WriteUInt32(m_joints.GetCount());
    for (uint32_t i = 0; i < m_joints.GetCount(); ++i)
    {
        const Joint& joint = m_joints.GetValueAt(i);
        file.BeginWriteSection();
        // The fields must keep the order in which ReadJoint takes them. The global pose is not
        // written, since Load computes it again.
        file.WriteUInt32(m_joints.GetKeyAt(i)).WriteVector3(joint.bindPosition);
        file.WriteQuaternion(joint.bindRotation).WriteQuaternion(joint.orientation).WriteVector3(joint.bindScale);
        file.WriteUInt32(joint.parentKey).WriteString(joint.name);
        file.EndWriteSection();
    }
    return EndSave(file);
}

void GFXSkeleton::BreakParentCycles()
{
    const uint32_t count = m_joints.GetCount();
    // Walk number that last visited each joint: a walk meeting its own mark
    // has gone round a cycle.
    std::vector<uint32_t> visitedBy(count, 0);
    bool warned = false;
    for (uint32_t start = 0; start < count; ++start)
    {
        // Walks are numbered from 1, because 0 in visitedBy means not yet visited.
        const uint32_t walk = start + 1;
        uint32_t current = start;
        for (uint32_t steps = 0; steps <= count; ++steps)
        {
            visitedBy[current] = walk;
            Joint& joint = m_joints.GetValueAt(current);
            uint32_t parent;
            // A joint whose parent key is not in the table ends the walk like a root, but keeps
            // that key.
            if (!joint.parentKey || !m_joints.SearchIndex(joint.parentKey, parent))
                break;
            if (visitedBy[parent] == walk)
            {
                // If joint 0 has parent 1, 1 has parent 2 and 2 has parent 0, the walk from 0
                // meets its own mark at joint 2, which becomes the root. A joint that is its own
                // parent is caught on the first step. The key itself changes, so a later Save
                // stores the cut.
                joint.parentKey = 0;
                if (!warned)
                    Log::WarningF(kLogCategoryLoadSave, "Skeleton '%s' has a cycle of parent joints; joint %u becomes a root",
                                  GetName().GetBuffer(), current);
                warned = true;
                break;
            }
            // Joints already walked from an earlier start lead to no cycle.
            if (visitedBy[parent] != 0)
                break;
            current = parent;
        }
    }
}

void GFXSkeleton::ComputeGlobalBindPose()
{
    BreakParentCycles();
    const uint32_t count = m_joints.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        Joint& joint = m_joints.GetValueAt(i);
        joint.globalPosition = joint.bindPosition;
        joint.globalRotation = SkeletonLocalRotation(joint);
        joint.globalScale = joint.bindScale;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        Joint& joint = m_joints.GetValueAt(i);
        uint32_t key = joint.parentKey;
        // Bounded by the count as well, though cycles are broken above.
        for (uint32_t steps = 0; key && steps < count; ++steps)
        {
            uint32_t parentIndex;
            if (!m_joints.SearchIndex(key, parentIndex))
                break;
            const Joint& parent = m_joints.GetValueAt(parentIndex);
            // Takes the parent's local rotation and not its globalRotation, which may already
            // include the ancestors this walk has yet to apply.
            const Quaternion r = SkeletonLocalRotation(parent);
            joint.globalRotation = SkeletonNormalized(joint.globalRotation * r);
            // The position is turned into the parent's frame before the parent's offset is added.
            // With an unrotated parent at (0, 2, 0), a child at (1, 0, 0) comes to (1, 2, 0).
            joint.globalPosition = r.Rotate(joint.globalPosition) + parent.bindPosition;
            key = parent.parentKey;
        }
    }
}

} // namespace EngineCore
} // namespace Orrery
