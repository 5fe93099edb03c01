/*
 * Runs the client cache against an HTTP server on the loopback interface and checks both the
 * status it reports and the bytes it leaves on disk. The fixture joins a network manager to the
 * cache, and a test then starts a transfer and pumps frames through Run until the status it
 * expects appears. Handlers pick their reply by request index or path, so the order of the
 * downloads in a test matters. Where a pause or purge has to strike mid-transfer, the handler
 * blocks on a future that the test fulfils, which fixes how much has been sent by then.
 */
#include "CacheFixture.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "../Network/HTTP/LoopbackServer.h"
#include "LoopbackPort.h"
#include "EngineCore/Kernel/PakFile.h"
#include "PackWriter.h"

#include <future>

using namespace Orrery::ClientCore;
using Orrery::EngineCore::Buffer;
using Orrery::EngineCore::PakFile;
using CacheFixture::Text;

namespace {
// A body whose every byte depends on its offset, so a shifted or duplicated
// piece shows.
std::string Origin(size_t size)
{
    std::string body(size, '\0');
    // The i / 7 term keeps the pattern from repeating every 256 bytes, which i * 131 alone would
    // do. Offset 0 gives 0, while offset 256 gives 36, so a piece shifted by 256 bytes still
    // shows.
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return body;
}

class CacheTransfersTest : public CacheFixture::Test
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because m_cache and Kernel() are used below. The network
        // manager is initialised before the cache receives its address.
        CacheFixture::Test::SetUp();
        m_network.Init(nullptr, nullptr);
        GivePeersTime(m_network);
        m_cache->Setup(&m_network, Kernel());
    }
    void TearDown() override
    {
        // The HTTP side is reset before the base fixture tears down, the reverse of the order in
        // SetUp.
        m_network.GetHTTPManager()->Reset();
        CacheFixture::Test::TearDown();
    }
    // Network and file manager frames until done holds.
    template <typename Done>
    bool Run(Done done)
    {
        // The file manager is updated inside the predicate, so it moves on before each check of
        // done. Pumping the network alone would leave its work standing still.
        return LoopbackHTTP::PumpUntil(m_network, [&] {
            Files()->Update();
            return done();
        });
    }
    float Status(const std::string& key) { return m_cache->GetStatus(String(key.c_str()), false); }
    std::string Body(const std::string& key)
    {
        // The cached file starts with a header whose length only the entry knows. Without an entry
        // the offset is 0 and the whole file comes back, header included.
        CacheFileEntry* entry = m_cache->FindEntry(String(key.c_str()));
        return Read(CachePathOf(key)).substr(entry ? entry->GetHeaderLength() : 0);
    }

    // The cache is given this object's address in SetUp, so it has to stay alive for as long as
    // the cache may use it.
    NetworkManager m_network;
};

// A server that ignored the range answered 200 with the whole body, which
// was appended after the bytes already held.
TEST_F(CacheTransfersTest, PausedDownloadResumesToTheOriginsBytes)
{
    const std::string origin = Origin(900000);
    for (bool honoursRange : {true, false})
    {
        std::promise<void> paused;
        std::shared_future<void> pausedDone = paused.get_future().share();
        // Declared after the promise and the future that its handler uses, so it is destroyed
        // before them.
        LoopbackHTTP::Server server([&](int fd, const std::string& request, int index) {
            if (index == 0)
            {
                // Announces 900000 bytes but sends 300000, so the transfer cannot complete before
                // the pause.
                LoopbackHTTP::WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(origin.size()) +
                                               "\r\n\r\n" + origin.substr(0, 300000));
                // Keeps the first connection open until the test has seen the pause take effect.
                // Returning earlier could end the transfer for another reason than the pause.
                pausedDone.wait();
                return;
            }
            size_t at = request.find("Range: bytes=");
            // The searched text is 13 characters long, and stoul stops at the first non-digit:
            // "Range: bytes=300000-" gives 300000. A request without the header counts as starting
            // from 0.
            size_t from = at == std::string::npos ? 0 : std::stoul(request.substr(at + 13));
            // The first pass answers with the missing tail only. The second ignores the range and
            // sends all 900000 bytes, which must replace the held bytes and not follow them.
            if (honoursRange && from > 0)
                LoopbackHTTP::WriteAll(fd, LoopbackHTTP::Reply("206 Partial Content", origin.substr(from)));
            else
                LoopbackHTTP::WriteAll(fd, LoopbackHTTP::Reply("200 OK", origin));
        });
        // Each pass has its own key, so the second does not find the file finished by the first.
        const std::string key = honoursRange ? "ranged.bin" : "whole.bin";
        m_cache->Download(String(key.c_str()), String(server.URL("/f").c_str()), String(), String(), false, false);
        CacheFileEntry* entry = m_cache->FindEntry(String(key.c_str()));
        ASSERT_NE(entry, nullptr);
        // 0xFFFFFFFF would also pass the lower bound, so it is excluded separately. The pause then
        // comes with at least 100000 bytes received.
        ASSERT_TRUE(Run([&] { return entry->GetReceived() >= 100000 && entry->GetReceived() != 0xFFFFFFFFu; }));
        m_cache->Pause(String(key.c_str()));
        // The flag has to be seen before the server is released and Resume is called, otherwise
        // the first transfer could still be running when the second starts.
        ASSERT_TRUE(Run([&] { return entry->HasFlags(CacheFileEntry::kFlagResuming); }));
        paused.set_value();
        m_cache->Resume(String(key.c_str()));
        ASSERT_TRUE(Run([&] { return Status(key) == 1.0f; })) << key;
        // Compared as a bool so that a failure does not print 900000 bytes. The size hints at the
        // cause: 300000 held bytes followed by the whole body would give 1200000.
        EXPECT_TRUE(Body(key) == origin) << key << ": " << Body(key).size() << " bytes";
        ASSERT_GE(server.Requests().size(), 2u);
        // The range must be requested in both passes, since the client cannot know beforehand
        // whether the server will honour it.
        EXPECT_NE(server.Requests()[1].find("Range: bytes="), std::string::npos);
    }
}

TEST_F(CacheTransfersTest, MatchingValidatorsKeepTheCachedFileAndFailuresReadMinusTwo)
{
    const std::string key = "kept.txt";
    // Validators as the client stores them from a reply: the text after ":".
    const std::string file = CacheFixture::CacheFileBytes(key, " Mon, 01 Jan 2024 00:00:00 GMT", "", " 5", "hello");
    Write(CachePathOf(key), file);
    int replies = 0;
    LoopbackHTTP::Server server([&](int fd, const std::string&, int index) {
        ++replies;
        // Same date and same length as the cached file but different letters, so a body written by
        // mistake would show in the comparison below.
        if (index == 0)
            LoopbackHTTP::WriteAll(fd, LoopbackHTTP::Reply("200 OK", "HELLO",
                                                           "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n"));
        else if (index == 1)
            LoopbackHTTP::WriteAll(fd, LoopbackHTTP::Reply("404 Not Found", "no"));
        else
            LoopbackHTTP::WriteAll(fd, LoopbackHTTP::Reply("200 OK", "fresh"));
    });
    const String url(server.URL("/k").c_str());
    m_cache->Download(String(key.c_str()), url, String(), String(), false, false);
    ASSERT_TRUE(Run([&] { return Status(key) == 1.0f; }));
    EXPECT_EQ(Read(CachePathOf(key)), file) << "nothing is written";

    m_cache->Download(String("missing"), url, String(), String(), false, false);
    ASSERT_TRUE(Run([&] { return Status("missing") == -2.0f; }));
    // A failed key is not stuck at -2: asking again sends a new request, which gets the third
    // reply.
    m_cache->Download(String("missing"), url, String(), String(), false, false);
    ASSERT_TRUE(Run([&] { return Status("missing") == 1.0f; }));
    EXPECT_EQ(Body("missing"), "fresh");
    EXPECT_EQ(Read(CachePathOf("missing")).substr(0, 4), "KVC2");
}

TEST_F(CacheTransfersTest, UploadsPostBuffersAndFilesAndCopyLocally)
{
    std::vector<std::string> bodies;
    LoopbackHTTP::Server server([&](int fd, const std::string&, int) {
        LoopbackHTTP::WriteAll(fd, LoopbackHTTP::Reply("200 OK", "ok"));
    });
    Buffer bytes;
    bytes.AddData(5, "a&b=c");
    // A key with nothing stored under it is refused at once, and the request count below confirms
    // that nothing was sent.
    EXPECT_FALSE(m_cache->SendFile(String("nothing"), String(server.URL("/up").c_str())));

    // This key's content travels as the form field KVContent, whereas the ordinary key below is
    // posted as a file part named KVFile.
    const String temp("Orrery@@Cache@@Temp1");
    ASSERT_TRUE(m_cache->WriteBuffer(temp, bytes));
    ASSERT_TRUE(m_cache->SendFile(temp, String(server.URL("/up").c_str())));
    ASSERT_TRUE(Run([&] { return m_cache->GetSendStatus(temp) == 1.0f; }));

    const String saved("saves/game.dat");
    ASSERT_TRUE(m_cache->WriteBuffer(saved, bytes));
    const std::string file = Read(CachePathOf("saves/game.dat"));
    // On disk the data follows a four-character tag. The local copy further down must hold the
    // five data bytes without it.
    EXPECT_EQ(file, std::string("SEC2a&b=c"));
    ASSERT_TRUE(m_cache->SendFile(saved, String(server.URL("/up").c_str())));
    ASSERT_TRUE(Run([&] { return m_cache->GetSendStatus(saved) == 1.0f; }));

    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_NE(server.Requests()[0].find("KVContent=a&b=c"), std::string::npos) << server.Requests()[0];
    EXPECT_NE(server.Requests()[1].find("name=\"KVFile\""), std::string::npos) << server.Requests()[1];
    EXPECT_NE(server.Requests()[1].find("filename=\"game.dat\""), std::string::npos) << server.Requests()[1];

    const std::string copy = Home() + "copies/out.dat";
    ASSERT_TRUE(m_cache->SendFile(saved, String(("file://" + copy).c_str())));
    EXPECT_EQ(Read(copy), "a&b=c");
    EXPECT_EQ(m_cache->GetSendStatus(saved), 1.0f);
}

// Purge destroyed entries that running requests still carried: the next
// update called back into freed memory.
TEST_F(CacheTransfersTest, EmptyingTheCacheMidDownloadIsClean)
{
    std::promise<void> purged;
    std::shared_future<void> purgedDone = purged.get_future().share();
    const std::string origin = Origin(400000);
    LoopbackHTTP::Server server([&](int fd, const std::string&, int) {
        // Sends a quarter of the body and holds back the other 300000 bytes until the purge is
        // done, so they arrive for an entry that is gone.
        LoopbackHTTP::WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 400000\r\n\r\n" + origin.substr(0, 100000));
        purgedDone.wait();
        LoopbackHTTP::WriteAll(fd, origin.substr(100000));
    });
    m_cache->Download(String("big"), String(server.URL("/b").c_str()), String(), String(), false, false);
    CacheFileEntry* entry = m_cache->FindEntry(String("big"));
    // Waits for the first bytes so that the purge meets a running request. The entry pointer is
    // not used after the purge.
    ASSERT_TRUE(Run([&] { return entry->GetReceived() > 0 && entry->GetReceived() != 0xFFFFFFFFu; }));
    m_cache->Purge(true);
    purged.set_value();
    // A fixed number of frames, because no entry is left whose status could end the wait.
    for (int i = 0; i < 50; ++i)
        m_network.Update();
    EXPECT_EQ(m_cache->GetEntryCount(), 0u);
}

// A complete pack is used as it is while a complete plain file is asked for
// again; a cached pack whose validators match but whose bytes do not
// validate is replaced.
TEST_F(CacheTransfersTest, CompletePacksStayAndInvalidPacksAreFetchedAgain)
{
    LumoPack::PackWriter writer{LumoPack::Options()};
    const std::string content = Origin(5000);
    writer.AddFile("a.txt", LumoPack::Bytes(content.begin(), content.end()));
    LumoPack::Bytes written;
    ASSERT_TRUE(writer.Write(written));
    const std::string pack(written.begin(), written.end());
    LoopbackHTTP::Server server([&](int fd, const std::string& request, int) {
        const bool wantsPack = request.find("GET /p") != std::string::npos;
        LoopbackHTTP::WriteAll(fd, LoopbackHTTP::Reply("200 OK", wantsPack ? pack : "plain",
                                                       "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n"));
    });
    std::string damaged = pack;
    // Flipping one bit leaves the size and the date as they were, so only a check of the content
    // can tell this pack from the good one.
    damaged[damaged.size() - 3] ^= 0x01;
    const std::string packKey = "p.kvk";
    Write(CachePathOf(packKey), CacheFixture::CacheFileBytes(packKey, " Mon, 01 Jan 2024 00:00:00 GMT", "",
                                                             " " + std::to_string(pack.size()), damaged));
    const String packURL(server.URL("/p").c_str());
    m_cache->Download(String(packKey.c_str()), packURL, String(), String(), false, false);
    ASSERT_TRUE(Run([&] { return Status(packKey) == 1.0f; }));
    EXPECT_TRUE(Body(packKey) == pack);
    CacheFileEntry* entry = m_cache->FindEntry(String(packKey.c_str()));
    ASSERT_NE(entry, nullptr);
    // The header length is passed along because the pack starts behind the cache header, not at
    // the start of the file.
    EXPECT_TRUE(PakFile::ValidateFile(String(CachePathOf(packKey).c_str()), entry->GetHeaderLength(), true));

    m_cache->Download(String(packKey.c_str()), packURL, String(), String(), false, false);
    // Checked without pumping: the status is still 1 straight after the call, so no transfer was
    // started.
    EXPECT_EQ(Status(packKey), 1.0f) << "nothing asked for";

    const String plainURL(server.URL("/t").c_str());
    m_cache->Download(String("t.txt"), plainURL, String(), String(), false, false);
    ASSERT_TRUE(Run([&] { return Status("t.txt") == 1.0f; }));
    m_cache->Download(String("t.txt"), plainURL, String(), String(), false, false);
    EXPECT_NE(Status("t.txt"), 1.0f) << "asked for again";
    ASSERT_TRUE(Run([&] { return Status("t.txt") == 1.0f; }));
    EXPECT_EQ(Body("t.txt"), "plain");
    // One request for the pack and two for the plain file. A second pack request would make it
    // four.
    ASSERT_EQ(server.Requests().size(), 3u);
    EXPECT_NE(server.Requests()[2].find("GET /t"), std::string::npos);
}

// An XML value received through the cache: the transfer's file was kept under
// the XML folder's name while the parse asked for the plain one, so every
// received document read -3.
TEST_F(CacheTransfersTest, ReceivedXMLValueIsParsedFromTheTransfer)
{
    using namespace Orrery::EngineCore;
    LoopbackHTTP::Server server([&](int fd, const std::string&, int) {
        LoopbackHTTP::WriteAll(fd, LoopbackHTTP::Reply("200 OK", "<ok><v>1</v></ok>"));
    });
    XMLObject document;
    ASSERT_TRUE(XMLAPI::Receive(&document, String(server.URL("/doc.xml").c_str()), String()));
    float status = 0.0f;
    ASSERT_TRUE(Run([&] {
        status = XMLAPI::GetReceiveStatus(&document);
        // Stops on a negative status as well as on completion, so a failed parse is reported by
        // the check below and not as a wait that ran out.
        return status < 0.0f || status >= 1.0f;
    }));
    EXPECT_EQ(status, 1.0f);
    XMLDisplayOptions options = XMLAPI::PlainWriteOptions();
    EXPECT_STREQ(XMLAPI::ToString(document.GetRootElement(), options).GetBuffer(), "<ok><v>1</v></ok>");
}

} // namespace
