// The peer-session transport of KVBIN as the connection manager and its
// requests see it: plain functions over the manager's BluetoothController.
// Without a session factory from the platform every device behaves as one
// without peer sessions, and the manager stays on TCP.
#pragma once

#include "ClientCore/Network/KVBIN/KVBINPeerSession.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

class KVBINConnectionManager;
class KVBINRequest;

// The platform's sessions, handed down at start-up; null for none.
void KVBINBluetoothSetSessionFactory(KVBINPeerSessionFactory factory);
// Creates the manager's controller when it has none; whether peer sessions
// can be used (false when the controller cannot be made).
bool KVBINBluetoothIsAvailable(KVBINConnectionManager* manager);
void KVBINBluetoothRelease(KVBINConnectionManager* manager);
// Binds the listener and starts hosting; 0 without peer sessions.
int KVBINBluetoothListen(KVBINRequest* request, uint32_t port);
// Starts a search for a nearby host; 0 without peer sessions.
int KVBINBluetoothSearch(KVBINConnectionManager* manager, uint32_t port);
// Binds a client channel to the host named by its host and posts the
// greeting; 0 without peer sessions.
int KVBINBluetoothConnect(KVBINRequest* request);
void KVBINBluetoothClose(KVBINRequest* request);
// Bytes sent (see BluetoothController::SendData); 0 for an empty buffer.
int32_t KVBINBluetoothSend(KVBINRequest* request, const EngineCore::Buffer& buffer);
// The request is being destroyed: nothing may name it any more.
void KVBINBluetoothForget(KVBINRequest* request);

} // namespace ClientCore
} // namespace Orrery
