// The natives of the script package "group".
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Group.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace GroupNatives {

const ObjectGroupAttributes* Group(const AINativeArguments& in)
{
    return in.AttributesAs<ObjectGroupAttributes>(0, Object::kTypeGroup);
}

int32_t GetSubObjectCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Unsigned(GroupAPI::GetSubObjectCount(Group(AINativeArguments(count, arguments))));
    return out.Count();
}

// A new handle on every call.
int32_t GetSubObjectAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleObject, GroupAPI::GetSubObjectAt(Group(in), in.Index(1)));
    return out.Count();
}

const AINativeEntry kEntries[] = {
    {kSlot_group_getSubObjectCount, &GetSubObjectCount},
    {kSlot_group_getSubObjectAt, &GetSubObjectAt},
};

} // namespace GroupNatives

AINativeEntryList GetNativesGroup() { return MakeNativeEntryList(GroupNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
