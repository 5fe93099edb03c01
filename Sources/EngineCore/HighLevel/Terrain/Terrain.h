// A scene's terrain, as far as scripts reach it yet: the folder or URL its
// chunk data streams from. Terrain layer; owned by its Scene, which creates
// it on request and deletes it with itself. Chunks, heights and streaming
// itself are not built yet. Main thread.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class Terrain
{
public:
    Terrain() = default;
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Kept ending with '/', so chunk names can be appended to it.
    void SetStreamingURL(const String& url);
    const String& GetStreamingURL() const { return m_streamingURL; }

private:
    String m_streamingURL;
};

} // namespace EngineCore
} // namespace Orrery
