// The engine's localisation tables: a language list (language 0: short and
// long description of each language) and, per language 1, 2, ..., texts by
// section and key, both identified by their CRC-32. Core library; owned by
// the Kernel (created at initialisation, deleted at shutdown); the client
// registers its built-in texts into it. Main thread only.
#pragma once

#include "IntegerHashTable.h"
#include "String.h"

namespace Orrery {
namespace EngineCore {

class Localization
{
public:
    Localization() = default;
    ~Localization();
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    // Language 0 keeps the text by key alone (a language's description) and
    // adds a language table per pair of entries. Language i keeps it in its
    // table; a present key takes only a non-empty text. A key or text with a
    // backslash is unescaped in place ("\t", "\n") and stored again under the
    // unescaped key. Other languages are ignored.
    void SetString(uint32_t language, const String& section, String& key, String& text);
    // The stored text, or the key itself when absent.
    const String& GetString(uint32_t language, const String& section, const String& key) const;

    // The language whose "Short_Language_Description_%i" holds the text;
    // else 1 when languages exist, 0 when none do.
    uint32_t SelectLanguage(const char* shortDescription) const;
    // SelectLanguage of the device language's short description; 1 while
    // fewer than 3 descriptions are registered.
    uint32_t SelectSystemLanguage() const;

    uint32_t GetLanguageCount() const { return m_languages.GetCount(); }
    String& GetName() { return m_name; }

    // Short description of a device language code ("FR", "US", ...),
    // "Unknown" for 0 and codes from 35 up.
    static const char* GetLanguageDescription(int code);

private:
    typedef IntegerHashTable<String, kMemCategoryNone> TextTable;
    typedef IntegerHashTable<TextTable*, kMemCategoryNone> SectionTable;

    void SetLanguageListString(const String& key, const String& text);
    TextTable* GetOrAddSection(SectionTable& sections, uint32_t sectionKey);
    static void StoreText(TextTable& texts, const String& key, const String& text);
    static void DestroySections(SectionTable* sections);

    String m_name;
    TextTable m_languageList;
    Array<SectionTable*, kMemCategoryNone> m_languages;
};

} // namespace EngineCore
} // namespace Orrery
