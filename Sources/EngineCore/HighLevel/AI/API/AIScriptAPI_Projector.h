// The script package "projector". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/projector.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class MOVMovie;
class ObjectProjectorAttributes;
class String;

// The package's engine work, shared by its Lua and native bindings; a null
// projector is a failed handle (setters do nothing, getters give the defaults).
namespace ProjectorAPI {
// Components 0..1; the opacity byte stays.
void SetColor(ObjectProjectorAttributes* projector, float red, float green, float blue);
// Black (and transparent) without a projector.
uint32_t GetColor(const ObjectProjectorAttributes* projector);
// 0..1; the colour bytes stay.
void SetOpacity(ObjectProjectorAttributes* projector, float opacity);
float GetOpacity(const ObjectProjectorAttributes* projector);
// Degrees.
void SetFieldOfView(ObjectProjectorAttributes* projector, float degrees);
float GetFieldOfView(const ObjectProjectorAttributes* projector);
float GetMinClipDistance(const ObjectProjectorAttributes* projector);
float GetMaxClipDistance(const ObjectProjectorAttributes* projector);
// An empty name clears the map whatever the kind; a kind outside 1..5, or a
// map that cannot be had, leaves the map as it is. The name is looked up as
// the running model names its resources.
void SetMap(ObjectProjectorAttributes* projector, const String& name, int32_t kind);
// The movie the projector casts; null for any other map.
MOVMovie* GetMapMovie(const ObjectProjectorAttributes* projector);
// Bits 0 to 15 of the mask; other numbers name no bit.
void SetClipMaskBit(ObjectProjectorAttributes* projector, uint32_t bit, bool on);
bool GetClipMaskBit(const ObjectProjectorAttributes* projector, uint32_t bit);
} // namespace ProjectorAPI

class AIScriptAPI_Projector : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Projector& GetInstance();

    const char* GetName() const override { return "projector"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Projector() = default;
};

} // namespace EngineCore
} // namespace Orrery
