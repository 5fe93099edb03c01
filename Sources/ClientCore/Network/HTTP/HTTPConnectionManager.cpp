/*
 * Carries HTTP requests from a queue through a fixed set of channels, shared between the frame
 * update and one connection thread. The creating calls build a request and queue it; Update moves
 * at most one per frame into a free channel, hands arrived data to the callbacks, follows
 * redirects and closes what has ended. The thread connects, sends and receives under m_mutex and
 * polls without it. Closing and freeing are separate steps, so a request outlives its own
 * callback. The queue is used without the mutex, because the connection thread does not touch it.
 */
#include "HTTPConnectionManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Network/HTTP/HTTPMessage.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const char* const kHTTPFileScheme = "file://";
const char* const kHTTPDefaultTarget = "_self";
// Microseconds between two looks at a stopping connection thread.
const useconds_t kHTTPStopPollMicroseconds = 10000;
// Microseconds the connection thread rests after a pass that moved bytes.
const useconds_t kHTTPActivePauseMicroseconds = 1000;

// Restores the manager's lock flag when Update leaves, however it leaves.
class HTTPUpdateLockFlag
{
public:
    // While the flag is set, the mutex is already held by Update. CancelConnection,
    // CancelRequestsFor and Reset read it when a callback calls them, since locking again there
    // would wait for their own caller.
    explicit HTTPUpdateLockFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~HTTPUpdateLockFlag() { m_flag = false; }
    // A copy would clear the flag on its own destruction, while Update still holds the mutex.
    HTTPUpdateLockFlag(const HTTPUpdateLockFlag&) = delete;
    HTTPUpdateLockFlag& operator=(const HTTPUpdateLockFlag&) = delete;

private:
    bool& m_flag;
};

// The absolute URL of a redirect's location: a location without a host keeps
// the old request's scheme, host and port.
String HTTPResolveLocation(const String& location, const HTTPRequest& from)
{
    if (location.Find("://") >= 0)
        return location;
    String url(from.IsTLS() ? "https://" : "http://");
    url += from.GetHost();
    const int32_t defaultPort = from.IsTLS() ? NetworkManager::kHTTPSPort : NetworkManager::kHTTPPort;
    // The port is written only when it differs from the scheme's default, so a request on port
    // 8080 keeps ":8080".
    if (from.GetPort() != defaultPort)
    {
        url += ":";
        url += String(static_cast<uint32_t>(from.GetPort()), 10);
    }
    // A location with a leading slash replaces the whole path and keeps just the scheme, host and
    // port.
    if (location.BeginsWith(String("/")))
    {
        url += location;
        return url;
    }
    // Relative to the old request's folder.
    const String path = HTTPMessage::GetRequestPath(from.GetURL());
    // For the path "/a/b.html" the last slash is at 2, so the three characters "/a/" are kept, and
    // the location "c.html" gives "/a/c.html". A path without a leading slash counts as the root.
    const int32_t slash = path.ReverseFind("/");
    if (slash >= 0 && path.BeginsWith(String("/")))
        url.AppendBuffer(static_cast<uint32_t>(slash + 1), path.GetBuffer());
    else
        url += "/";
    url += location;
    return url;
}

// Replaces the pairs of cookies ("name=value; " each) in target, matching
// names whole, and appends them, each ended by ";".
void HTTPMergeCookieText(String& target, const String& cookies)
{
    // Merging "a=3; c=4; " into "a=1;b=2;" first cuts "a=1;" and appends "a=3;", then appends "
    // c=4;", giving "b=2;a=3; c=4;". A replaced cookie therefore moves to the end.
    const char* text = cookies.GetBuffer();
    const int32_t length = static_cast<int32_t>(cookies.GetCharCount());
    int32_t start = 0;
    while (start < length)
    {
        int32_t end = cookies.Find(";", start);
        if (end < 0)
            end = length;
        String pair;
        pair.AppendBuffer(static_cast<uint32_t>(end - start), text + start);
        // Moved past the separator before any of the skips below, so each turn makes progress.
        start = end + 1;
        String name = pair;
        const int32_t equals = pair.Find("=");
        // Skips pieces without a value, such as the lone blank left after the last "; ".
        if (equals < 0)
            continue;
        name.Remove(static_cast<uint32_t>(equals), name.GetCharCount() - static_cast<uint32_t>(equals));
        // Only the name loses its leading blank. The pair keeps it, which is why the search below
        // accepts a blank in front of a match.
        name.TrimLeft(" ");
        if (name.IsEmpty())
            continue;
        // With the equals sign in the search text, "id" does not match the start of "idx=5".
        name += "=";
        for (int32_t at = target.Find(name.GetBuffer()); at >= 0; at = target.Find(name.GetBuffer(), at + 1))
        {
            // The start of the name is checked here: "id=" is also found inside "sid=7", but the
            // "s" before it sends the search on. A match at position 0 is treated as if it
            // followed a separator.
            const char before = at > 0 ? target.GetBuffer()[at - 1] : ';';
            if (before != ';' && before != ' ')
                continue;
            const int32_t stop = target.Find(";", at);
            // The cut takes the separator with it: in "a=1;b=2;" a match at 0 finds the stop at 3
            // and removes 4 characters. A last pair without a separator is cut to the end.
            const uint32_t cut = stop < 0 ? target.GetCharCount() - static_cast<uint32_t>(at)
                                          : static_cast<uint32_t>(stop - at + 1);
            target.Remove(static_cast<uint32_t>(at), cut);
            break;
        }
        target += pair;
        target += ";";
    }
}
} // namespace

HTTPConnectionManager::HTTPConnectionManager()
{
    for (HTTPRequest*& slot : m_channels)
        slot = nullptr;
    SetName("HTTPConnection");
    // Non-blocking, so neither the waking write nor the draining read can hold up its thread. If
    // the creation fails the descriptor is negative: WakeThread then does nothing, poll ignores
    // the entry, and the thread notices changes only when its wait runs out.
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HTTPConnectionManager::~HTTPConnectionManager()
{
    // The thread goes first, since it uses the channels and the descriptor released below.
    StopThread();
    DestroyQueue();
    MutexLock held(m_mutex);
    // Cancelled before being destroyed, because CancelChannel is what merges a request's cookies
    // into the session. The network manager must therefore still be alive here.
    for (uint32_t i = 0; i < kChannelCount; ++i)
        CancelChannel(i);
    DestroyChannels();
    held.Unlock();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

// ---------------------------------------------------------------------------
// Making requests

bool HTTPConnectionManager::CreateRequest(uint32_t kind, const String& url, const String& cookie, const Buffer* file,
                                          const String& fileName, HTTPDataCallback data, void* userData1,
                                          void* userData2, HTTPPausedQuery paused, void* pausedArg1,
                                          void* pausedArg2, HTTPRemovedQuery removed, void* removedArg1,
                                          void* removedArg2)
{
    // The shared path of the three public creators. True means queued, not sent: a later Update
    // starts the request. The queue owns it once Add succeeds; before that, each failure ends in
    // the delete at the bottom.
    String host;
    int32_t port = 0;
    bool tls = false;
    String fullURL = url;
    // The result is no success flag: true asks for a closing slash on the URL, and the host, port
    // and TLS choice are used either way.
    if (NetworkManager::ParseURL(url, host, port, tls))
        fullURL += "/";

    String sentCookie;
    uint32_t serverId = 0;
    NetworkInfos* infos = m_networkManager ? m_networkManager->GetNetworkInfos() : nullptr;
    // Outside standalone mode the cookie argument goes unused and the server ID stays 0, which
    // later makes MergeCookies leave the reply's cookies alone.
    if (m_networkManager && m_networkManager->GetStandaloneMode() && infos)
    {
        // Found or added, so that the reply's cookies have a record to go to.
        ServerInfos* record = infos->FindService(host);
        if (!record)
            record = infos->AddService(host, String());
        if (record)
        {
            // The request keeps the ID and not the record's address; MergeCookies looks it up
            // again and accepts that it may be gone.
            serverId = record->id;
            // A cookie given by the caller takes the place of the stored session text; the two are
            // not joined.
            sentCookie = cookie.IsEmpty() ? record->sessionText : cookie;
        }
    }

    HTTPRequest* request = Memory::New<HTTPRequest>(kMemCategoryNetwork);
    bool built = false;
    if (request)
    {
        // The file is dereferenced only in the last branch, so callers may pass null for the get
        // and post kinds alone.
        if (kind == HTTPRequest::kKindGet)
            built = request->BuildGet(fullURL, sentCookie, m_networkManager);
        else if (kind == HTTPRequest::kKindPost)
            built = request->BuildPost(fullURL, sentCookie, m_form, m_networkManager);
        else
            built = request->BuildFilePost(fullURL, sentCookie, *file, fileName, m_networkManager);
    }
    if (built)
    {
        request->SetCallbacks(data, userData1, userData2, paused, pausedArg1, pausedArg2, removed, removedArg1,
                              removedArg2);
        request->SetTransport(m_transport);
        request->SetServerId(serverId);
        request->SetDestination(host, port, tls);
        // Queued last, when callbacks, transport and destination are all set.
        built = m_queue.Add(request) >= 0;
    }
    if (!built)
        Memory::Delete(request);
    return built;
}

bool HTTPConnectionManager::CreateGetRequest(const String& url, const String& cookie, HTTPDataCallback data,
                                             void* userData1, void* userData2, HTTPPausedQuery paused,
                                             void* pausedArg1, void* pausedArg2, HTTPRemovedQuery removed,
                                             void* removedArg1, void* removedArg2)
{
    if (CreateRequest(HTTPRequest::kKindGet, url, cookie, nullptr, String(), data, userData1, userData2, paused,
                      pausedArg1, pausedArg2, removed, removedArg1, removedArg2))
        return true;
    Log::Warning(kLogCategoryNetwork, "Failed to create HTTP Get Request.");
    return false;
}

bool HTTPConnectionManager::CreatePostRequest(const String& url, const String& cookie, HTTPDataCallback data,
                                              void* userData1, void* userData2, HTTPPausedQuery paused,
                                              void* pausedArg1, void* pausedArg2, HTTPRemovedQuery removed,
                                              void* removedArg1, void* removedArg2)
{
    const bool made = CreateRequest(HTTPRequest::kKindPost, url, cookie, nullptr, String(), data, userData1,
                                    userData2, paused, pausedArg1, pausedArg2, removed, removedArg1, removedArg2);
    // The form is one buffer shared by all posts and filled before this call. It is emptied after
    // a failure too, or the next post would begin with these fields.
    m_form.SetSize(0);
    if (!made)
        Log::Warning(kLogCategoryNetwork, "Failed to create HTTP Post Request.");
    return made;
}

bool HTTPConnectionManager::CreateFilePostRequest(const String& url, const String& cookie, const Buffer& file,
                                                  const String& fileName, HTTPDataCallback data, void* userData1,
                                                  void* userData2, HTTPPausedQuery paused, void* pausedArg1,
                                                  void* pausedArg2, HTTPRemovedQuery removed, void* removedArg1,
                                                  void* removedArg2)
{
    if (CreateRequest(HTTPRequest::kKindFilePost, url, cookie, &file, fileName, data, userData1, userData2, paused,
                      pausedArg1, pausedArg2, removed, removedArg1, removedArg2))
        return true;
    Log::Warning(kLogCategoryNetwork, "Failed to create HTTP File Post Request.");
    return false;
}

// Appends the text as it is, without a "&" and without clearing what the form already holds.
void HTTPConnectionManager::SetFormContent(const String& text)
{
    if (!text.IsEmpty())
        m_form.AddData(text.GetCharCount(), text.GetBuffer());
}

void HTTPConnectionManager::AddFormField(const String& name, const String& value, uint32_t expectedSize)
{
    AddFormPair(name, value.GetBuffer(), value.GetCharCount(), expectedSize);
}

void HTTPConnectionManager::AddFormBuffer(const String& name, const Buffer& value, uint32_t expectedSize)
{
    AddFormPair(name, value.GetData(), value.GetSize(), expectedSize);
}

void HTTPConnectionManager::AddFormPair(const String& name, const void* value, uint32_t count, uint32_t expectedSize)
{
    // A size hint counted on top of the present content. It is honoured before the name is tested,
    // so an empty name with a size just makes room.
    if (expectedSize)
        m_form.Reserve(m_form.GetSize() + expectedSize);
    if (name.IsEmpty())
        return;
    // The separator goes before each pair but the first: "a" with "1" and then "b" with nothing
    // give "a=1&b=". Names and values are added as given.
    if (m_form.GetSize())
        m_form.AddData(1, "&");
    m_form.AddData(name.GetCharCount(), name.GetBuffer());
    m_form.AddData(1, "=");
    if (count)
        m_form.AddData(count, value);
}

// ---------------------------------------------------------------------------
// Opening URLs

void HTTPConnectionManager::SetOpenURLCallback(OpenURLCallback callback, void* userData)
{
    m_openURLCallback = callback;
    m_openURLUserData = userData;
}

// A standalone player opens file URLs with the system even when a callback is set. Other URLs go
// to the callback, and so do file URLs in a hosted client. Without a callback the system is used
// in standalone mode, and a hosted client does nothing.
void HTTPConnectionManager::OpenURL(const String& url, const String& target)
{
    if (url.IsEmpty())
        return;
    const bool standalone = m_networkManager && m_networkManager->GetStandaloneMode();
    const String scheme(kHTTPFileScheme);
    const bool local = url.BeginsWith(scheme);
    const char* path = url.GetBuffer() + (local ? scheme.GetCharCount() : 0);
    if (local && standalone)
    {
        OpenWithSystem(path);
        return;
    }
    if (m_openURLCallback)
    {
        m_openURLCallback(url.GetBuffer(), target.IsEmpty() ? kHTTPDefaultTarget : target.GetBuffer(),
                          m_openURLUserData);
        return;
    }
    if (standalone)
        OpenWithSystem(path);
}

// ---------------------------------------------------------------------------
// The frame update

void HTTPConnectionManager::Update()
{
    // An idle manager leaves without trying the mutex. The slots can be read before locking
    // because the connection thread never assigns them.
    bool busy = m_queue.GetCount() != 0;
    for (uint32_t i = 0; i < kChannelCount && !busy; ++i)
        busy = m_channels[i] != nullptr;
    if (!busy)
        return;
    // Never wait for the connection thread: when it holds the channels, this
    // frame's work waits for the next one.
    MutexLock held(m_mutex, MutexLock::kTryOnly);
    if (!held.IsHeld())
        return;
    // Declared after the lock and so destroyed before it: the flag is cleared while the mutex is
    // still held.
    HTTPUpdateLockFlag flag(m_updateHoldsLock);
    // Runs before the channels are updated, so a request closed during this frame is freed in a
    // later Update, after its callback has returned.
    bool changed = RemoveClosedChannels();
    // UpdateChannel stands on the left of the "or" so that it runs for each channel, even once a
    // change is known.
    for (uint32_t i = 0; i < kChannelCount; ++i)
        changed = UpdateChannel(i) || changed;
    EnsureThread();
    // At most one request starts per frame, and none in a frame that changed
    // a channel.
    if (!changed)
        StartQueuedRequest();
}

bool HTTPConnectionManager::RemoveClosedChannels()
{
    bool changed = false;
    for (HTTPRequest*& slot : m_channels)
    {
        // The thread may still have this pointer in its watched list while it polls. It compares
        // the list with the slot under the mutex before using it, so the slot must be cleared
        // along with the delete.
        if (slot && slot->IsClosed())
        {
            Memory::DeleteAndClear(slot);
            changed = true;
        }
    }
    return changed;
}

// Returns true when the channel was closed or changed, which keeps Update from starting another
// request in the same frame. The mutex must be held.
bool HTTPConnectionManager::UpdateChannel(uint32_t channel)
{
    HTTPRequest* request = m_channels[channel];
    if (!request || request->IsClosed())
        return false;
    if (request->IsRemoved() && !request->IsUnreachable())
    {
        // Abandoned by its owner: closed without a callback.
        request->SetUnreachable(true);
        request->SetStatusOK(false);
        CancelChannel(channel);
        return true;
    }
    // Looked at once, as soon as headers exist and before any Deliver on this path, so that the
    // body of a followed redirect does not reach the owner.
    if (!request->IsRedirectExamined() && !request->GetResponseHeaders().IsEmpty())
    {
        request->SetRedirectExamined();
        // Above 0 a successor is queued and this request closed; below 0 the limit is reached and
        // the request fails; 0 means it goes on as an ordinary reply.
        const int32_t redirect = FollowRedirect(channel);
        if (redirect > 0)
            return true;
        if (redirect < 0)
        {
            request->SetStatusOK(false);
            return FailChannel(channel);
        }
    }
    if (request->IsUnreachable())
    {
        Log::WarningF(kLogCategoryTransfers, "%s failed", request->GetURL().GetBuffer());
        request->SetStatusOK(false);
        return FailChannel(channel);
    }
    if (!request->IsComplete())
        return UpdateIncomplete(channel);
    if (!request->IsStatusOK())
    {
        Log::WarningF(kLogCategoryTransfers, "%s failed", request->GetURL().GetBuffer());
        return FailChannel(channel);
    }
    // A true result ends the channel. Otherwise the request stays and is offered again next frame,
    // until it times out.
    if (request->Deliver())
    {
        CancelChannel(channel);
        return true;
    }
    // Read again after Deliver, since a callback may have closed the request through Reset or a
    // cancel.
    if (request->IsClosed() || !request->IsTimedOut())
        return request->IsClosed();
    // The length is set to what really came before the last Deliver, after which the channel is
    // closed whatever the result.
    request->SetContentLength(request->GetTransferred());
    request->SetComplete(true);
    request->Deliver();
    return EndTimedOut(channel);
}

bool HTTPConnectionManager::UpdateIncomplete(uint32_t channel)
{
    HTTPRequest* request = m_channels[channel];
    const bool finished = request->Deliver() != 0;
    // A callback that reset the manager has closed every channel.
    if (request->IsClosed())
        return true;
    const bool headers = !request->GetResponseHeaders().IsEmpty();
    // A finished delivery ends the request early only if it has a data callback or its length is
    // unknown. With a known length and no callback, the transfer goes on until it is complete.
    if (finished && headers && (request->HasDataCallback() || !request->HasContentLength()))
    {
        CancelChannel(channel);
        return true;
    }
    // A pause gives the channel back: a copy joins the queue and waits there until UpdatePause
    // lets it go. The original cannot be moved, since it has to stay in its slot until
    // RemoveClosedChannels frees it.
    if (request->IsPaused())
    {
        HTTPRequest* copy = Memory::New<HTTPRequest>(kMemCategoryNetwork);
        if (copy)
        {
            copy->CopyFrom(*request);
            copy->SetChannel(-1);
            if (m_queue.Add(copy) < 0)
                Memory::Delete(copy);
        }
        CancelChannel(channel);
        return true;
    }
    const bool stopping = m_networkManager && m_networkManager->IsStopping();
    // A stopping manager is treated like a timeout, so open transfers end at the next update
    // instead of running on.
    if (!stopping && !request->IsTimedOut())
        return false;
    // The transfer stalled (or the manager stops). A reply that runs to the
    // close of the connection is complete with what came; one whose
    // Content-Length was not reached fails rather than pass as whole.
    bool delivered = false;
    if (headers && !request->HasContentLength())
    {
        request->SetContentLength(request->GetTransferred());
        request->SetComplete(true);
        delivered = request->Deliver() != 0;
    }
    // Reports the failure only if the delivery above did not succeed and its callback did not
    // close the request.
    if (!delivered && !request->IsClosed())
    {
        request->SetStatusOK(false);
        request->Deliver();
    }
    // Ends a pending state of the manager, since the request that just stalled will bring no
    // further answer.
    if (m_networkManager && m_networkManager->GetState() == NetworkManager::kStatePending)
        m_networkManager->SetState(NetworkManager::kStateNone);
    return EndTimedOut(channel);
}

int32_t HTTPConnectionManager::FollowRedirect(uint32_t channel)
{
    HTTPRequest* request = m_channels[channel];
    const String& headers = request->GetResponseHeaders();
    // Only these three statuses are followed. Others, such as 303 or 308, reach the owner as plain
    // replies.
    if (headers.Find("301 Moved Permanently") < 0 && headers.Find("302 Found") < 0 &&
        headers.Find("307 Temporary Redirect") < 0)
        return 0;
    String location;
    if (!HTTPMessage::FindHeaderValue(headers, "Location", 4, false, location) || location.IsEmpty())
        return 0;
    // The count is carried along the chain of requests, so two addresses that point at each other
    // end here instead of looping.
    if (request->GetRedirectCount() >= HTTPRequest::kMaxRedirects)
    {
        Log::WarningF(kLogCategoryTransfers, "%s failed after %u redirects", request->GetURL().GetBuffer(),
                      static_cast<unsigned>(HTTPRequest::kMaxRedirects));
        return -1;
    }
    // Done before the successor is built from this request and before CancelChannel merges its
    // cookies, so both steps see those of the redirect.
    request->TakeCookies();
    HTTPRequest* next = Memory::New<HTTPRequest>(kMemCategoryNetwork);
    // The order matters: Add comes last, so whenever this branch is entered the queue does not own
    // the successor and it can be deleted.
    if (!next || !next->BuildRedirect(*request, HTTPResolveLocation(location, *request)) || m_queue.Add(next) < 0)
    {
        // Delivered as the plain reply it is.
        Memory::Delete(next);
        return 0;
    }
    // Closed without a Deliver, so the owner is not told of the hop.
    CancelChannel(channel);
    return 1;
}

// Callers clear the status first, or come here because it is bad, so this one Deliver tells the
// owner of the failure. If the callback resets the manager, CancelChannel finds the request closed
// and does nothing.
bool HTTPConnectionManager::FailChannel(uint32_t channel)
{
    HTTPRequest* request = m_channels[channel];
    request->Deliver();
    if (m_networkManager && m_networkManager->GetState() == NetworkManager::kStatePending)
        m_networkManager->SetState(NetworkManager::kStateNone);
    CancelChannel(channel);
    return true;
}

bool HTTPConnectionManager::EndTimedOut(uint32_t channel)
{
    HTTPRequest* request = m_channels[channel];
    // Warns only when a length was announced and nothing at all was delivered; a partly delivered
    // reply ends quietly.
    if (request->HasContentLength() && request->GetDelivered() == 0)
        Log::WarningF(kLogCategoryTransfers, "%s timeout", request->GetURL().GetBuffer());
    CancelChannel(channel);
    return true;
}

void HTTPConnectionManager::StartQueuedRequest()
{
    // Requests that are closed but not yet freed still count, as they still hold their slot. The
    // limit m_maxChannels applies apart from the number of slots.
    int32_t occupied = 0;
    for (HTTPRequest* slot : m_channels)
        occupied += slot ? 1 : 0;
    if (occupied >= static_cast<int32_t>(m_maxChannels) || m_queue.GetCount() == 0)
        return;
    // The first free channel from the rotor on.
    uint32_t slot = kChannelCount;
    // kChannelCount stands for "none found". With the rotor at 2 and channel 2 taken, channel 3 is
    // tried next, wrapping to 0 at the end.
    for (uint32_t k = 0; k < kChannelCount && slot == kChannelCount; ++k)
    {
        const uint32_t candidate = (k + m_rotor) % kChannelCount;
        if (!m_channels[candidate])
            slot = candidate;
    }
    if (slot == kChannelCount)
        return;
    uint32_t index = 0;
    for (;; ++index)
    {
        if (index >= m_queue.GetCount() || !m_queue[index])
            return;
        HTTPRequest* candidate = m_queue[index];
        // A request abandoned while it waited is deleted here without a callback, and that uses up
        // this frame's start.
        if (candidate->IsRemoved())
        {
            Memory::Delete(candidate);
            m_queue.RemoveAt(index);
            return;
        }
        // A paused request whose owner still holds it lets the next one by.
        if (candidate->IsPaused() && !candidate->UpdatePause())
            continue;
        break;
    }
    HTTPRequest* request = m_queue[index];
    // Ownership passes from the queue to the channel. Update holds the mutex throughout, so the
    // thread first sees the request when its setup is done.
    m_queue.RemoveAt(index);
    m_channels[slot] = request;
    request->SetChannel(static_cast<int32_t>(slot));
    request->RestartActivity();
    Start();
    // A thread already waiting in poll does not know the new request; the wake makes it gather the
    // channels again.
    WakeThread();
    m_rotor = static_cast<uint8_t>((m_rotor + 1) % kChannelCount);
}

void HTTPConnectionManager::EnsureThread()
{
    if (IsRunning())
        return;
    // A request placed while the thread was ending would wait for ever.
    for (HTTPRequest* request : m_channels)
    {
        // Only a request whose connect was never tried restarts the thread. Without that test, one
        // that failed to connect would start it again frame after frame.
        if (request && !request->IsFinished() && request->GetSocket() == -1 && !request->WasConnectTried())
        {
            Start();
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Cancelling

void HTTPConnectionManager::MergeCookies(HTTPRequest& request)
{
    // A non-null infos also proves that m_networkManager is set, which the next test relies on.
    NetworkInfos* infos = m_networkManager ? m_networkManager->GetNetworkInfos() : nullptr;
    if (!infos || !m_networkManager->GetStandaloneMode() || request.GetCookies().IsEmpty() || !request.GetServerId())
        return;
    ServerInfos* record = infos->FindServiceById(request.GetServerId());
    if (!record)
        return;
    HTTPMergeCookieText(record->sessionText, request.GetCookies());
    const String domain = NetworkInfos::GetDomain(request.GetHost());
    if (domain.IsEmpty())
        return;
    // Other services whose url ends in the same domain receive the cookies as well, so a login on
    // one host carries over to its neighbours. The request's own record was merged above and is
    // skipped.
    for (uint32_t i = 0; i < infos->GetServiceCount(); ++i)
    {
        ServerInfos* other = infos->GetServiceAt(i);
        if (other != record && other->url.EndsWith(domain))
            HTTPMergeCookieText(other->sessionText, request.GetCookies());
    }
}

// The caller must hold the mutex. It only marks the request closed; RemoveClosedChannels or
// DestroyChannels frees it. A bad index, an empty slot or a second call does nothing, so cookies
// are merged once.
void HTTPConnectionManager::CancelChannel(uint32_t channel)
{
    HTTPRequest* request = channel < kChannelCount ? m_channels[channel] : nullptr;
    if (!request || request->IsClosed())
        return;
    MergeCookies(*request);
    request->SetClosed();
}

void HTTPConnectionManager::CancelConnection(uint32_t channel)
{
    // Inside a callback of Update the mutex is already held, so none is passed to the lock.
    MutexLock held(m_updateHoldsLock ? nullptr : &m_mutex);
    CancelChannel(channel);
}

void HTTPConnectionManager::CancelRequestsFor(const void* userData1)
{
    {
        // Channels are only closed, because the caller may be the callback of one of these
        // requests. Queued requests have no such tie to a channel and are deleted at once below.
        MutexLock held(m_updateHoldsLock ? nullptr : &m_mutex);
        for (uint32_t i = 0; i < kChannelCount; ++i)
        {
            if (m_channels[i] && m_channels[i]->GetUserData1() == userData1)
                CancelChannel(i);
        }
    }
    // Walks from the end, so that RemoveAt does not shift entries still to be visited.
    for (uint32_t i = m_queue.GetCount(); i-- > 0;)
    {
        if (m_queue[i] && m_queue[i]->GetUserData1() == userData1)
        {
            Memory::Delete(m_queue[i]);
            m_queue.RemoveAt(i);
        }
    }
}

void HTTPConnectionManager::DestroyQueue()
{
    for (uint32_t i = 0; i < m_queue.GetCount(); ++i)
        Memory::Delete(m_queue[i]);
    m_queue.RemoveAll();
}

// Frees the requests outright, without callbacks or cookie merging. The thread must have stopped,
// the mutex must be held, and no request's callback may be running.
void HTTPConnectionManager::DestroyChannels()
{
    for (HTTPRequest*& slot : m_channels)
        Memory::DeleteAndClear(slot);
}

void HTTPConnectionManager::StopThread()
{
    // The stop is requested before the wake, so the woken thread finds it at its next loop test.
    // Never call this with m_mutex held: the thread may need it to reach that test, and the wait
    // would not end.
    RequestStop();
    WakeThread();
    while (IsRunning())
        usleep(kHTTPStopPollMicroseconds);
}

void HTTPConnectionManager::Reset()
{
    if (m_updateHoldsLock)
    {
        // Inside a callback of Update, which holds the mutex: the thread
        // cannot be waited for, and the request whose callback runs must
        // outlive it.
        RequestStop();
        WakeThread();
        DestroyQueue();
        for (HTTPRequest* request : m_channels)
        {
            // Marked directly and not through CancelChannel, so these cookies are not merged. The
            // next Update that gets the mutex frees the requests.
            if (request)
                request->SetClosed();
        }
        return;
    }
    // Outside a callback the thread can be waited for, so the requests are freed at once.
    StopThread();
    DestroyQueue();
    MutexLock held(m_mutex);
    DestroyChannels();
}

void HTTPConnectionManager::WakeThread()
{
    if (m_wakeFd < 0)
        return;
    // Adds one to the event counter. Several wakes before the thread reads it melt into one, and a
    // write refused for a full counter loses nothing, since the descriptor is readable then
    // anyway.
    const uint64_t one = 1;
    ssize_t written = write(m_wakeFd, &one, sizeof(one));
    (void)written;
}

// ---------------------------------------------------------------------------
// The connection thread

int HTTPConnectionManager::Run()
{
    // Writes to a peer that has gone raise no broken-pipe signal on this
    // thread; the write fails instead.
    sigset_t pipe;
    // The mask applies to the calling thread alone, so it has to be set here and not where the
    // thread is started.
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // With any other transport the thread ends at once.
    return m_transport == kTransportTCP ? RunSocketLoop() : 0;
}

int32_t HTTPConnectionManager::RunSocketLoop()
{
    struct Watched
    {
        HTTPRequest* request;
        int socket;
        uint32_t channel;
    };
    // One entry more than there are channels, for the wake descriptor. The entries waits[k] and
    // watched[k] describe the same socket for k below count.
    pollfd waits[kChannelCount + 1];
    Watched watched[kChannelCount];
    while (!IsStopRequested())
    {
        uint32_t count = 0;
        bool pendingInput = false;
        // A name looked up beside the thread: the connect is tried again on
        // the next pass, so the loop goes on without a socket to wait on.
        bool lookingUp = false;
        {
            MutexLock held(m_mutex);
            bool any = false;
            for (uint32_t i = 0; i < kChannelCount; ++i)
            {
                HTTPRequest* request = m_channels[i];
                if (!request)
                    continue;
                any = true;
                if (request->IsFinished())
                    continue;
                // Tried on each pass while there is no socket, which is how a connect held up by a
                // name lookup gets finished.
                if (request->GetSocket() == -1)
                    request->Connect();
                // A complete reply has nothing more to read.
                if (request->GetSocket() == -1 || request->IsComplete())
                {
                    lookingUp = lookingUp || request->IsLookingUp();
                    continue;
                }
                waits[count].fd = request->GetSocket();
                // Asks for writability only while something is left to send. An idle socket is
                // nearly always writable, and poll would return at once each time.
                waits[count].events = static_cast<short>(POLLIN | (request->IsSendPending() ? POLLOUT : 0));
                waits[count].revents = 0;
                // The socket is stored beside the request so that a reconnect during the wait can
                // be told apart.
                watched[count] = Watched{request, request->GetSocket(), i};
                // Input the request already holds does not make its socket readable, so poll must
                // not sleep on it; the timeout is then 0.
                pendingInput = pendingInput || request->HasPendingInput();
                ++count;
            }
            if (!any)
                return 0;
        }
        // The thread ends when there is nothing to wait for. StartQueuedRequest or EnsureThread
        // starts it again.
        if (count == 0 && !lookingUp)
            return 0;
        // Placed right after the last socket, so a wake ends the wait even when no socket is
        // listed.
        waits[count].fd = m_wakeFd;
        waits[count].events = POLLIN;
        waits[count].revents = 0;
        // During a lookup the wait is capped at kInitialIdleWait, because the end of a lookup does
        // not wake poll.
        const int32_t idle = lookingUp && m_idleWait > kInitialIdleWait ? kInitialIdleWait : m_idleWait;
        const int ready = poll(waits, count + 1, pendingInput ? 0 : idle);
        if (waits[count].revents & POLLIN)
        {
            uint64_t drained = 0;
            ssize_t got = read(m_wakeFd, &drained, sizeof(drained));
            (void)got;
        }
        // Each quiet pass makes the next wait a millisecond longer, up to kMaxIdleWait. A wake
        // counts as ready, so it does not come here and the wait starts again from 1.
        if (ready <= 0 && !pendingInput)
        {
            m_idleWait = m_idleWait < kMaxIdleWait ? m_idleWait + 1 : kMaxIdleWait;
            continue;
        }
        m_idleWait = 1;
        {
            MutexLock held(m_mutex);
            for (uint32_t k = 0; k < count; ++k)
            {
                // The pointer may be stale: a frame update can have freed the request during the
                // wait. It is compared with its slot before anything is read through it, so that
                // test has to stay first.
                HTTPRequest* request = watched[k].request;
                // Closed, destroyed or reconnected while the thread waited.
                if (m_channels[watched[k].channel] != request || request->IsFinished() ||
                    request->GetSocket() != watched[k].socket)
                    continue;
                const short events = waits[k].revents;
                if (events & POLLNVAL)
                    continue;
                // Errors and hang-ups are passed to the send and receive steps as well, so that
                // the request itself meets the failure and records it.
                if (request->IsSendPending() && (events & (POLLOUT | POLLERR | POLLHUP)))
                    request->SendStep();
                if ((events & (POLLIN | POLLERR | POLLHUP)) || request->HasPendingInput())
                    request->ReceiveStep();
            }
        }
        // A pause after each busy pass leaves the main thread's try of the
        // mutex a free window, however fast the data comes.
        usleep(kHTTPActivePauseMicroseconds);
    }
    return 0;
}

} // namespace ClientCore
} // namespace Orrery
