/*
 * Tests how a single cache entry writes, reads and judges the header in front of its cached bytes,
 * and what progress it reports. Many of the tests put a file made by CacheFileBytes into the
 * scratch folder, point an entry at it, then load the header or check it against an HTTP reply.
 * Stored values such as " 4" keep the blank that follows the colon in a reply, and the comparisons
 * count on it. Writes pass through the file manager, so a test has to pump it before it reads the
 * result. Test names in the past tense name behaviour that the expectations rule out.
 */
#include "ClientCore/Cache/CacheFileEntry.h"

#include "CacheFixture.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

using namespace Orrery::ClientCore;
using namespace CacheFixture;
using Orrery::EngineCore::Buffer;

// Entry makes its entries directly and not through the fixture's cache manager, so each test has
// to set the flags, sizes and validators that it relies on.
class CacheFileEntryTest : public CacheFixture::Test
{
protected:
    // An entry of key whose local path is a file of the scratch folder.
    std::unique_ptr<CacheFileEntry> Entry(const std::string& key, const std::string& file = "entry.bin")
    {
        auto entry = std::make_unique<CacheFileEntry>();
        entry->SetURL(String(key.c_str()));
        entry->SetLocalPath(String(m_scratch.File(file).c_str()));
        return entry;
    }
    // Marks the entry complete with its five bytes, "hello", still in a
    // chunk in memory.
    void CompleteWithUnwrittenHello(CacheFileEntry& entry)
    {
        Buffer* chunk = entry.AddChunk();
        // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
        // wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with an entry that has no
        // chunk.
        ASSERT_NE(chunk, nullptr);
        chunk->AddData(5, "hello");
        // Received equals total and the complete flag is set, yet nothing has reached the disk.
        // The progress tests need exactly this gap.
        entry.SetReceived(5, 5);
        entry.SetFlags(CacheFileEntry::kFlagComplete);
    }
};

TEST_F(CacheFileEntryTest, HeaderIsWrittenByteExactAndReadBack)
{
    auto entry = Entry("http://h/a.xml");
    entry->SetValidators(String(" Mon, 01 Jan"), String(" \"e1\""), String(" 3"));
    Buffer header;
    ASSERT_TRUE(entry->BuildCacheHeader(0x01020304u, header));
    // The expected bytes come from the fixture's own maker, so the writer is compared with a
    // second implementation of the layout and not with its own reader.
    std::string expected = CacheFileBytes("http://h/a.xml", " Mon, 01 Jan", " \"e1\"", " 3", "", 0x01020304u);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(header.GetData()), header.GetSize()), expected);
    // The day is stored with its lowest byte first, so 0x01020304 appears as 04 03 02 01 from
    // offset 4.
    EXPECT_EQ(expected.substr(4, 4), std::string("\x04\x03\x02\x01", 4));
    // The length's low byte is at offset 8: 15 fixed bytes (magic 4, day 4, length 2, four length
    // bytes, line end) plus strings of 14, 12, 5 and 2 make 48.
    EXPECT_EQ(static_cast<uint8_t>(expected[8]), 15 + 14 + 12 + 5 + 2);

    // The body has to be three bytes long to agree with the stored " 3", otherwise the load is
    // refused whatever the header holds.
    Write(m_scratch.File("entry.bin"), expected + "abc");
    auto reader = Entry("http://h/a.xml");
    ASSERT_TRUE(reader->LoadCacheHeader(reader->GetLocalPath()));
    EXPECT_EQ(Text(reader->GetLastModified()), " Mon, 01 Jan");
    EXPECT_EQ(Text(reader->GetETag()), " \"e1\"");
    EXPECT_EQ(Text(reader->GetContentLength()), " 3");
    EXPECT_EQ(reader->GetHeaderDay(), 0x01020304u);
    EXPECT_EQ(reader->GetHeaderLength(), expected.size());
    EXPECT_TRUE(LogCapture::LoggedIn('M', 0, "Load cache header from file : " + m_scratch.File("entry.bin")));
}

TEST_F(CacheFileEntryTest, ContentLengthDecidesOnTheBody)
{
    // An empty stored length accepts a body of any size. Otherwise the text has to be a number
    // equal to the body's size, with blanks around it allowed. Letters, a minus sign and numbers
    // too large for 32 or 64 bits are refused, the last of them even with an empty body.
    struct Case
    {
        const char* contentLength;
        std::string body;
        bool accepted;
    } cases[] = {
        {"", "any size at all", true}, {" 4", "abcd", true},        {" 4", "abc", false},
        {"abc", "abc", false},         {"-5", "abcde", false},      {"99999999999", "x", false},
        {" 4 ", "abcd", true},         {"184467440737095516150", "", false},
    };
    for (const Case& c : cases)
    {
        Write(m_scratch.File("entry.bin"), CacheFileBytes("k", "", "", c.contentLength, c.body));
        auto entry = Entry("k");
        EXPECT_EQ(entry->LoadCacheHeader(entry->GetLocalPath()), c.accepted) << "'" << c.contentLength << "'";
    }
}

TEST_F(CacheFileEntryTest, UnsoundHeadersAreRefused)
{
    // This header is 16 bytes: magic at 0, day at 4, length at 8, the URL's length at 10 with "k"
    // at 11, the other three lengths at 12 to 14 and the line end at 15. The edits below rely on
    // these offsets.
    const std::string sound = CacheFileBytes("k", "", "", "", "");
    std::string foreignMagic = sound;
    foreignMagic[3] = '3';
    std::string noLineEnd = sound;
    noLineEnd.back() = ' ';
    std::string lengthPastEnd = sound;
    lengthPastEnd[10] = 40; // the URL's length runs past H
    std::string lastLengthPastEnd = sound;
    // Only the line end follows offset 14, so a last string of two bytes would end at 17 in a
    // header of 16.
    lastLengthPastEnd[14] = 2;
    // The final case has enough bytes, and a line end at the last byte of its stated length, 255.
    // Its strings are sound as well, so the length of 255 alone gets it refused.
    const std::string cases[] = {
        "",
        sound.substr(0, 10),
        foreignMagic,
        noLineEnd,
        lengthPastEnd,
        lastLengthPastEnd,
        CacheFileBytes("k", "", "", "", "", 0, 0),
        CacheFileBytes("k", "", "", "", "", 0, 1),
        CacheFileBytes("k", "", "", "", "", 0, 255),
        CacheFileBytes("k", "", "", "", std::string(300, '\n'), 0, 255),
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        Write(m_scratch.File("entry.bin"), cases[i]);
        auto entry = Entry("k");
        EXPECT_FALSE(entry->LoadCacheHeader(entry->GetLocalPath())) << "case " << i;
        // The manager's check of a file has to agree with the entry's own, or a sweep would keep
        // files that no entry can load.
        EXPECT_FALSE(m_cache->IsValidCacheFile(entry->GetLocalPath())) << "case " << i;
    }
    // A folder at the path and a path with nothing there both have to end in a plain false.
    std::filesystem::create_directories(m_scratch.File("folder"));
    EXPECT_FALSE(Entry("k", "folder")->LoadCacheHeader(String(m_scratch.File("folder").c_str())));
    EXPECT_FALSE(Entry("k", "missing")->LoadCacheHeader(String(m_scratch.File("missing").c_str())));
}

// The stored URL was compared with the key: a file whose URL was stored
// empty, cut to its length modulo 256, or as another address was refused and
// fetched again. It only says where the file came from.
TEST_F(CacheFileEntryTest, StoredURLOtherThanTheKeyWasRefused)
{
    // The key is 9 + 291 = 300 bytes, more than a length byte can hold. 300 % 256 = 44, so the
    // second stored URL is the key's first 44 bytes.
    const std::string key = "http://h/" + std::string(291, 'u');
    const std::string stored[] = {"", key.substr(0, key.size() % 256), "http://h/other"};
    for (const std::string& url : stored)
    {
        const std::string bytes = CacheFileBytes(url, " d", " \"e\"", " 4", "body", 9);
        Write(m_scratch.File("entry.bin"), bytes);
        auto entry = Entry(key);
        ASSERT_TRUE(entry->LoadCacheHeader(entry->GetLocalPath())) << "'" << url << "'";
        // The body is four bytes, so the header has to end exactly there. That shows the strings
        // were walked by the stored URL's length and not by the key's.
        EXPECT_EQ(entry->GetHeaderLength(), bytes.size() - 4) << "'" << url << "'";
        EXPECT_EQ(Text(entry->GetLastModified()), " d");
        EXPECT_EQ(Text(entry->GetETag()), " \"e\"");
        EXPECT_EQ(entry->GetHeaderDay(), 9u);
    }
}

// Bytes between the last string and the closing line end made the header
// unsound, and such a file was purged as invalid.
TEST_F(CacheFileEntryTest, SlackBeforeTheHeadersLineEndWasRefused)
{
    // Today's stamp keeps the file from counting as expired in the sweep at the end, so only the
    // slack bytes could get it removed.
    const uint32_t today = static_cast<uint32_t>(m_cache->GetToday());
    const std::string tight = CacheFileBytes("k", "", "", " 4", "", today);
    std::string bytes = CacheFileBytes("k", "", "", " 4", "", today, static_cast<int>(tight.size() + 3));
    // The tight header is 18 bytes and the stated length 21. The three extra bytes go in before
    // the closing line end, which moves to offset 20. One of them is a line end itself, so a
    // reader that stops at the first one would find the wrong end.
    bytes.insert(bytes.size() - 1, std::string("x\n\0", 3));
    bytes += "body";
    ASSERT_EQ(bytes[tight.size() + 2], '\n');
    EXPECT_EQ(CacheFileEntry::CheckCacheHeaderBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                    static_cast<uint32_t>(bytes.size())),
              tight.size() + 3);
    Write(m_scratch.File("entry.bin"), bytes);
    auto entry = Entry("k");
    ASSERT_TRUE(entry->LoadCacheHeader(entry->GetLocalPath()));
    EXPECT_EQ(entry->GetHeaderLength(), tight.size() + 3);
    EXPECT_EQ(Text(entry->GetContentLength()), " 4");

    const std::string kept = CacheFolder() + "slack1";
    Write(kept, bytes);
    EXPECT_TRUE(m_cache->IsValidCacheFile(String(kept.c_str())));
    m_cache->Sweep(false);
    EXPECT_TRUE(Exists(kept));
}

// A URL of 240 bytes makes a header the reader refuses: it was written all
// the same, and the resource fetched again on every run.
TEST_F(CacheFileEntryTest, HeaderTooLongToReadBackWasWritten)
{
    // The URL is 9 + 231 = 240 bytes. With " 1" and the 15 fixed bytes the header would take 257.
    auto entry = Entry("http://h/" + std::string(231, 'u'));
    entry->SetValidators(String(), String(), String(" 1"));
    Buffer header;
    EXPECT_FALSE(entry->BuildCacheHeader(0, header));
    EXPECT_FALSE(entry->SaveCacheHeader(0, true));
    // The second attempt is there for the count below: however often the save is refused, the log
    // gets one warning.
    EXPECT_FALSE(entry->SaveCacheHeader(0, true));
    // Waits until no write is queued for the path, since a file that is still missing proves
    // nothing while one could be on its way.
    PumpUntil([&] { return !Files()->IsFileWriteQueued(entry->GetLocalPath()); });
    EXPECT_FALSE(Exists(m_scratch.File("entry.bin")));
    EXPECT_EQ(LogCapture::Warnings().size(), 1u);

    // One written by an older build is never accepted either.
    std::string url = "http://h/" + std::string(231, 'u');
    // With the other strings empty the header is 15 + 240 = 255 bytes, the length that
    // UnsoundHeadersAreRefused also sees turned down.
    Write(m_scratch.File("entry.bin"), CacheFileBytes(url, "", "", "", ""));
    EXPECT_FALSE(Entry(url)->LoadCacheHeader(String(m_scratch.File("entry.bin").c_str())));
}

TEST_F(CacheFileEntryTest, SaveCacheHeaderRewritesTheFileBehindTheNewHeader)
{
    Write(m_scratch.File("entry.bin"), CacheFileBytes("k", " old", "", " 4", "body"));
    auto entry = Entry("k");
    ASSERT_TRUE(entry->LoadCacheHeader(entry->GetLocalPath()));
    // The old header takes 15 + 1 + 4 + 0 + 2 = 22 bytes and the new one 15 + 1 + 11 + 4 + 2 = 33.
    // The body has to move 11 bytes further back, so overwriting the header in place would destroy
    // its start.
    entry->SetValidators(String(" newer date"), String(" \"t\""), String(" 4"));
    ASSERT_TRUE(entry->SaveCacheHeader(7, true));
    EXPECT_TRUE(entry->HasFlags(CacheFileEntry::kFlagWritePending));
    EXPECT_FALSE(entry->HasFlags(CacheFileEntry::kFlagHeaderStale));
    // FlushChunks returns true while the entry still has something to write, so the file may be
    // compared only after it has returned false.
    ASSERT_TRUE(PumpUntil([&] { return !entry->FlushChunks(); }));
    EXPECT_EQ(Read(m_scratch.File("entry.bin")), CacheFileBytes("k", " newer date", " \"t\"", " 4", "body", 7));
}

TEST_F(CacheFileEntryTest, ProgressValues)
{
    // A transfer with all its bytes but no complete flag stays at 0.99, so 1.0 means finished and
    // not just fully received. Below zero, -1 stands for unknown or removed and -2 for failed.
    // Both win over the complete flag, as the last rows but one show.
    struct Case
    {
        uint32_t received;
        uint32_t total;
        uint32_t flags;
        float expected;
    } cases[] = {
        {99, 100, 0, 0.99f},
        {50, 100, 0, 0.5f},
        {100, 100, CacheFileEntry::kFlagLastChunk, 0.99f},
        {CacheFileEntry::kProgressUnknown, 0, 0, -1.0f},
        {0, 0, 0, 0.0f},
        {100, 100, CacheFileEntry::kFlagComplete | CacheFileEntry::kFlagRemoved, -1.0f},
        {CacheFileEntry::kProgressFailed, CacheFileEntry::kProgressFailed, CacheFileEntry::kFlagComplete, -2.0f},
        {100, 100, CacheFileEntry::kFlagComplete, 1.0f},
    };
    for (const Case& c : cases)
    {
        auto entry = Entry("k");
        entry->SetReceived(c.received, c.total);
        entry->SetFlags(c.flags);
        EXPECT_FLOAT_EQ(entry->GetProgress(false), c.expected) << c.received << "/" << c.total;
        // These entries have no chunks in memory, so the peek has to give the same value as the
        // full call.
        EXPECT_FLOAT_EQ(entry->PeekProgress(), c.expected) << c.received << "/" << c.total;
    }
}

TEST_F(CacheFileEntryTest, CompleteOnlyOnceTheFileManagerHoldsNoWrite)
{
    auto entry = Entry("k");
    ASSERT_NO_FATAL_FAILURE(CompleteWithUnwrittenHello(*entry));
    entry->SetReceived(0, 5); // the append mark: a new file
    EXPECT_FLOAT_EQ(entry->GetProgress(false), 0.0f);
    entry->SetReceived(5, 5);
    // The loop runs only GetProgress and the file manager's Update, so these two together have to
    // bring the chunk to disk. A value of 1.0 may not appear before the write is done, which the
    // read below confirms.
    ASSERT_TRUE(PumpUntil([&] { return entry->GetProgress(false) == 1.0f; }));
    EXPECT_EQ(Read(m_scratch.File("entry.bin")), "hello");
    EXPECT_FLOAT_EQ(entry->PeekProgress(), 1.0f);
}

// The open hook's status read 1.0 for a complete entry whose last bytes
// were still in memory, so the file was served before it was written.
TEST_F(CacheFileEntryTest, HookStatusTookUnwrittenChunksForComplete)
{
    auto entry = Entry("k");
    ASSERT_NO_FATAL_FAILURE(CompleteWithUnwrittenHello(*entry));
    EXPECT_FLOAT_EQ(entry->PeekProgress(), 0.99f);
    // A buffer entry is served from its chunks in memory, so bytes that are not on disk do not
    // hold its progress back.
    entry->SetKind(CacheFileEntry::kKindBuffer);
    EXPECT_FLOAT_EQ(entry->PeekProgress(), 1.0f);
}

TEST_F(CacheFileEntryTest, SendProgressValues)
{
    auto entry = Entry("k");
    // Before a total is set there is nothing to divide by, and the progress reads as unknown.
    EXPECT_FLOAT_EQ(entry->GetSendProgress(), -1.0f);
    entry->SetSendTotal(10);
    entry->SetSendProgress(5, false);
    EXPECT_FLOAT_EQ(entry->GetSendProgress(), 0.5f);
    entry->SetSendProgress(10, false);
    // All ten bytes are sent, but the call did not say that the transfer is finished, so the value
    // is held at 0.99. Only the true further down gives 1.0, and it does so even after a failure.
    EXPECT_FLOAT_EQ(entry->GetSendProgress(), 0.99f);
    entry->SetSendProgress(CacheFileEntry::kProgressFailed, false);
    EXPECT_FLOAT_EQ(entry->GetSendProgress(), -2.0f);
    entry->SetSendProgress(10, true);
    EXPECT_FLOAT_EQ(entry->GetSendProgress(), 1.0f);
}

namespace {
// One reply set against one set of stored validators. The file on disk is the same for all cases,
// so only these fields decide the outcome.
struct ValidationCase
{
    const char* name;
    const char* lastModified; // stored
    const char* etag;
    const char* contentLength;
    std::string reply;
    bool valid;
};
} // namespace

TEST_F(CacheFileEntryTest, CheckCacheHeaderCases)
{
    Write(m_scratch.File("entry.bin"), CacheFileBytes("k", " d1", " \"e\"", " 4", "body"));
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    // A changed ETag is refused even when the date matches. A 206 reply is accepted on its
    // validators although the stored " 9" is not the body's size, while a 200 reply also needs a
    // length that fits the file. A last line without its line end does not count as a field.
    const ValidationCase cases[] = {
        {"all validators equal", " d1", " \"e\"", " 4", ok + "Last-Modified: d1\r\nEtag: \"e\"\r\nContent-Length: 4\r\n", true},
        {"names in any case", " d1", " \"e\"", " 4", ok + "last-modified: d1\r\nETag: \"e\"\r\ncontent-length: 4\r\n", true},
        {"etag differs", " d1", " \"e\"", " 4", ok + "Last-Modified: d1\r\nETAG: \"f\"\r\nContent-Length: 4\r\n", false},
        {"date differs", " d1", " \"e\"", " 4", ok + "Last-Modified: d2\r\nContent-Length: 4\r\n", false},
        {"partial reply on validators", " d1", " \"e\"", " 9", "HTTP/1.0 206 Partial Content\r\nLast-Modified: d1\r\nEtag: \"e\"\r\n", true},
        {"no content length", " d1", "", " 4", ok + "Last-Modified: d1\r\n", false},
        {"length differs", " d1", "", " 5", ok + "Last-Modified: d1\r\nContent-Length: 5\r\n", false},
        {"empty reply, stored date", " d1", "", "", "", true},
        {"empty reply, no validator", "", "", " 4", "", false},
        {"line end missing", " d1", "", " 4", ok + "Last-Modified: d1\r\nContent-Length: 4", false},
    };
    for (const ValidationCase& c : cases)
    {
        auto entry = Entry("k");
        // The entry never loads the file here, so it has to be told where the body starts: 15 + 1
        // + 3 + 4 + 2 = 25 of the file's 29 bytes, which leaves 4 to compare with the length.
        entry->SetHeaderLength(static_cast<uint16_t>(CacheFileBytes("k", " d1", " \"e\"", " 4", "").size()));
        entry->SetValidators(String(c.lastModified), String(c.etag), String(c.contentLength));
        EXPECT_EQ(entry->CheckCacheHeader(String(c.reply.c_str())), c.valid) << c.name;
        // The flag says that the check has taken place, not that it succeeded, so it is set after
        // a refusal too.
        EXPECT_TRUE(entry->HasFlags(CacheFileEntry::kFlagValidated)) << c.name;
    }
    EXPECT_TRUE(LogCapture::LoggedIn('M', 0, "CheckCacheHeader failed due to ETag field :  \"e\" -  \"f\""));
    EXPECT_TRUE(LogCapture::LoggedIn('M', 0, "CheckCacheHeader failed due to LastModified field :  d1 -  d2"));
}

TEST_F(CacheFileEntryTest, CheckCacheHeaderLogsABodyOfTheWrongSize)
{
    Write(m_scratch.File("entry.bin"), CacheFileBytes("k", " d1", "", " 4", "bod"));
    auto entry = Entry("k");
    entry->SetHeaderLength(static_cast<uint16_t>(CacheFileBytes("k", " d1", "", " 4", "").size()));
    entry->SetValidators(String(" d1"), String(), String(" 4"));
    EXPECT_FALSE(entry->CheckCacheHeader(String("HTTP/1.0 200 OK\r\nLast-Modified: d1\r\nContent-Length: 4\r\n")));
    // The reply and the stored value agree on 4, and the refusal comes from the file itself, whose
    // body "bod" has 3 bytes. The expected size is logged first.
    EXPECT_TRUE(LogCapture::LoggedIn('M', 0, "CheckCacheHeader failed due to ContentLength field : 4 - 3"));
}

// Without a validator on both sides a changed resource of the same length
// was confirmed by its size alone and served stale for ever.
TEST_F(CacheFileEntryTest, SizeAloneConfirmedAStaleCopy)
{
    Write(m_scratch.File("entry.bin"), CacheFileBytes("k", "", "", " 4", "body"));
    auto entry = Entry("k");
    entry->SetHeaderLength(static_cast<uint16_t>(CacheFileBytes("k", "", "", " 4", "").size()));
    entry->SetValidators(String(), String(), String(" 4"));
    EXPECT_FALSE(entry->CheckCacheHeader(String("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n")));
}

// A field name inside another header's value was taken for the field.
TEST_F(CacheFileEntryTest, FieldNameInsideAValueWasTakenForTheField)
{
    Write(m_scratch.File("entry.bin"), CacheFileBytes("k", "", " \"e\"", " 4", "body"));
    auto entry = Entry("k");
    entry->SetHeaderLength(static_cast<uint16_t>(CacheFileBytes("k", "", " \"e\"", " 4", "").size()));
    entry->SetValidators(String(), String(" \"e\""), String(" 4"));
    // The stored ETag stands inside the X-Note value, ahead of the real field. A plain search for
    // the name would find it there and confirm an outdated copy.
    String reply("HTTP/1.0 200 OK\r\nX-Note: Etag: \"e\"\r\nEtag: \"new\"\r\nContent-Length: 4\r\n");
    EXPECT_FALSE(entry->CheckCacheHeader(reply));
    // The check leaves the reply's ETag in the entry even when it refuses the copy.
    EXPECT_EQ(Text(entry->GetETag()), " \"new\"");
}

TEST_F(CacheFileEntryTest, LocalAndBufferEntriesNeedNoHeader)
{
    // No file exists at either path. A local entry's load and save and a buffer entry's check have
    // to succeed without looking for a header.
    auto local = Entry("k", "missing");
    local->SetFlags(CacheFileEntry::kFlagLocal);
    EXPECT_TRUE(local->LoadCacheHeader(local->GetLocalPath()));
    EXPECT_TRUE(local->SaveCacheHeader(0, true));
    auto buffer = Entry("Orrery@@Cache@@Temp1", "missing");
    buffer->SetKind(CacheFileEntry::kKindBuffer);
    EXPECT_TRUE(buffer->CheckCacheHeader(String("HTTP/1.0 200 OK\r\n")));
}
