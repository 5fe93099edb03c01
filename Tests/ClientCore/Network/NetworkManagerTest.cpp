#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

using namespace Orrery::ClientCore;
using Orrery::EngineCore::String;

namespace {
std::string Text(const String& text) { return text.GetBuffer(); }
} // namespace

TEST(NetworkManagerTest, SplitHostPortTakesThePortOrTheDefault)
{
    struct Case
    {
        const char* text;
        const char* host;
        int32_t port;
    } cases[] = {{"host:7000", "host", 7000}, {"host", "host", 5354}, {"10.0.0.2:1", "10.0.0.2", 1}};
    for (const Case& c : cases)
    {
        String host;
        int32_t port = -1;
        NetworkManager::SplitHostPort(String(c.text), host, port);
        EXPECT_EQ(Text(host), c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(NetworkManagerTest, ParseURLFindsHostPortTLSAndPath)
{
    struct Case
    {
        const char* url;
        const char* host;
        int32_t port;
        bool tls;
        bool noPath;
    } cases[] = {
        {"https://h/x", "h", 443, true, false},    {"http://h:8080", "h", 8080, false, true},
        {"HTTPS://h:9/a/b", "h", 9, true, false},  {"http://host.example/", "host.example", 80, false, false},
        {"h:81/p", "h", 81, false, false},         {"http://h", "h", 80, false, true},
    };
    for (const Case& c : cases)
    {
        String host;
        int32_t port = 0;
        bool tls = !c.tls;
        EXPECT_EQ(NetworkManager::ParseURL(String(c.url), host, port, tls), c.noPath) << c.url;
        EXPECT_EQ(Text(host), c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(tls, c.tls) << c.url;
    }
}

// Where urllib.parse.urljoin agrees: an absolute path keeps scheme and host,
// a relative one is appended to the page's folder. It differs for a base
// without a final "/" (urljoin drops the last name, BuildURL appends).
TEST(NetworkManagerTest, BuildURLResolvesAgainstTheSourcePageOrTheBase)
{
    NetworkManager network;
    network.Init(nullptr, nullptr);
    network.SetSourcePage(String("http://h:80/x/y/page.html"));
    struct Case
    {
        const char* url;
        const char* base;
        const char* expected;
    } cases[] = {
        {"/a/b.xml", "", "http://h:80/a/b.xml"},
        {"c.xml", "", "http://h:80/x/y/c.xml"},
        {"http://other/z", "", "http://other/z"},
        {"/a", "http://h/x/", "http://h/a"},
        {"/a", "https://ab/x/y/", "https://ab/a"},
        {"/a", "http://h", "http://h/a"},
        {"b", "http://h/x/", "http://h/x/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(network.BuildURL(String(c.url), String(c.base))), c.expected) << c.url << " on " << c.base;
}

// The base was cut at the first "/" from index 10, which for a one- or
// two-letter host without a port lies after the first folder.
TEST(NetworkManagerTest, BuildURLOnAShortHostKeptTheFirstFolder)
{
    NetworkManager network;
    network.Init(nullptr, nullptr);
    EXPECT_EQ(Text(network.BuildURL(String("/a"), String("http://h/x/"))), "http://h/a");
    EXPECT_EQ(Text(network.BuildURL(String("/a"), String("http://hh/x/"))), "http://hh/a");
}

TEST(NetworkManagerTest, BuildURLWithoutAnyBaseReturnsTheURL)
{
    NetworkManager network;
    network.Init(nullptr, nullptr);
    EXPECT_EQ(Text(network.BuildURL(String("/a/b.xml"), String())), "/a/b.xml");
}

TEST(NetworkManagerTest, SetSourcePageTakesEffectOnceAndOnlyForHTTP)
{
    LogCapture::Install();
    NetworkManager network;
    network.Init(nullptr, nullptr);
    EXPECT_EQ(Text(network.GetCurrentPage()), "localhost");
    network.SetSourcePage(String("ftp://f/x/"));
    EXPECT_TRUE(network.GetHTTPManager()->GetSourcePage().IsEmpty());
    network.SetSourcePage(String("HTTP://h/x/index.html"));
    EXPECT_EQ(Text(network.GetHTTPManager()->GetSourcePage()), "HTTP://h/x/");
    EXPECT_EQ(Text(network.GetCurrentPage()), "HTTP://h/x/");
    EXPECT_TRUE(LogCapture::LoggedIn('M', 0, "change Source Page to HTTP://h/x/ "));
    network.SetSourcePage(String("http://other/y/"));
    EXPECT_EQ(Text(network.GetCurrentPage()), "HTTP://h/x/");
    LogCapture::Uninstall();
}
