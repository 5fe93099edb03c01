// The script package "light". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/light.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

class ObjectLightAttributes;

// The package's engine work, shared by its Lua and native bindings; a null
// light is a failed handle (setters do nothing, getters give the defaults).
namespace LightAPI {
bool GetFlag(const ObjectLightAttributes* light, uint32_t flag);
void SetFlag(ObjectLightAttributes* light, uint32_t flag, bool on);
// Components 0..1; alpha is always 255.
void SetColor(ObjectLightAttributes* light, float red, float green, float blue);
// Black without a light.
uint32_t GetColor(const ObjectLightAttributes* light);
// Bit numbers: the low 8 bits count, and a bit past the 16-bit mask is none.
void SetClipMaskBit(ObjectLightAttributes* light, uint32_t bit, bool on);
bool GetClipMaskBit(const ObjectLightAttributes* light, uint32_t bit);
// The whole view (-1, -1, 1, 1) without a light.
const float* GetShadowClipRectangle(const ObjectLightAttributes* light);
} // namespace LightAPI

class AIScriptAPI_Light : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Light& GetInstance();

    const char* GetName() const override { return "light"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Light() = default;
};

} // namespace EngineCore
} // namespace Orrery
