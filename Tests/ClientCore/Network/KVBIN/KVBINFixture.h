// What the KVBIN tests share: the game fixture's Kernel and game, attached to
// a game manager and a network manager whose KVBIN manager the tests drive;
// builders of frames and AI message records as byte strings; and loopback
// socket helpers. Tests only.
#pragma once

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINFrame.h"
#include "ClientCore/Network/KVBIN/KVBINRequest.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "GameFixture.h"
#include "HexText.h"
#include "LoopbackPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KVBINFixture {

using namespace Orrery::ClientCore;
using Orrery::EngineCore::Buffer;
using Orrery::EngineCore::CommandBuffer;
using Orrery::EngineCore::String;

inline std::string U32(uint32_t value)
{
    std::string bytes(4, '\0');
    KVBINFrame::WriteU32(reinterpret_cast<uint8_t*>(&bytes[0]), value);
    return bytes;
}

// A frame whose length field states the payload, unless one is given.
inline std::string FrameBytes(char letter, uint32_t first, uint32_t second, const std::string& payload,
                         const char* tag = "SMN3", int64_t length = -1)
{
    return std::string(tag, 4) + letter + U32(length < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(length)) +
           U32(first) + U32(second) + payload;
}

// An AI message record: 16-bit size of what follows, kind, target, rest.
inline std::string Record(uint8_t kind, uint32_t target, const std::string& rest)
{
    uint32_t size = static_cast<uint32_t>(1 + 4 + rest.size());
    std::string bytes;
    bytes += static_cast<char>(size & 0xFF);
    bytes += static_cast<char>(size >> 8);
    bytes += static_cast<char>(kind);
    return bytes + U32(target) + rest;
}

inline void Fill(Buffer& buffer, const std::string& bytes)
{
    buffer.SetSize(0);
    buffer.AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
}

inline std::string Bytes(const Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// Waits until the socket has bytes to read (or the peer closed); false
// after a minute, which only a broken test reaches.
inline bool WaitReadable(int socket)
{
    pollfd entry = {socket, POLLIN, 0};
    return poll(&entry, 1, 60000) == 1;
}

// Writes all of bytes, waiting as the reader takes them; false when the
// peer is gone.
inline bool SendAll(int socket, const std::string& bytes)
{
    for (size_t at = 0; at < bytes.size();)
    {
        const ssize_t sent = send(socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += static_cast<size_t>(sent);
    }
    return true;
}

// A socket listening on a free loopback port, whose number goes to port;
// -1 when none could be made.
inline int ListenOnLoopback(uint16_t& port, int backlog = 1)
{
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (listening >= 0 && bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        listen(listening, backlog) == 0 && getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    {
        port = ntohs(address.sin_port);
        return listening;
    }
    if (listening >= 0)
        close(listening);
    return -1;
}

// Whether the call, run on this thread (strings belong to the main thread),
// returns within a bound that only a wait for a peer that is not there
// reaches: the tests that use it set a socket time-out of a minute.
inline bool ReturnsWithoutWaiting(const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start < std::chrono::seconds(30);
}

// A first-level client's greeting on a connection a host accepted: its
// handshake, for a user above the IDs a host gives, so it keeps its own. A
// host takes nothing it says about users before. The reply is dropped.
inline void GreetFirstLevel(KVBINRequest* request, uint32_t user, uint32_t game)
{
    Fill(request->GetControlQueue(), FrameBytes('S', user, KVBINFrame::kCodeHandshake, U32(game)));
    request->ProcessControl();
    Orrery::EngineCore::MutexLock lock(request->GetSendMutex());
    request->GetSendQueue().SetSize(0);
}

// Another device in this process: its own game (one local user), game
// manager and network manager.
struct LoopbackDevice
{
    LoopbackDevice(Orrery::EngineCore::Kernel* kernel, uint32_t localUser, const char* gameName)
    {
        game = Orrery::EngineCore::Memory::New<Orrery::EngineCore::Game>(Orrery::EngineCore::kMemCategoryNone);
        game->SetName(String(gameName));
        game->CreatePlayer(localUser, Orrery::EngineCore::Game::kRuntimeObjectIDFlag,
                           Orrery::EngineCore::Game::kRuntimeObjectIDFlag);
        gameManager = new GameManager();
        gameManager->SetGame(game, String());
        network = new NetworkManager();
        network->Init(kernel, gameManager);
        GivePeersTime(*network);
        gameManager->SetNetworkManager(network);
        manager = network->GetKVBINManager();
    }
    ~LoopbackDevice()
    {
        delete network;
        gameManager->SetNetworkManager(nullptr);
        gameManager->SetGame(nullptr, String());
        delete gameManager;
        game->Release();
    }
    Orrery::EngineCore::Game* game = nullptr;
    GameManager* gameManager = nullptr;
    NetworkManager* network = nullptr;
    KVBINConnectionManager* manager = nullptr;
};

// The KVBIN manager of an initialised network manager over the fixture's
// game; local user 0 exists.
class Test : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_gameManager = new GameManager();
        m_gameManager->SetGame(m_game, String());
        m_kernel->SetCurrentGame(m_game);
        m_network = new NetworkManager();
        m_network->Init(m_kernel, m_gameManager);
        GivePeersTime(*m_network);
        m_gameManager->SetNetworkManager(m_network);
        m_manager = m_network->GetKVBINManager();
        ASSERT_NE(m_manager, nullptr);
        m_local = m_game->FindPlayer(m_game->GetLocalUserID());
        if (!m_local)
            m_local = NewUser(0, {});
        ASSERT_NE(m_local, nullptr);
    }
    void TearDown() override
    {
        for (int peer : m_peers)
            close(peer);
        // Requests go first: disconnecting reaches the game manager.
        delete m_network;
        if (m_gameManager)
        {
            m_gameManager->SetNetworkManager(nullptr);
            m_gameManager->SetGame(nullptr, String());
        }
        delete m_gameManager;
        GameFixture::Test::TearDown();
    }

    Orrery::EngineCore::GamePlayer* RemoteUser(uint32_t id, uint32_t scene)
    {
        Orrery::EngineCore::GamePlayer* user = NewUser(id, {});
        user->SetLocal(false);
        user->SetSceneID(scene);
        return user;
    }

    // A request on one end of a stream socket pair; the other end is
    // returned in peer and closed by the caller.
    KVBINRequest* PairedRequest(int& peer)
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        peer = ends[1];
        return m_manager->CreateRequest(ends[0]);
    }

    // Serves on a port the system had free; one that another process took
    // meanwhile is tried again. The port, or 0.
    uint16_t Serve()
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const uint16_t port = LoopbackPort(false).GetPort();
            m_manager->CreateServer(port);
            if (m_manager->IsServerMode())
                return port;
        }
        return 0;
    }

    static void Destroy(KVBINRequest* request)
    {
        if (KVBINConnectionManager* manager =
                request->GetNetworkManager() ? request->GetNetworkManager()->GetKVBINManager() : nullptr)
            manager->RemoveRequest(request);
        Orrery::EngineCore::Memory::Delete(request);
    }

    GameManager* m_gameManager = nullptr;
    NetworkManager* m_network = nullptr;
    KVBINConnectionManager* m_manager = nullptr;
    Orrery::EngineCore::GamePlayer* m_local = nullptr;
    // The test's own sockets, closed at its end.
    std::vector<int> m_peers;
};

} // namespace KVBINFixture
