// libFuzzer target of the HTTP client's reply readers: each input is the
// bytes a server sends, read by the header splitter and the three header
// readers, then fed to a request's receive step through a socket pair in
// pieces whose sizes the input's first byte chooses. A request must never
// hold more header bytes than the limit, nor report a body longer than what
// arrived.
#include "ClientCore/Network/HTTP/HTTPMessage.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "ClientCore/Network/NetworkManager.h"

#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] * 64;
    ++data;
    --size;

    Buffer received;
    received.AddData(static_cast<uint32_t>(size), data);
    String headers;
    Buffer body;
    if (HTTPMessage::SplitResponse(received, headers, body) && headers.GetCharCount() + body.GetSize() > size)
        abort();
    uint8_t ok = 0;
    String cookies;
    uint32_t length = 0;
    HTTPMessage::GetResponseStatus(headers, &ok);
    HTTPMessage::GetResponseCookies(headers, &cookies);
    HTTPMessage::GetResponseContentLength(headers, &length);

    static NetworkManager* network = new NetworkManager();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    {
        HTTPRequest request;
        request.BuildGet(String("http://h/p"), String(), network);
        request.SetSocket(pair[0]);
        while (request.IsSendPending() && request.SendStep())
        {
        }
        uint32_t sent = 0;
        for (size_t at = 0; at < size && !request.IsUnreachable(); at += piece)
        {
            const size_t count = size - at < piece ? size - at : piece;
            if (send(pair[1], data + at, count, MSG_NOSIGNAL) != static_cast<ssize_t>(count))
                break;
            sent += static_cast<uint32_t>(count);
            request.ReceiveStep();
        }
        shutdown(pair[1], SHUT_WR);
        request.ReceiveStep();
        if (request.GetResponseHeaders().GetCharCount() > HTTPRequest::kMaxHeaderBlock)
            abort();
        // Until reply headers arrive, transferred counts the request's own bytes.
        const bool headers = !request.GetResponseHeaders().IsEmpty();
        if (request.GetResponseBody().GetSize() > sent || (headers && request.GetTransferred() > sent))
            abort();
    }
    close(pair[1]);
    return 0;
}
