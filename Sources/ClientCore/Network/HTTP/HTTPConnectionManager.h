// Runs every HTTP request of the client: requests wait in a queue on the main
// thread, a few at a time move into 32 numbered channels, where the
// connection thread connects, sends and receives; once per client frame
// Update hands received data to each request's callback, follows redirects,
// detects time-outs and failures, pauses and resumes, and starts the next
// queued request. It also gathers the form body of the next POST and opens
// URLs for the game. Client host layer, network; created by the network
// manager's Init and deleted with it. The queue, the form and all callbacks
// belong to the main thread; the channels are shared with the connection
// thread under the mutex, which the main thread only ever tries.
#pragma once

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

class NetworkManager;

class HTTPConnectionManager : public EngineCore::Thread
{
public:
    enum : uint32_t { kChannelCount = 32 };
    // Milliseconds the connection thread waits on idle sockets: from 1 after
    // activity, one more per idle pass, up to the most.
    enum : int32_t { kInitialIdleWait = 10, kMaxIdleWait = 500 };
    typedef void (*OpenURLCallback)(const char* url, const char* target, void* userData);

    HTTPConnectionManager();
    // Stops the thread and waits for it; queued and running requests are
    // destroyed without callbacks (running ones merge their cookies first).
    ~HTTPConnectionManager() override;

    void SetNetworkManager(NetworkManager* manager) { m_networkManager = manager; }
    NetworkManager* GetNetworkManager() const { return m_networkManager; }

    // Empty until the client names the page its content came from.
    const EngineCore::String& GetSourcePage() const { return m_sourcePage; }
    void SetSourcePage(const EngineCore::String& page) { m_sourcePage = page; }

    // How many channels transfer at once (the client sets 1 to 8).
    void SetChannelsInUse(int32_t count) { m_maxChannels = static_cast<uint16_t>(count); }
    int32_t GetChannelsInUse() const { return m_maxChannels; }
    // Whether network streams would open in a browser; every request runs
    // through the connection thread whatever its value.
    void SetUseBrowser(bool use) { m_useBrowser = use ? 1 : 0; }
    bool GetUseBrowser() const { return m_useBrowser != 0; }
    void SetTransport(TransportKind transport) { m_transport = transport; }
    TransportKind GetTransport() const { return m_transport; }

    // Queue a request; false, with a warning and nothing queued, when it
    // cannot be made. A URL without a path gets "/". In standalone mode the
    // host's cookie record is found or made and, for an empty cookie, its
    // stored cookies are sent; otherwise no cookie is sent.
    bool CreateGetRequest(const EngineCore::String& url, const EngineCore::String& cookie, HTTPDataCallback data,
                          void* userData1, void* userData2, HTTPPausedQuery paused, void* pausedArg1,
                          void* pausedArg2, HTTPRemovedQuery removed, void* removedArg1, void* removedArg2);
    // The body is the form, which is emptied whatever the outcome.
    bool CreatePostRequest(const EngineCore::String& url, const EngineCore::String& cookie, HTTPDataCallback data,
                           void* userData1, void* userData2, HTTPPausedQuery paused, void* pausedArg1,
                           void* pausedArg2, HTTPRemovedQuery removed, void* removedArg1, void* removedArg2);
    bool CreateFilePostRequest(const EngineCore::String& url, const EngineCore::String& cookie,
                               const EngineCore::Buffer& file, const EngineCore::String& fileName,
                               HTTPDataCallback data, void* userData1, void* userData2, HTTPPausedQuery paused,
                               void* pausedArg1, void* pausedArg2, HTTPRemovedQuery removed, void* removedArg1,
                               void* removedArg2);

    // The body of the next POST. Names and values go in without encoding.
    void ClearForm() { m_form.SetSize(0); }
    void SetFormContent(const EngineCore::String& text);
    // Reserves expectedSize more bytes first (when not 0); nothing more for
    // an empty name; fields after the first are preceded by "&".
    void AddFormField(const EngineCore::String& name, const EngineCore::String& value, uint32_t expectedSize);
    void AddFormBuffer(const EngineCore::String& name, const EngineCore::Buffer& value, uint32_t expectedSize);
    const EngineCore::Buffer& GetForm() const { return m_form; }

    void SetOpenURLCallback(OpenURLCallback callback, void* userData);
    // "file://" URLs in standalone mode open locally; others go to the
    // host's callback (target "_self" when empty), or open locally in
    // standalone mode when there is none.
    void OpenURL(const EngineCore::String& url, const EngineCore::String& target);
    // Hands path to the desktop's opener as one argument; defined by the
    // platform layer. False when nothing could be started.
    static bool OpenWithSystem(const char* path);

    // Once per client frame, main thread.
    void Update();
    // Cancels the running requests and destroys the queued ones whose user
    // data 1 is userData1; no callback is called.
    void CancelRequestsFor(const void* userData1);
    // Stops the thread (waiting for it) and destroys every request. Called
    // from inside a data callback, it cannot wait: running requests are
    // then closed and destroyed by the next Update.
    void Reset();
    // Closes a channel: merges the reply's cookies in standalone mode and
    // marks the request closed; the next Update destroys it.
    void CancelConnection(uint32_t channel);

    // The thread's loop over the channels' sockets; 0 when it ends (no
    // request left with a socket, or a stop asked).
    int32_t RunSocketLoop();

    // Inspection.
    uint32_t GetQueueCount() const { return m_queue.GetCount(); }
    HTTPRequest* GetQueuedRequest(uint32_t index) const { return m_queue[index]; }
    // Main thread: the request on a channel, or null.
    HTTPRequest* GetChannelRequest(uint32_t channel) const
    {
        return channel < kChannelCount ? m_channels[channel] : nullptr;
    }
    uint8_t GetRotor() const { return m_rotor; }

protected:
    int Run() override;

private:
    typedef EngineCore::Array<HTTPRequest*, EngineCore::kMemCategoryNetwork> RequestArray;

    bool CreateRequest(uint32_t kind, const EngineCore::String& url, const EngineCore::String& cookie,
                       const EngineCore::Buffer* file, const EngineCore::String& fileName, HTTPDataCallback data,
                       void* userData1, void* userData2, HTTPPausedQuery paused, void* pausedArg1,
                       void* pausedArg2, HTTPRemovedQuery removed, void* removedArg1, void* removedArg2);
    // "&" before every pair but the first; the value's bytes as they are.
    void AddFormPair(const EngineCore::String& name, const void* value, uint32_t count, uint32_t expectedSize);
    bool RemoveClosedChannels();
    bool UpdateChannel(uint32_t channel);
    bool UpdateIncomplete(uint32_t channel);
    // 1 when a new request follows the redirect, 0 when the reply is no
    // redirect to follow, -1 when too many redirects came in a row.
    int32_t FollowRedirect(uint32_t channel);
    bool FailChannel(uint32_t channel);
    bool EndTimedOut(uint32_t channel);
    void StartQueuedRequest();
    void EnsureThread();
    void CancelChannel(uint32_t channel);
    void MergeCookies(HTTPRequest& request);
    void DestroyQueue();
    void DestroyChannels();
    void StopThread();
    // Wakes the connection thread from its wait on the sockets.
    void WakeThread();

    HTTPRequest* m_channels[kChannelCount];
    RequestArray m_queue;
    NetworkManager* m_networkManager = nullptr;
    OpenURLCallback m_openURLCallback = nullptr;
    void* m_openURLUserData = nullptr;
    EngineCore::String m_sourcePage;
    // Connection thread only once it runs.
    int32_t m_idleWait = kInitialIdleWait;
    TransportKind m_transport = kTransportTCP;
    EngineCore::Buffer m_form;
    uint16_t m_maxChannels = 1;
    uint8_t m_rotor = 0;
    uint8_t m_useBrowser = 1;
    EngineCore::Mutex m_mutex;
    // Main thread: set while Update holds the mutex, so that calls made from
    // the callbacks it runs do not take it again.
    bool m_updateHoldsLock = false;
    int m_wakeFd = -1;
};

} // namespace ClientCore
} // namespace Orrery
