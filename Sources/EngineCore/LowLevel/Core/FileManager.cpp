#include "FileManager.h"

namespace Orrery {
namespace EngineCore {

// No request can be queued before the request queues and the worker exist,
// so a frame has nothing to hand over.
void FileManager::Update() {}

} // namespace EngineCore
} // namespace Orrery
