/*
 * Holds a constant table of user-facing texts and copies it row by row into the Kernel's
 * localisation tables. RegisterLocalizedStrings walks the rows that GetLocalizedStringRows hands
 * out, settles the text of each one and passes it to SetString. The row order is the registration
 * order, so moving rows changes what the engine receives first. The about version is the one text
 * completed at run time, from a fixed prefix and the platform's engine version. GetLocalizedString
 * stands apart from this path: it reads neither the table nor the Kernel, so it gives the same
 * answer before and after registration.
 */
#include "ClientLocalizedStrings.h"

#include "ClientCore/Engine/ClientPlatform.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Localization.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

// The extern declaration in the header gives this pointer external linkage. A const at namespace
// scope is otherwise local to its source file, and other files that use the name would fail to
// link.
const char* const kAboutWebLine = "Web : https://lumo.example.org";
// Like the web line, this serves as a row's key with a null text, so the same line is registered
// as both key and text for languages 2 and 3.
const char* const kAboutContactLine = "Contact : contact@lumo.example.org";

namespace {
// Rows of this table carry language 0, and the number that ends each key is the language it
// describes: Short_Language_Description_1 is "FR" and Long_Language_Description_2 is "English". A
// further language would need its own short and long row here, ahead of its texts.
const char* const kLanguageTable = "_Localization";
// This constant and kAboutVersionKey are named both in the rows and in RegisterLocalizedStrings,
// which recognises the version row by comparing pointers, not characters. A row that spelled out
// "About" or "Version" as a literal might not match, and would then be registered with its key as
// text.
const char* const kAboutTable = "About";
const char* const kAboutVersionKey = "Version";
// The trailing space belongs to the text: the engine version is appended directly after it.
const char* const kVersionPrefix = "ver. ";

// Registration order: the language table, then each language table by table.
const LocalizedStringRow kLocalizedStringRows[] = {
    {0, kLanguageTable, "Short_Language_Description_1", "FR"},
    {0, kLanguageTable, "Short_Language_Description_2", "US"},
    {0, kLanguageTable, "Short_Language_Description_3", "Unknown"},
    {0, kLanguageTable, "Long_Language_Description_1", "Fran\xE7" "ais"},
    {0, kLanguageTable, "Long_Language_Description_2", "English"},
    {0, kLanguageTable, "Long_Language_Description_3", "Unknown"},
    {1, "Console", "Copy to Clipbloard", "Copier vers le presse-papier"},
    {1, "Console", "Hide", "Cacher"},
    {1, "TovaleLauncher", "Demo", "Applications"},
    {1, "TovaleLauncher", "Options", nullptr},
    {1, "TovaleLauncher", "Quitter", nullptr},
    {1, "TovaleLauncher", "Back", "Retour"},
    {1, "Menu_Options", "FullScreen", "Plein \xE9" "cran"},
    {1, "Menu_Options", "Mute", "Muet"},
    {1, "Menu_Options", "Music", "Musique"},
    {1, "Menu_Options", "Options...", nullptr},
    {1, "Menu_Options", "About Quarnel...", "A propos de Velkor Player..."},
    {1, "ClientCore_Error", "Quarnel Engine Error", "Erreur Quarnel"},
    {1, "ClientCore_Error", "An application is already running", "Ce plugin est dej\xE0 en cours d'utilisation."},
    {1, "ClientCore_Error", "Unexpected Error occured", "Une erreur inattendue s'est produite. Si le probl\xE8me persiste, contactez un responsable informatique."},
    {1, "ClientCore_Error", "Cannot authenticate to server", "Impossible de s'authentifier aupr\xE8s du serveur"},
    {1, "ClientCore_Error", "Cannot create Graphics Device", "Votre mat\xE9riel ne permet pas d'afficher des graphismes 3D en temps r\xE9" "el. Tentez de mettre \xE0 jour vos pilotes d'affichage."},
    {1, "ClientCore_Error", "Cannot load Application", "Impossible de charger l'application"},
    {1, "ClientCore_Error", "Cannot connect to proxy server", "Impossible de se connecter au serveur proxy"},
    {1, "ClientCore_Error", "Need Authentification for Proxy Connection", "Le serveur proxy requiert une authentification"},
    {1, "ClientCore_Error", "Proxy Connection Denied", "Connexion au serveur proxy refus\xE9" "e"},
    {1, "ClientCore_Error", "Unable to connect to", "Impossible de se connecter \xE0"},
    {1, "ClientCore_Error", "No Application File specified", "Aucun fichier sp\xE9" "cifi\xE9 pour le chargement de l'application"},
    {1, "ClientCore_Error", "Local File doesn't exist", "Ce fichier local n'existe pas"},
    {1, "ClientCore_Error", "Cannot create connection", "Impossible de cr\xE9" "er la connexion"},
    {1, "ClientCore_Error", "Distant File doesn't exist", "Ce fichier distant n'existe pas"},
    {1, "ClientCore_Error", "Malformed network configuration", "Fichier de configuration r\xE9seau corrompu"},
    {1, "ClientCore_Error", "server declaration missing", "D\xE9" "claration du serveur manquante"},
    {1, "ClientCore_Error", "server type missing", "Type du serveur manquant"},
    {1, "ClientCore_Error", "Server owner missing", "Utilisateur du serveur manquant"},
    {1, "ClientCore_Error", "Server address missing", "Adresse du serveur manquant"},
    {1, "ClientCore_Error", "User declaration missing", "D\xE9" "claration des utilisateurs manquante"},
    {1, "ClientCore_Error", "User id missing", "Identification d'utilisateurs manquante"},
    {1, "ClientCore_Error", "User connection missing", "Connexion d'utilisateur manquante"},
    {1, "ClientCore_Error", "No Information Server set", "Information sur le serveur manquante"},
    {1, "ClientCore_Error", "No connection set for user", "Aucune connexion \xE9tablie pour l'utilisateur"},
    {1, "ClientCore_Error", "Application CRC Failed", "V\xE9rification CRC de l'application a echou\xE9" "e"},
    {1, "ClientCore_Error", "Unable to load data file", "Impossible de charger le fichier"},
    {1, "ClientCore_Error", "Disconnect by server", "La connexion au serveur a \xE9t\xE9 arr\xE9t\xE9" "e"},
    {1, "ClientCore_Error", "Disconnect from server", "La connexion au serveur a \xE9t\xE9 perdue"},
    {1, "ClientCore_Error", "Cannot connect to server", "Impossible de se connecter au serveur"},
    {1, "ClientCore_Message", "Some changes will be effective at next use of this plugin", "Certains changements ne seront effectifs qu'au prochain d\xE9marrage du plugin."},
    {2, "Console", "Copy to Clipboard", nullptr},
    {2, "Console", "Hide", nullptr},
    {2, kAboutTable, kAboutVersionKey, nullptr},
    {2, kAboutTable, kAboutWebLine, nullptr},
    {2, kAboutTable, kAboutContactLine, nullptr},
    {2, "TovaleLauncher", "Demo", "Applications"},
    {2, "TovaleLauncher", "Options", nullptr},
    {2, "TovaleLauncher", "Quitter", "Quit"},
    {2, "TovaleLauncher", "Back", nullptr},
    {2, "Menu_Options", "FullScreen", nullptr},
    {2, "Menu_Options", "Mute", nullptr},
    {2, "Menu_Options", "Music", nullptr},
    {2, "Menu_Options", "Options...", nullptr},
    {2, "Menu_Options", "About Quarnel...", "About Velkor Player..."},
    {2, "ClientCore_Error", "Quarnel Engine Error", nullptr},
    {2, "ClientCore_Error", "An application is already running", nullptr},
    {2, "ClientCore_Error", "Unexpected Error occured", "An unexpected error occured. if the problem persists, contact your system administrator."},
    {2, "ClientCore_Error", "Cannot authenticate to server", nullptr},
    {2, "ClientCore_Error", "Cannot create Graphics Device", "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D graphics."},
    {2, "ClientCore_Error", "Cannot load Application", nullptr},
    {2, "ClientCore_Error", "Cannot connect to proxy server", nullptr},
    {2, "ClientCore_Error", "Need Authentification for Proxy Connection", nullptr},
    {2, "ClientCore_Error", "Proxy Connection Denied", nullptr},
    {2, "ClientCore_Error", "Unable to connect to", nullptr},
    {2, "ClientCore_Error", "No Application File specified", nullptr},
    {2, "ClientCore_Error", "Local File doesn't exist", nullptr},
    {2, "ClientCore_Error", "Cannot create connection", nullptr},
    {2, "ClientCore_Error", "Distant File doesn't exist", nullptr},
    {2, "ClientCore_Error", "Malformed network configuration", nullptr},
    {2, "ClientCore_Error", "server declaration missing", "Server declaration missing"},
    {2, "ClientCore_Error", "server type missing", "Server type missing"},
    {2, "ClientCore_Error", "Server owner missing", nullptr},
    {2, "ClientCore_Error", "Server address missing", nullptr},
    {2, "ClientCore_Error", "User declaration missing", nullptr},
    {2, "ClientCore_Error", "User id missing", nullptr},
    {2, "ClientCore_Error", "User connection missing", nullptr},
    {2, "ClientCore_Error", "No Information Server set", nullptr},
    {2, "ClientCore_Error", "No connection set for user", nullptr},
    {2, "ClientCore_Error", "Application CRC Failed", nullptr},
    {2, "ClientCore_Error", "Unable to load data file", nullptr},
    {2, "ClientCore_Error", "Disconnect by server", nullptr},
    {2, "ClientCore_Error", "Disconnect from server", nullptr},
    {2, "ClientCore_Error", "Cannot connect to server", nullptr},
    {2, "ClientCore_Message", "Some changes will be effective at next use of this plugin", nullptr},
    {3, "Console", "Copy to Clipboard", nullptr},
    {3, "Console", "Hide", nullptr},
    {3, kAboutTable, kAboutVersionKey, nullptr},
    {3, kAboutTable, kAboutWebLine, nullptr},
    {3, kAboutTable, kAboutContactLine, nullptr},
    {3, "TovaleLauncher", "Demo", "Applications"},
    {3, "TovaleLauncher", "Options", nullptr},
    {3, "TovaleLauncher", "Quitter", "Quit"},
    {3, "TovaleLauncher", "Back", nullptr},
    {3, "Menu_Options", "FullScreen", nullptr},
    {3, "Menu_Options", "Music", nullptr},
    {3, "Menu_Options", "Options...", nullptr},
    {3, "Menu_Options", "About Quarnel...", "About  Velkor Player..."},
    {3, "Menu_Options", "Sound Effect", nullptr},
    {3, "Menu_Options", "Send Log", nullptr},
    {3, "Menu_Options", "Show Log", nullptr},
    {3, "Menu_Options", "Video", nullptr},
    {3, "Menu_Options", "Sound", nullptr},
    {3, "Menu_Options", "Tools", nullptr},
    {3, "Menu_Options", "Options", "Velkor Web Player Options"},
    {3, "Menu_Options", "Online support", nullptr},
    {3, "Menu_Options", "Ok", nullptr},
    {3, "Menu_Options", "Cancel", nullptr},
    {3, "ClientCore_Error", "Quarnel Engine Error", nullptr},
    {3, "ClientCore_Error", "An application is already running", nullptr},
    {3, "ClientCore_Error", "Unexpected Error occured", "An unexpected error occured. if the problem persists, contact your system administrator."},
    {3, "ClientCore_Error", "Cannot authenticate to server", nullptr},
    {3, "ClientCore_Error", "Cannot create Graphics Device", "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D graphics."},
    {3, "ClientCore_Error", "Cannot load Application", nullptr},
    {3, "ClientCore_Error", "Cannot connect to proxy server", nullptr},
    {3, "ClientCore_Error", "Need Authentification for Proxy Connection", nullptr},
    {3, "ClientCore_Error", "Proxy Connection Denied", nullptr},
    {3, "ClientCore_Error", "Unable to connect to", nullptr},
    {3, "ClientCore_Error", "No Application File specified", nullptr},
    {3, "ClientCore_Error", "Local File doesn't exist", nullptr},
    {3, "ClientCore_Error", "Cannot create connection", nullptr},
    {3, "ClientCore_Error", "Distant File doesn't exist", nullptr},
    {3, "ClientCore_Error", "Malformed network configuration", nullptr},
    {3, "ClientCore_Error", "server declaration missing", "Server declaration missing"},
    {3, "ClientCore_Error", "server type missing", "Server type missing"},
    {3, "ClientCore_Error", "Server owner missing", nullptr},
    {3, "ClientCore_Error", "Server address missing", nullptr},
    {3, "ClientCore_Error", "User declaration missing", nullptr},
    {3, "ClientCore_Error", "User id missing", nullptr},
    {3, "ClientCore_Error", "User connection missing", nullptr},
    {3, "ClientCore_Error", "No Information Server set", nullptr},
    {3, "ClientCore_Error", "No connection set for user", nullptr},
    {3, "ClientCore_Error", "Application CRC Failed", nullptr},
    {3, "ClientCore_Error", "Unable to load data file", nullptr},
    {3, "ClientCore_Error", "Disconnect by server", nullptr},
    {3, "ClientCore_Error", "Disconnect from server", nullptr},
    {3, "ClientCore_Error", "Cannot connect to server", nullptr},
    {3, "ClientCore_Message", "Some changes will be effective at next use of this plugin", nullptr},
};
} // namespace

// Some texts above are split into two adjacent literals because a hex escape takes in every hex
// digit that follows it. In "Fran\xE7" "ais" the split keeps the "a" out of the escape; written in
// one piece, the escape would read as E7A. An escape followed by a space or by a letter beyond f,
// as in "probl\xE8me", needs no split. Keep to this when editing the accented texts.
const LocalizedStringRow* GetLocalizedStringRows(uint32_t& count)
{
    // The count follows the array's size, so rows can be added or removed without changing a
    // number elsewhere. With 8-byte pointers a row takes 32 bytes, padding included, so the six
    // language 0 rows alone would give 192 / 32 = 6.
    count = static_cast<uint32_t>(sizeof(kLocalizedStringRows) / sizeof(kLocalizedStringRows[0]));
    // The array has static storage: the pointer stays valid for the whole run, and the caller must
    // not free it.
    return kLocalizedStringRows;
}

// Takes no arguments and keeps no state of its own, so a second call passes the same rows to
// SetString again. ClientOptions::SetClientEngine calls it on each binding to a non-null engine.
void RegisterLocalizedStrings()
{
    // The Kernel must already exist, because its pointer is used directly; only the localisation
    // tables may be absent.
    Localization* tables = Kernel::GetInstance()->GetLocalization();
    // Without tables nothing is registered and the caller is not told.
    if (!tables)
        return;
    // Built once ahead of the loop, since the version rows of languages 2 and 3 share the same
    // text.
    String version(kVersionPrefix);
    version += ClientPlatform::kEngineVersion;
    // Left unset here because GetLocalizedStringRows writes it before the loop reads it.
    uint32_t count;
    const LocalizedStringRow* rows = GetLocalizedStringRows(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const LocalizedStringRow& row = rows[i];
        // The tables may unescape both in place: copies are handed over.
        String key(row.key);
        // The text is settled in three steps. A text in the row wins: "Hide" in language 1 becomes
        // "Cacher". A null text in the about version row takes the string built above. Any other
        // null text falls back to the key: "Hide" in language 2 stays "Hide". The version test
        // must come before the fallback, or the about box entry would read just "Version".
        String text;
        if (row.text)
            text = row.text;
        else if (row.key == kAboutVersionKey && row.table == kAboutTable)
            text = version;
        else
            text = row.key;
        // The table name goes in as a temporary, while key and text are named strings made afresh
        // on each pass. A change made to them in place therefore ends with this row and reaches
        // neither the constant table nor the shared version string.
        tables->SetString(row.language, String(row.table), key, text);
    }
}

// A null key gives an empty string, as a String is never built from a null pointer here. The table
// argument is unnamed because it plays no part: "Mute" in "Menu_Options" returns "Mute", although
// language 1 registers "Muet" for it.
EngineCore::String GetLocalizedString(const char*, const char* key) { return EngineCore::String(key ? key : ""); }

} // namespace ClientCore
} // namespace Orrery
