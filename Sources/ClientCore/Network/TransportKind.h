// How a network request or the binary-protocol manager moves its bytes.
// Client host layer; a plain 32-bit value held by every KVBIN request, every
// HTTP request and the KVBIN connection manager.
#pragma once

#include <cstdint>

namespace Orrery {
namespace ClientCore {

enum TransportKind : int32_t
{
    // TCP sockets (TLS on top for HTTP requests that ask for it).
    kTransportTCP = 1,
    // A peer session with a nearby device (KVBIN only).
    kTransportBluetooth = 2,
    // Reserved: every operation does nothing and reports 0.
    kTransportReserved3 = 3,
    kTransportReserved4 = 4
};

} // namespace ClientCore
} // namespace Orrery
