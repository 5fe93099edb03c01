/*
 * Keeps translated texts in nested tables and picks a language. SetString files descriptions under
 * language 0 and other texts under language, section and key, and GetString follows the same path
 * back. The description list governs the rest: each second new entry in it prompts a table for one
 * more language, so descriptions must be registered before that language's texts.
 */
#include "Localization.h"

#include "CRC32.h"
#include "Memory.h"
#include "System.h"

namespace Orrery {
namespace EngineCore {

namespace {
// The tables hold just this checksum and not the key text, so two keys with an equal checksum
// share one entry.
uint32_t KeyOf(const String& text) { return ComputeCRC32OfString(text.GetBuffer()); }

// Null when absent.
template <typename Table>
auto* Find(Table& table, uint32_t key)
{
    uint32_t index;
    // The deduced pointer type follows the constness of the table, which lets the const lookups
    // share this helper.
    return table.SearchIndex(key, index) ? &table.GetValueAt(index) : nullptr;
}
} // namespace

Localization::~Localization()
{
    for (uint32_t i = 0; i < m_languages.GetCount(); ++i)
        DestroySections(m_languages[i]);
    m_languages.RemoveAll();
}

// The text tables are owned through the pointers in the section table, so they are deleted before
// the table that lists them.
void Localization::DestroySections(SectionTable* sections)
{
    if (!sections)
        return;
    for (uint32_t i = 0; i < sections->GetCount(); ++i)
        Memory::Delete(sections->GetValueAt(i));
    Memory::Delete(sections);
}

void Localization::StoreText(TextTable& texts, const String& key, const String& text)
{
    String* stored = Find(texts, KeyOf(key));
    // A new key is stored even with an empty text; only an existing entry is protected from being
    // emptied.
    if (!stored)
        texts.Add(KeyOf(key), text);
    else if (!text.IsEmpty())
        *stored = text;
}

void Localization::SetLanguageListString(const String& key, const String& text)
{
    String* stored = Find(m_languageList, KeyOf(key));
    if (stored)
    {
        *stored = text;
        return;
    }
    if (!m_languageList.Add(KeyOf(key), text))
        return;
    // Two descriptions make a language: entry 2 adds the first table, entry 3 none, entry 4 the
    // second. Replacing a description returns earlier and adds nothing.
    if (m_languages.GetCount() < m_languageList.GetCount() / 2)
    {
        SectionTable* sections = Memory::New<SectionTable>(kMemCategoryNone);
        // m_languages becomes the owner; a negative result means it did not take the table.
        if (sections && m_languages.Add(sections) < 0)
            Memory::Delete(sections);
    }
}

Localization::TextTable* Localization::GetOrAddSection(SectionTable& sections, uint32_t sectionKey)
{
    if (TextTable** found = Find(sections, sectionKey))
        return *found;
    TextTable* texts = Memory::New<TextTable>(kMemCategoryNone);
    // A table that could not be entered would have no owner. The caller then gets null and drops
    // the text.
    if (texts && !sections.Add(sectionKey, texts))
    {
        Memory::Delete(texts);
        texts = nullptr;
    }
    return texts;
}

void Localization::SetString(uint32_t language, const String& section, String& key, String& text)
{
    if (language == 0)
    {
        SetLanguageListString(key, text);
        return;
    }
    uint32_t languages = m_languageList.GetCount() / 2;
    // The list can promise more languages than there are tables if an allocation failed, so both
    // counts are checked.
    if (language > languages || language > m_languages.GetCount())
        return;
    TextTable* texts = GetOrAddSection(*m_languages[language - 1], KeyOf(section));
    if (!texts)
        return;
    StoreText(*texts, key, text);
    if (key.Find("\\") < 0 && text.Find("\\") < 0)
        return;
    key.Replace("\\t", "\t");
    key.Replace("\\n", "\n");
    text.Replace("\\t", "\t");
    text.Replace("\\n", "\n");
    // If only the text held escapes, the key is unchanged and this replaces the raw text stored
    // above. If the key held them, both spellings can be looked up afterwards.
    StoreText(*texts, key, text);
}

// The result refers to a stored text or to the caller's own key, so key must outlive its use.
const String& Localization::GetString(uint32_t language, const String& section, const String& key) const
{
    if (language == 0)
    {
        const String* text = Find(m_languageList, KeyOf(key));
        return text ? *text : key;
    }
    if (language > m_languages.GetCount())
        return key;
    TextTable* const* texts = Find(*m_languages[language - 1], KeyOf(section));
    if (!texts)
        return key;
    const String* text = Find(**texts, KeyOf(key));
    return text ? *text : key;
}

uint32_t Localization::SelectLanguage(const char* shortDescription) const
{
    uint32_t entries = m_languageList.GetCount();
    if (entries == 0)
        return 0;
    String wanted(shortDescription);
    // Languages count from 1, and a half-registered one is left out: 5 entries search languages 1
    // and 2.
    for (uint32_t i = 1; i <= entries / 2; ++i)
    {
        String key;
        key.Format("Short_Language_Description_%u", i);
        const String* text = Find(m_languageList, KeyOf(key));
        if (text && *text == wanted)
            return i;
    }
    return m_languages.GetCount() ? 1 : 0;
}

uint32_t Localization::SelectSystemLanguage() const
{
    if (m_languageList.GetCount() < 3)
        return 1;
    return SelectLanguage(GetLanguageDescription(System::GetOSLanguage()));
}

const char* Localization::GetLanguageDescription(int code)
{
    // The position is the language code, so entries must not be reordered: 13 gives GER, and CHI
    // stands at both 6 and 34.
    static const char* const kDescriptions[] = {
        "Unknown", "ALB", "ARA", "BAH", "BUL", "CAT", "CHI", "CZE", "DAN", "DUT", "US", "FIN",
        "FR",      "GER", "GRE", "HEB", "HUN", "ICE", "ITA", "JAP", "KOR", "NOR", "POL", "POR",
        "RHA",     "ROM", "RUS", "SER", "SLO", "SPA", "SWE", "THA", "TUR", "URD", "CHI",
    };
    const int count = static_cast<int>(sizeof(kDescriptions) / sizeof(kDescriptions[0]));
    return code > 0 && code < count ? kDescriptions[code] : "Unknown";
}

} // namespace EngineCore
} // namespace Orrery
