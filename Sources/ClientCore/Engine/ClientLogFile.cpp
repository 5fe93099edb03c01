/*
 * Swaps the file behind the engine log: Open drops the old stream through Close before opening
 * anew, and Close clears the pointer, so calling it twice is harmless.
 */
#include "ClientLogFile.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

bool ClientLogFile::Open(const String& path)
{
    if (!IsShowLog() || path.IsEmpty())
        return false;
    Close();
    m_stream = fopen(path.GetBuffer(), "w");
    Log::SetLogFile(m_stream);
    return m_stream != nullptr;
}

void ClientLogFile::Close()
{
    if (!m_stream)
        return;
    Log::SetLogFile(nullptr);
    fclose(m_stream);
    m_stream = nullptr;
}

} // namespace ClientCore
} // namespace Orrery
