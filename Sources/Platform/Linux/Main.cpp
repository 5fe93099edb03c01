// The lumo executable: the Linux application shell. Until the client host
// exists it sets up the log as the shell will (console sinks and the log file
// in the Documents folder), installs the host's OpenGL ES surfaces, says what
// the runtime can do so far, and exits.
#include "Host/HostFolders.h"
#include "Host/HostGLContext.h"
#include "Host/HostLog.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <string>

using Orrery::EngineCore::Log;
using Orrery::EngineCore::Memory;
using Orrery::Platform::HostFolders;
using Orrery::Platform::HostGLContext;
using Orrery::Platform::HostLog;

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    Log::Init();
    HostLog::RegisterSinks();

    std::string documents = HostFolders::GetDocumentsFolder();
    std::string logPath = documents + "LumoClient.log";
    if (!HostFolders::CreateFolders(documents) || !HostLog::OpenLogFile(logPath.c_str()))
        Log::WarningF(0, "Could not open the log file '%s'", logPath.c_str());
    // Before anything can make a window: the engine has no surfaces of its own.
    HostGLContext::Install();

    Log::Message(0, "Lumo runtime: the core library (memory accounting, log, arrays, pools, "
                    "string manager and strings) is built.");
    Log::Message(0, "Loading and running a game is not available yet: no game was started.");
    Log::MessageF(0, "Memory in use at exit: %u bytes in %u blocks", Memory::GetAllocatedBytes(),
                  Memory::GetAllocationCount());

    HostGLContext::Uninstall();
    HostLog::CloseLogFile();
    Log::Shutdown();
    return 0;
}
