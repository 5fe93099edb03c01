#include "Terrain.h"

namespace Orrery {
namespace EngineCore {

void Terrain::SetStreamingURL(const String& url)
{
    m_streamingURL = url;
    const uint32_t length = url.GetLength();
    // The length counts the terminator; an empty text stays empty.
    if (length > 1 && url.GetBuffer()[length - 2] != '/')
        m_streamingURL += '/';
}

} // namespace EngineCore
} // namespace Orrery
