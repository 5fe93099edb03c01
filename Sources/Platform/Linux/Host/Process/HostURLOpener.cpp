// The opener of the client's local files and URLs: the desktop's handler,
// handed the path as one argument (never through a shell), or the recorder
// that tests install on HostApplication.
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "HostApplication.h"

namespace Orrery {
namespace ClientCore {

bool HTTPConnectionManager::OpenWithSystem(const char* path) { return Platform::HostApplication::OpenURL(path); }

} // namespace ClientCore
} // namespace Orrery
