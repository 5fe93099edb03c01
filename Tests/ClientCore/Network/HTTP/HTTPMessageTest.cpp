/*
 * Checks the static HTTPMessage functions byte for byte without opening a connection: building
 * GET, POST and multipart requests on one side, taking replies apart on the other. The builders
 * hand back header text that ends in a line break but has no closing blank line; BuildGetText adds
 * that when it joins the request. Most tests walk a table of inputs and print the failing one.
 * Outputs are often preset to a marker value, so that a row can also show whether a failed call
 * wrote to them.
 */
#include "ClientCore/Network/HTTP/HTTPMessage.h"

#include "EngineText.h"

#include <gtest/gtest.h>

using namespace Orrery::ClientCore;
using Orrery::EngineCore::Buffer;
using Orrery::EngineCore::String;

namespace {

// Takes its size from the std::string, so the buffer holds no terminating NUL; a stray one would
// break the exact lengths expected below.
struct Bytes : Buffer
{
    explicit Bytes(const std::string& text) { AddData(static_cast<uint32_t>(text.size()), text.data()); }
};

TEST(HTTPMessageTest, GetTextIsByteExact)
{
    Buffer wire;
    // With no cookies there is no Cookie line at all; the mirrored call below passes no referer
    // and loses the Referer line the same way.
    const String headers = HTTPMessage::BuildFormHeaders(String(), String("localhost"));
    ASSERT_TRUE(HTTPMessage::BuildGetText(String("http://h/p"), String("h"), headers, &wire));
    EXPECT_EQ(Text(wire), "GET /p HTTP/1.0\r\nHost: h\r\nUser-Agent: Velkor WebPlayer\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
                          "Referer: localhost\r\n\r\n");
    EXPECT_EQ(Text(HTTPMessage::BuildFormHeaders(String("a=1"), String())),
              "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nCookie: a=1\r\n");
    EXPECT_FALSE(HTTPMessage::BuildGetText(String("http://h/p"), String("h"), headers, nullptr));
    // Without a "/" past the scheme the whole URL is the path.
    EXPECT_EQ(Text(HTTPMessage::GetRequestPath(String("http://h"))), "http://h");
    // The path starts at the first slash after the host and port, and the query stays attached.
    EXPECT_EQ(Text(HTTPMessage::GetRequestPath(String("https://host.example:8/a/b?c"))), "/a/b?c");
}

TEST(HTTPMessageTest, PostBodiesChooseTypeHeadersAndLength)
{
    // A body may open with its own header lines, closed by an empty line. These move into the
    // request headers and only the rest is sent, so the SOAP row sends 16 bytes. One line without
    // a colon, even the second, keeps the whole body together: the last row sends all 23 bytes.
    struct Case
    {
        const char* body;
        const char* type;
        const char* movedLines;
        const char* sent;
    } cases[] = {
        {"a=1&b=2", "application/x-www-form-urlencoded", "", "a=1&b=2"},
        {"SOAPAction: x\n\n<soap:Envelope/>", "text/xml; charset=utf-8", "SOAPAction: x\n", "<soap:Envelope/>"},
        // The first line has no colon: no header block, the body goes whole.
        {"hello\n\nworld", "application/x-www-form-urlencoded", "", "hello\n\nworld"},
        {"X: 1\nnot a header\n\nrest", "application/x-www-form-urlencoded", "", "X: 1\nnot a header\n\nrest"},
    };
    for (const Case& c : cases)
    {
        Buffer sent;
        const std::string headers =
            Text(HTTPMessage::BuildPostHeaders(String("k=v"), String("localhost"), Bytes(c.body), sent));
        // Moved lines keep their bare "\n" and stand before Content-Length, which counts the bytes
        // sent and not those passed in.
        const std::string expected = std::string("Content-Type: ") + c.type +
                                     "\r\nConnection: close\r\nReferer: localhost\r\n" + c.movedLines +
                                     "Content-Length: " + std::to_string(strlen(c.sent)) + "\r\nCookie: k=v\r\n";
        EXPECT_EQ(headers, expected) << c.body;
        EXPECT_EQ(Text(sent), c.sent) << c.body;
    }
    // A Referer of the body's own block replaces the client's.
    Buffer sent;
    const std::string headers =
        Text(HTTPMessage::BuildPostHeaders(String(), String("localhost"), Bytes("Referer: r\n\nx"), sent));
    EXPECT_EQ(headers, "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nReferer: r\n"
                       "Content-Length: 1\r\n");
}

TEST(HTTPMessageTest, MultipartBodyAndHeadersAreByteExact)
{
    Buffer body;
    const String headers =
        HTTPMessage::BuildMultipartBody(String(), String("localhost"), Bytes("DATA"), String("f.bin"), body);
    // Content-Length covers the boundaries and part headers too, not just the 4 bytes of DATA,
    // hence expected.size() below.
    const std::string expected = "--QuarnelFile\r\nContent-Disposition: form-data; name=\"KVFile\"; "
                                 "filename=\"f.bin\"\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Transfer-Encoding: binary\r\n\r\nDATA\r\n--QuarnelFile--\r\n";
    EXPECT_EQ(Text(body), expected);
    EXPECT_EQ(Text(headers), "Content-Type: multipart/form-data; boundary=QuarnelFile\r\nConnection: close\r\n"
                             "Referer: localhost\r\nContent-Length: " +
                                 std::to_string(expected.size()) + "\r\n");
}

TEST(HTTPMessageTest, SplitResponseFindsEitherBlankLine)
{
    // The blank line stays with the headers. When none is found the headers come back empty and
    // the body keeps "old"; when one is found with nothing after it, the body is emptied.
    struct Case
    {
        const char* received;
        bool found;
        const char* headers;
        const char* body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody", true, "HTTP/1.0 200 OK\r\nA: b\r\n\r\n", "body"},
        {"HTTP/1.0 200 OK\nA: b\n\nbody", true, "HTTP/1.0 200 OK\nA: b\n\n", "body"},
        {"HTTP/1.0 200 OK\r\nA: b\r\n", false, "", "old"},
        {"\r\n\r\n", true, "\r\n\r\n", ""},
    };
    for (const Case& c : cases)
    {
        String headers;
        Bytes body("old");
        EXPECT_EQ(HTTPMessage::SplitResponse(Bytes(c.received), headers, body), c.found) << c.received;
        EXPECT_EQ(Text(headers), c.headers) << c.received;
        EXPECT_EQ(Text(body), c.body) << c.received;
    }
}

TEST(HTTPMessageTest, ResponseHeadersStatusCookiesAndLength)
{
    // The return value only says that a status was read: 404 still returns true, with ok set to 0.
    // The reason phrase counts and is case-sensitive, as "200 ok" is refused. The preset 7 proves
    // that ok is written.
    struct StatusCase
    {
        const char* headers;
        uint8_t ok;
    } statuses[] = {{"HTTP/1.0 200 OK\r\n\r\n", 1},  {"HTTP/1.1 206 Partial Content\r\n\r\n", 1},
                    {"HTTP/1.0 302 Found\r\n\r\n", 1}, {"HTTP/1.0 404 Not Found\r\n\r\n", 0},
                    {"HTTP/1.0 200 ok\r\n\r\n", 0}};
    for (const StatusCase& c : statuses)
    {
        uint8_t ok = 7;
        EXPECT_TRUE(HTTPMessage::GetResponseStatus(String(c.headers), &ok));
        EXPECT_EQ(ok, c.ok) << c.headers;
    }
    uint8_t untouched = 7;
    EXPECT_FALSE(HTTPMessage::GetResponseStatus(String(), &untouched));

    String cookies;
    // The header name matches in any case, attributes after the first ";" are dropped, quotes are
    // stripped, and each cookie is followed by "; ".
    const String reply("HTTP/1.0 200 OK\r\nSet-Cookie: a=1; path=/\r\nset-cookie: \"b=2\"\r\n\r\n");
    EXPECT_TRUE(HTTPMessage::GetResponseCookies(reply, &cookies));
    EXPECT_EQ(Text(cookies), "a=1; b=2; ");
    // A reply that sets no cookie still succeeds and leaves the caller's string alone.
    String none("kept");
    EXPECT_TRUE(HTTPMessage::GetResponseCookies(String("HTTP/1.0 200 OK\r\n\r\n"), &none));
    EXPECT_EQ(Text(none), "kept");

    // The space after the colon is optional. Negative, non-numeric and unterminated values are
    // refused, as is 99999999999, which exceeds the 32-bit maximum of 4294967295. Each refusal
    // leaves the preset 99 in place.
    struct LengthCase
    {
        const char* headers;
        bool found;
        uint32_t length;
    } lengths[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n", true, 42},
        {"HTTP/1.0 200 OK\r\ncontent-length:7\n\n", true, 7},
        {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", false, 99},
        {"HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n", false, 99},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n", false, 99},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5", false, 99},
        {"HTTP/1.0 200 OK\r\n\r\n", false, 99},
    };
    for (const LengthCase& c : lengths)
    {
        uint32_t length = 99;
        EXPECT_EQ(HTTPMessage::GetResponseContentLength(String(c.headers), &length), c.found) << c.headers;
        EXPECT_EQ(length, c.length) << c.headers;
    }
}

} // namespace
