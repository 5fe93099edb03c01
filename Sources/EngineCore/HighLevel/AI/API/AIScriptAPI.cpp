#include "AIScriptAPI.h"

#include "AIScriptAPI_AI.h"
#include "AIScriptAPI_Math.h"

namespace Orrery {
namespace EngineCore {

namespace {
typedef ScriptAPIPackage& (*PackageAccessor)();

template <typename Package>
ScriptAPIPackage& Get()
{
    return Package::GetInstance();
}

// Registration order: alphabetical but for cache, which stands after camera
// and collider. Scripts and the host rely on ai being first. A package that
// is built joins at its place: animation, application, camera, collider,
// cache, debug, dynamics, group, hashtable, hud, input, light, log | math |
// mesh, microphone, music, navigation, network, object, pixelmap, projector,
// scene, sensor, server, session, sfx, shape, sound, string, system, table,
// user, video, xml.
const PackageAccessor kPackages[] = {
    Get<AIScriptAPI_AI>,
    Get<AIScriptAPI_Math>,
};
} // namespace

AIScriptAPI::AIScriptAPI()
{
    for (PackageAccessor package : kPackages)
        AddPackage(&package());
}

AIScriptAPI::~AIScriptAPI() = default;

} // namespace EngineCore
} // namespace Orrery
