// The texts of the HTTP/1.0 requests the client sends and the reading of the
// reply headers it looks at. Client host layer, network; plain functions with
// no state, called by HTTPRequest and HTTPConnectionManager on either thread.
// Lines the builders write end with CR LF; header names are matched without
// regard to case, status texts exactly.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

class HTTPMessage
{
public:
    // Boundary and field name of a multipart file upload.
    static const char* const kMultipartBoundary;
    static const char* const kMultipartField;

    // The extra header lines of a GET: form content type, "Connection:
    // close", then Cookie and Referer lines when those are not empty.
    static EngineCore::String BuildFormHeaders(const EngineCore::String& cookie, const EngineCore::String& referer);
    // The extra header lines of a POST of body, and the bytes to send
    // appended to bodyOut: a leading header block of the body ("name: value"
    // lines before the first "\n\n") moves into the headers.
    static EngineCore::String BuildPostHeaders(const EngineCore::String& cookie, const EngineCore::String& referer,
                                               const EngineCore::Buffer& body, EngineCore::Buffer& bodyOut);
    // The extra header lines of a multipart upload of file under fileName;
    // the multipart body is appended to bodyOut.
    static EngineCore::String BuildMultipartBody(const EngineCore::String& cookie, const EngineCore::String& referer,
                                                 const EngineCore::Buffer& file, const EngineCore::String& fileName,
                                                 EngineCore::Buffer& bodyOut);

    // Appends the request text to wire; false only without a wire.
    static bool BuildGetText(const EngineCore::String& url, const EngineCore::String& host,
                             const EngineCore::String& extraHeaders, EngineCore::Buffer* wire);
    static bool BuildPostText(const EngineCore::String& url, const EngineCore::String& host,
                              const EngineCore::String& extraHeaders, const EngineCore::Buffer& body,
                              EngineCore::Buffer* wire);
    // The path sent in the request line: from the first "/" at index 8 or
    // later (past the scheme's slashes), else the whole URL.
    static EngineCore::String GetRequestPath(const EngineCore::String& url);

    // Offset just past the header block of received ("\r\n\r\n", else
    // "\n\n"), or -1 while it has not all arrived.
    static int32_t FindHeaderEnd(const EngineCore::Buffer& received);
    // Headers take the header block (unless they already hold that many
    // characters), body is replaced by the bytes after it. False while the
    // block has not all arrived.
    static bool SplitResponse(const EngineCore::Buffer& received, EngineCore::String& headers,
                              EngineCore::Buffer& body);

    // Kind 1, status: statusOK = 1 when an accepted status text ("200 OK",
    // "204 No Content", "206 Partial Content" and the three followed
    // redirects) occurs in the headers, else 0. False for empty headers.
    static bool GetResponseStatus(const EngineCore::String& headers, uint8_t* statusOK);
    // Kind 2, cookies: the first name=value of each Set-Cookie line,
    // appended to cookies each followed by "; ". False when cookies stays
    // empty (it is left as it was when no line is found).
    static bool GetResponseCookies(const EngineCore::String& headers, EngineCore::String* cookies);
    // Kind 4, content length: the decimal value of Content-Length. False,
    // length untouched, when the header, its ":" or its line end is missing,
    // or when the value is not a plain decimal number that fits 32 bits.
    static bool GetResponseContentLength(const EngineCore::String& headers, uint32_t* length);
    // The value of the header name (its first occurrence at index from or
    // later): from the ":" after it to the first CR, LF or ";", cut of
    // blanks, double quotes and semicolons at both ends. False when the name
    // or its ":" is missing, or (needLineEnd) when the value has no end.
    static bool FindHeaderValue(const EngineCore::String& headers, const char* name, int32_t from,
                                bool needLineEnd, EngineCore::String& value, int32_t* next = nullptr);
};

} // namespace ClientCore
} // namespace Orrery
