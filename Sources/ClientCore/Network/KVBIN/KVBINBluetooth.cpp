#include "KVBINBluetooth.h"

namespace Orrery {
namespace ClientCore {

bool KVBINBluetoothIsAvailable(KVBINConnectionManager*) { return false; }

void KVBINBluetoothRelease() {}

int KVBINBluetoothSearch(uint32_t) { return 0; }

void KVBINBluetoothForget(KVBINRequest*) {}

} // namespace ClientCore
} // namespace Orrery
