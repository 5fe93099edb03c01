// The peer-session transport of KVBIN as the connection manager sees it.
// No peer-session service exists on this platform yet: every device behaves
// as one without peer sessions, and the manager stays on TCP.
#pragma once

#include <cstdint>

namespace Orrery {
namespace ClientCore {

class KVBINConnectionManager;
class KVBINRequest;

// Whether peer sessions can be used; false without the service.
bool KVBINBluetoothIsAvailable(KVBINConnectionManager* manager);
void KVBINBluetoothRelease();
// Starts a search for a nearby host; 0 without the service.
int KVBINBluetoothSearch(uint32_t port);
// The request is being destroyed: nothing may name it any more.
void KVBINBluetoothForget(KVBINRequest* request);

} // namespace ClientCore
} // namespace Orrery
