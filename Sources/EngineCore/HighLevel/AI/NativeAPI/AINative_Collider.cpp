// The natives of the script package "collider".
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Collider.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace ColliderNatives {

// Lets scripts create and destroy an object's collider and flip its two enabling switches.
// Creation and destruction work on the object itself through ColliderAPI, while the switches need
// collider attributes that are already there, which this lookup fetches from argument 0. A null
// lookup turns a switch setter into a no-op and makes a getter answer false.
ObjectColliderAttributes* Collider(const AINativeArguments& in)
{
    return in.AttributesAs<ObjectColliderAttributes>(0, Object::kTypeCollider);
}

int32_t Create(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Passes the object and not its attributes, because an object that has no collider yet has
    // none for Collider to find.
    out.Boolean(ColliderAPI::Create(AINativeArguments(count, arguments).ReadObject(0)));
    return out.Count();
}

int32_t Destroy(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    ColliderAPI::Destroy(AINativeArguments(count, arguments).ReadObject(0));
    return 0;
}

template <void (ObjectColliderAttributes::*Set)(bool)>
int32_t SetSwitch(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (ObjectColliderAttributes* collider = Collider(in))
        (collider->*Set)(in.Boolean(1));
    return 0;
}

template <bool (ObjectColliderAttributes::*Get)() const>
int32_t GetSwitch(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const ObjectColliderAttributes* collider = Collider(AINativeArguments(count, arguments));
    // The null test comes first and stops the member call. False therefore means either that the
    // switch is off or that there is no collider.
    out.Boolean(collider && (collider->*Get)());
    return out.Count();
}

// A setter and its getter must name the same attribute, as nothing else links the two rows.
const AINativeEntry kEntries[] = {
    {kSlot_collider_create, &Create},
    {kSlot_collider_destroy, &Destroy},
    {kSlot_collider_setAlwaysDisabled, &SetSwitch<&ObjectColliderAttributes::SetAlwaysDisabled>},
    {kSlot_collider_isAlwaysDisabled, &GetSwitch<&ObjectColliderAttributes::IsAlwaysDisabled>},
    {kSlot_collider_setDisabledWhenObjectInactive,
     &SetSwitch<&ObjectColliderAttributes::SetDisabledWhenObjectInactive>},
    {kSlot_collider_isDisabledWhenObjectInactive, &GetSwitch<&ObjectColliderAttributes::IsDisabledWhenObjectInactive>},
};

} // namespace ColliderNatives

AINativeEntryList GetNativesCollider() { return MakeNativeEntryList(ColliderNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
