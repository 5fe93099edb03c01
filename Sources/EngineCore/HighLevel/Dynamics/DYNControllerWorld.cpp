// What a dynamics controller does inside its scene's world: creating its
// body, pushing recorded changes, forces before each step, reading back after
// each step with the engine's own damping, speed limit and guard box, and
// moving the object to a pose interpolated between the last two steps.
// Floats become the library's dReal at each call, and come back as floats.
#include "DYNController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <ode/ode.h>

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// The engine turns vectors by q* v q, the library by q v q*: rotations cross
// the boundary conjugated.
void DYNRotationToLibrary(const Quaternion& q, dQuaternion out)
{
    // The library puts w first. Negating w alone equals conjugating, since q and -q are the same
    // rotation: (x, y, z, -w) is the negative of (-x, -y, -z, w).
    out[0] = -q.w;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
}

Quaternion DYNRotationFromLibrary(const dReal* q)
{
    // Negates w again, so a quaternion sent through DYNRotationToLibrary comes back with its
    // original signs.
    return Quaternion(static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3]),
                      static_cast<float>(-q[0]));
}

Vector3 DYNVectorFromLibrary(const dReal* v)
{
    return Vector3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

// The library's capsule direction (1 X, 2 Y, 3 Z) of a stored axis; any
// value but X or Y is Z, so that a bad record cannot fail its checks.
int DYNCapsuleDirection(float axis)
{
    // The stored axis counts from 0 and the library from 1: 0 gives 1, 1 gives 2, and anything
    // else, NaN included, gives 3.
    if (axis == 0.0f)
        return 1;
    return axis == 1.0f ? 2 : 3;
}

// A geometry may be of size 0 (it touches nothing); only a damaged record
// brings sizes that are not numbers.
dReal DYNGeometrySize(float size) { return std::isfinite(size) && size > 0.0f ? size : 0.0f; }

// Written negated so that NaN counts as different; otherwise a difference up to about 1e-6 is
// taken as none.
bool DYNDiffers(float a, float b) { return !(std::fabs(a - b) < 1e-6f); }

// Capsules lie along the library's Z: turn them onto X or Y.
void DYNOrientCapsule(dGeomID geom, float axis)
{
    const int direction = DYNCapsuleDirection(axis);
    if (direction == 3)
        return;
    // A quarter turn about X lays Z along Y, and one about Y lays it along X. Which way it points
    // does not matter, as a capsule is the same at both ends.
    dQuaternion q;
    if (direction == 2)
        dQFromAxisAndAngle(q, 1, 0, 0, 1.5707963267948966);
    else
        dQFromAxisAndAngle(q, 0, 1, 0, 1.5707963267948966);
    // The library accepts an offset only for a geometry already on a body, so dGeomSetBody must
    // come first.
    dGeomSetOffsetQuaternion(geom, q);
}
} // namespace

// Returns the value if it is finite and at least smallest, and otherwise smallest with a warning.
// Infinity and NaN are replaced too, so what reaches the library's mass functions is a finite
// number.
float DYNController::ClampForLibrary(float value, float smallest, const char* what) const
{
    if (value >= smallest && std::isfinite(value))
        return value;
    Log::WarningF(kLogCategoryDebug, "DYNController : the %s %g of object %u is too small for the physics, %g is used",
                  what, static_cast<double>(value), GetOwnerID(), static_cast<double>(smallest));
    return smallest;
}

// Tells whether the simulation drives the object. StoreStepState and Interpolate depend on it:
// when false, the object's own pose counts and is not overwritten.
bool DYNController::HasEnabledDynamicBody() const
{
    return m_body && (m_flags & kFlagDynamics) && dBodyIsEnabled(m_body);
}

void DYNController::BuildMass()
{
    dMass& mass = *m_massRecord;
    // kKinematicMass is a mark rather than a weight, so it skips the clamp and 1.0 stands in; the
    // body is made kinematic afterwards.
    const dReal total = m_mass == kKinematicMass ? 1.0 : ClampForLibrary(m_mass, kSmallestMass, "mass");
    const float* p = m_shapeParameters;
    switch (m_bodyType)
    {
    case kBodyTypeSphere:
        dMassSetSphereTotal(&mass, total, ClampForLibrary(p[0], kSmallestSize, "radius"));
        return;
    case kBodyTypeBox:
        dMassSetBoxTotal(&mass, total, ClampForLibrary(p[0], kSmallestSize, "size"),
                         ClampForLibrary(p[1], kSmallestSize, "size"), ClampForLibrary(p[2], kSmallestSize, "size"));
        return;
    case kBodyTypeCapsule:
        dMassSetCapsuleTotal(&mass, total, DYNCapsuleDirection(p[2]), ClampForLibrary(p[0], kSmallestSize, "radius"),
                             DYNGeometrySize(p[1]));
        return;
    default:
        break;
    }
    // A composite is built from parts of density 1 and scaled to the total at the end, so the mass
    // is shared out by volume: parts of volume 1 and 3 with a total of 8 get 2 and 6.
    dMassSetZero(&mass);
    for (uint32_t i = 0; i < m_geometries.GetCount(); ++i)
    {
        const Geom& part = m_geometries[i];
        dMass partMass;
        dMassSetZero(&partMass);
        if (part.kind == kBodyTypeSphere)
            dMassSetSphere(&partMass, 1.0, ClampForLibrary(part.parameters[0], kSmallestSize, "radius"));
        else if (part.kind == kBodyTypeBox)
            dMassSetBox(&partMass, 1.0, ClampForLibrary(part.parameters[0], kSmallestSize, "size"),
                        ClampForLibrary(part.parameters[1], kSmallestSize, "size"),
                        ClampForLibrary(part.parameters[2], kSmallestSize, "size"));
        else if (part.kind == kBodyTypeCapsule)
            dMassSetCapsule(&partMass, 1.0, DYNCapsuleDirection(part.parameters[2]),
                            ClampForLibrary(part.parameters[0], kSmallestSize, "radius"),
                            DYNGeometrySize(part.parameters[1]));
        else
            continue;
        // Moved to its place before it is added, so that its distance from the origin enters the
        // combined inertia.
        dMassTranslate(&partMass, part.offset.x, part.offset.y, part.offset.z);
        dMassAdd(&mass, &partMass);
    }
    // Parts of unknown kinds only (a damaged record): a small ball instead of
    // a massless body the library would refuse.
    if (!(mass.mass > 0))
        dMassSetSphere(&mass, 1.0, kSmallestSize);
    // The library wants the centre of mass at the body's origin. The centre is therefore
    // remembered, for CreateGeometries to shift the parts by, before the mass is moved back onto
    // the origin.
    m_compositeCenter = DYNVectorFromLibrary(mass.c);
    dMassTranslate(&mass, -mass.c[0], -mass.c[1], -mass.c[2]);
    dMassAdjust(&mass, total);
}

// Runs after BuildMass, as the parts of a composite are placed relative to m_compositeCenter. On
// false, geometries already made are left for the caller to remove with the body.
bool DYNController::CreateGeometries(dxSpace* space)
{
    const uint32_t count = m_bodyType == kBodyTypeComposite ? m_geometries.GetCount() : 1;
    for (uint32_t i = 0; i < count; ++i)
    {
        const bool composite = m_bodyType == kBodyTypeComposite;
        const uint8_t kind = composite ? m_geometries[i].kind : m_bodyType;
        const float* p = composite ? m_geometries[i].parameters : m_shapeParameters;
        dGeomID geom = nullptr;
        if (kind == kBodyTypeSphere)
            geom = dCreateSphere(space, DYNGeometrySize(p[0]));
        else if (kind == kBodyTypeBox)
            geom = dCreateBox(space, DYNGeometrySize(p[0]), DYNGeometrySize(p[1]), DYNGeometrySize(p[2]));
        else if (kind == kBodyTypeCapsule)
            geom = dCreateCapsule(space, DYNGeometrySize(p[0]), DYNGeometrySize(p[1]));
        if (!geom)
        {
            // A known shape that could not be created fails the whole body, while a part of
            // unknown kind is just passed over.
            if (kind >= kBodyTypeSphere && kind <= kBodyTypeCapsule)
                return false;
            continue;
        }
        dGeomSetBody(geom, m_body);
        dGeomSetData(geom, m_ownerObject);
        if (kind == kBodyTypeCapsule)
            DYNOrientCapsule(geom, p[2]);
        if (composite)
        {
            // Measured from the centre of mass: two equal parts at x = 0 and x = 4 have their
            // centre at 2 and so lie at -2 and 2 on the body.
            const Vector3 at = m_geometries[i].offset - m_compositeCenter;
            dGeomSetOffsetPosition(geom, at.x, at.y, at.z);
        }
    }
    for (dGeomID geom = dBodyGetFirstGeom(m_body); geom; geom = dBodyGetNextGeom(geom))
    {
        dGeomSetCategoryBits(geom, m_categoryBits);
        dGeomSetCollideBits(geom, m_collideBits);
    }
    return true;
}

bool DYNController::CreateBodyInWorld(dxWorld* world, dxSpace* space)
{
    if (!(m_changes & kChangeCreateBody))
        return false;
    // The request is used up whether or not a body results, so a failure is not repeated by
    // itself.
    m_changes &= ~static_cast<uint32_t>(kChangeCreateBody);
    if (m_body || m_bodyType == kBodyTypeNone || m_bodyType > kBodyTypeComposite || !m_massRecord)
        return false;
    m_body = dBodyCreate(world);
    if (!m_body)
        return false;
    dBodySetPosition(m_body, 0, 0, 0);
    dBodySetForce(m_body, 0, 0, 0);
    dBodySetTorque(m_body, 0, 0, 0);
    dBodySetLinearVel(m_body, 0, 0, 0);
    dBodySetAngularVel(m_body, 0, 0, 0);
    dBodySetMaxAngularSpeed(m_body, 999);
    dBodySetData(m_body, this);
    BuildMass();
    // Giving a mass makes the body respond to forces again, so the kinematic state must be set
    // after it.
    dBodySetMass(m_body, m_massRecord);
    if (m_mass == kKinematicMass || IsKinematic())
        dBodySetKinematic(m_body);
    if (!CreateGeometries(space))
    {
        DestroyBody(false, false);
        return false;
    }
    // Placed without comparing, as a new body stands at the origin and has no shown pose to
    // compare with.
    PlaceBodyFromObject(false);
    return true;
}

// With compare, the body is moved only if the object differs from the pose last shown. The shown
// pose usually lies between two steps: with the body at 10 and the object shown at 9.6, an
// untouched object leaves the body at 10 instead of pulling it back. Position and rotation are
// compared separately.
void DYNController::PlaceBodyFromObject(bool compare)
{
    if (!m_body || !m_ownerObject)
        return;
    const Transform& transform = m_ownerObject->GetTransform();
    Vector3 position;
    transform.GetGlobalTranslation(position);
    if (!compare || DYNDiffers(position.x, m_shownPosition.x) || DYNDiffers(position.y, m_shownPosition.y) ||
        DYNDiffers(position.z, m_shownPosition.z))
    {
        // The body's position is this local reference point turned and moved into the world, not
        // necessarily the object's origin; StoreStepState takes it off again.
        Vector3 reference = GetBodyReference();
        transform.LocalToGlobal(reference, true, true, false, false);
        dBodySetPosition(m_body, reference.x, reference.y, reference.z);
        // All three are set together, so the next interpolation does not sweep the object from its
        // old place to the new one.
        m_previousPosition = m_currentPosition = m_shownPosition = position;
    }
    Quaternion rotation;
    transform.GetGlobalRotation(rotation);
    const Quaternion& shown = m_shownRotation;
    if (!compare || DYNDiffers(rotation.x, shown.x) || DYNDiffers(rotation.y, shown.y) ||
        DYNDiffers(rotation.z, shown.z) || DYNDiffers(rotation.w, shown.w))
    {
        dQuaternion q;
        DYNRotationToLibrary(rotation, q);
        dBodySetQuaternion(m_body, q);
        m_previousRotation = m_currentRotation = m_shownRotation = rotation;
    }
}

void DYNController::SetBodyTransformFromObject() { PlaceBodyFromObject(true); }

// Steps 1 to 9 of the changes: the switches and limits.
void DYNController::ApplySwitchChanges()
{
    // Reads a change bit and clears it, so each change is applied once.
    auto take = [this](uint32_t bit) {
        const bool had = (m_changes & bit) != 0;
        m_changes &= ~bit;
        return had;
    };
    const bool rotations = (m_flags & kFlagRotations) != 0;
    if (take(kChangeAutoIdleSwitch))
        dBodySetAutoDisableFlag(m_body, (m_flags & kFlagAutoIdle) ? 1 : 0);
    if (take(kChangeIdleLinearThreshold))
        dBodySetAutoDisableLinearThreshold(m_body, m_autoIdleLinearThreshold);
    if (take(kChangeIdleAngularThreshold))
        dBodySetAutoDisableAngularThreshold(m_body, m_autoIdleAngularThreshold);
    // The linear limit is applied at read-back.
    take(kChangeLinearSpeedLimit);
    // With rotations off, the limit is 0, which keeps the body from turning whatever speed was
    // recorded.
    if (take(kChangeAngularSpeedLimit))
        dBodySetMaxAngularSpeed(m_body, rotations ? m_angularSpeedLimit : 0.0f);
    if (take(kChangeIdleTime))
        dBodySetAutoDisableTime(m_body, m_autoIdleTime);
    if (take(kChangeCollisionsSwitch))
    {
        for (dGeomID geom = dBodyGetFirstGeom(m_body); geom; geom = dBodyGetNextGeom(geom))
            (m_flags & kFlagCollisions) ? dGeomEnable(geom) : dGeomDisable(geom);
    }
    if (take(kChangeCollisionBits))
    {
        for (dGeomID geom = dBodyGetFirstGeom(m_body); geom; geom = dBodyGetNextGeom(geom))
        {
            dGeomSetCategoryBits(geom, m_categoryBits);
            dGeomSetCollideBits(geom, m_collideBits);
        }
    }
    if (take(kChangeGravitySwitch))
        dBodySetGravityMode(m_body, (m_flags & kFlagGravity) ? 1 : 0);
    if (take(kChangeRotationsSwitch))
    {
        dBodySetGyroscopicMode(m_body, rotations ? 1 : 0);
        // Set here too, so that switching rotations back on restores the recorded limit even if
        // the limit itself did not change.
        dBodySetMaxAngularSpeed(m_body, rotations ? m_angularSpeedLimit : 0.0f);
    }
}

// Steps 10 to 14: velocities, mass and the dynamic state.
void DYNController::ApplyMotionChanges()
{
    auto take = [this](uint32_t bit) {
        const bool had = (m_changes & bit) != 0;
        m_changes &= ~bit;
        return had;
    };
    const bool dynamics = (m_flags & kFlagDynamics) != 0;
    if (take(kChangeLinearVelocity))
    {
        // The library does not move a disabled body, so a velocity has to wake it. A zero velocity
        // does not, and neither does one given while dynamics are off.
        if (dynamics && !m_linearVelocity.IsZero())
            dBodyEnable(m_body);
        dBodySetLinearVel(m_body, m_linearVelocity.x, m_linearVelocity.y, m_linearVelocity.z);
    }
    if (take(kChangeAngularVelocity))
    {
        if (dynamics && !m_angularVelocity.IsZero())
            dBodyEnable(m_body);
        dBodySetAngularVel(m_body, m_angularVelocity.x, m_angularVelocity.y, m_angularVelocity.z);
    }
    if (take(kChangeMass))
    {
        if (m_mass < kKinematicMass && m_massRecord)
        {
            dMassAdjust(m_massRecord, ClampForLibrary(m_mass, kSmallestMass, "mass"));
            dBodySetMass(m_body, m_massRecord);
        }
        // Setting the mass can undo the kinematic state, so the dynamics step below is asked to
        // run in this same call. That is why the mass and kinematic changes must come before it.
        m_changes |= kChangeDynamicsSwitch;
    }
    if (take(kChangeKinematicSwitch))
    {
        IsKinematic() ? dBodySetKinematic(m_body) : dBodySetDynamic(m_body);
        m_changes |= kChangeDynamicsSwitch;
    }
    if (take(kChangeDynamicsSwitch))
    {
        if (dynamics)
        {
            dBodyEnable(m_body);
            if (!IsKinematic())
                dBodySetDynamic(m_body);
        }
        else
        {
            // With dynamics off the body is both asleep and kinematic, so that it has no finite
            // mass for contacts or joints to push.
            dBodyDisable(m_body);
            dBodySetKinematic(m_body);
        }
    }
    // Comes last because the steps above may have woken the body; a recorded idle state would
    // otherwise be lost.
    if (take(kChangeIdleState))
        (dynamics && !IsIdle()) ? dBodyEnable(m_body) : dBodyDisable(m_body);
}

void DYNController::ApplyChanges(float frameTime)
{
    if (m_body && m_changes)
    {
        ApplySwitchChanges();
        ApplyMotionChanges();
    }
    if (m_body)
    {
        // Joint values and axle directions follow the pose, so that the axles are read after an
        // object moved by hand has taken its body along.
        SetBodyTransformFromObject();
        m_changes &= ~static_cast<uint32_t>(kChangeObjectUpdated);
        PushJointParameters();
        UpdateHinge2Axles();
    }
    // The collision clock and the contact lists are kept up even without a body.
    m_timeSinceLastCollision += frameTime;
    m_stepContacts.RemoveAll(false);
    m_lastContacts.RemoveAll(false);
}

// Needs a step above zero, as impulses are divided by it. Called before a step, it turns the
// gathered impulses and forces into one force and one torque.
void DYNController::ApplyForces(float step)
{
    if (m_body)
    {
        if (m_flags & kFlagDynamics)
        {
            UpdateHinge2Axles();
            // Spreads the force over the frames that passed without a step: after three such
            // frames the share is 1 / 4.
            const float share = 1.0f / (static_cast<float>(m_framesWithoutStep) + 1.0f);
            // An impulse must take full effect within one step: 2 over a step of 0.01 becomes a
            // force of 200, which adds exactly 2 to the momentum.
            const Vector3 force = m_linearImpulse * (1.0f / step) + m_force * share;
            const Vector3 torque = m_angularImpulse * (1.0f / step) + m_torque * share;
            // A negligible push, below about 1e-6 in length, does not wake a sleeping body.
            if (force.LengthSquared() >= 1e-12f || torque.LengthSquared() >= 1e-12f)
            {
                if (!dBodyIsEnabled(m_body))
                    dBodyEnable(m_body);
                dBodySetForce(m_body, force.x, force.y, force.z);
                dBodySetTorque(m_body, torque.x, torque.y, torque.z);
            }
        }
        else
        {
            // A body without dynamics is held still, so that no leftover speed or force carries it
            // away from its object.
            dBodySetForce(m_body, 0, 0, 0);
            dBodySetTorque(m_body, 0, 0, 0);
            dBodySetLinearVel(m_body, 0, 0, 0);
            dBodySetAngularVel(m_body, 0, 0, 0);
        }
    }
    m_framesWithoutStep = 0;
    // Impulses are spent by one step, while m_force and m_torque stay until FinishFrame and so act
    // in each further step of the frame.
    m_linearImpulse = m_angularImpulse = Vector3();
    m_stepContacts.RemoveAll(false);
}

namespace {
// v_i *= clamp(1 - step * damping_i, 0, 1); false when no axis is damped.
bool DYNDamp(Vector3& v, const Vector3& damping, float step)
{
    // Returning false spares the caller a needless write to the library.
    if (!(damping.x > 1e-6f || damping.y > 1e-6f || damping.z > 1e-6f))
        return false;
    auto factor = [step](float d) {
        // With a step of 0.02, a damping of 5 keeps 0.9 of the speed. A damping of 60 would give
        // -0.2 and reverse the motion, so it is cut to 0; a negative one is cut to 1 and adds no
        // speed.
        const float f = 1.0f - step * d;
        return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    };
    v = Vector3(v.x * factor(damping.x), v.y * factor(damping.y), v.z * factor(damping.z));
    return true;
}
} // namespace

void DYNController::ReadBack(float step)
{
    if (m_body)
    {
        // The library may put a body to sleep or wake it during the step, so the idle flag is
        // taken from it rather than from what was last asked.
        if (dBodyIsEnabled(m_body))
            m_flags &= static_cast<uint16_t>(~kFlagIdle);
        else
            m_flags |= kFlagIdle;
        if ((m_flags & kFlagDynamics) && dBodyIsEnabled(m_body))
        {
            m_linearVelocity = DYNVectorFromLibrary(dBodyGetLinearVel(m_body));
            if (m_flags & kFlagRotations)
                m_angularVelocity = DYNVectorFromLibrary(dBodyGetAngularVel(m_body));
            if (DYNDamp(m_linearVelocity, m_linearDamping, step))
                dBodySetLinearVel(m_body, m_linearVelocity.x, m_linearVelocity.y, m_linearVelocity.z);
            if (DYNDamp(m_angularVelocity, m_angularDamping, step))
                dBodySetAngularVel(m_body, m_angularVelocity.x, m_angularVelocity.y, m_angularVelocity.z);
            // Checked after damping, on squared lengths to save a root. At a limit of 10, a speed
            // of 20 is scaled by 0.5 and keeps its direction.
            if (m_linearSpeedLimit < kNoLinearSpeedLimit &&
                m_linearVelocity.LengthSquared() > m_linearSpeedLimit * m_linearSpeedLimit)
            {
                const float speed = m_linearVelocity.Length();
                m_linearVelocity = speed < 1e-6f ? Vector3() : m_linearVelocity * (m_linearSpeedLimit / speed);
                dBodySetLinearVel(m_body, m_linearVelocity.x, m_linearVelocity.y, m_linearVelocity.z);
            }
            if (m_flags & kFlagGuardBox)
            {
                const dReal* at = dBodyGetPosition(m_body);
                float position[3] = {static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
                float velocity[3] = {m_linearVelocity.x, m_linearVelocity.y, m_linearVelocity.z};
                const float low[3] = {m_guardBoxMin.x, m_guardBoxMin.y, m_guardBoxMin.z};
                const float high[3] = {m_guardBoxMax.x, m_guardBoxMax.y, m_guardBoxMax.z};
                bool clamped = false;
                for (int i = 0; i < 3; ++i)
                {
                    // Each axis is handled alone: a body leaving through one side is put back on
                    // it and loses its speed along that axis, but goes on sliding along the
                    // others.
                    if (position[i] < low[i] || position[i] > high[i])
                    {
                        position[i] = position[i] < low[i] ? low[i] : high[i];
                        velocity[i] = 0.0f;
                        clamped = true;
                    }
                }
                if (clamped)
                {
                    m_linearVelocity = Vector3(velocity[0], velocity[1], velocity[2]);
                    dBodySetPosition(m_body, position[0], position[1], position[2]);
                    dBodySetLinearVel(m_body, velocity[0], velocity[1], velocity[2]);
                }
            }
            // Stored after the guard box has had its say, so the object is never shown at a
            // position that was corrected.
            StoreStepState();
        }
        else
        {
            // A sleeping or non-dynamic body reports no speed; the library's own values are left
            // as they are.
            m_linearVelocity = m_angularVelocity = Vector3();
        }
    }
    // A step without contacts keeps the earlier list, so m_lastContacts holds those of the frame's
    // latest step that had some.
    if (m_stepContacts.GetCount() != 0)
    {
        m_lastContacts.Copy(m_stepContacts);
        m_stepContacts.RemoveAll(false);
    }
}

void DYNController::StoreStepState()
{
    if (!m_ownerObject)
        return;
    const Transform& transform = m_ownerObject->GetTransform();
    // When the simulation does not drive the object, the current pose is simply the object's own.
    if (!HasEnabledDynamicBody())
    {
        transform.GetGlobalTranslation(m_currentPosition);
        transform.GetGlobalRotation(m_currentRotation);
        return;
    }
    // The last step's pose becomes the start of the interpolation, so this must run once per step,
    // before the new pose is read.
    m_previousPosition = m_currentPosition;
    m_previousRotation = m_currentRotation;
    if (m_flags & kFlagRotations)
        m_currentRotation = DYNRotationFromLibrary(dBodyGetQuaternion(m_body));
    else
        transform.GetGlobalRotation(m_currentRotation);
    // Turned by the rotation the object is about to take, not the one it
    // still shows: a spinning body off the object's origin would otherwise
    // place its object a step (or a whole catch-up frame) behind.
    m_currentPosition = DYNVectorFromLibrary(dBodyGetPosition(m_body));
    const Vector3 reference = GetBodyReference();
    if (!reference.IsZero())
        m_currentPosition -= m_currentRotation.Rotate(reference);
}

void DYNController::FinishFrame(float fraction)
{
    Interpolate(fraction);
    // Changes still pending are dropped at the end of the frame, except for joint creation while a
    // joint waits for the other's body.
    m_changes = m_jointsWaitForBody ? static_cast<uint32_t>(kChangeCreateJoints) : 0;
    m_force = m_torque = Vector3();
}

// Fraction 0 gives the pose before the last step and 1 the pose after it: between x = 2 and x = 4,
// a fraction of 0.25 shows 2.5. The result is remembered as shown, for PlaceBodyFromObject to tell
// it from a move made elsewhere.
void DYNController::Interpolate(float fraction)
{
    if (!m_ownerObject || !HasEnabledDynamicBody())
    {
        m_shownPosition = m_currentPosition;
        m_shownRotation = m_currentRotation;
        return;
    }
    Transform& transform = m_ownerObject->GetTransform();
    m_shownPosition = m_previousPosition + (m_currentPosition - m_previousPosition) * fraction;
    transform.SetTranslation(m_shownPosition, kSpaceGlobal);
    if (m_flags & kFlagRotations)
    {
        // Along the shorter arc, linear where the two nearly agree.
        transform.InterpolateRotation(m_previousRotation, m_currentRotation, kSpaceGlobal, fraction);
        // Read back from the transform rather than computed again, so that the next comparison
        // sees exactly what the object holds.
        transform.GetGlobalRotation(m_shownRotation);
    }
    else
    {
        m_shownRotation = m_currentRotation;
    }
    // The object has moved, so bounds worked out for its old pose no longer hold.
    m_ownerObject->InvalidateBoundingVolumesInternal(true, true);
}

} // namespace EngineCore
} // namespace Orrery
