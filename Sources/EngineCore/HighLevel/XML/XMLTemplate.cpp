/*
 * Holds the text of an XML file as one string and leaves the parsing to whoever reads it. Load
 * fills the string and marks it as the file's; ReportUnreadableText reports damage only while that
 * mark stands, and Reload drops both before loading again.
 */
#include "XMLTemplate.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

XMLTemplate::XMLTemplate() : Resource(kResourceTypeXMLTemplate) { SetFlag(kResourceFlagSavable); }

void XMLTemplate::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool XMLTemplate::Load()
{
    SetLocked(true);
    String path = GetFileName(nullptr);
    File file;
    // Text without separators reads as one token: the whole file.
    if (!file.OpenForLoad(path.GetBuffer(), false, "", false, 0, false))
    {
        SetLocked(false);
        WarnCannotOpenForLoad(path);
        return false;
    }
    file.ReadString(m_text);
    m_textFromFile = true;
    file.Close();
    SetLocked(false);
    NotifyLoaded();
    return true;
}

void XMLTemplate::ReportUnreadableText() const
{
    if (m_textFromFile)
        ReportDamage("not an XML document");
}

bool XMLTemplate::Reload()
{
    SetLocked(true);
    m_text.Empty();
    // Cleared with the text, so that a failed Load leaves an empty text that is not blamed on the
    // file.
    m_textFromFile = false;
    SetLocked(false);
    return Load() && OnReloaded();
}

bool XMLTemplate::Save(const String& path)
{
    OnWillSave();
    File file;
    if (!OpenFileForSave(file, false, path))
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not save XMLTemplate '%s'", GetName().GetBuffer());
        // Pairs with OnWillSave on this path, which returns before EndSave.
        OnSaved();
        return false;
    }
    file.WriteString(m_text);
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
