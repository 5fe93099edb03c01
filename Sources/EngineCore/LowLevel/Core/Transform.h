// Placement of a scene object: translation, rotation, scale and shear relative
// to a parent transform, inheritance options saying what of the parent's
// placement the child follows, and cached global matrices rebuilt lazily.
// Owned by its object (embedded); a transform never frees its parent or
// children, and unlinks itself from both when destroyed. Main thread only.
#pragma once

#include "Matrix44.h"
#include "Quaternion.h"
#include "Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// Coordinate space of transform operations.
enum Space
{
    kSpaceGlobal = 0,
    kSpaceParent = 1,
    kSpaceLocal = 2
};

class Transform
{
public:
    enum Flags : uint32_t
    {
        kFlagHasParent = 0x1,
        kFlagDirty = 0x2,
        kFlagHasTranslation = 0x4,
        kFlagHasRotation = 0x8,
        kFlagHasScale = 0x10,
        kFlagHasShear = 0x20,
        kFlagInheritTranslation = 0x10000,
        kFlagInheritRotation = 0x20000,
        kFlagInheritMatrix = 0x40000,
        // How an inherited translation follows the parent.
        kFlagTranslationRotatedByParent = 0x80000,
        kFlagTranslationScaledByParent = 0x100000,
        kFlagInheritanceMask = 0x1F0000
    };

    Transform();
    ~Transform();
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    uint32_t GetFlags() const { return m_flags; }
    // Replaces the inheritance bits (16 to 20) and invalidates.
    void SetInheritanceFlags(uint32_t flags);
    Transform* GetParent() const { return m_parent; }
    Transform* GetFirstChild() const { return m_firstChild; }
    Transform* GetNextSibling() const { return m_nextSibling; }

    const Vector3& GetTranslation() const { return m_translation; }
    const Quaternion& GetRotation() const { return m_rotation; }
    const Vector3& GetScale() const { return m_scale; }
    const Vector3& GetShear() const { return m_shear; }
    // Stores the scale and invalidates; the scale bit follows at Update.
    void SetScale(const Vector3& scale);
    // Stores the shear and invalidates; the shear bit follows at Update.
    void SetShear(const Vector3& shear);

    // Cached values, valid while the dirty bit is clear (call Update first).
    const Quaternion& GetCachedGlobalRotation() const { return m_globalRotation; }
    const Matrix44& GetGlobalMatrix() const { return m_globalMatrix; }
    const Matrix44& GetInverseGlobalMatrix() const { return m_inverseGlobalMatrix; }
    const float* GetGlobalRotationMatrix() const { return m_globalRotationMatrix; }

    // Marks this transform and its whole subtree dirty.
    void Invalidate();
    // Rebuilds the flags and cached values, dirty parents first.
    void Update();
    // False, with nothing changed, when newParent is this transform or one of
    // its descendants.
    bool SetParent(Transform* newParent, bool keepGlobal);

    void SetTranslation(const Vector3& v, Space space);
    void Translate(const Vector3& v, Space space);
    void SetRotation(const Quaternion& q, Space space);
    void Rotate(const Quaternion& q, Space space);
    // Moves the translation around point (given in space) by rot(q, d) =
    // q (x) d (x) q*; the rotation itself is not changed.
    void RotateAround(const Vector3& point, const Quaternion& q, Space space);
    // Turns the negative Z axis towards target, factor 1 all the way.
    void LookAt(const Vector3& target, const Vector3& up, float factor, Space space);
    // Sets the rotation (in space) part of the way from "from" to "to" along
    // the shorter arc: factor clamped to [0, 1] (NaN gives 0); the blend is
    // not renormalised, so equal rotations stay exactly as they are.
    void InterpolateRotation(const Quaternion& from, const Quaternion& to, Space space, float factor);

    // Inline: most objects have no parent, and the renderer asks per draw.
    void GetGlobalTranslation(Vector3& out) const
    {
        out = m_translation;
        if (m_parent)
            CarryTranslationThroughParent(out);
    }
    // The global position: the cached matrix's translation row (weighed by
    // its homogeneous element), computed through the parents while dirty.
    Vector3 ComputeGlobalPosition() const;
    void GetGlobalRotation(Quaternion& out) const;
    float GetGlobalScaleFactor() const;
    void ComputeGlobalXAxis(Vector3& out) const;
    void ComputeGlobalYAxis(Vector3& out) const;
    void ComputeGlobalZAxis(Vector3& out) const;
    // Unit axes of the transform in the given space.
    void GetXAxis(Vector3& out, Space space) const;
    void GetYAxis(Vector3& out, Space space) const;
    void GetZAxis(Vector3& out, Space space) const;

    // Point and direction conversions; the four bools choose which parts of
    // the placement apply. GlobalToLocal undoes LocalToGlobal for the same
    // options (shear excepted, on a dirty transform).
    void LocalToGlobal(Vector3& v, bool translate, bool rotate, bool scale, bool shear) const;
    void GlobalToLocal(Vector3& v, bool translate, bool rotate, bool scale, bool shear) const;
    void ParentGlobalToLocal(Vector3& v, bool translate, bool rotate, bool scale, bool shear) const;
    void ApplyLocal(Vector3& v, bool translate, bool rotate, bool scale, bool shear) const;
    void ApplyInverseLocal(Vector3& v, bool translate, bool rotate, bool scale) const;
    void LocalToGlobal(Quaternion& q) const;
    void GlobalToLocal(Quaternion& q) const;

private:
    bool Has(uint32_t flag) const { return (m_flags & flag) != 0; }
    // Whether GetGlobalTranslation carries the translation through the parent.
    bool InheritsPosition() const;
    bool FollowsParentPosition() const;
    // GetGlobalTranslation's rest for a child: out through the parent when
    // the position follows it.
    void CarryTranslationThroughParent(Vector3& out) const;
    Quaternion GetParentGlobalRotation() const;
    void GetAxis(int index, Vector3& out, Space space) const;
    void ComputeGlobalAxis(int index, Vector3& out) const;
    void UpdateFlags();
    void UpdateMatrices();
    void KeepGlobalFor(Transform* newParent);
    void Unlink();

    uint32_t m_flags;
    Transform* m_parent;
    Transform* m_firstChild;
    Transform* m_nextSibling;
    Vector3 m_translation;
    Quaternion m_rotation;
    Vector3 m_scale;
    Vector3 m_shear; // xy, xz, yz
    Quaternion m_globalRotation;
    Matrix44 m_globalMatrix;
    Matrix44 m_inverseGlobalMatrix;
    float m_globalRotationMatrix[9];
};

} // namespace EngineCore
} // namespace Orrery
