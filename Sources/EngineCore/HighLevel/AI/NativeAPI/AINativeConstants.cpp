// The native constant set, built from the script packages' constant tables.
#include "AINativeConstants.h"

#include "EngineCore/HighLevel/Scripting/ScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {
namespace AINativeConstants {

namespace {

// In this order; sound has no native constants.
const char* const kPackages[] = {"animation", "application", "cache",  "camera",    "debug",  "dynamics",
                                 "hud",       "input",       "light",  "math",      "mesh",   "network",
                                 "object",    "pixelmap",    "projector", "scene",  "sensor", "server",
                                 "session",   "sfx",         "shape",  "system",    "user"};

// Bit 0 of a constant's flags marks an older name that a package keeps for
// old scripts; native code does not repeat those.
const uint32_t kFlagOlderName = 0x1;

enum Rule
{
    kRuleLeftOut,
    kRuleNil,
    kRuleKept
};

struct Exception
{
    const char* package;
    const char* name;
    Rule rule;
};

// Where the native set departs from the packages' own marks.
const Exception kExceptions[] = {
    {"application", "kOptionBloomFilterQuality", kRuleLeftOut},
    {"application", "kOptionStereoscopic3DDistortionCoefficient0", kRuleLeftOut},
    {"application", "kOptionStereoscopic3DDistortionCoefficient1", kRuleLeftOut},
    {"application", "kOptionStereoscopic3DDistortionCoefficient2", kRuleLeftOut},
    {"application", "kOptionStereoscopic3DDistortionCoefficient3", kRuleLeftOut},
    {"application", "kOptionStereoscopic3DDistortionScaleX", kRuleLeftOut},
    {"application", "kOptionStereoscopic3DDistortionScaleY", kRuleLeftOut},
    {"application", "kOptionStereoscopic3DDistortionCenterOffsetX", kRuleLeftOut},
    {"application", "kOptionStereoscopic3DDistortionCenterOffsetY", kRuleLeftOut},
    {"application", "kStereoscopic3DModeSideBySideNoStretch", kRuleLeftOut},
    {"application", "kStereoscopic3DModeOverUnderNoStretch", kRuleLeftOut},
    {"hud", "kCursorShapeIBeam", kRuleNil},
    // Marked as older names in their packages, yet native code has them: the
    // only debug filter, network's authenticated status and the short name
    // of the read-write lock mode.
    {"debug", "kDisplayFilterOcclusionVolumes", kRuleKept},
    {"mesh", "kLockReadWrite", kRuleKept},
    {"network", "kStatusAuthenticated", kRuleKept},
};

// Room for every constant of the listed packages with some to spare; the
// entries are static so that native code may keep pointers to them.
const uint32_t kCapacity = 1024;
Entry g_entries[kCapacity];
uint32_t g_count = 0;
const LumoX::AIVariable g_nil{};

const ScriptAPIPackage* FindPackage(const ScriptAPI& api, const char* name)
{
    for (uint32_t i = 0; i < api.GetPackageCount(); ++i)
    {
        const ScriptAPIPackage* package = api.GetPackageAt(i);
        if (package && std::strcmp(package->GetName(), name) == 0)
            return package;
    }
    return nullptr;
}

Rule RuleFor(const char* package, const ScriptAPIConstant& constant)
{
    for (const Exception& exception : kExceptions)
        if (std::strcmp(exception.package, package) == 0 && std::strcmp(exception.name, constant.name) == 0)
            return exception.rule;
    return (constant.flags & kFlagOlderName) ? kRuleLeftOut : kRuleKept;
}

} // namespace

bool Build(const ScriptAPI& api)
{
    uint32_t count = 0;
    for (const char* packageName : kPackages)
    {
        const ScriptAPIPackage* package = FindPackage(api, packageName);
        if (!package)
        {
            Log::WarningF(kLogCategoryScripting, "Native constants : no script package '%s'", packageName);
            continue;
        }
        for (uint32_t i = 0; i < package->GetConstantCount(); ++i)
        {
            const ScriptAPIConstant* constant = package->GetConstantAt(i);
            if (!constant || !constant->name || constant->kind != ScriptAPIConstant::kKindNumber)
                continue;
            const Rule rule = RuleFor(packageName, *constant);
            if (rule == kRuleLeftOut)
                continue;
            if (count == kCapacity)
            {
                g_count = count;
                Log::ErrorF(kLogCategoryScripting, "Native constants : more than %u constants, '%s.%s' and later left out",
                            kCapacity, packageName, constant->name);
                return false;
            }
            Entry& entry = g_entries[count++];
            entry.package = packageName;
            entry.name = constant->name;
            entry.value.WriteNil();
            if (rule == kRuleKept)
                entry.value.WriteNumber(constant->value.number);
        }
    }
    g_count = count;
    return true;
}

const LumoX::AIVariable& GetNil() { return g_nil; }

uint32_t GetCount() { return g_count; }

const Entry* GetAt(uint32_t index) { return index < g_count ? &g_entries[index] : nullptr; }

const LumoX::AIVariable* Find(const char* package, const char* name)
{
    if (!package || !name)
        return nullptr;
    for (uint32_t i = 0; i < g_count; ++i)
        if (std::strcmp(g_entries[i].package, package) == 0 && std::strcmp(g_entries[i].name, name) == 0)
            return &g_entries[i].value;
    return nullptr;
}

} // namespace AINativeConstants
} // namespace EngineCore
} // namespace Orrery
