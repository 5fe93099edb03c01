// A scene object: a transform, a place in the object hierarchy, up to ten
// attribute blocks (one per type bit) and up to five controllers. Object
// layer; made only by the ObjectFactory (pooled), reference counted: the
// creator, a parent link and a scene each hold one reference, and the last
// Release hands it back to the factory. It owns its attributes and
// controllers. Main thread only.
#pragma once

#include "ObjectGroupAttributes.h"

#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIController;
class File;
class AnimController;
class DYNController;
class NAVController;
class ObjectAttributes;
class ObjectModel;
class Resource;
class Scene;
class SoundController;

class Object : public RefCounter
{
public:
    enum State : uint32_t
    {
        kStateActive = 0x1,
        kStateBeingDestroyed = 0x2, // deferred destruction: the scene skips it
        kStateBoundingVolumesStale = 0x4
    };
    enum Flag : uint32_t
    {
        kFlagVisible = 0x1,
        kFlagDistanceActivation = 0x2,
        kFlagTransient = 0x4, // a user's camera or main object: never saved
        kFlagDistanceClipping = 0x8,
        kFlagCarried = 0x10, // kept in records and copies only
        kFlagHasParent = 0x20,
        kFlagHasAIController = 0x40,
        kFlagHasAnimController = 0x80,
        kFlagHasNAVController = 0x100,
        kFlagHasDYNController = 0x200,
        kFlagHasSoundController = 0x400,
        kFlagCannotBeOccluded = 0x800,
        kFlagCannotBeReflected = 0x1000,
        kFlagCannotBeRefracted = 0x2000,
        kFlagFrustumActivation = 0x4000,
        kFlagReceivesEventsWhenInactive = 0x8000,
        kFlagBoundToSkeletonJoint = 0x10000,
        kFlagForcedInactive = 0x20000,
        kFlagZoneActivation = 0x40000
    };
    // One bit per attribute class, in the order of every fan-out.
    enum Type : uint32_t
    {
        kTypeCamera = 0x1,
        kTypeGroup = 0x2,
        kTypeLight = 0x4,
        kTypeSfx = 0x8,
        kTypeShape = 0x10,
        kTypeSensor = 0x20,
        kTypeOccluder = 0x40,
        kTypeCollider = 0x80,
        kTypeReflector = 0x100,
        kTypeProjector = 0x200,
        kTypeAll = 0x7FFFFFFF
    };
    enum : uint32_t
    {
        kAttributeKindCount = 10,
        kNoSkeletonJoint = 0xFFFFFFFF
    };
    // The object record version Save writes.
    enum : uint8_t { kRecordVersion = 52 };

    // Defaults: active, count 1, no attributes, no controllers, a dirty
    // transform that inherits all of its parent's placement.
    Object();
    // Drops the model, the attributes, the referenced resources and the
    // controllers; detaches from neither parent nor scene (neither holds a
    // reference by then).
    ~Object() override;
    // The last reference hands the object to the kernel's ObjectFactory.
    // In line: the scene walk drops one reference per object and frame.
    void Release() final
    {
        if (DropReference())
            Destroy();
    }

    // Runtime objects have bit 31 set; lower identifiers come from scene
    // files and are unique only within their scene.
    uint32_t GetID() const { return m_id; }
    void SetID(uint32_t id) { m_id = id; }

    // A process-wide number, never 0, that no other live object has. AI
    // messages carry it instead of the object's address.
    uint32_t GetSerialNumber() const { return m_serialNumber; }
    // The live object of that serial number; null for 0 or a gone object.
    static Object* FindBySerialNumber(uint32_t serialNumber);
    // Told first thing when any object is destroyed, so that script handles
    // to it stop resolving whoever let go of it last.
    typedef void (*DestroyObserver)(const Object* object);
    static void SetDestroyObserver(DestroyObserver observer);

    uint32_t GetState() const { return m_state; }
    void SetStateFlag(uint32_t flag) { m_state |= flag; }
    void ClearStateFlag(uint32_t flag) { m_state &= ~flag; }
    bool IsBeingDestroyed() const { return (m_state & kStateBeingDestroyed) != 0; }
    uint32_t GetFlags() const { return m_flags; }
    // For the script API and records; the has-parent, controller and joint
    // bits belong to their operations.
    void SetFlags(uint32_t flags) { m_flags = flags; }
    uint32_t GetTypeMask() const { return m_typeMask; }

    // Distances in world units, times in seconds.
    float GetActivationInDistance() const { return m_activationInDistance; }
    float GetActivationOutDistance() const { return m_activationOutDistance; }
    void SetActivationDistances(float in, float out) { m_activationInDistance = in; m_activationOutDistance = out; }
    float GetClippingNearDistance() const { return m_clippingNear; }
    float GetClippingFarDistance() const { return m_clippingFar; }
    void SetClippingDistances(float nearDistance, float farDistance) { m_clippingNear = nearDistance; m_clippingFar = farDistance; }
    float GetFadeTime() const { return m_fadeTime; }
    void SetFadeTime(float seconds) { m_fadeTime = seconds; }
    // Signed: (0, T] fading in, [-T, 0) fading out.
    float GetFadeTimer() const { return m_fadeTimer; }
    void SetFadeTimer(float timer) { m_fadeTimer = timer; }
    // 0 hidden .. 1 fully shown.
    float GetFadeOpacity() const { return m_fadeOpacity; }
    void SetFadeOpacity(float opacity) { m_fadeOpacity = opacity; }

    ObjectModel* GetModel() const { return m_model; }
    // Holds one reference on the model unless this is its default object,
    // and forgets a model name that could not be loaded. Always true.
    bool SetModel(ObjectModel* model);
    // The full name of a model the last load could not find (empty when none):
    // written back by Save so that one missing file does not drop the link.
    const String& GetUnresolvedModelName() const { return m_unresolvedModelName; }
    // Meaningful while kFlagHasParent is set.
    Object* GetParent() const { return (m_flags & kFlagHasParent) ? m_parent : nullptr; }
    // Only the group attributes call it: the parent's child list is theirs.
    // Attaching takes a reference, detaching drops it (which may destroy
    // this object).
    void SetParent(Object* parent, bool keepGlobalTransform);
    // Null outside scenes.
    Scene* GetScene() const { return m_scene; }
    // Joining takes a reference, leaving drops it (which may destroy this
    // object).
    void SetScene(Scene* scene);
    void SetForcedInactive(bool inactive, bool recursive);
    // jointId is the CRC-32 of the joint name; kNoSkeletonJoint unbinds.
    void BindTransformToParentSkeletonJoint(uint32_t jointId);
    uint32_t GetSkeletonJointID() const { return m_skeletonJointId; }
    // Not its own ancestor.
    bool IsAncestorOf(const Object* other) const;

    Transform& GetTransform() { return m_transform; }
    const Transform& GetTransform() const { return m_transform; }

    // Creates the missing attributes of typeMask; one whose allocation fails
    // stays absent (bit clear). Always true.
    bool CreateAttributes(uint32_t typeMask, bool recompute);
    void DestroyAttributes(uint32_t typeMask, bool recompute);
    // Null when the type bit is clear; typeBit is one Type bit. Inline: the
    // passes ask for attributes of every object they meet.
    ObjectAttributes* GetAttributes(uint32_t typeBit) const
    {
        // One bit that the object has: the mask holds attribute bits only.
        if (!(m_typeMask & typeBit) || (typeBit & (typeBit - 1)) != 0)
            return nullptr;
        const uint32_t index = static_cast<uint32_t>(__builtin_ctz(typeBit));
        return index < kAttributeKindCount ? m_attributes[index] : nullptr;
    }
    ObjectGroupAttributes* GetGroupAttributes() const
    {
        return static_cast<ObjectGroupAttributes*>(GetAttributes(kTypeGroup));
    }

    // Null without one.
    AIController* GetAIController() const { return m_aiController; }
    AnimController* GetAnimController() const { return m_animController; }
    NAVController* GetNAVController() const { return m_navController; }
    DYNController* GetDYNController() const { return m_dynController; }
    SoundController* GetSoundController() const { return m_soundController; }
    // False, with the flag clear, when the controller cannot be allocated.
    // Callers create a controller only while its flag is clear.
    bool CreateAIController();
    bool CreateAnimController();
    bool CreateNAVController();
    bool CreateDYNController();
    bool CreateSoundController();
    void DestroyAIController();
    void DestroyAnimController();
    void DestroyNAVController();
    void DestroyDYNController();
    void DestroySoundController();

    // Reads a whole object record: the header, then the attributes of its
    // type mask replace this object's, then Load. False when the record is
    // cut short (what was read before the cut stays).
    bool LoadWithHeader(File& file);
    // Reads the record from the id on, into an object whose attributes match
    // the record's type mask; names resolve against the Kernel's resource
    // loading path. False when the record is cut short.
    bool Load(File& file, uint8_t version);
    // Writes the whole record (version kRecordVersion); attribute bits
    // without attributes are dropped first. Names are stored relative to
    // the Kernel's resource loading path, the base Load resolves them from.
    // False when a section could not be written.
    bool Save(File& file);
    // The name a record stores for a resource: an imported resource's name
    // without its "@@ImPOrT@@" prefix.
    static String GetStoredResourceName(const String& name);
    // A full resource or model name as a record stores it: also relative to
    // the resource loading path that its reader puts back in front.
    static String GetRecordName(const String& name);
    // True when the last Load met content it could not rebuild whole (a
    // missing model or resource, a controller that could not be made, a
    // child with such a problem): the file should not be rewritten from it.
    bool HasLoadProblem() const { return m_loadProblem; }
    // For the attribute readers: this load lost or could not resolve something.
    void NoteLoadProblem() { m_loadProblem = true; }

    // Merges the shapes of this group's children into one mesh on target,
    // baked into the group's space, with their sensors and colliders, and
    // places target like the group. runtime: target must be a runtime object
    // and the mesh is temporary; otherwise the mesh is registered as
    // meshName. False with nothing changed when a child cannot be combined
    // (ObjectCombine.cpp).
    bool CombineGroupChildrenShapes(Object* target, const String& meshName, bool runtime);
    // Makes this object a copy of source: values, transform, attributes and
    // controllers, not the id, count, parent, scene or joint binding. True.
    bool Copy(const Object& source, bool copyModel);
    // type is a resource type number or 0x7FFFFFFF; true when anything was added.
    bool SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool skipModel) const;
    // type is a Type mask or 0x7FFFFFFF; true when anything was added.
    bool SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemCategoryObjects>& out) const;

    // The scene's activation changes; only the collider attributes hear them.
    void Activate();
    void Deactivate();
    // Controllers reset, then attributes hear it.
    void Reinit();

    // An active object's controller work: navigation, sound, animation, AI,
    // then the sfx attributes. viewer may be null.
    void RunOneFrame(float dt, Object* viewer);
    // The same in line, for the scene walk, which runs it for every active
    // object on every frame: defined in ObjectFrameSteps.h.
    inline void RunOneFrameInline(float dt, Object* viewer);
    // Its last step, the sfx attributes' frame: apart, so that a scene walk
    // whose AI loop call failed under a batch can finish the frame.
    void RunSfxFrame(float dt);
    // Advances the distance fade for a camera distance.
    void UpdateDistanceFade(float distance, float dt);
    // Refreshes the transform (a group's subtree too) and the bounding
    // volumes; true when something moved. In line for an object with
    // nothing to refresh: most stand still from one frame to the next.
    bool Update(bool force)
    {
        if (!force && !(m_transform.GetFlags() & Transform::kFlagDirty) && !(m_typeMask & kTypeGroup) &&
            !(m_state & kStateBoundingVolumesStale))
            return false;
        return UpdateChanged(force);
    }
    // Recomputes stale volumes through a group subtree, transforms untouched.
    void UpdateBoundingVolumes();
    void InvalidateBoundingVolumesInternal(bool upward, bool downward);
    void ComputeBoundingVolumes();
    const Box& GetBoundingBox() const { return m_boundingBox; }
    const Sphere& GetBoundingSphere() const { return m_boundingSphere; }
    float GetSphereCenterDistance() const { return m_sphereCenterDistance; }
    int32_t GetSectorIndex() const { return m_sectorIndex; }
    void SetSectorIndex(int32_t index) { m_sectorIndex = index; }

    uint32_t GetReferencedResourceCount() const { return m_referencedResources.GetCount(); }
    Resource* GetReferencedResourceAt(uint32_t index) const { return m_referencedResources[index]; }

private:
    // Release's last step: to the factory, or freed without one.
    void Destroy();
    // Update past its test for an object with nothing to refresh.
    bool UpdateChanged(bool force);
    typedef void (ObjectAttributes::*Notification)();
    // Calls the notification on every attribute in type-bit order.
    void NotifyAttributes(Notification notification, const char* name);
    void OnParentChanged();
    void OnSceneChanged();
    void RunUpdateNotification();
    void DestroyControllers();
    void CopyControllers(const Object& source);
    void NotifyAttributesCopy(const Object& source);
    void ReleaseReferencedResources();
    // Lists the resource with a reference of its own, once.
    void HoldReferencedResource(Resource* resource);
    void LoadTransform(File& file, uint8_t version);
    void LoadModel(const String& name);
    void LoadControllers(File& file, uint8_t version, uint32_t storedFlags);
    void LoadAttributes(File& file, uint8_t version);
    void LoadReferencedResources(File& file);
    bool SaveControllers(File& file);
    bool SaveAttributes(File& file);
    bool SaveReferencedResources(File& file) const;
    bool IsDefaultObjectOf(const ObjectModel* model) const;
    // The global position for the unit box of an object without a box.
    Vector3 ComputeGlobalPosition() const;

    uint32_t m_typeMask = 0;
    uint32_t m_flags = 0;
    uint32_t m_state = kStateActive;
    uint32_t m_id = 0;
    uint32_t m_serialNumber = 0;
    int32_t m_sectorIndex = -1;
    float m_activationInDistance = 100.0f;
    float m_activationOutDistance = 100.0f;
    float m_clippingNear = 100.0f;
    float m_clippingFar = 125.0f;
    float m_fadeTime = 0.5f;
    float m_fadeTimer = 0.0f;
    float m_fadeOpacity = 0.0f;
    ObjectModel* m_model = nullptr;
    Object* m_parent = nullptr;
    Scene* m_scene = nullptr;
    Transform m_transform;
    Box m_boundingBox;
    Sphere m_boundingSphere;
    float m_sphereCenterDistance = 0.0f;
    uint32_t m_skeletonJointId = kNoSkeletonJoint;
    ObjectAttributes* m_attributes[kAttributeKindCount] = {};
    AIController* m_aiController = nullptr;
    AnimController* m_animController = nullptr;
    NAVController* m_navController = nullptr;
    DYNController* m_dynController = nullptr;
    SoundController* m_soundController = nullptr;
    Array<Resource*, kMemCategoryObjects> m_referencedResources;
    // Entries of the record's resource list that could not be loaded, by
    // full name; Save writes them back after the loaded ones.
    ResourceRefList m_unresolvedResources;
    String m_unresolvedModelName;
    bool m_loadProblem = false;
};

// Calls an object makes into its attributes and controllers, reported to one
// hook so that tests can see their order. typeBit is the attribute's Type
// bit, 0 for a controller. Null (the default) reports nothing.
struct ObjectCallTrace
{
    typedef void (*Hook)(const Object* object, const char* call, uint32_t typeBit);
    static inline Hook hook = nullptr;
    static void Report(const Object* object, const char* call, uint32_t typeBit)
    {
        if (hook)
            hook(object, call, typeBit);
    }
    // Makes the call on a controller that exists, reporting it first.
    template <typename Controller, typename Action>
    static void Call(const Object* object, Controller* controller, const char* name, Action call)
    {
        if (!controller)
            return;
        Report(object, name, 0);
        call(*controller);
    }
};

} // namespace EngineCore
} // namespace Orrery
