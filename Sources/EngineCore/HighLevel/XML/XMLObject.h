// The XML value a script variable holds: a document that may have been
// filled from an XMLTemplate, from a file or from text, with the status of an
// asynchronous receive the script API started. Core library (XML); owned by
// its script value and destroyed with it; it holds one reference on the
// template it was made from. Main thread.
#pragma once

#include "XMLDoc.h"

namespace Orrery {
namespace EngineCore {

class Resource;
class XMLTemplate;

class XMLObject : public XMLDoc
{
public:
    XMLObject();
    // Releases the template.
    ~XMLObject() override;
    XMLObject(const XMLObject&) = delete;
    XMLObject& operator=(const XMLObject&) = delete;

    void Clear() { XMLDoc::Clear(); }
    // Empties the document, then parses the template's text. False, keeping
    // the previous template, for null or a resource of another type; the new
    // template stays referenced even when its text does not parse. A file's
    // text that gives no element is reported as damage.
    bool LoadFromTemplate(Resource* resource);
    // Empties the document, then parses the file's text; false when the
    // path is null, the file does not open or is empty, or the parse fails.
    bool LoadFromFile(const char* path);

    int32_t GetReceiveStatus() const { return m_receiveStatus; }
    void SetReceiveStatus(int32_t status) { m_receiveStatus = status; }
    XMLDoc& GetDocument() { return *this; }
    const XMLDoc& GetDocument() const { return *this; }
    XMLTemplate* GetTemplate() const { return m_template; }
    // A number of its own for the object's life, never reused by a later
    // object: its transfer file is named by it (an address can be reused).
    uint32_t GetSerial() const { return m_serial; }

private:
    uint32_t m_serial;
    XMLTemplate* m_template = nullptr;
    int32_t m_receiveStatus = 0;
};

} // namespace EngineCore
} // namespace Orrery
