// The client's log file, "LumoClient.log" in the Kernel's home folder: owns
// the open stream that the engine log writes into. Client host layer; a
// member of the client options, opened after each configuration file is read
// and closed when the options go. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <cstdio>

namespace Orrery {
namespace ClientCore {

class ClientLogFile
{
public:
    ClientLogFile() = default;
    ~ClientLogFile() { Close(); }
    ClientLogFile(const ClientLogFile&) = delete;
    ClientLogFile& operator=(const ClientLogFile&) = delete;

    // With logging on and a path: closes the open stream, opens the path
    // emptied ("w") and hands it to the engine log, also when the open failed
    // (the log then has no file). Otherwise an open stream stays in use.
    // True when a file was opened emptied.
    bool Open(const EngineCore::String& path);
    // Detaches the stream from the engine log before closing it.
    void Close();

    const EngineCore::String& GetLogPath() const { return m_logPath; }
    void SetLogPath(const EngineCore::String& path) { m_logPath = path; }
    // The folder of the numbered continuation packs; only kept here.
    const EngineCore::String& GetUpdatePath() const { return m_updatePath; }
    void SetUpdatePath(const EngineCore::String& path) { m_updatePath = path; }
    // Bit 0 turns the file on.
    void SetShowLog(uint8_t show) { m_showLog = show; }
    bool IsShowLog() const { return (m_showLog & 1) != 0; }
    FILE* GetStream() const { return m_stream; }

private:
    EngineCore::String m_logPath;
    EngineCore::String m_updatePath;
    uint8_t m_showLog = 0;
    FILE* m_stream = nullptr;
};

} // namespace ClientCore
} // namespace Orrery
