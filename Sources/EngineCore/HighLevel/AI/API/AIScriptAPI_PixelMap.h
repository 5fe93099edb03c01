// The script package "pixelmap". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/pixelmap.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Resource;

// The package's engine work, shared by its Lua and native bindings.
namespace PixelMapAPI {
// A column or row: 0 for anything not above 0.
inline int32_t Coordinate(int32_t value) { return value > 0 ? value : 0; }
// Modes are signed integers of which the map keeps the low byte.
inline uint8_t Mode(int32_t value) { return static_cast<uint8_t>(value); }
// The pixel map loaded under exactly the name, with one reference for the
// caller; null when none is loaded (this never loads one).
Resource* GetLoadedPixelMap(const String& name);
// The map's brush of that name; null without map or brush.
const GFXPixelMap::Brush* FindBrush(const GFXPixelMap* map, const String& name);
// The texture name is looked up as the running model names it; an empty
// name makes no brush and asks the map nothing.
bool CreateBrushFromTexture(GFXPixelMap* map, const String& brush, const String& texture);
} // namespace PixelMapAPI

class AIScriptAPI_PixelMap : public ScriptAPIPackage
{
public:
    static AIScriptAPI_PixelMap& GetInstance();

    const char* GetName() const override { return "pixelmap"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_PixelMap() = default;
};

} // namespace EngineCore
} // namespace Orrery
