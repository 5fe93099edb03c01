/*
 * Places the nodes of a tree in space: a node holds a translation, rotation, scale and shear, plus
 * inheritance bits that choose how much of its parent's placement it takes over. Setters store
 * local values and call Invalidate, which marks the node and its subtree dirty; Update later
 * brings dirty ancestors up to date, then rebuilds the cached global matrix, its inverse and the
 * global rotation. Conversions read these caches on a clean node and otherwise work up the parents
 * from the local values, so they also answer before an Update. Nodes are linked by plain pointers
 * and do not own one another; SetParent and the destructor keep the links consistent.
 */
#include "Transform.h"

#include "Log.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

// The point conversions, the cached global matrix and the translation setters
// share one model: global linear part = own scale, shear and rotation, then the
// parent's whole linear part (bit 18) or the parent's rotation (bit 17); global
// position = GetGlobalTranslation. Every combination of the inheritance bits
// therefore converts back and forth exactly (without shear).

namespace {
// How far a rotation's squared length may stray from 1 and still count as
// unit: two ulps of 1, what one normalisation leaves in floats. Wider, the
// rotations that reparenting derives from scaled matrices kept their error.
const float kUnitRotationTolerance = 2.5e-7f;
const Vector3 kAxes[3] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};

// One component off by 0.001 or more is enough: (1, 1, 1.002) counts as a scale, (1, 1, 1.0005)
// does not.
bool ScaleDiffersFromOne(const Vector3& s)
{
    return std::fabs(s.x - 1.0f) >= 0.001f || std::fabs(s.y - 1.0f) >= 0.001f || std::fabs(s.z - 1.0f) >= 0.001f;
}

// Gives 0 instead of a huge or infinite value near zero: 0.5 becomes 2, while 0 and 1e-7 become 0.
float SafeReciprocal(float value)
{
    return std::fabs(value) < 1e-6f ? 0.0f : 1.0f / value;
}

// rot(q, d) = q (x) d (x) q*, the opposite turn of Quaternion::Rotate.
Vector3 RotateByConjugate(const Quaternion& q, const Vector3& d)
{
    return q.Conjugate().Rotate(d);
}

// A plain weighted sum that is not normalised here; Update normalises the rotation once it is
// stored. The caller flips one input beforehand if their dot product is negative.
Quaternion Blend(const Quaternion& a, float wa, const Quaternion& b, float wb)
{
    return Quaternion(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
}

bool NearlyEqual(const Vector3& a, const Vector3& b)
{
    return std::fabs(a.x - b.x) <= 1e-6f && std::fabs(a.y - b.y) <= 1e-6f && std::fabs(a.z - b.z) <= 1e-6f;
}

// Decompose's shear keeps xz apart from the xy-yz product that CreateTransfo
// adds into row 2; remove it so that CreateTransfo rebuilds the same matrix.
bool DecomposeForTransfo(const Matrix44& m, Vector3& translation, Quaternion& rotation, Vector3& scale,
                         Vector3& shear)
{
    if (!Matrix44::Decompose(m, translation, rotation, scale, shear))
        return false;
    // With a decomposed shear of (2, 7, 3), y becomes 7 - 2 * 3 = 1, and CreateTransfo's added
    // product of 6 brings it back to 7.
    shear.y -= shear.x * shear.z;
    return true;
}
} // namespace

// Starts dirty and with no inheritance bits, so a parent given later does not move this transform
// until SetInheritanceFlags chooses what to follow.
Transform::Transform()
    : m_flags(kFlagDirty),
      m_parent(nullptr),
      m_firstChild(nullptr),
      m_nextSibling(nullptr),
      m_scale(1.0f, 1.0f, 1.0f)
{
    for (int i = 0; i < 9; ++i)
        m_globalRotationMatrix[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

// Children are not deleted. They keep their local values, which from then on are read as global
// ones, so a child that followed this transform changes its global placement.
Transform::~Transform()
{
    Unlink();
    // Children outlive us as roots rather than keep a dangling parent.
    Transform* child = m_firstChild;
    while (child)
    {
        // Read before the links are cleared, or the rest of the sibling list would be lost.
        Transform* next = child->m_nextSibling;
        child->m_parent = nullptr;
        child->m_nextSibling = nullptr;
        child->m_flags &= ~kFlagHasParent;
        child->Invalidate();
        child = next;
    }
}

// Bits outside the inheritance mask are ignored, so a caller cannot disturb the dirty or content
// flags. The local values are not converted, so the global placement may change.
void Transform::SetInheritanceFlags(uint32_t flags)
{
    m_flags = (m_flags & ~static_cast<uint32_t>(kFlagInheritanceMask)) | (flags & kFlagInheritanceMask);
    Invalidate();
}

void Transform::SetShear(const Vector3& shear)
{
    m_shear = shear;
    Invalidate();
}

void Transform::SetScale(const Vector3& scale)
{
    m_scale = scale;
    if (ScaleDiffersFromOne(scale))
        m_flags |= kFlagHasScale;
    else
        m_flags &= ~kFlagHasScale;
    Invalidate();
}

// Marks the subtree in depth-first order without recursion or a stack, using the parent and
// sibling links to find the way back. For children A (with child C) and B, the order is A, C, B.
void Transform::Invalidate()
{
    // A dirty transform's subtree is dirty already: Update cleans parents
    // before children, and every change invalidates the whole subtree.
    if (Has(kFlagDirty))
        return;
    m_flags |= kFlagDirty;
    Transform* node = m_firstChild;
    while (node)
    {
        // A child that is already dirty is passed over together with everything below it.
        if (!node->Has(kFlagDirty))
        {
            node->m_flags |= kFlagDirty;
            if (node->m_firstChild)
            {
                node = node->m_firstChild;
                continue;
            }
        }
        // Climbs until a node has a next sibling. The test against this comes first, so the walk
        // ends here and does not run on into this transform's own siblings.
        while (node != this && !node->m_nextSibling)
            node = node->m_parent;
        if (node == this)
            break;
        node = node->m_nextSibling;
    }
}

// Recomputes the content flags from the values themselves. SetTranslation and SetRotation set
// their flags without looking at the value, so a zero translation may stay flagged until this
// runs; that costs an addition but changes no result.
void Transform::UpdateFlags()
{
    const uint32_t mask = kFlagHasTranslation | kFlagHasRotation | kFlagHasScale | kFlagHasShear;
    uint32_t flags = m_flags & ~mask;
    if (!m_translation.IsZero())
        flags |= kFlagHasTranslation;
    if (!m_rotation.IsIdentity())
        flags |= kFlagHasRotation;
    if (ScaleDiffersFromOne(m_scale))
        flags |= kFlagHasScale;
    if (!m_shear.IsZero())
        flags |= kFlagHasShear;
    m_flags = flags;
}

// Rebuilds the caches of this transform and of its dirty ancestors, but not those of its children.
// The steps depend on their order: rotation repaired, flags derived from it, parent updated,
// matrices built, dirty flag cleared.
void Transform::Update()
{
    m_flags |= kFlagDirty;
    if (!m_rotation.IsIdentity())
    {
        // A rotation too short to normalise has no direction: take the identity
        // rather than fill the matrices with NaNs. One already unit to float
        // precision is left alone: normalising it again moves it by an ulp,
        // so a saved rotation would not load back as it was saved.
        const float lengthSquared = m_rotation.LengthSquared();
        // The limit is on the squared length, so it means a length of 0.001. Written as a negated
        // test, it also catches NaN.
        if (!(lengthSquared > 1e-6f))
            m_rotation = Quaternion();
        else if (!(std::fabs(lengthSquared - 1.0f) <= kUnitRotationTolerance))
            m_rotation.Normalize();
    }
    UpdateFlags();
    // UpdateMatrices reads the parent's cached matrices, so they must be current. The parent does
    // the same for its own parent, so the chain is rebuilt from the top down.
    if (m_parent && m_parent->Has(kFlagDirty))
        m_parent->Update();
    UpdateMatrices();

    const Quaternion& q = m_globalRotation;
    float* r = m_globalRotationMatrix;
    if (q.IsIdentity())
    {
        for (int i = 0; i < 9; ++i)
            r[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    }
    else
    {
        float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
        // Row i is the image of axis i, which is how GetAxis reads it. For a quarter turn q = (0,
        // 0, 0.7071, 0.7071), row 0 is (0, -1, 0) and row 1 is (1, 0, 0), matching
        // Quaternion::Rotate. No division by the length is made, so the formula needs a unit
        // quaternion.
        r[0] = ww + xx - yy - zz;
        r[1] = 2.0f * (q.x * q.y - q.w * q.z);
        r[2] = 2.0f * (q.x * q.z + q.y * q.w);
        r[3] = 2.0f * (q.x * q.y + q.w * q.z);
        r[4] = ww - xx + yy - zz;
        r[5] = 2.0f * (q.y * q.z - q.w * q.x);
        r[6] = 2.0f * (q.x * q.z - q.y * q.w);
        r[7] = 2.0f * (q.y * q.z + q.w * q.x);
        r[8] = ww - xx - yy + zz;
    }
    m_flags &= ~kFlagDirty;
}

// Builds the global matrix, its inverse and the global rotation in one of three ways: from the
// local values for a root, from the global position and rotation when the parent's matrix is not
// inherited, or as a product with the parent's matrix. Needs a clean parent.
void Transform::UpdateMatrices()
{
    if (!m_parent)
    {
        Matrix44::CreateTransfo(m_globalMatrix, m_translation, m_rotation, m_scale, m_shear);
        Matrix44::CreateTransfoInv(m_inverseGlobalMatrix, m_translation, m_rotation, m_scale, m_shear);
        m_globalRotation = m_rotation;
        return;
    }
    m_globalRotation = m_rotation;
    if (Has(kFlagInheritRotation))
        m_parent->LocalToGlobal(m_globalRotation);
    // The parent's scale and shear stay out of the linear part here; they can still act on the
    // position through GetGlobalTranslation.
    if (!Has(kFlagInheritMatrix))
    {
        Vector3 v;
        GetGlobalTranslation(v);
        Matrix44::CreateTransfo(m_globalMatrix, v, m_globalRotation, m_scale, m_shear);
        Matrix44::CreateTransfoInv(m_inverseGlobalMatrix, v, m_globalRotation, m_scale, m_shear);
        return;
    }
    Matrix44 local, localInverse;
    Matrix44::CreateTransfo(local, m_translation, m_rotation, m_scale, m_shear);
    Matrix44::CreateTransfoInv(localInverse, m_translation, m_rotation, m_scale, m_shear);
    // The product applies the local matrix first and the parent's second, so the inverse below
    // takes its factors in the opposite order.
    Matrix44::Multiply(m_globalMatrix, m_parent->m_globalMatrix, local);
    Matrix44::Multiply(m_inverseGlobalMatrix, localInverse, m_parent->m_inverseGlobalMatrix);
    if (Has(kFlagTranslationRotatedByParent) && Has(kFlagTranslationScaledByParent))
        return;
    // The position does not follow the parent's whole matrix: replace it, and
    // give the inverse the matching row -V x (inverse linear part).
    Vector3 v, inverseRow;
    GetGlobalTranslation(v);
    // With a uniform scale of 2 and V = (10, 0, 0), the inverse row becomes (-5, 0, 0), and the
    // global point (10, 0, 0) maps to 10 * 0.5 - 5 = 0, the local origin.
    Matrix44::TransformDirection(inverseRow, m_inverseGlobalMatrix, v);
    m_globalMatrix.m[12] = v.x;
    m_globalMatrix.m[13] = v.y;
    m_globalMatrix.m[14] = v.z;
    m_inverseGlobalMatrix.m[12] = -inverseRow.x;
    m_inverseGlobalMatrix.m[13] = -inverseRow.y;
    m_inverseGlobalMatrix.m[14] = -inverseRow.z;
}

bool Transform::InheritsPosition() const
{
    // A whole inherited matrix whose translation follows the parent's rotation
    // and scale carries the position along even without bit 16.
    return Has(kFlagInheritTranslation) || (Has(kFlagInheritMatrix) && Has(kFlagTranslationRotatedByParent) &&
                                            Has(kFlagTranslationScaledByParent));
}

// True guarantees a non-null parent, so callers use m_parent without a test of their own.
bool Transform::FollowsParentPosition() const
{
    return m_parent && InheritsPosition();
}

// A root answers with its translation, a dirty transform works the position out through its
// parents, and a clean one reads the matrix row divided by its w. A w near zero gives the origin
// rather than a division by zero.
Vector3 Transform::ComputeGlobalPosition() const
{
    if (!m_parent)
        return m_translation;
    if (Has(kFlagDirty))
    {
        Vector3 v;
        GetGlobalTranslation(v);
        return v;
    }
    float w = m_globalMatrix.m[15];
    if (std::fabs(w) < 1e-6f)
        return Vector3();
    return Vector3(m_globalMatrix.m[12], m_globalMatrix.m[13], m_globalMatrix.m[14]) * (1.0f / w);
}

// Takes a translation in the parent's frame and leaves it as it is when the position is not
// inherited. SetTranslation passes the same bits to GlobalToLocal; the two must stay matched, or a
// global position set would not read back the same.
void Transform::CarryTranslationThroughParent(Vector3& out) const
{
    if (FollowsParentPosition())
        m_parent->LocalToGlobal(out, true, Has(kFlagTranslationRotatedByParent), Has(kFlagTranslationScaledByParent),
                                true);
}

void Transform::GetGlobalRotation(Quaternion& out) const
{
    out = m_rotation;
    if (m_parent && Has(kFlagInheritRotation))
        m_parent->LocalToGlobal(out);
}

// The mean of the three scale components, multiplied up the chain as long as whole matrices are
// inherited. A scale of (1, 2, 3) under a parent of (2, 2, 2) gives 2 * 2 = 4.
float Transform::GetGlobalScaleFactor() const
{
    float factor = (m_scale.x + m_scale.y + m_scale.z) / 3.0f;
    if (m_parent && Has(kFlagInheritMatrix))
        factor *= m_parent->GetGlobalScaleFactor();
    return factor;
}

// Leaving the scale out keeps the axis at unit length when there is no shear, and also makes
// LocalToGlobal take the step-by-step path instead of this transform's cached matrix.
void Transform::ComputeGlobalAxis(int index, Vector3& out) const
{
    out = kAxes[index];
    LocalToGlobal(out, false, true, false, true);
}

void Transform::ComputeGlobalXAxis(Vector3& out) const { ComputeGlobalAxis(0, out); }
void Transform::ComputeGlobalYAxis(Vector3& out) const { ComputeGlobalAxis(1, out); }
void Transform::ComputeGlobalZAxis(Vector3& out) const { ComputeGlobalAxis(2, out); }

// In local space the answer is the plain unit axis. A dirty root asked for global axes falls
// through to the last branch, because its own rotation is its global one.
void Transform::GetAxis(int index, Vector3& out, Space space) const
{
    if (space == kSpaceGlobal && !Has(kFlagDirty))
    {
        const float* row = &m_globalRotationMatrix[index * 3];
        out = Vector3(row[0], row[1], row[2]);
    }
    else if (space == kSpaceGlobal && m_parent)
    {
        ComputeGlobalAxis(index, out);
    }
    else if (space == kSpaceLocal || m_rotation.IsIdentity())
    {
        out = kAxes[index];
    }
    else
    {
        out = m_rotation.Rotate(kAxes[index]);
    }
}

void Transform::GetXAxis(Vector3& out, Space space) const { GetAxis(0, out, space); }
void Transform::GetYAxis(Vector3& out, Space space) const { GetAxis(1, out, space); }
void Transform::GetZAxis(Vector3& out, Space space) const { GetAxis(2, out, space); }

// Applies scale, shear, rotation and translation in that order; ApplyInverseLocal runs backwards
// through it. The zero vector skips the linear steps, which would leave it at zero.
void Transform::ApplyLocal(Vector3& v, bool translate, bool rotate, bool scale, bool shear) const
{
    if (!v.IsZero())
    {
        if (scale && Has(kFlagHasScale))
            v = v.Scaled(m_scale);
        if (shear && Has(kFlagHasShear))
        {
            // x must be computed before y changes. With shear (1, 0, 1), the vector (0, 0, 1)
            // becomes (0, 1, 1); in the other order x would pick up the new y and become 1.
            v.x += v.y * m_shear.x + v.z * m_shear.y;
            v.y += v.z * m_shear.z;
        }
        if (rotate && Has(kFlagHasRotation))
            v = m_rotation.Rotate(v);
    }
    if (translate && Has(kFlagHasTranslation))
        v += m_translation;
}

void Transform::ApplyInverseLocal(Vector3& v, bool translate, bool rotate, bool scale) const
{
    if (translate && Has(kFlagHasTranslation))
        v -= m_translation;
    if (v.IsZero())
        return;
    if (rotate && Has(kFlagHasRotation))
        v = RotateByConjugate(m_rotation, v);
    // A scale component too small to divide by maps to 0, as in the inverse matrix.
    if (scale && Has(kFlagHasScale))
        v = v.Scaled(Vector3(SafeReciprocal(m_scale.x), SafeReciprocal(m_scale.y), SafeReciprocal(m_scale.z)));
}

// Carries the vector through the linear parts of the chain and adds the global position once at
// the end. The cached matrix holds rotation, scale and shear together, so it serves only when all
// three are wanted.
void Transform::LocalToGlobal(Vector3& v, bool translate, bool rotate, bool scale, bool shear) const
{
    if (rotate && scale && shear && !Has(kFlagDirty))
    {
        if (translate)
            Matrix44::TransformPoint(v, m_globalMatrix, v);
        else
            Matrix44::TransformDirection(v, m_globalMatrix, v);
        return;
    }
    if (!m_parent)
    {
        ApplyLocal(v, translate, rotate, scale, shear);
        return;
    }
    // Translation is left out here and in the recursion because ComputeGlobalPosition already
    // contains the ancestors' share; adding it per level would count it twice.
    ApplyLocal(v, false, rotate, scale, shear);
    // With rotation-only inheritance the scale is switched off for the rest of the climb, so no
    // ancestor's scale reaches the vector.
    if (Has(kFlagInheritMatrix))
        m_parent->LocalToGlobal(v, false, rotate, scale, shear);
    else if (Has(kFlagInheritRotation))
        m_parent->LocalToGlobal(v, false, rotate, false, shear);
    if (translate)
        v += ComputeGlobalPosition();
}

// Undoes LocalToGlobal from the outside in: the global position first, then the ancestors' linear
// parts, then this transform's own.
void Transform::GlobalToLocal(Vector3& v, bool translate, bool rotate, bool scale, bool shear) const
{
    if (rotate && scale && shear && !Has(kFlagDirty))
    {
        if (translate)
            Matrix44::TransformPoint(v, m_inverseGlobalMatrix, v);
        else
            Matrix44::TransformDirection(v, m_inverseGlobalMatrix, v);
        return;
    }
    if (!m_parent)
    {
        ApplyInverseLocal(v, translate, rotate, scale);
        return;
    }
    if (translate)
        v -= ComputeGlobalPosition();
    if (Has(kFlagInheritMatrix))
        m_parent->GlobalToLocal(v, false, rotate, scale, shear);
    else if (Has(kFlagInheritRotation))
        m_parent->GlobalToLocal(v, false, rotate, false, shear);
    ApplyInverseLocal(v, false, rotate, scale);
}

// Without a parent the vector stays unchanged, since parent space and global space are then the
// same.
void Transform::ParentGlobalToLocal(Vector3& v, bool translate, bool rotate, bool scale, bool shear) const
{
    if (m_parent)
        m_parent->GlobalToLocal(v, translate, rotate, scale, shear);
}

// Appends rotations on the right, where they take effect after those already in q. The climb ends
// at the first clean node, whose cached global rotation covers everything above it, or at a dirty
// one that inherits no rotation.
void Transform::LocalToGlobal(Quaternion& q) const
{
    const Transform* node = this;
    while (node->Has(kFlagDirty))
    {
        if (node->Has(kFlagHasRotation))
            q = q * node->m_rotation;
        if (!node->m_parent || !node->Has(kFlagInheritRotation))
            return;
        node = node->m_parent;
    }
    q = q * node->m_globalRotation;
}

// The outermost ancestor's rotation was appended last, so the recursion removes it first and this
// transform's own last. The conjugate stands for the inverse, which holds for unit rotations.
void Transform::GlobalToLocal(Quaternion& q) const
{
    if (m_parent && Has(kFlagInheritRotation))
        m_parent->GlobalToLocal(q);
    if (Has(kFlagHasRotation))
        q = q * m_rotation.Conjugate();
}

// Local space moves the transform from where it is, along its own rotated axes; parent and global
// space replace the translation.
void Transform::SetTranslation(const Vector3& v, Space space)
{
    if (space == kSpaceLocal)
    {
        m_translation += Has(kFlagHasRotation) ? m_rotation.Rotate(v) : v;
    }
    else
    {
        m_translation = v;
        // Undo exactly what GetGlobalTranslation applies.
        if (space == kSpaceGlobal && FollowsParentPosition())
            m_parent->GlobalToLocal(m_translation, true, Has(kFlagTranslationRotatedByParent),
                                    Has(kFlagTranslationScaledByParent), true);
    }
    m_flags |= kFlagHasTranslation;
    Invalidate();
}

void Transform::Translate(const Vector3& v, Space space)
{
    Vector3 d = v;
    if (space == kSpaceLocal)
    {
        if (Has(kFlagHasRotation))
            d = m_rotation.Rotate(v);
    }
    else if (space == kSpaceGlobal && FollowsParentPosition())
    {
        // The offset is a direction, so the parent's position is left out; otherwise the same
        // inheritance bits apply as for a position.
        m_parent->GlobalToLocal(d, false, Has(kFlagTranslationRotatedByParent), Has(kFlagTranslationScaledByParent),
                                true);
    }
    m_translation += d;
    m_flags |= kFlagHasTranslation;
    Invalidate();
}

// Needs a parent. The result is normalised because Rotate uses its conjugate as the inverse.
Quaternion Transform::GetParentGlobalRotation() const
{
    Quaternion q;
    if (!m_parent->Has(kFlagDirty))
        q = m_parent->m_globalRotation;
    else
        m_parent->GetGlobalRotation(q);
    return q.Normalize();
}

// Local space adds q to the current rotation through Rotate; parent and global space replace it.
// For global space the parent's rotation is removed first, so that adding it again yields q.
void Transform::SetRotation(const Quaternion& q, Space space)
{
    if (space == kSpaceLocal)
    {
        Rotate(q, kSpaceLocal);
        return;
    }
    m_rotation = q;
    if (space == kSpaceGlobal && m_parent && Has(kFlagInheritRotation))
        m_parent->GlobalToLocal(m_rotation);
    m_flags |= kFlagHasRotation;
    Invalidate();
}

void Transform::Rotate(const Quaternion& q, Space space)
{
    if (space == kSpaceLocal)
    {
        // The left factor acts first: q turns about the transform's own axes before the existing
        // rotation. The parent-space branch puts q on the right, so that it acts last.
        m_rotation = q * m_rotation;
    }
    else if (space == kSpaceGlobal && m_parent && Has(kFlagInheritRotation))
    {
        // A turn about global axes, seen from the parent's frame: the new
        // global rotation is the old one followed by q.
        Quaternion pg = GetParentGlobalRotation();
        // Followed by the parent's rotation pg, this gives m_rotation * pg * q, because
        // pg.Conjugate() * pg cancels out.
        m_rotation = m_rotation * (pg * q * pg.Conjugate());
    }
    else
    {
        m_rotation = m_rotation * q;
    }
    m_flags |= kFlagHasRotation;
    Invalidate();
}

// Moves the position along an arc about the point and leaves m_rotation alone. With q = (0, 0,
// 0.7071, 0.7071), a position of (3, 0, 0) about the point (1, 0, 0) goes to (1, 2, 0).
void Transform::RotateAround(const Vector3& point, const Quaternion& q, Space space)
{
    if (space == kSpaceGlobal && m_parent)
    {
        // Turn the global position about the global point, then store it back.
        Vector3 position = ComputeGlobalPosition();
        SetTranslation(point + RotateByConjugate(q, position - point), kSpaceGlobal);
        return;
    }
    Vector3 pivot = point;
    Quaternion turn = q;
    if (space == kSpaceLocal)
    {
        // The pivot and the turn are given in this transform's own frame.
        ApplyLocal(pivot, true, true, true, true);
        // Takes the offset from the parent's frame into the own frame, turns it there by q and
        // brings it back, so the arithmetic below can stay in parent space.
        turn = m_rotation.Conjugate() * q * m_rotation;
    }
    SetTranslation(pivot + RotateByConjugate(turn, m_translation - pivot), kSpaceParent);
}

// Spherical interpolation with the factor held to 0..1; a NaN factor counts as 0. As in
// SetRotation, local space adds the result to the current rotation instead of replacing it.
void Transform::InterpolateRotation(const Quaternion& from, const Quaternion& to, Space space, float factor)
{
    // Below this distance from 1 the dot product counts as equal rotations.
    const float kSlerpThreshold = 1e-6f;
    const float f = factor > 0.0f ? (factor < 1.0f ? factor : 1.0f) : 0.0f;
    Quaternion target = to;
    float d = from.Dot(target);
    if (d < 0.0f)
    {
        // A quaternion and its negative are the same rotation; flipping the sign picks the shorter
        // way round.
        target = -target;
        d = -d;
    }
    float a = 1.0f - f, b = f;
    // For nearly equal rotations the sine approaches 0, so the linear weights are kept. That also
    // keeps a dot product rounded slightly above 1 away from acos. At a dot product of 0 and f =
    // 0.25 the weights are about 0.924 and 0.383.
    if (1.0f - d > kSlerpThreshold)
    {
        const float theta = std::acos(d);
        const float sine = std::sin(theta);
        a = std::sin((1.0f - f) * theta) / sine;
        b = std::sin(f * theta) / sine;
    }
    SetRotation(Quaternion(a * from.x + b * target.x, a * from.y + b * target.y, a * from.z + b * target.z,
                           a * from.w + b * target.w),
                space);
}

// Turns the transform so that its local -z axis points at the target, fully for a factor of 1 or
// more and part of the way below that. The space says how target and up are given; parent space
// without a parent is read as global.
void Transform::LookAt(const Vector3& target, const Vector3& up, float factor, Space space)
{
    Vector3 position = ComputeGlobalPosition();
    Vector3 goal = target, upAxis = up;
    const Transform* frame = (space == kSpaceParent) ? m_parent : (space == kSpaceLocal ? this : nullptr);
    if (frame)
    {
        frame->LocalToGlobal(goal, true, true, true, true);
        // The up vector goes through as a direction without scale, unlike the goal, which is a
        // point.
        frame->LocalToGlobal(upAxis, false, true, false, true);
    }
    // The negated test also refuses a NaN factor.
    if (position == goal || upAxis.IsZero() || !(factor >= 0.0f))
        return;
    upAxis.Normalize();
    Vector3 d = (goal - position).Normalize();
    // An up vector along the view direction has a zero cross product with it, so another one is
    // derived from the current global x axis. If that axis lies along the view too, the zero test
    // below leaves the rotation unchanged.
    if (NearlyEqual(d, upAxis) || NearlyEqual(d, -upAxis))
    {
        Vector3 x;
        GetXAxis(x, kSpaceGlobal);
        upAxis = x.Cross(d).Normalize();
    }
    Vector3 a = d.Cross(upAxis).Normalize();
    // A target too close to give a direction, or no usable up vector.
    if (d.IsZero() || a.IsZero())
        return;
    Vector3 b = a.Cross(d).Normalize();
    Quaternion goalRotation;
    // For d = (0, 0, -1) and up (0, 1, 0), a is (1, 0, 0) and b is (0, 1, 0), which gives the
    // identity rotation.
    Quaternion::SetFromAxes(goalRotation, a, b, -d);
    if (factor >= 1.0f)
    {
        SetRotation(goalRotation, kSpaceGlobal);
        return;
    }
    Quaternion current;
    GetGlobalRotation(current);
    float c = current.Dot(goalRotation);
    if (c < 0.0f)
    {
        goalRotation = -goalRotation;
        c = -c;
    }
    float w0 = 1.0f - factor, w1 = factor;
    if (1.0f - c > 1e-6f)
    {
        float theta = std::acos(c);
        float s = std::sin(theta);
        w0 = std::sin((1.0f - factor) * theta) / s;
        w1 = std::sin(factor * theta) / s;
    }
    SetRotation(Blend(current, w0, goalRotation, w1), kSpaceGlobal);
}

// With keepGlobal the local values are rewritten to hold the global placement; otherwise they stay
// and are read in the new parent's frame. The transform becomes the first child of its new parent.
bool Transform::SetParent(Transform* newParent, bool keepGlobal)
{
    if (newParent == m_parent)
        return true;
    // Starts at the new parent itself and climbs to its root. A loop in the parent links would
    // leave the walks up the tree without an end.
    for (const Transform* node = newParent; node; node = node->m_parent)
    {
        if (node == this)
        {
            Log::Warning(kLogCategoryNone, "Transform::SetParent: the new parent is the transform itself or one of "
                                           "its children; parent not changed");
            return false;
        }
    }
    // Must come before Unlink, because it reads the global placement under the old parent.
    if (keepGlobal)
        KeepGlobalFor(newParent);
    Unlink();
    if (newParent)
    {
        m_parent = newParent;
        m_nextSibling = newParent->m_firstChild;
        newParent->m_firstChild = this;
        m_flags |= kFlagHasParent;
    }
    else
    {
        m_flags &= ~kFlagHasParent;
    }
    Invalidate();
    return true;
}

// Works on copies and stores them at the end, so a matrix that cannot be decomposed leaves the
// local values as they were; SetParent then still changes the parent.
void Transform::KeepGlobalFor(Transform* newParent)
{
    bool wasDirty = Has(kFlagDirty);
    if (wasDirty)
        Update();
    Vector3 translation = m_translation, scale = m_scale, shear = m_shear;
    Quaternion rotation = m_rotation;
    if (m_parent && !DecomposeForTransfo(m_globalMatrix, translation, rotation, scale, shear))
        return;
    if (newParent)
    {
        if (newParent->Has(kFlagDirty))
            newParent->Update();
        if (Has(kFlagInheritMatrix))
        {
            // Exact: the new local linear part is global x the parent's inverse.
            Matrix44 local;
            Vector3 ignored;
            // Inverts the product in UpdateMatrices. The translation it yields is dropped because
            // the position may follow the parent by different bits and is converted separately
            // below.
            Matrix44::Multiply(local, newParent->m_inverseGlobalMatrix, m_globalMatrix);
            if (!DecomposeForTransfo(local, ignored, rotation, scale, shear))
                return;
        }
        else if (Has(kFlagInheritRotation))
        {
            newParent->GlobalToLocal(rotation);
        }
        // Asks InheritsPosition rather than FollowsParentPosition because m_parent is still the
        // old parent here, and may be null while newParent is not.
        if (InheritsPosition())
            newParent->GlobalToLocal(translation, true, Has(kFlagTranslationRotatedByParent),
                                     Has(kFlagTranslationScaledByParent), true);
    }
    // The Update above also cleaned the dirty ancestors. This marks the old tree dirty again from
    // its root, including this transform and its siblings.
    if (wasDirty && m_parent)
    {
        Transform* root = m_parent;
        while (root->m_parent)
            root = root->m_parent;
        root->Invalidate();
    }
    m_translation = translation;
    m_rotation = rotation;
    m_scale = scale;
    m_shear = shear;
    UpdateFlags();
}

// Walks the links rather than the nodes, so removing the first child and removing a later one are
// the same write. The has-parent flag and the invalidation are left to the caller.
void Transform::Unlink()
{
    if (!m_parent)
        return;
    Transform** link = &m_parent->m_firstChild;
    while (*link && *link != this)
        link = &(*link)->m_nextSibling;
    if (*link)
        *link = m_nextSibling;
    m_parent = nullptr;
    m_nextSibling = nullptr;
}

} // namespace EngineCore
} // namespace Orrery
