/*
 * Create resolves the host, Open starts the connect, and a run loop source waiting for the socket
 * to become writable calls OnReady, which reads the outcome and passes it to the client. Schedule
 * and Open may come in either order: the one that finds both a run loop and a socket adds the
 * source. A source id of 0 means that none is registered.
 */
#include "HostSocketStream.h"

#include "../Process/HostRunLoop.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

struct HostSocketStream::Address
{
    sockaddr_storage storage;
    socklen_t length;
    int family;
};

HostSocketStream* HostSocketStream::Create(const char* host, uint16_t port)
{
    if (!host || !host[0])
        return nullptr;
    // Room enough: a port has at most five digits, as in 65535, and a terminator.
    char service[8];
    snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // This lookup may block the caller; only the connect is non-blocking. Of the addresses found,
    // the first alone is kept.
    if (getaddrinfo(host, service, &hints, &found) != 0 || !found)
        return nullptr;
    HostSocketStream* stream = Memory::New<HostSocketStream>(EngineCore::kMemCategoryNone);
    Address* address = stream ? Memory::New<Address>(EngineCore::kMemCategoryNone) : nullptr;
    if (!address || found->ai_addrlen > sizeof(address->storage))
    {
        Memory::Delete(address);
        Memory::Delete(stream);
        freeaddrinfo(found);
        return nullptr;
    }
    address->storage = {};
    // Copied because freeaddrinfo releases the list that holds it.
    std::copy(reinterpret_cast<const char*>(found->ai_addr),
              reinterpret_cast<const char*>(found->ai_addr) + found->ai_addrlen,
              reinterpret_cast<char*>(&address->storage));
    address->length = found->ai_addrlen;
    address->family = found->ai_family;
    stream->m_address = address;
    freeaddrinfo(found);
    return stream;
}

void HostSocketStream::Destroy(HostSocketStream* stream)
{
    if (!stream)
        return;
    stream->Unschedule();
    stream->Close();
    Memory::Delete(stream->m_address);
    Memory::Delete(stream);
}

void HostSocketStream::SetClient(Client client, void* context)
{
    m_client = client;
    m_context = context;
}

void HostSocketStream::Schedule(HostRunLoop* runLoop)
{
    // Leaves the former run loop first, so that the socket is not watched twice. Null just
    // unschedules.
    Unschedule();
    m_runLoop = runLoop;
    if (m_runLoop && m_socket >= 0)
        m_source = m_runLoop->AddSource(m_socket, HostRunLoop::kEventWritable, &OnReady, this);
}

void HostSocketStream::Unschedule()
{
    if (m_runLoop && m_source)
        m_runLoop->RemoveSource(m_source);
    m_source = 0;
    m_runLoop = nullptr;
}

bool HostSocketStream::Open()
{
    // An open socket must be closed before another Open.
    if (m_socket >= 0 || !m_address)
        return false;
    m_socket = socket(m_address->family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return false;
    // A refusal the kernel answers at once (loopback) is held back for the
    // client, as a connect still in progress would report it.
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&m_address->storage), m_address->length) != 0 &&
        errno != EINPROGRESS)
        m_pendingError = errno ? errno : ECONNREFUSED;
    if (m_runLoop && !m_source)
        m_source = m_runLoop->AddSource(m_socket, HostRunLoop::kEventWritable, &OnReady, this);
    return true;
}

void HostSocketStream::Close()
{
    // The source goes before the descriptor is closed, since the system may give the same number
    // to the next file opened. The run loop is kept, unlike in Unschedule, so a later Open
    // registers there again.
    if (m_runLoop && m_source)
        m_runLoop->RemoveSource(m_source);
    m_source = 0;
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
}

void HostSocketStream::OnReady(int descriptor, uint32_t, void* userData)
{
    HostSocketStream* stream = static_cast<HostSocketStream*>(userData);
    int error = stream->m_pendingError;
    socklen_t length = sizeof(error);
    // Writable says only that the connect has ended. SO_ERROR tells how: 0 when connected,
    // otherwise an errno value such as ECONNREFUSED.
    if (!error && getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    // One event only: the source goes before the client hears it.
    if (stream->m_runLoop && stream->m_source)
        stream->m_runLoop->RemoveSource(stream->m_source);
    stream->m_source = 0;
    // Last, with the stream's own state already settled, because the client may close or destroy
    // the stream from its callback.
    if (stream->m_client)
        stream->m_client(stream, error ? kEventErrorOccurred : kEventOpenCompleted, stream->m_context);
}

} // namespace Platform
} // namespace Orrery
