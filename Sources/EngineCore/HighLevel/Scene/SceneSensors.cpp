// The scene's sensor pass (overlaps of sensor volumes turned into AI events)
// and the sensor ray casts.
#include "Scene.h"

#include "SceneSectorManager.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Geometry.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
typedef ObjectSensorAttributes::Sensor SensorRecord;

// An overlap runs through these three names: begin once, continue in each pass that finds it, end
// in the pass that no longer does.
const char* const kSensorEventBegin = "onSensorCollisionBegin";
const char* const kSensorEventContinue = "onSensorCollision";
const char* const kSensorEventEnd = "onSensorCollisionEnd";
const uint32_t kSensorLargestID = 255;

// One side of a contact key: the id's top bit highest, then the sensor ID,
// then the id's other 31 bits. For ids below 2^23 this orders like the
// 32-bit word (id | sensor ID << 23) that such keys were once made of, so
// events keep their order; larger ids no longer share bits with the ID.
uint64_t SensorKeyHalf(uint32_t id, uint8_t sensorID)
{
    // Bit 63 takes the id's top bit, bits 55 to 62 the sensor ID, bits 0 to 30 the rest of the id;
    // bits 31 to 54 stay zero. For id 0x80000005 and sensor 3 the half is 2^63 + (3 << 55) + 5.
    return (static_cast<uint64_t>(id >> 31) << 63) | (static_cast<uint64_t>(sensorID) << 55) | (id & 0x7FFFFFFFu);
}
uint32_t SensorKeyHalfID(uint64_t half)
{
    // Undoes SensorKeyHalf: bit 63 goes back to bit 31, and the mask drops the sensor ID. The two
    // must change together, since SendSensorEvents finds its objects from the key alone.
    return static_cast<uint32_t>(half & 0x7FFFFFFFu) | (static_cast<uint32_t>(half >> 63) << 31);
}
// After the shift the id's top bit sits at bit 8, so the cast to eight bits cuts it off and leaves
// the sensor ID.
uint8_t SensorKeyHalfSensorID(uint64_t half) { return static_cast<uint8_t>(half >> 55); }

const ObjectSensorAttributes* SensorAttributesOf(const Object* object)
{
    // The cast holds because the attributes are asked for by the sensor type. The result can be
    // null, so callers check it before use.
    return static_cast<const ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
}

bool SensorIsTested(const SensorRecord& sensor)
{
    return (sensor.flags & SensorRecord::kFlagActive) && sensor.kind == ObjectSensorAttributes::kKindTested;
}

// The distances from the origin at which the bounding sphere starts and ends: a center distance of
// 10 and a radius of 3 give 7 and 13. The near value is negative when the sphere encloses the
// origin.
float SensorNear(const Object* object) { return object->GetSphereCenterDistance() - object->GetBoundingSphere().radius; }
float SensorFar(const Object* object) { return object->GetSphereCenterDistance() + object->GetBoundingSphere().radius; }

// Faces touching count as overlapping.
bool SensorBoxesOverlap(const Box& a, const Box& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

// A world point in the owner's frame, translation and rotation undone
// (scale stays: sensor boxes are scaled instead).
Vector3 SensorToOwnerFrame(const Object* owner, const Vector3& point)
{
    Vector3 translation;
    Quaternion rotation;
    owner->GetTransform().GetGlobalTranslation(translation);
    owner->GetTransform().GetGlobalRotation(rotation);
    // The translation comes off first, then the inverse rotation is applied. The conjugate is the
    // inverse for a unit quaternion only.
    return rotation.Conjugate().Rotate(point - translation);
}

// Touching counts.
bool SensorSphereTouchesBox(const Sphere& sphere, const Object* boxOwner, const ObjectSensorAttributes* boxes,
                            uint32_t index)
{
    // The sphere's center goes into the box owner's frame, where the box is axis-aligned. Scale is
    // not undone, so distances there keep world length and can be compared with the world radius.
    const Vector3 c = SensorToOwnerFrame(boxOwner, sphere.center);
    const Box box = boxes->ComputeSensorScaledBoxAt(index);
    const float p[3] = {c.x, c.y, c.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        // How far the center lies outside the box on this axis, zero between its faces. With a box
        // from -1 to 1 on each axis and a center at (3, 0, 2) the parts are 2, 0 and 1, so the sum
        // is 5: a radius of 2 misses (4), a radius of 2.5 touches (6.25).
        const float outside = p[axis] < lo[axis] ? lo[axis] - p[axis] : (p[axis] > hi[axis] ? p[axis] - hi[axis] : 0.0f);
        sum += outside * outside;
    }
    return sum <= sphere.radius * sphere.radius;
}

// A sensor box in world space, in the form IntersectOrientedBoxes takes: center, half sizes and
// axes.
struct SensorOrientedBox
{
    Vector3 center;
    Vector3 extents;
    float rotation[9]; // rows: the owner's world X, Y and Z axes
};

SensorOrientedBox SensorMakeOrientedBox(const Object* owner, const ObjectSensorAttributes* sensors, uint32_t index)
{
    const Box box = sensors->ComputeSensorScaledBoxAt(index);
    SensorOrientedBox out;
    out.center = (box.min + box.max) * 0.5f;
    owner->GetTransform().LocalToGlobal(out.center, true, true, false, true);
    // The absolute value keeps the half sizes from going negative should min exceed max on an
    // axis.
    out.extents = Vector3(std::fabs(box.max.x - box.min.x) * 0.5f, std::fabs(box.max.y - box.min.y) * 0.5f,
                          std::fabs(box.max.z - box.min.z) * 0.5f);
    Vector3 axes[3];
    owner->GetTransform().GetXAxis(axes[0], kSpaceGlobal);
    owner->GetTransform().GetYAxis(axes[1], kSpaceGlobal);
    owner->GetTransform().GetZAxis(axes[2], kSpaceGlobal);
    for (int i = 0; i < 3; ++i)
    {
        out.rotation[i * 3] = axes[i].x;
        out.rotation[i * 3 + 1] = axes[i].y;
        out.rotation[i * 3 + 2] = axes[i].z;
    }
    return out;
}

// Shapes other than spheres and boxes never touch.
bool SensorShapesTouch(const Object* p, const ObjectSensorAttributes* ps, uint32_t a, const Object* q,
                       const ObjectSensorAttributes* qs, uint32_t b)
{
    const uint8_t shapeA = ps->GetSensorAt(a).shape;
    const uint8_t shapeB = qs->GetSensorAt(b).shape;
    const uint8_t sphere = ObjectSensorAttributes::kShapeSphere;
    const uint8_t box = ObjectSensorAttributes::kShapeBox;
    if (shapeA == sphere && shapeB == sphere)
    {
        const Sphere sa = ps->ComputeSensorGlobalSphereAt(a);
        const Sphere sb = qs->ComputeSensorGlobalSphereAt(b);
        const float reach = sa.radius + sb.radius;
        // Squared lengths save a square root. The comparison is strict: radii 1 and 2 with centers
        // exactly 3 apart do not touch.
        return (sa.center - sb.center).LengthSquared() < reach * reach;
    }
    if (shapeA == sphere && shapeB == box)
        return SensorSphereTouchesBox(ps->ComputeSensorGlobalSphereAt(a), q, qs, b);
    // The roles are swapped so that the sphere always comes first; touching is symmetric, so the
    // answer is the same.
    if (shapeA == box && shapeB == sphere)
        return SensorSphereTouchesBox(qs->ComputeSensorGlobalSphereAt(b), p, ps, a);
    if (shapeA == box && shapeB == box)
    {
        const SensorOrientedBox ba = SensorMakeOrientedBox(p, ps, a);
        const SensorOrientedBox bb = SensorMakeOrientedBox(q, qs, b);
        return IntersectOrientedBoxes(ba.extents, ba.center, ba.rotation, bb.extents, bb.center, bb.rotation);
    }
    return false;
}

// Whether the model has a handler of this name that is not flagged as a custom event. A missing
// model counts as having none.
bool SensorHasEngineHandler(const AIModel* model, const char* name)
{
    uint32_t index;
    // Handler keys count their terminator.
    if (!model || !model->SearchHandlerIndex(name, static_cast<uint32_t>(std::strlen(name)) + 1, index))
        return false;
    return (model->GetHandlers().GetValueAt(index).flags & AIHandler::kFlagCustomEvent) == 0;
}

// The events of one side of a contact, to every enabled AI instance of
// target whose model handles them.
void SensorSendEvents(MessageManager* messages, Object* target, uint8_t targetSensorID, const Object* other,
                      uint8_t otherSensorID, int8_t state)
{
    // The target is null when the id in the contact key no longer finds an object; the other side
    // of the contact is still served by its own call.
    if (!target || !(target->GetFlags() & Object::kFlagHasAIController) || !target->GetAIController())
        return;
    const AIController* controller = target->GetAIController();
    // States are compared by their order: at or above kSensorContactContinues the contact goes on,
    // below it the contact has ended. SendSensorEvents splits at the same value, so an end event
    // goes out in the pass that removes the entry.
    const char* const following = state >= Scene::kSensorContactContinues ? kSensorEventContinue : kSensorEventEnd;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
    {
        const AIInstance* instance = controller->GetAIInstanceAt(i);
        const AIModel* model = instance->GetModel();
        if (!instance->IsEnabled() || !model)
            continue;
        // A new contact sends its begin event first and then the following one in the same pass;
        // for other states the first slot is null and is skipped.
        const char* const names[2] = {state == Scene::kSensorContactBegins ? kSensorEventBegin : nullptr, following};
        for (const char* name : names)
        {
            if (!name || !SensorHasEngineHandler(model, name))
                continue;
            // The arguments must be pushed before the send, in the order the handler gets them:
            // event name, the target's own sensor ID, the other object, the other sensor ID. IDs
            // up to 255 are exact as floats.
            messages->PushMessageArgumentString(name);
            messages->PushMessageArgumentNumber(static_cast<float>(targetSensorID));
            messages->PushMessageArgumentObject(other);
            messages->PushMessageArgumentNumber(static_cast<float>(otherSensorID));
            messages->SendAIMessage(target, model->GetName().GetBuffer(), MessageRecord::kKindObjectEvent);
        }
    }
}
} // namespace

// Builds the same key whichever side comes first, so a contact has one table entry however the
// sweep orders its pair. The lower id goes in the high half: (9, sensor 2) with (4, sensor 7) puts
// 4 and 7 high, 9 and 2 low. For equal ids the lower sensor ID goes first.
uint128 Scene::MakeSensorContactKey(uint32_t idA, uint8_t sensorA, uint32_t idB, uint8_t sensorB)
{
    uint128 key;
    const bool aFirst = idA < idB || (idA == idB && sensorA <= sensorB);
    key.high = aFirst ? SensorKeyHalf(idA, sensorA) : SensorKeyHalf(idB, sensorB);
    key.low = aFirst ? SensorKeyHalf(idB, sensorB) : SensorKeyHalf(idA, sensorA);
    return key;
}

// Records the touching sensors of two objects in the contact table. The cheap rejections come
// first, whole objects before single sensors, and nothing is sent from here.
void Scene::TestSensorPair(Object* p, Object* q)
{
    // Events go to objects with an AI controller, so a pair with none has no one to tell.
    if (!((p->GetFlags() | q->GetFlags()) & Object::kFlagHasAIController))
        return;
    if (m_sectorManager && !m_sectorManager->AreSectorsNested(p->GetSectorIndex(), q->GetSectorIndex()))
        return;
    if (!SensorBoxesOverlap(p->GetBoundingBox(), q->GetBoundingBox()))
        return;
    const ObjectSensorAttributes* ps = SensorAttributesOf(p);
    const ObjectSensorAttributes* qs = SensorAttributesOf(q);
    if (!ps || !qs)
        return;
    for (uint32_t a = 0; a < ps->GetSensorCount(); ++a)
    {
        const SensorRecord& sa = ps->GetSensorAt(a);
        if (!SensorIsTested(sa))
            continue;
        for (uint32_t b = 0; b < qs->GetSensorCount(); ++b)
        {
            const SensorRecord& sb = qs->GetSensorAt(b);
            // Both directions must agree. Category 1 with mask 2 meets category 2 with mask 1;
            // were the second mask 4, then 1 & 4 is 0 and the pair is skipped.
            if (!SensorIsTested(sb) || !(sa.category & sb.mask) || !(sa.mask & sb.category))
                continue;
            if (!SensorShapesTouch(p, ps, a, q, qs, b))
                continue;
            // The key holds sensor IDs, not indices, so sensors of one object that share an ID
            // share a contact.
            const uint128 key = MakeSensorContactKey(p->GetID(), sa.id, q->GetID(), sb.id);
            uint32_t index;
            if (m_sensorContacts.SearchIndex(key, index))
            {
                int8_t& state = m_sensorContacts.GetValueAt(index);
                // An entry left pending by the last pass is confirmed here. One still marked as
                // beginning keeps that state, or a second hit on the same key before the events go
                // out would lose the begin event.
                if (state != kSensorContactBegins)
                    state = kSensorContactContinues;
            }
            else
                m_sensorContacts.Add(key, kSensorContactBegins);
        }
    }
}

// Events are queued, not delivered: no script runs during the walk, so the
// table stays as it is but for the removals made here.
void Scene::SendSensorEvents()
{
    // The game and its message manager are used unchecked; UpdateSensors returns early when either
    // is missing.
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* messages = game->GetMessageManager();
    uint32_t count = m_sensorContacts.GetCount();
    for (uint32_t i = 0; i < count;)
    {
        const uint128 key = m_sensorContacts.GetKeyAt(i);
        const int8_t state = m_sensorContacts.GetValueAt(i);
        Object* a = FindObject(SensorKeyHalfID(key.high));
        Object* b = FindObject(SensorKeyHalfID(key.low));
        const uint8_t idA = SensorKeyHalfSensorID(key.high);
        const uint8_t idB = SensorKeyHalfSensorID(key.low);
        SensorSendEvents(messages, a, idA, b, idB, state);
        SensorSendEvents(messages, b, idB, a, idA, state);
        if (state >= kSensorContactContinues)
        {
            // Set back to pending, so the next pass must find the overlap again. If TestSensorPair
            // does not, the entry is still pending here and takes the end branch, which needs
            // kSensorContactPending to order below kSensorContactContinues.
            m_sensorContacts.GetValueAt(i) = kSensorContactPending;
            ++i;
        }
        else
        {
            // The index stays put because the next entry moves into this slot; advancing would
            // skip it.
            m_sensorContacts.RemoveAt(i);
            --count;
        }
    }
}

// One sensor pass: drop stale candidates, sort the rest, test the pairs near each other, then send
// the events. Without a game or message manager it returns before touching the contacts, which
// keep their states.
void Scene::UpdateSensors()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    if (!game || !game->GetMessageManager())
        return;
    // Candidates a script took out of the scene during the walk touch nothing.
    for (uint32_t i = m_sensorCandidates.GetCount(); i-- > 0;)
    {
        if (m_sensorCandidates[i]->GetScene() != this)
        {
            // Released while the slot still holds the pointer. The walk runs backwards, so a
            // removal does not shift entries yet to be visited.
            m_sensorCandidates[i]->Release();
            m_sensorCandidates.RemoveAt(i);
        }
    }
    // Taken after the removals, so the pointer and count describe the list as it now stands.
    Object** candidates = m_sensorCandidates.GetItems();
    const uint32_t count = m_sensorCandidates.GetCount();
    // A sweep along the distance from the origin: a pair whose shells do not
    // overlap cannot touch.
    std::sort(candidates, candidates + count,
              [](const Object* x, const Object* y) { return SensorNear(x) < SensorNear(y); });
    for (uint32_t i = 0; i < count; ++i)
    {
        const float far = SensorFar(candidates[i]);
        // The list is sorted by near distance, so the first candidate starting past far ends the
        // search: with shells 7 to 13, 12 to 14 and 15 to 16, the first is tested against the
        // second and stops at the third. Starting at i + 1 tests a pair once.
        for (uint32_t j = i + 1; j < count && !(SensorNear(candidates[j]) > far); ++j)
            TestSensorPair(candidates[i], candidates[j]);
    }
    // Runs even with no candidates left, so that contacts from the last pass still get their end
    // events.
    SendSensorEvents();
}

// The search behind the public sensor ray casts: the nearest hit among tested sensors with an ID
// from minID to maxID, both included. On a miss it returns false with a null object, a distance of
// FLT_MAX and, when asked for, a sensor ID of 0.
bool Scene::RayCastFirstSensorFiltered(const Ray3& ray, Object*& hitObject, float& hitDistance, uint8_t* hitSensorID,
                                       uint32_t minID, uint32_t maxID)
{
    hitObject = nullptr;
    hitDistance = FLT_MAX;
    if (hitSensorID)
        *hitSensorID = 0;
    // The type is a single bit and the table is indexed by that bit's position: a value of 8 would
    // give index 3.
    const ObjectTable& list = m_fastAccess[__builtin_ctz(Object::kTypeSensor)];
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        Object* object = list.GetValueAt(i);
        if (!(object->GetState() & Object::kStateActive))
            continue;
        // Stale volumes are refreshed before the sphere test below, which would otherwise reject
        // or accept the object by outdated bounds.
        if (object->GetState() & Object::kStateBoundingVolumesStale)
            object->UpdateBoundingVolumes();
        float distance;
        // Skips an object whose bounding sphere the ray misses or meets no nearer than the best
        // hit so far, sparing the tests of its sensors.
        if (!Ray3::IntersectSphere(ray, object->GetBoundingSphere(), distance) || !(distance < hitDistance))
            continue;
        const ObjectSensorAttributes* sensors = SensorAttributesOf(object);
        if (!sensors)
            continue;
        for (uint32_t s = 0; s < sensors->GetSensorCount(); ++s)
        {
            const SensorRecord& sensor = sensors->GetSensorAt(s);
            if (!SensorIsTested(sensor) || sensor.id < minID || sensor.id > maxID)
                continue;
            bool hit = false;
            if (sensor.shape == ObjectSensorAttributes::kShapeSphere)
                hit = Ray3::IntersectSphere(ray, sensors->ComputeSensorGlobalSphereAt(s), distance);
            else if (sensor.shape == ObjectSensorAttributes::kShapeBox)
            {
                // Both ends of the ray move into the owner's frame, where the box is axis-aligned.
                // Rotation and translation keep lengths, so the distance compares directly with
                // hits on other objects.
                const Ray3 local(SensorToOwnerFrame(object, ray.origin), SensorToOwnerFrame(object, ray.end));
                hit = Ray3::IntersectBox(local, sensors->ComputeSensorScaledBoxAt(s), distance);
            }
            // Strictly nearer, so of two hits at the same distance the one found first stays.
            if (hit && distance < hitDistance)
            {
                hitObject = object;
                hitDistance = distance;
                if (hitSensorID)
                    *hitSensorID = sensor.id;
            }
        }
    }
    return hitObject != nullptr;
}

bool Scene::RayCastFirstSensor(const Ray3& ray, Object*& hitObject, float& hitDistance, uint8_t& hitSensorID)
{
    // The range 0 to 255 covers every value an eight-bit sensor ID can have, so no sensor is
    // filtered out by ID.
    return RayCastFirstSensorFiltered(ray, hitObject, hitDistance, &hitSensorID, 0, kSensorLargestID);
}

bool Scene::RayCastFirstSensorWithID(const Ray3& ray, Object*& hitObject, float& hitDistance, uint32_t sensorID)
{
    // An ID no sensor can carry: an empty range.
    if (sensorID > kSensorLargestID)
        return RayCastFirstSensorFiltered(ray, hitObject, hitDistance, nullptr, 1, 0);
    // Equal bounds accept exactly this ID. No hit ID is asked for, as the caller already knows it.
    return RayCastFirstSensorFiltered(ray, hitObject, hitDistance, nullptr, sensorID, sensorID);
}

bool Scene::RayCastFirstSensorWithIDInRange(const Ray3& ray, Object*& hitObject, float& hitDistance,
                                            uint8_t& hitSensorID, uint32_t minID, uint32_t maxID)
{
    // The bounds go through unchecked: a minID above maxID matches no sensor, and a maxID above
    // 255 acts like 255.
    return RayCastFirstSensorFiltered(ray, hitObject, hitDistance, &hitSensorID, minID, maxID);
}

} // namespace EngineCore
} // namespace Orrery
