/*
 * Bridges requests and their manager to the BluetoothController that the manager holds. Calls that
 * start from a request walk from it to its NetworkManager, then to the KVBIN manager and its
 * controller, and give 0 or do nothing when a link is absent. KVBINBluetoothIsAvailable has to run
 * first, since it creates the controller the other calls look up. Listen and Connect bind a
 * request, and Close and Forget undo that in different ways.
 */
#include "KVBINBluetooth.h"

#include "ClientCore/Network/KVBIN/BluetoothController.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
BluetoothController* ControllerOfRequest(const KVBINRequest* request)
{
    NetworkManager* network = request ? request->GetNetworkManager() : nullptr;
    KVBINConnectionManager* manager = network ? network->GetKVBINManager() : nullptr;
    return manager ? manager->GetBluetoothController() : nullptr;
}
} // namespace

void KVBINBluetoothSetSessionFactory(KVBINPeerSessionFactory factory) { BluetoothController::SetSessionFactory(factory); }

bool KVBINBluetoothIsAvailable(KVBINConnectionManager* manager)
{
    if (!manager)
        return false;
    BluetoothController* controller = manager->GetBluetoothController();
    if (!controller)
    {
        controller = Memory::New<BluetoothController>(kMemCategoryNetwork);
        if (!controller)
            return false;
        manager->SetBluetoothController(controller);
    }
    controller->SetKVBINConnectionManager(manager);
    return controller->IsBluetoothAvailable();
}

void KVBINBluetoothRelease(KVBINConnectionManager* manager)
{
    if (!manager)
        return;
    BluetoothController* controller = manager->GetBluetoothController();
    // The manager lets go of the pointer before the controller is deleted, so a lookup made during
    // its destruction finds null instead of a half-destroyed object.
    manager->SetBluetoothController(nullptr);
    Memory::Delete(controller);
}

int KVBINBluetoothListen(KVBINRequest* request, uint32_t port)
{
    BluetoothController* controller = ControllerOfRequest(request);
    if (!controller)
        return 0;
    controller->SetKVBINRequest(request);
    // The listener gets a fixed, non-empty name, so a lookup for a request without a peer does not
    // return it.
    request->SetPeerName(String(BluetoothController::kHostPeerName));
    return controller->CreateBluetoothServer(port);
}

int KVBINBluetoothSearch(KVBINConnectionManager* manager, uint32_t port)
{
    BluetoothController* controller = manager ? manager->GetBluetoothController() : nullptr;
    return controller ? controller->SearchBluetoothServer(port) : 0;
}

int KVBINBluetoothConnect(KVBINRequest* request)
{
    BluetoothController* controller = ControllerOfRequest(request);
    // Without peer sessions nothing is reached: the request is unreachable
    // rather than connected to no one.
    if (!controller || !controller->IsBluetoothAvailable())
        return 0;
    controller->SetKVBINRequest(request);
    // The host text serves as the peer name, which SendData passes to the session as the
    // destination.
    request->SetPeerName(request->GetHost());
    // Written by the main thread's update, like every greeting.
    request->PostControls(KVBINRequest::kPostHello | KVBINRequest::kPostHandshake);
    return 1;
}

void KVBINBluetoothClose(KVBINRequest* request)
{
    BluetoothController* controller = ControllerOfRequest(request);
    // Only the bound request ends the session: closing another channel must
    // not cut the one that receives.
    if (controller && controller->GetKVBINRequest() == request)
        controller->SetKVBINRequest(nullptr);
    // The name is cleared last because unbinding a host's request reads it to choose the peer to
    // disconnect. It is cleared for an unbound request as well.
    if (request)
        request->SetPeerName(String());
}

int32_t KVBINBluetoothSend(KVBINRequest* request, const Buffer& buffer)
{
    BluetoothController* controller = ControllerOfRequest(request);
    return controller && buffer.GetSize() ? controller->SendData(buffer, request) : 0;
}

// Unlike KVBINBluetoothClose, this leaves the session running and the peer connected; just the
// controller's pointer to the request is dropped.
void KVBINBluetoothForget(KVBINRequest* request)
{
    if (BluetoothController* controller = ControllerOfRequest(request))
        controller->ForgetRequest(request);
}

} // namespace ClientCore
} // namespace Orrery
