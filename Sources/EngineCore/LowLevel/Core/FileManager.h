// The file manager: serves reads, pack validations and writes of game files
// from folders and registered packs on its worker thread ("FileManagerThread"),
// handing queued requests to the worker once per frame. Core library, file
// layer of the Kernel; owned by the Kernel, created at its initialisation and
// deleted at its shutdown (which ends its thread).
#pragma once

namespace Orrery {
namespace EngineCore {

class FileManager
{
public:
    FileManager() = default;
    ~FileManager() = default;
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // The frame step of the main thread; the Kernel and the client host call it.
    void Update();
};

} // namespace EngineCore
} // namespace Orrery
