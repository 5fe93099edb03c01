// XML document resources (type 6, "xml" files in "XML/"): the whole text of
// a shipped XML file, which script XML values parse. The file is plain text
// without a resource header. High-level XML subsystem; created by the
// ResourceFactory, held by the factory and by the XMLObjects made from it,
// destroyed by its last Release.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class XMLTemplate : public Resource
{
public:
    XMLTemplate();
    void Release() override;
    // Reads the whole file into the text; false, with the resource loader's
    // warning for a missing file, when the file does not open. An empty
    // loose file does not open either, so it fails the same way.
    bool Load() override;
    // Empties the text and loads again.
    bool Reload() override;
    // Writes the text; false, with a warning, when the file cannot be opened.
    bool Save(const String& path) override;

    const String& GetText() const { return m_text; }
    // Text set here is not the file's: its faults are no damage of the game.
    void SetText(const String& text)
    {
        m_text = text;
        m_textFromFile = false;
    }
    // Tells the run's damage account that the file's text holds no XML
    // element; nothing for text that was not read from a file.
    void ReportUnreadableText() const;

private:
    String m_text;
    bool m_textFromFile = false;
};

} // namespace EngineCore
} // namespace Orrery
