// An object's dynamics controller: the description of its rigid body (shape,
// mass, surface, damping, limits, switches), the physics body and geometries
// once the body exists in the scene's world, and the contacts of the last
// collision. Dynamics layer; created by its object on demand (memory category
// "Dynamics") and deleted with it. Setters only record a value and a change
// bit; the scene's SceneDynamicsManager pushes them to the world at its next
// stepped frame (DYNControllerWorld.cpp). Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

// The physics library's handles, kept opaque here.
struct dxBody;
struct dxJoint;
struct dxWorld;
struct dxSpace;
struct dMass;

namespace Orrery {
namespace EngineCore {

class File;
class Object;

class DYNController
{
public:
    enum BodyType : uint8_t
    {
        kBodyTypeNone = 0,
        kBodyTypeSphere = 1,
        kBodyTypeBox = 2,
        kBodyTypeCapsule = 3,
        kBodyTypeComposite = 4
    };
    enum Flag : uint16_t
    {
        kFlagDynamics = 0x2,
        kFlagCollisions = 0x4,
        kFlagRotations = 0x8,
        kFlagGuardBox = 0x10,
        kFlagGravity = 0x20,
        kFlagAutoIdle = 0x40,
        kFlagIdle = 0x80,
        kFlagKinematic = 0x100,
        kFlagsDefault = kFlagRotations | kFlagGravity
    };
    // What ApplyChanges must push to the body; any bit keeps the controller
    // in the manager's next frame.
    enum Change : uint32_t
    {
        kChangeMass = 0x1,
        kChangeFriction = 0x2,
        kChangeSoftness = 0x4,
        kChangeBounce = 0x8,
        kChangeBounceThreshold = 0x10,
        kChangeLinearDamping = 0x20,
        kChangeAngularDamping = 0x40,
        kChangeLinearSpeedLimit = 0x80,
        kChangeLinearVelocity = 0x100,
        kChangeAngularSpeedLimit = 0x200,
        kChangeAngularVelocity = 0x400,
        kChangeGuardBox = 0x800,
        kChangeDynamicsSwitch = 0x1000,
        kChangeCollisionsSwitch = 0x2000,
        kChangeRotationsSwitch = 0x4000,
        kChangeGuardBoxSwitch = 0x8000,
        kChangeGravitySwitch = 0x10000,
        kChangeAutoIdleSwitch = 0x20000,
        kChangeIdleLinearThreshold = 0x40000,
        kChangeIdleAngularThreshold = 0x80000,
        kChangeIdleTime = 0x100000,
        kChangeIdleState = 0x200000,
        kChangeKinematicSwitch = 0x400000,
        kChangeObjectUpdated = 0x800000,
        kChangeCollisionBits = 0x1000000,
        kChangeCreateBody = 0x2000000,
        kChangeCreateJoints = 0x4000000,
        kChangesAll = 0xFFFFFFFF,
        kChangesDefault = 0xF9FFFFFF // all but create body and create joints
    };
    enum CapsuleAxis : uint8_t
    {
        kAxisX = 0,
        kAxisY = 1,
        kAxisZ = 2
    };

    // The largest finite float: as a mass it means kinematic.
    static constexpr float kKinematicMass = 3.4028235e38f;
    // At or above it the linear speed is not limited.
    static constexpr float kNoLinearSpeedLimit = 9999.0f;
    // The angular speed limit of a new controller.
    static constexpr float kDefaultAngularSpeedLimit = 999.0f;
    // What reaches the physics library at least, so that a zero mass or
    // size cannot make it produce NaN poses or stop the process.
    static constexpr float kSmallestMass = 1e-3f;
    static constexpr float kSmallestSize = 1e-3f;

    enum JointKind : uint8_t
    {
        kJointBall = 1,
        kJointHinge = 2,
        kJointHinge2 = 3,
        kJointSlider = 4,
        kJointUniversal = 5
    };
    // Where each kind keeps its values in Joint::parameters. Points and
    // directions are three floats in the owner's frame without scale.
    enum JointParameter : uint8_t
    {
        kBallAnchor = 0,

        kHingeAnchor = 0,
        kHingeAxis = 3,
        kHingeLimitMin = 6,
        kHingeLimitMax = 7,
        kHingeLimitERP = 8,
        kHingeLimitCFM = 9,

        kHinge2Anchor = 0,
        kHinge2Axis1 = 3,
        kHinge2Axis2 = 6,
        kHinge2SuspensionERP = 9,
        kHinge2SuspensionCFM = 10,
        kHinge2LimitMin = 11,
        kHinge2LimitMax = 12,
        kHinge2LimitERP = 13,
        kHinge2LimitCFM = 14,
        kHinge2MotorSpeed = 15,
        kHinge2MotorAcceleration = 16,

        kSliderAxis = 0,
        kSliderLimitMin = 3,
        kSliderLimitMax = 4,
        kSliderLimitERP = 5,
        kSliderLimitCFM = 6,
        kSliderLimitBounce = 7,

        kUniversalAnchor = 0,
        kUniversalAxis1 = 3,
        kUniversalAxis2 = 6,
        kUniversalLimit1Min = 9,
        kUniversalLimit1Max = 10,
        kUniversalLimit1ERP = 11,
        kUniversalLimit1CFM = 12,
        kUniversalLimit2Min = 13,
        kUniversalLimit2Max = 14,
        kUniversalLimit2ERP = 15,
        kUniversalLimit2CFM = 16,

        kJointParameterCount = 17
    };
    // One joint to another object's body or to the static world. The other
    // object is kept by scene and object identifiers and resolved when used,
    // so that a vanished object leaves the joint pending instead of
    // dangling.
    struct Joint
    {
        uint8_t kind;
        uint8_t needsUpdate; // parameters changed since ODE last had them
        bool hasOther;       // false: held against the static world
        uint32_t otherSceneID;
        uint32_t otherObjectID;
        dxJoint* worldJoint; // null until created in the world
        float parameters[kJointParameterCount];
        String name;   // as the script gave it, for the log; may be empty
        String origin; // the script line that made it, for the log; may be empty
        bool toldWaiting; // the author heard once that the other has no body
    };
    // The single-precision pi that angle limits are clamped to.
    static constexpr float kJointPi = 3.1415927f;

    // One part of a composite body, in the object's frame without scale.
    struct Geom
    {
        uint16_t reserved; // saved, loaded and copied, nothing else
        uint8_t kind;      // kBodyTypeSphere, kBodyTypeBox or kBodyTypeCapsule
        float parameters[3];
        Vector3 offset;
    };
    // One contact, world space. The other object is kept by scene and object
    // identifiers (0, 0 for none) and resolved when read, so that a contact
    // with an object destroyed since reads as none.
    struct Contact
    {
        Vector3 position;
        Vector3 normal; // as reported for this controller's geometry first
        uint32_t sceneID;
        uint32_t objectID;
    };

    // The defaults; the mass record is the only allocation.
    DYNController();
    virtual ~DYNController();
    DYNController(const DYNController&) = delete;
    DYNController& operator=(const DYNController&) = delete;

    Object* GetOwnerObject() const { return m_ownerObject; }
    void SetOwnerObject(Object* object) { m_ownerObject = object; }

    // The object moved: the body follows it at the next stepped frame.
    virtual void NotifyObjectUpdated();
    // Back to rest in the object's (new) scene: no body, no motion, every
    // change pending; the body definition and joint records stay.
    void Reinit();

    // Body definition ------------------------------------------------------

    uint8_t GetBodyType() const { return m_bodyType; }
    const float* GetShapeParameters() const { return m_shapeParameters; }
    // Sizes are stored as absolute values. The same shape again changes
    // nothing; another one destroys the body (and the joints) first.
    void CreateSphereBody(float radius);
    void CreateBoxBody(const Vector3& size);
    void CreateCapsuleBody(float radius, float length, uint8_t axis);
    // Starts an empty composite; its parts follow, then FinalizeCompositeBody.
    void CreateCompositeBody();
    // False unless the body is composite, or when the list cannot grow.
    bool AddCompositeBodySphereGeometry(const Vector3& offset, float radius);
    bool AddCompositeBodyBoxGeometry(const Vector3& offset, const Vector3& size);
    bool AddCompositeBodyCapsuleGeometry(const Vector3& offset, float radius, float length, uint8_t axis);
    // Asks for the body; false for a body that is not composite or has no part.
    bool FinalizeCompositeBody();
    // Takes the body and its geometries out of the world; the body type stays.
    void DestroyBody(bool destroyJoints, bool clearGeometries);
    uint32_t GetCompositeGeometryCount() const { return m_geometries.GetCount(); }
    const Geom& GetCompositeGeometryAt(uint32_t index) const { return m_geometries[index]; }
    const Vector3& GetCompositeCenter() const { return m_compositeCenter; }

    // Parameters: each records the value and its change bit ----------------

    // kKinematicMass turns the body kinematic and keeps the stored mass.
    void SetMass(float mass);
    float GetMass() const { return m_mass; }
    void SetKinematic(bool kinematic);
    bool IsKinematic() const { return (m_flags & kFlagKinematic) != 0; }
    void SetFriction(float friction);
    float GetFriction() const { return m_friction; }
    void SetBounce(float bounce);
    float GetBounce() const { return m_bounce; }
    void SetBounceThreshold(float threshold);
    float GetBounceThreshold() const { return m_bounceThreshold; }
    void SetSoftness(float softness);
    float GetSoftness() const { return m_softness; }
    // Per axis and per second.
    void SetLinearDamping(float x, float y, float z);
    const Vector3& GetLinearDamping() const { return m_linearDamping; }
    void SetAngularDamping(float x, float y, float z);
    const Vector3& GetAngularDamping() const { return m_angularDamping; }
    // World space. Values that are not finite are refused with a warning.
    void AddForce(const Vector3& force);
    void AddTorque(const Vector3& torque);
    void AddLinearImpulse(const Vector3& impulse);
    void AddAngularImpulse(const Vector3& impulse);
    void SetLinearVelocity(const Vector3& velocity);
    void SetAngularVelocity(const Vector3& velocity);
    // The stored velocity turned into space (rotation only).
    void GetLinearVelocity(Vector3& out, Space space) const;
    void GetAngularVelocity(Vector3& out, Space space) const;
    float GetLinearSpeed() const { return m_linearVelocity.Length(); }
    void SetLinearSpeedLimit(float limit);
    float GetLinearSpeedLimit() const { return m_linearSpeedLimit; }
    void SetAngularSpeedLimit(float limit);
    float GetAngularSpeedLimit() const { return m_angularSpeedLimit; }
    void SetGuardBox(const Vector3& min, const Vector3& max);
    const Vector3& GetGuardBoxMin() const { return m_guardBoxMin; }
    const Vector3& GetGuardBoxMax() const { return m_guardBoxMax; }
    void EnableDynamics(bool enable) { Switch(kFlagDynamics, enable, kChangeDynamicsSwitch); }
    void EnableCollisions(bool enable) { Switch(kFlagCollisions, enable, kChangeCollisionsSwitch); }
    void EnableRotations(bool enable) { Switch(kFlagRotations, enable, kChangeRotationsSwitch); }
    void EnableGuardBox(bool enable) { Switch(kFlagGuardBox, enable, kChangeGuardBoxSwitch); }
    void EnableGravity(bool enable) { Switch(kFlagGravity, enable, kChangeGravitySwitch); }
    void EnableAutoIdle(bool enable) { Switch(kFlagAutoIdle, enable, kChangeAutoIdleSwitch); }
    void SetIdle(bool idle) { Switch(kFlagIdle, idle, kChangeIdleState); }
    bool IsIdle() const { return (m_flags & kFlagIdle) != 0; }
    void SetAutoIdleLinearThreshold(float threshold);
    float GetAutoIdleLinearThreshold() const { return m_autoIdleLinearThreshold; }
    void SetAutoIdleAngularThreshold(float threshold);
    float GetAutoIdleAngularThreshold() const { return m_autoIdleAngularThreshold; }
    void SetAutoIdleTime(float seconds);
    float GetAutoIdleTime() const { return m_autoIdleTime; }
    // Bits 16 and above do not exist in the 16-bit words: nothing changes.
    void SetCollisionCategoryBit(uint32_t bit, bool on);
    bool GetCollisionCategoryBit(uint32_t bit) const { return bit < 16 && (m_categoryBits >> bit) & 1; }
    void SetCollisionMaskBit(uint32_t bit, bool on);
    bool GetCollisionMaskBit(uint32_t bit) const { return bit < 16 && (m_collideBits >> bit) & 1; }
    uint16_t GetCategoryBits() const { return m_categoryBits; }
    uint16_t GetCollideBits() const { return m_collideBits; }
    // Where the body's reference point lies in the object's frame; no change
    // bit: it applies at the next placement and read-back.
    void SetOffset(const Vector3& offset) { m_offset = offset; }
    const Vector3& GetOffset() const { return m_offset; }

    uint16_t GetFlags() const { return m_flags; }
    uint32_t GetChanges() const { return m_changes; }
    uint8_t GetFramesWithoutStep() const { return m_framesWithoutStep; }
    // Saturates rather than wrap, so that a long wait never divides the
    // waiting forces by a small count.
    void CountFrameWithoutStep()
    {
        if (m_framesWithoutStep != 0xFF)
            ++m_framesWithoutStep;
    }
    const Vector3& GetForce() const { return m_force; }

    // Joints (DYNControllerJoints.cpp); ids are the CRC-32 of the names -----

    // False without a body type or with an id in use; other may be null (the
    // static world). Defaults are taken from the objects' current places.
    bool CreateBallJoint(uint32_t id, Object* other);
    bool CreateHingeJoint(uint32_t id, Object* other);
    bool CreateHinge2Joint(uint32_t id, Object* other);
    bool CreateSliderJoint(uint32_t id, Object* other);
    bool CreateUniversalJoint(uint32_t id, Object* other);
    // The name the id was made from, for the physics library's messages
    // about the joint, and where the script made it ("[Handler]
    // Flap.onInit (line 4)", may be null), for the line that says the joint
    // waits for its other object's body; nothing for an unknown id.
    void NameJoint(uint32_t id, const char* name, const char* origin = nullptr);
    // Each setter ignores an unknown id or a joint of another kind. Angle
    // limits are clamped to [-pi, pi], ERP, CFM and bounce to [0, 1].
    // Anchors and axes reach ODE only when the world joint is created.
    void SetBallJointAnchor(uint32_t id, const Vector3& anchor);
    void SetHingeJointAnchor(uint32_t id, const Vector3& anchor);
    void SetHingeJointAxis(uint32_t id, const Vector3& axis);
    void SetHingeJointAxisAngleLimitMin(uint32_t id, float angle);
    void SetHingeJointAxisAngleLimitMax(uint32_t id, float angle);
    void SetHingeJointAxisAngleLimitERP(uint32_t id, float erp);
    void SetHingeJointAxisAngleLimitCFM(uint32_t id, float cfm);
    void SetHinge2JointAnchor(uint32_t id, const Vector3& anchor);
    void SetHinge2JointAxis1(uint32_t id, const Vector3& axis);
    void SetHinge2JointAxis2(uint32_t id, const Vector3& axis);
    void SetHinge2JointAxis1AngleLimitMin(uint32_t id, float angle);
    void SetHinge2JointAxis1AngleLimitMax(uint32_t id, float angle);
    void SetHinge2JointAxis1AngleLimitERP(uint32_t id, float erp);
    void SetHinge2JointAxis1AngleLimitCFM(uint32_t id, float cfm);
    void SetHinge2JointAxis2MotorSpeedLimit(uint32_t id, float speed);
    // Negative values become 0.
    void SetHinge2JointAxis2MotorAcceleration(uint32_t id, float acceleration);
    void SetHinge2JointAxis1SuspensionERP(uint32_t id, float erp);
    void SetHinge2JointAxis1SuspensionCFM(uint32_t id, float cfm);
    void SetSliderJointAxis(uint32_t id, const Vector3& axis);
    void SetSliderJointAxisExtensionLimitMin(uint32_t id, float distance);
    void SetSliderJointAxisExtensionLimitMax(uint32_t id, float distance);
    void SetSliderJointAxisExtensionLimitERP(uint32_t id, float erp);
    void SetSliderJointAxisExtensionLimitCFM(uint32_t id, float cfm);
    void SetSliderJointAxisExtensionLimitBounce(uint32_t id, float bounce);
    void SetUniversalJointAnchor(uint32_t id, const Vector3& anchor);
    void SetUniversalJointAxis1(uint32_t id, const Vector3& axis);
    void SetUniversalJointAxis2(uint32_t id, const Vector3& axis);
    void SetUniversalJointAxis1AngleLimitMin(uint32_t id, float angle);
    void SetUniversalJointAxis1AngleLimitMax(uint32_t id, float angle);
    void SetUniversalJointAxis1AngleLimitERP(uint32_t id, float erp);
    void SetUniversalJointAxis1AngleLimitCFM(uint32_t id, float cfm);
    void SetUniversalJointAxis2AngleLimitMin(uint32_t id, float angle);
    void SetUniversalJointAxis2AngleLimitMax(uint32_t id, float angle);
    void SetUniversalJointAxis2AngleLimitERP(uint32_t id, float erp);
    void SetUniversalJointAxis2AngleLimitCFM(uint32_t id, float cfm);
    // Nothing for an unknown id.
    void DestroyJoint(uint32_t id);
    void DestroyAllJoints();
    uint32_t GetJointCount() const { return m_joints.GetCount(); }
    // Null for an unknown id.
    const Joint* GetJoint(uint32_t id) const;

    // Last collision ---------------------------------------------------------

    float GetLastCollisionTime() const { return m_timeSinceLastCollision; }
    uint32_t GetLastCollisionContactCount() const { return m_lastContacts.GetCount(); }
    // index below the count; false otherwise.
    bool GetLastCollisionContactPositionAt(uint32_t index, Vector3& out) const;
    bool GetLastCollisionContactNormalAt(uint32_t index, Vector3& out) const;
    // Null for terrain, for an index out of range or for an object gone since.
    Object* GetLastCollisionContactObjectAt(uint32_t index) const;
    // The near callback's record of one contact of this step; a contact that
    // cannot be stored is dropped. Either way the collision time restarts.
    void AddStepContact(const Vector3& position, const Vector3& normal, const Object* other);

    // The poses (world space) the body passed through.
    const Vector3& GetPreviousPosition() const { return m_previousPosition; }
    const Vector3& GetCurrentPosition() const { return m_currentPosition; }
    const Vector3& GetShownPosition() const { return m_shownPosition; }
    const Quaternion& GetPreviousRotation() const { return m_previousRotation; }
    const Quaternion& GetCurrentRotation() const { return m_currentRotation; }
    const Quaternion& GetShownRotation() const { return m_shownRotation; }

    // World side (DYNControllerWorld.cpp), called by the manager ------------

    dxBody* GetBody() const { return m_body; }
    // For the create-body bit: the body, mass and geometries in world and
    // space, placed from the object. False when there is one already, no
    // type, or the body cannot be made. Clears the bit in every case.
    bool CreateBodyInWorld(dxWorld* world, dxSpace* space);
    // For the create-joints bit: the world joints of the pending records
    // whose other object has a body. True when one was made; clears the bit,
    // which the frame's end sets again while a record waits for the body of
    // an other object still in the scene.
    bool CreateJointsInWorld(dxWorld* world, dxSpace* space);
    // Teleports the body to where the object was moved, velocities kept.
    void SetBodyTransformFromObject();
    // Pushes the recorded changes, once per stepped frame before the steps.
    void ApplyChanges(float frameTime);
    // Impulses and forces of the frame into the body, before each step.
    void ApplyForces(float step);
    // Velocities and pose after each step, with damping, limit and guard box.
    void ReadBack(float step);
    void StoreStepState();
    // Moves the object by the fraction of a step left over; clears the
    // changes but the create-joints bit of a joint that waits for a body.
    void FinishFrame(float fraction);
    void Interpolate(float fraction);

    // File form --------------------------------------------------------------

    // version is the object record's: nothing but the section up to 30, the
    // collision bits from 50. False only when the section cannot be opened.
    bool Load(File& file, uint8_t version);
    bool Save(File& file) const;
    // The definition and parameters, not the body, joints, motion or poses.
    bool Copy(const DYNController* other);

private:
    void Switch(uint16_t flag, bool on, uint32_t change);
    void SetBodyType(uint8_t type);
    bool AddGeometry(uint8_t kind, const Vector3& offset, float a, float b, float c);
    // Whether v may reach the physics library; warns naming the object if not.
    bool CheckFinite(const Vector3& v, const char* what) const;
    uint32_t GetOwnerID() const;
    // The body's reference point in the object's frame.
    Vector3 GetBodyReference() const
    {
        return m_bodyType == kBodyTypeComposite ? m_offset + m_compositeCenter : m_offset;
    }
    bool HasEnabledDynamicBody() const;
    void BuildMass();
    bool CreateGeometries(dxSpace* space);
    void PlaceBodyFromObject(bool compare);
    void ApplySwitchChanges();
    void ApplyMotionChanges();
    float ClampForLibrary(float value, float smallest, const char* what) const;
    bool CreateJoint(uint32_t id, uint8_t kind, Object* other);
    void FillJointDefaults(Joint& joint, Object* other) const;
    // The record of that id and kind, or null.
    Joint* FindJoint(uint32_t id, uint8_t kind);
    void SetJointVector(uint32_t id, uint8_t kind, uint8_t at, const Vector3& value);
    void SetJointValue(uint32_t id, uint8_t kind, uint8_t at, float value);
    // The other object of a joint and its controller with a body in the
    // same world; false while it is missing (the joint waits).
    bool ResolveJointOther(const Joint& joint, DYNController*& other) const;
    // The joint's other object while it is in this object's scene but has
    // no body yet; null otherwise (no other, gone, or with its body).
    const Object* FindJointOtherWithoutBody(const Joint& joint) const;
    // Says once per record, as a script mistake, that the joint is not made
    // because its other object has no body.
    void TellJointWaits(Joint& joint) const;
    bool CreateWorldJoint(Joint& joint, dxWorld* world);
    // Destroys the world joints (the body goes) and leaves the records
    // pending for the next body.
    void DetachJoints();
    void PushJointParameters();
    void UpdateHinge2Axles();

    Object* m_ownerObject = nullptr;
    uint32_t m_changes = kChangesDefault;
    // A record waits for its other object's body: each stepped frame tries it.
    bool m_jointsWaitForBody = false;
    uint16_t m_flags = kFlagsDefault;
    uint8_t m_bodyType = kBodyTypeNone;
    uint8_t m_framesWithoutStep = 0;
    uint16_t m_categoryBits = 1;
    uint16_t m_collideBits = 1;
    float m_autoIdleLinearThreshold = 0.01f;
    float m_autoIdleAngularThreshold = 0.01f;
    float m_autoIdleTime = 0.1f;
    float m_mass = 75.0f;
    float m_friction = 1.0f;
    float m_softness = 1e-5f;
    float m_bounce = 0.0f;
    float m_bounceThreshold = 0.0f;
    Vector3 m_linearDamping{0.01f, 0.01f, 0.01f};
    Vector3 m_angularDamping{0.01f, 0.01f, 0.01f};
    // Sphere: radius; box: sizes; capsule: radius, length, axis as a float.
    float m_shapeParameters[3] = {0.0f, 0.0f, 0.0f};
    Vector3 m_linearImpulse;
    Vector3 m_angularImpulse;
    Vector3 m_force;
    Vector3 m_torque;
    Vector3 m_linearVelocity;
    Vector3 m_angularVelocity;
    float m_linearSpeedLimit = kNoLinearSpeedLimit;
    float m_angularSpeedLimit = kDefaultAngularSpeedLimit;
    Vector3 m_previousPosition, m_currentPosition, m_shownPosition;
    Quaternion m_previousRotation, m_currentRotation, m_shownRotation;
    Vector3 m_guardBoxMin{-9999.0f, -9999.0f, -9999.0f};
    Vector3 m_guardBoxMax{9999.0f, 9999.0f, 9999.0f};
    Vector3 m_offset;
    Array<Geom, kMemCategoryDynamics> m_geometries;
    Vector3 m_compositeCenter;
    Array<Contact, kMemCategoryDynamics> m_stepContacts;
    Array<Contact, kMemCategoryDynamics> m_lastContacts;
    float m_timeSinceLastCollision = 0.0f;
    dxBody* m_body = nullptr;
    dMass* m_massRecord = nullptr;
    IntegerHashTable<Joint, kMemCategoryDynamics> m_joints;
};

} // namespace EngineCore
} // namespace Orrery
