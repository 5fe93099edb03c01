/*
 * Fills the engine's script API from a constant table of accessor functions, one for each package
 * type. The constructor walks the table from first to last and hands on each package's address, so
 * the row order is the registration order. A package takes part only through its row: including
 * its header is needed for the row to compile but registers nothing.
 */
#include "AIScriptAPI.h"

#include "AIScriptAPI_AI.h"
#include "AIScriptAPI_Animation.h"
#include "AIScriptAPI_Application.h"
#include "AIScriptAPI_Cache.h"
#include "AIScriptAPI_Camera.h"
#include "AIScriptAPI_Collider.h"
#include "AIScriptAPI_Debug.h"
#include "AIScriptAPI_Dynamics.h"
#include "AIScriptAPI_Group.h"
#include "AIScriptAPI_HUD.h"
#include "AIScriptAPI_HashTable.h"
#include "AIScriptAPI_Input.h"
#include "AIScriptAPI_Light.h"
#include "AIScriptAPI_Log.h"
#include "AIScriptAPI_Math.h"
#include "AIScriptAPI_Mesh.h"
#include "AIScriptAPI_Microphone.h"
#include "AIScriptAPI_Music.h"
#include "AIScriptAPI_Navigation.h"
#include "AIScriptAPI_Network.h"
#include "AIScriptAPI_Object.h"
#include "AIScriptAPI_PixelMap.h"
#include "AIScriptAPI_Projector.h"
#include "AIScriptAPI_Scene.h"
#include "AIScriptAPI_Sensor.h"
#include "AIScriptAPI_Server.h"
#include "AIScriptAPI_Session.h"
#include "AIScriptAPI_Sfx.h"
#include "AIScriptAPI_Shape.h"
#include "AIScriptAPI_Sound.h"
#include "AIScriptAPI_String.h"
#include "AIScriptAPI_System.h"
#include "AIScriptAPI_Table.h"
#include "AIScriptAPI_User.h"
#include "AIScriptAPI_Video.h"
#include "AIScriptAPI_XML.h"

namespace Orrery {
namespace EngineCore {

namespace {
// One signature for every row, so that unrelated package classes can share an array. The table
// holds functions, not instances, and filling it therefore touches no package.
typedef ScriptAPIPackage& (*PackageAccessor)();

// Turns a package's own GetInstance into the common signature. The return converts to the base
// reference, so a type that does not derive from ScriptAPIPackage fails to compile here.
template <typename Package>
ScriptAPIPackage& Get()
{
    return Package::GetInstance();
}

// Registration order: alphabetical but for cache, which stands after camera
// and collider. Scripts and the host rely on ai being first.
const PackageAccessor kPackages[] = {
    Get<AIScriptAPI_AI>,
    Get<AIScriptAPI_Animation>,
    Get<AIScriptAPI_Application>,
    Get<AIScriptAPI_Camera>,
    Get<AIScriptAPI_Collider>,
    Get<AIScriptAPI_Cache>,
    Get<AIScriptAPI_Debug>,
    Get<AIScriptAPI_Dynamics>,
    Get<AIScriptAPI_Group>,
    Get<AIScriptAPI_HashTable>,
    Get<AIScriptAPI_HUD>,
    Get<AIScriptAPI_Input>,
    Get<AIScriptAPI_Light>,
    Get<AIScriptAPI_Log>,
    Get<AIScriptAPI_Math>,
    Get<AIScriptAPI_Mesh>,
    Get<AIScriptAPI_Microphone>,
    Get<AIScriptAPI_Music>,
    Get<AIScriptAPI_Navigation>,
    Get<AIScriptAPI_Network>,
    Get<AIScriptAPI_Object>,
    Get<AIScriptAPI_PixelMap>,
    Get<AIScriptAPI_Projector>,
    Get<AIScriptAPI_Scene>,
    Get<AIScriptAPI_Sensor>,
    Get<AIScriptAPI_Server>,
    Get<AIScriptAPI_Session>,
    Get<AIScriptAPI_Sfx>,
    Get<AIScriptAPI_Shape>,
    Get<AIScriptAPI_Sound>,
    Get<AIScriptAPI_String>,
    Get<AIScriptAPI_System>,
    Get<AIScriptAPI_Table>,
    Get<AIScriptAPI_User>,
    Get<AIScriptAPI_Video>,
    Get<AIScriptAPI_XML>,
};
} // namespace

AIScriptAPI::AIScriptAPI()
{
    // This loop is where GetInstance is called for each package, in row order. The address of the
    // returned reference is passed on, not a copy of the package.
    for (PackageAccessor package : kPackages)
        AddPackage(&package());
}

AIScriptAPI::~AIScriptAPI() = default;

} // namespace EngineCore
} // namespace Orrery
