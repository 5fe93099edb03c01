// What both back-ends' start-up reads of the current context alike: the
// description strings, the surface bits and the extension list, and the log
// lines that show them. Graphics device layer, back-ends only.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Orrery {
namespace EngineCore {
namespace GLESDriverInfo {

// An integer limit of the current context; 0 for a negative answer.
uint32_t GetUnsigned(unsigned int name);
// GL_EXTENSIONS of the current context ("" when it has none).
const char* GetExtensions();
// True when the space-separated list holds the name as a whole word: a
// longer extension that begins with the name does not count.
bool HasExtension(const char* extensions, const char* name);
// Zeroes caps, then fills the vendor, strings, surface bits, stencil flag,
// largest texture size and the extension flags the back-ends share. False
// when no context is current (no GL_VERSION).
bool ReadCommon(GFXDevice::Capabilities& caps);
// The draw-order preferences both back-ends share: no blended-depth
// pre-pass, no grouping by material (the opaque subsets go nearest first),
// and the instance's colours and lightmap coordinates bound as streams of
// their own rather than merged into per-instance copies of the vertices.
void SetRendererPreferences(GFXDevice::Capabilities& caps);
// The start-up's lines of each back-end, all of category Rendering: the
// surface bits, "GPU Vendor : %s", "GPU Device : %s", "GPU Driver : %s", the
// limits and the extension names, one a line.
void LogES2(const GFXDevice::Capabilities& caps);
void LogES1(const GFXDevice::Capabilities& caps);

} // namespace GLESDriverInfo
} // namespace EngineCore
} // namespace Orrery
