#include "XMLObject.h"

#include "XMLTemplate.h"

#include "EngineCore/LowLevel/Core/File.h"

#include <atomic>

namespace Orrery {
namespace EngineCore {

namespace {
// Values may be made while content loads on another thread.
std::atomic<uint32_t> s_lastSerial{0};
} // namespace

XMLObject::XMLObject() : m_serial(++s_lastSerial) {}

XMLObject::~XMLObject()
{
    Clear();
    if (m_template)
        m_template->Release();
    m_template = nullptr;
}

bool XMLObject::LoadFromTemplate(Resource* resource)
{
    Clear();
    if (!resource || resource->GetType() != kResourceTypeXMLTemplate)
        return false;
    XMLTemplate* source = static_cast<XMLTemplate*>(resource);
    source->AddRef();
    if (m_template)
        m_template->Release();
    m_template = source;
    const String& text = source->GetText();
    const bool parsed = ParseString(text.GetBuffer());
    // A shipped document gives an element; one that gives none (empty, cut,
    // junk) is damaged, unless the parse only ran out of memory.
    if (!GetRootElement() && (text.IsEmpty() || GetParseInfo().errorCode != kXMLErrorOutOfMemory))
        source->ReportUnreadableText();
    return parsed;
}

bool XMLObject::LoadFromFile(const char* path)
{
    if (!path)
        return false;
    Clear();
    File file;
    if (!file.OpenForLoad(path, false, " ", true, 0, false))
        return false;
    uint32_t size = file.GetSize();
    if (size == 0)
    {
        file.Close();
        return false;
    }
    SetTotal(size);
    NotifyProgress();
    String text;
    text.AppendBuffer(size, reinterpret_cast<const char*>(file.GetData()));
    file.Close();
    return ParseString(text.GetBuffer());
}

} // namespace EngineCore
} // namespace Orrery
