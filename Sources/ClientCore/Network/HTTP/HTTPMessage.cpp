#include "HTTPMessage.h"

#include <cstring>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const char* const kHTTPLineEnd = "\r\n";
const char* const kHTTPUserAgentLine = "User-Agent: Velkor WebPlayer\r\n";
const char* const kHTTPFormType = "application/x-www-form-urlencoded";
const char* const kHTTPSOAPType = "text/xml; charset=utf-8";
const char* const kHTTPConnectionClose = "\r\nConnection: close\r\n";
const char* const kHTTPValueTrim = " \";";
// Names are never found in the first bytes of a header block, which hold
// the status line.
const int32_t kHTTPFirstHeaderIndex = 2;

const char* const kHTTPAcceptedStatus[] = {"200 OK",    "204 No Content", "206 Partial Content", "301 Moved Permanently",
                                           "302 Found", "307 Temporary Redirect"};

void HTTPAppendText(Buffer& out, const char* text) { out.AddData(static_cast<uint32_t>(std::strlen(text)), text); }

void HTTPAppendText(Buffer& out, const String& text) { out.AddData(text.GetCharCount(), text.GetBuffer()); }

String HTTPBytesToString(const uint8_t* bytes, uint32_t count)
{
    String text;
    text.AppendBuffer(count, reinterpret_cast<const char*>(bytes));
    return text;
}

void HTTPAppendHeaderLine(String& headers, const char* name, const String& value)
{
    headers += name;
    headers += value;
    headers += kHTTPLineEnd;
}

// A header block counts when each of its "\n"-ended lines holds a ":".
bool HTTPIsHeaderBlock(const uint8_t* bytes, uint32_t count)
{
    uint32_t lineStart = 0;
    bool colon = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (bytes[i] == ':')
            colon = true;
        else if (bytes[i] == '\n')
        {
            if (!colon)
                return false;
            colon = false;
            lineStart = i + 1;
        }
    }
    return lineStart == count;
}

bool HTTPContainsBytes(const Buffer& buffer, uint32_t limit, const char* text)
{
    const int32_t at = buffer.Find(static_cast<uint32_t>(std::strlen(text)), text, 0);
    return at >= 0 && static_cast<uint32_t>(at) + std::strlen(text) <= limit;
}

bool HTTPBuildRequestText(const char* method, const String& url, const String& host, const String& extraHeaders,
                      const Buffer* body, Buffer* wire)
{
    if (!wire)
        return false;
    HTTPAppendText(*wire, method);
    HTTPAppendText(*wire, HTTPMessage::GetRequestPath(url));
    HTTPAppendText(*wire, " HTTP/1.0\r\nHost: ");
    HTTPAppendText(*wire, host);
    HTTPAppendText(*wire, kHTTPLineEnd);
    HTTPAppendText(*wire, kHTTPUserAgentLine);
    HTTPAppendText(*wire, extraHeaders);
    HTTPAppendText(*wire, kHTTPLineEnd);
    if (body && body->GetSize())
        wire->AddData(body->GetSize(), body->GetData());
    return true;
}
} // namespace

const char* const HTTPMessage::kMultipartBoundary = "QuarnelFile";
const char* const HTTPMessage::kMultipartField = "KVFile";

String HTTPMessage::BuildFormHeaders(const String& cookie, const String& referer)
{
    String headers("Content-Type: ");
    headers += kHTTPFormType;
    headers += kHTTPConnectionClose;
    if (!cookie.IsEmpty())
        HTTPAppendHeaderLine(headers, "Cookie: ", cookie);
    if (!referer.IsEmpty())
        HTTPAppendHeaderLine(headers, "Referer: ", referer);
    return headers;
}

String HTTPMessage::BuildPostHeaders(const String& cookie, const String& referer, const Buffer& body, Buffer& bodyOut)
{
    const bool soap = body.Find(5, "<soap", 0) >= 0;
    const int32_t blankLine = body.Find(2, "\n\n", 0);
    // The body's own Referer line wins, even in a block that does not count.
    const bool bodyHasReferer = blankLine >= 0 && HTTPContainsBytes(body, static_cast<uint32_t>(blankLine), "Referer:");
    const uint32_t blockSize = blankLine >= 0 ? static_cast<uint32_t>(blankLine) + 1 : 0;
    const bool hasBlock = blankLine >= 0 && HTTPIsHeaderBlock(body.GetData(), blockSize);

    String headers("Content-Type: ");
    headers += soap ? kHTTPSOAPType : kHTTPFormType;
    headers += kHTTPConnectionClose;
    if (!referer.IsEmpty() && !bodyHasReferer)
        HTTPAppendHeaderLine(headers, "Referer: ", referer);
    const uint32_t skipped = hasBlock ? blockSize + 1 : 0;
    if (hasBlock)
        headers += HTTPBytesToString(body.GetData(), blockSize);
    const uint32_t sent = body.GetSize() - skipped;
    HTTPAppendHeaderLine(headers, "Content-Length: ", String(sent, 10));
    if (!cookie.IsEmpty())
        HTTPAppendHeaderLine(headers, "Cookie: ", cookie);
    if (sent)
        bodyOut.AddData(sent, body.GetData() + skipped);
    return headers;
}

String HTTPMessage::BuildMultipartBody(const String& cookie, const String& referer, const Buffer& file,
                                       const String& fileName, Buffer& bodyOut)
{
    const uint32_t start = bodyOut.GetSize();
    HTTPAppendText(bodyOut, "--");
    HTTPAppendText(bodyOut, kMultipartBoundary);
    HTTPAppendText(bodyOut, "\r\nContent-Disposition: form-data; name=\"");
    HTTPAppendText(bodyOut, kMultipartField);
    HTTPAppendText(bodyOut, "\"; filename=\"");
    HTTPAppendText(bodyOut, fileName);
    HTTPAppendText(bodyOut, "\"\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n");
    if (file.GetSize())
        bodyOut.AddData(file.GetSize(), file.GetData());
    HTTPAppendText(bodyOut, "\r\n--");
    HTTPAppendText(bodyOut, kMultipartBoundary);
    HTTPAppendText(bodyOut, "--\r\n");

    String headers("Content-Type: multipart/form-data; boundary=");
    headers += kMultipartBoundary;
    headers += kHTTPConnectionClose;
    if (!referer.IsEmpty())
        HTTPAppendHeaderLine(headers, "Referer: ", referer);
    HTTPAppendHeaderLine(headers, "Content-Length: ", String(bodyOut.GetSize() - start, 10));
    if (!cookie.IsEmpty())
        HTTPAppendHeaderLine(headers, "Cookie: ", cookie);
    return headers;
}

String HTTPMessage::GetRequestPath(const String& url)
{
    const int32_t slash = url.Find("/", 8);
    if (slash < 0)
        return url;
    return String(url.GetBuffer() + slash);
}

bool HTTPMessage::BuildGetText(const String& url, const String& host, const String& extraHeaders, Buffer* wire)
{
    return HTTPBuildRequestText("GET ", url, host, extraHeaders, nullptr, wire);
}

bool HTTPMessage::BuildPostText(const String& url, const String& host, const String& extraHeaders, const Buffer& body,
                                Buffer* wire)
{
    return HTTPBuildRequestText("POST ", url, host, extraHeaders, &body, wire);
}

int32_t HTTPMessage::FindHeaderEnd(const Buffer& received)
{
    const int32_t crlf = received.Find(4, "\r\n\r\n", 0);
    if (crlf >= 0)
        return crlf + 4;
    const int32_t lf = received.Find(2, "\n\n", 0);
    return lf >= 0 ? lf + 2 : -1;
}

bool HTTPMessage::SplitResponse(const Buffer& received, String& headers, Buffer& body)
{
    const int32_t end = FindHeaderEnd(received);
    if (end < 0)
        return false;
    const uint32_t headerSize = static_cast<uint32_t>(end);
    if (headers.GetCharCount() != headerSize)
        headers = HTTPBytesToString(received.GetData(), headerSize);
    body.SetSize(0);
    if (received.GetSize() > headerSize)
        body.AddData(received.GetSize() - headerSize, received.GetData() + headerSize);
    return true;
}

bool HTTPMessage::GetResponseStatus(const String& headers, uint8_t* statusOK)
{
    if (headers.IsEmpty() || !statusOK)
        return false;
    *statusOK = 0;
    for (const char* status : kHTTPAcceptedStatus)
    {
        if (headers.Find(status) >= 0)
        {
            *statusOK = 1;
            break;
        }
    }
    return true;
}

bool HTTPMessage::FindHeaderValue(const String& headers, const char* name, int32_t from, bool needLineEnd,
                                  String& value, int32_t* next)
{
    const int32_t at = headers.Find(name, from, -1, false);
    if (at < 0)
        return false;
    const int32_t colon = headers.Find(":", at + static_cast<int32_t>(std::strlen(name)));
    if (colon < 0)
        return false;
    int32_t end = headers.FindFirstOf("\r\n;", colon + 1);
    if (end < 0)
    {
        if (needLineEnd)
            return false;
        end = static_cast<int32_t>(headers.GetCharCount());
    }
    value.Empty();
    if (end > colon + 1)
        value.AppendBuffer(static_cast<uint32_t>(end - colon - 1), headers.GetBuffer() + colon + 1);
    value.TrimLeft(kHTTPValueTrim);
    value.TrimRight(kHTTPValueTrim);
    if (next)
        *next = end;
    return true;
}

bool HTTPMessage::GetResponseCookies(const String& headers, String* cookies)
{
    if (headers.IsEmpty() || !cookies)
        return false;
    int32_t from = kHTTPFirstHeaderIndex;
    String value;
    while (FindHeaderValue(headers, "Set-Cookie", from, false, value, &from))
    {
        *cookies += value;
        *cookies += "; ";
    }
    return !cookies->IsEmpty();
}

bool HTTPMessage::GetResponseContentLength(const String& headers, uint32_t* length)
{
    if (headers.IsEmpty() || !length)
        return false;
    String value;
    if (!FindHeaderValue(headers, "Content-Length", kHTTPFirstHeaderIndex, true, value))
        return false;
    // A length that is not a plain number counts as none: the reply then
    // runs to the close of the connection.
    const char* digits = value.GetBuffer();
    if (!digits[0])
        return false;
    uint64_t number = 0;
    for (const char* c = digits; *c; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(*c - '0');
        if (number > UINT32_MAX)
            return false;
    }
    *length = static_cast<uint32_t>(number);
    return true;
}

} // namespace ClientCore
} // namespace Orrery
