// Damaged games as a player meets them: the demo's sources with a few more
// kinds of content (a sky texture, a texture a material names, a HUD
// template, a movie, a pixel map, an XML document, a particle system, a
// trail, a sound bank) are built once; each row packs them again with one
// entry damaged, so that the pack's own checks pass, and plays the game
// headless. The run ends with the damaged-content status and names the
// entry on standard error; the intact games end cleanly and say nothing
// there.
#include "EndToEndGame.h"

#include "EngineCore/LowLevel/Core/Compression.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace EndToEnd;
namespace fs = std::filesystem;

const int kDamagedContentStatus = 4;
const int kFrames = 3;

// What the demo's Game.txt gets besides its own lines.
const char* const kExtraContent = "texture name=Sky color=4080C0FF\n"
                                  "texture name=Tile color=C0C0C0FF\n"
                                  "material name=Tiled diffuse=FFFFFFFF ambient=FFFFFFFF texture=Tile\n"
                                  "pixelmap name=Canvas\n"
                                  "particles name=Sparks color=FFC040FF size=0.2 speed=40\n"
                                  "trail name=Wake color=80C0FFFF width=0.3 life=1\n"
                                  "sound name=Beep tone=440 seconds=0.2\n"
                                  "soundbank name=Bank sounds=Beep\n"
                                  "model name=Fountain mesh=Cube material=Tiled particles=Sparks trail=Wake "
                                  "soundbank=Bank ai=Watcher\n"
                                  "object name=Fountain model=Fountain at=0,3,0\n";

// A user model that shows the rest: the sky, the template, the movie and
// the pixel map; it logs what the XML document gave.
const char* const kExtras = "function Extras.onInit ( )\n"
                            "    local hUser = this.getUser ( )\n"
                            "    scene.setBackgroundTexture ( user.getScene ( hUser ), \"Sky\" )\n"
                            "    hud.newTemplateInstance ( hUser, \"Panel\", \"p\" )\n"
                            "    local hMovie = hud.newComponent ( hUser, hud.kComponentTypeMovie, \"Screen\" )\n"
                            "    hud.setMovieClip ( hMovie, \"Card\" )\n"
                            "    hud.playMovie ( hMovie )\n"
                            "    local hMap = hud.newComponent ( hUser, hud.kComponentTypePixelMap, \"Paper\" )\n"
                            "    hud.setPixelMap ( hMap, \"Canvas\" )\n"
                            "    local hXML = xml.newInstance ( )\n"
                            "    log.message ( \"Scores: \", xml.createFromResource ( hXML, \"Scores\" ), \", root \",\n"
                            "                  xml.getElementName ( xml.getRootElement ( hXML ) ) )\n"
                            "end\n";

const char* const kScores = "<?xml version=\"1.0\"?>\n"
                            "<scores>\n"
                            "  <score name=\"Ann\" points=\"120\"/>\n"
                            "  <score name=\"Bob\" points=\"95\"/>\n"
                            "</scores>\n";

// The fountain's model: on its last frame it logs how many particles its
// emitter draws and the largest of them.
const std::string kWatcher = "--@ variable frames number 0\n"
                             "--@ state Watching initial\n"
                             "function Watcher.Watching_onLoop ( )\n"
                             "    this.frames ( this.frames ( ) + 1 )\n"
                             "    if this.frames ( ) ~= " + std::to_string(kFrames - 1) + " then return end\n"
                             "    local hObject = this.getObject ( )\n"
                             "    local n = sfx.getParticleEmitterAliveParticleCountAt ( hObject, 0 )\n"
                             "    local largest = 0\n"
                             "    for i = 0, n - 1 do\n"
                             "        largest = math.max ( largest, math.abs ( "
                             "sfx.getParticleEmitterAliveParticleSizeAt ( hObject, 0, i ) ) )\n"
                             "    end\n"
                             "    log.message ( \"Watcher: \", n, \" particles, largest \", largest )\n"
                             "end\n";

enum Damage
{
    kJunk,      // 2000 bytes of noise in its place
    kEmpty,
    kHead,      // its first half overwritten
    kTail,      // its last quarter overwritten (4 bytes at least)
    kAfter16,   // its first 16 bytes kept, the rest overwritten
    kMissing,
    kFolder     // a folder in its place
};

const char* const kDamageNames[] = {"junk", "empty", "head overwritten", "tail overwritten", "after 16 bytes overwritten",
                                    "missing", "a folder"};

struct Row
{
    const char* entry;  // under the pack's root
    Damage damage;
    const char* named;  // what standard error names
};

// Each damage the reliability checks met that the pack's checks cannot see.
const Row kRows[] = {
    {"Resources/Textures/Sky.tga", kJunk, "entry 'Resources/Textures/Sky.tga'"},
    {"Resources/Textures/Sky.tga", kEmpty, "entry 'Resources/Textures/Sky.tga'"},
    {"Resources/Textures/Sky.tga", kHead, "entry 'Resources/Textures/Sky.tga'"},
    {"Resources/Textures/Tile.tga", kMissing, "resource 'Tile'"},
    {"Models/Crate.mdo", kJunk, "entry 'Models/Crate.mdo'"},
    {"Models/Crate.mdo", kTail, "entry 'Models/Crate.mdo'"},
    {"Models/Crate.mdo", kMissing, "resource 'Crate'"},
    {"Scenes/Demo.scn", kMissing, "Scenes/Demo.scn'"},
    {"Scenes/Demo.scn", kFolder, "Scenes/Demo.scn'"},
    {"Scenes/Demo.scn", kJunk, "entry 'Scenes/Demo.scn'"},
    {"Resources/Scripts/Conductor_Handler_onInit.lub", kJunk,
     "entry 'Resources/Scripts/Conductor_Handler_onInit.lub'"},
    {"Resources/Scripts/Conductor_Handler_onInit.lub", kEmpty,
     "entry 'Resources/Scripts/Conductor_Handler_onInit.lub'"},
    {"Resources/Scripts/Spinner_State_Spinning_onLoop.lub", kJunk,
     "entry 'Resources/Scripts/Spinner_State_Spinning_onLoop.lub'"},
    {"Resources/HUD/Panel.hud", kJunk, "entry 'Resources/HUD/Panel.hud'"},
    {"Resources/HUD/Panel.hud", kTail, "entry 'Resources/HUD/Panel.hud'"},
    {"Resources/Particles/Sparks.par", kAfter16, "entry 'Resources/Particles/Sparks.par'"},
    {"Resources/Particles/Sparks.par", kJunk, "entry 'Resources/Particles/Sparks.par'"},
    {"Resources/Meshes/Cube.msh", kTail, "entry 'Resources/Meshes/Cube.msh'"},
    {"Resources/Meshes/Cube.msh", kAfter16, "entry 'Resources/Meshes/Cube.msh'"},
    {"Resources/Meshes/Slab.msh", kJunk, "entry 'Resources/Meshes/Slab.msh'"},
    {"Resources/AIModels/Spinner.aim", kTail, "entry 'Resources/AIModels/Spinner.aim'"},
    {"Resources/AIModels/Scoreboard.aim", kJunk, "entry 'Resources/AIModels/Scoreboard.aim'"},
    {"Games/Demo.gam", kTail, "entry 'Games/Demo.gam'"},
    {"Resources/PixelMaps/Canvas.pmp", kTail, "entry 'Resources/PixelMaps/Canvas.pmp'"},
    {"Resources/PixelMaps/Canvas.pmp", kJunk, "entry 'Resources/PixelMaps/Canvas.pmp'"},
    {"Resources/Movies/Card.ogg", kJunk, "entry 'Resources/Movies/Card.ogg'"},
    {"Resources/Trails/Wake.tra", kTail, "entry 'Resources/Trails/Wake.tra'"},
    {"Resources/Fonts/Sans.fnt", kJunk, "entry 'Resources/Fonts/Sans.fnt'"},
    {"Resources/Sounds/Beep.snd", kJunk, "entry 'Resources/Sounds/Beep.snd'"},
    {"Resources/SoundBanks/Bank.snb", kTail, "entry 'Resources/SoundBanks/Bank.snb'"},
};

// Noise of a fixed seed, so that every run damages alike.
std::string Noise(size_t count, uint32_t seed)
{
    std::string bytes(count, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

void Overwrite(std::string& bytes, size_t at, uint32_t seed)
{
    if (at < bytes.size())
        bytes.replace(at, bytes.size() - at, Noise(bytes.size() - at, seed));
}

void Spoil(const fs::path& file, Damage damage, uint32_t seed)
{
    std::string bytes = CommandOracle::ReadFile(file.string());
    switch (damage)
    {
    case kJunk: bytes = Noise(2000, seed); break;
    case kEmpty: bytes.clear(); break;
    case kHead: bytes.replace(0, bytes.size() / 2, Noise(bytes.size() / 2, seed)); break;
    case kTail:
        Overwrite(bytes, bytes.size() - std::min(bytes.size(), std::max<size_t>(4, bytes.size() / 4)), seed);
        break;
    case kAfter16: Overwrite(bytes, 16, seed); break;
    case kMissing: fs::remove(file); return;
    case kFolder:
        fs::remove(file);
        fs::create_directories(file);
        CommandOracle::WriteFile((file / "Inside").string(), "x", 1);
        return;
    }
    CommandOracle::WriteFile(file.string(), bytes.data(), bytes.size());
}

struct Outcome
{
    int status = -1;
    std::string errors;
    std::string log;

    // What the fountain's model logged of its emitter: false when it did not.
    bool Watched(int& particles, float& largest) const
    {
        const size_t at = log.find("Watcher: ");
        return at != std::string::npos &&
               std::sscanf(log.c_str() + at, "Watcher: %d particles, largest %f", &particles, &largest) == 2;
    }
};

class DamagedGameTest : public ::testing::Test
{
protected:
    // The game's files before packing, built once for every test.
    static void SetUpTestSuite()
    {
        std::string pattern = CommandOracle::TemporaryPattern("lumo-damaged");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        s_folder = pattern;
        const fs::path source = fs::path(s_folder) / "Source";
        fs::copy(LUMO_DEMO_SOURCE_DIR, source, fs::copy_options::recursive);
        std::ofstream(source / "Game.txt", std::ios::app) << kExtraContent;
        std::string game = CommandOracle::ReadFile((source / "Game.txt").string());
        const std::string users = "user=Conductor,Scoreboard";
        game.replace(game.find(users), users.size(), users + ",Extras");
        std::ofstream(source / "Game.txt") << game;
        std::ofstream(source / "AIModels" / "Extras.lua") << kExtras;
        std::ofstream(source / "AIModels" / "Watcher.lua") << kWatcher;
        int status = -1;
        const std::string built = CommandOracle::Run(
            "'" LUMO_DEMO_BUILDER "' --source '" + source.string() + "' --content '" + s_folder +
                "/Content' --pack '" + s_folder + "/Built.kvk' --luac '" LUMO_LUAC "' 2>&1 && "
                "mkdir -p '" + s_folder + "/Content/Pack/Resources/HUD' '" + s_folder +
                "/Content/Pack/Resources/Movies' && "
                "/usr/bin/python3 '" LUMO_TEST_DATA_DIR "/HUD/hud_template.py' panel '" + s_folder +
                "/Content/Pack/Resources/HUD/Panel.hud' && "
                "'" LUMO_TEST_MOVIE_MAKER "' '" + s_folder +
                "/Content/Pack/Resources/Movies/Card.ogg' 64 48 30 1 30 0 44100 0",
            &status);
        ASSERT_EQ(status, 0) << built;
        const fs::path xml = fs::path(s_folder) / "Content/Pack/Resources/XML";
        fs::create_directories(xml);
        std::ofstream(xml / "Scores.xml") << kScores;
    }
    static void TearDownTestSuite() { CommandOracle::RemoveTree(s_folder); }

    // Packs the game's files, with the row's entry damaged when one is
    // given, into a game folder of its own and plays it.
    // alter, when given, changes the pack's files before that.
    static Outcome Play(const std::string& name, const Row* row, uint32_t seed,
                        const std::function<void(const fs::path&)>& alter = nullptr)
    {
        const fs::path folder = fs::path(s_folder) / name;
        fs::remove_all(folder);
        fs::create_directories(folder / "Game");
        fs::copy(fs::path(s_folder) / "Content" / "Pack", folder / "Pack", fs::copy_options::recursive);
        if (alter)
            alter(folder / "Pack");
        if (row)
            Spoil(folder / "Pack" / row->entry, row->damage, seed);
        Outcome outcome;
        // Movies are stored as they are, as games store them: a stream
        // reads its entry by ranges.
        CommandOracle::Run("'" LUMO_PACK_TOOL "' --store .ogg '" + (folder / "Pack").string() + "' '" +
                               (folder / "Game" / "LumoMain.kvk").string() + "' >/dev/null 2>&1 && "
                               "env -u DISPLAY -u WAYLAND_DISPLAY LUMO_DATA_HOME='" + (folder / "data").string() +
                               "' '" LUMO_BINARY "' '" + (folder / "Game").string() + "' --headless --size 160x120 "
                               "--frames " + std::to_string(kFrames) + " >/dev/null 2>'" +
                               (folder / "errors.txt").string() + "'",
                           &outcome.status);
        outcome.errors = CommandOracle::ReadFile((folder / "errors.txt").string());
        outcome.log = CommandOracle::ReadFile((folder / "data" / "Documents" / "LumoClient.log").string());
        fs::remove_all(folder);
        return outcome;
    }

    // play(i) for i below count, a few games at a time: each run is a
    // process of its own.
    static std::vector<Outcome> PlayEach(size_t count, const std::function<Outcome(size_t)>& play)
    {
        std::vector<Outcome> outcomes(count);
        std::atomic<size_t> next{0};
        std::vector<std::thread> players;
        for (int i = 0; i < 3; ++i)
            players.emplace_back([&] {
                for (size_t at; (at = next++) < count;)
                    outcomes[at] = play(at);
            });
        for (std::thread& player : players)
            player.join();
        return outcomes;
    }

    static std::string s_folder;
};

std::string DamagedGameTest::s_folder;

TEST_F(DamagedGameTest, EachDamageEndsTheRunWithTheDamagedContentStatusAndNamesItsEntry)
{
    const size_t count = sizeof(kRows) / sizeof(kRows[0]);
    const std::vector<Outcome> outcomes = PlayEach(count, [](size_t row) {
        return Play("row" + std::to_string(row), &kRows[row], static_cast<uint32_t>(row + 1));
    });
    for (size_t i = 0; i < count; ++i)
    {
        const std::string row = std::string(kRows[i].entry) + " (" + kDamageNames[kRows[i].damage] + ")";
        EXPECT_EQ(outcomes[i].status, kDamagedContentStatus) << row << "\n" << outcomes[i].errors;
        EXPECT_NE(outcomes[i].errors.find("lumo: the game ran with damaged content"), std::string::npos)
            << row << "\n" << outcomes[i].errors;
        EXPECT_NE(outcomes[i].errors.find(kRows[i].named), std::string::npos) << row << "\n" << outcomes[i].errors;
    }
}

TEST_F(DamagedGameTest, TheIntactGamesEndCleanlyAndSayNothingOnStandardError)
{
    const Outcome extended = Play("intact", nullptr, 0);
    EXPECT_EQ(extended.status, 0) << extended.errors;
    EXPECT_EQ(extended.errors, "");
    EXPECT_EQ(extended.log.find("Error while opening movie"), std::string::npos) << extended.log;
    // Its fountain emits: the count the damaged particle file is held to is
    // a count of something.
    int particles = 0;
    float largest = 0.0f;
    ASSERT_TRUE(extended.Watched(particles, largest)) << extended.log;
    EXPECT_GT(particles, 0);
    EXPECT_NE(extended.log.find("Scores: true, root scores"), std::string::npos) << extended.log;

    const std::string binary = LUMO_BINARY;
    const std::string demo = binary.substr(0, binary.rfind('/')) + "/Demo";
    int status = -1;
    const std::string demoData = s_folder + "/demo-data";
    const std::string errors = CommandOracle::Run("env -u DISPLAY -u WAYLAND_DISPLAY LUMO_DATA_HOME='" + demoData +
                                                      "' '" LUMO_BINARY "' '" + demo +
                                                      "' --headless --size 160x120 --frames 3 2>&1 >/dev/null",
                                                  &status);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "");
}

// Damage that its reader loaded around without a word: the game ended as
// if nothing were wrong. A compiled script whose tail is noise (Lua's loader
// took a size field for gigabytes, then called the chunk out of memory), an
// XML document that is junk, empty or cut (the script's document still gets
// its root element "xml"), a pixel map of a size no saved map has.
TEST_F(DamagedGameTest, DamageItsReaderLoadedAroundStillEndsTheRunWithTheDamagedContentStatus)
{
    const std::string script = "Resources/Scripts/Conductor_Handler_onInit.lub";
    const std::string scores = "Resources/XML/Scores.xml";
    const std::string canvas = "Resources/PixelMaps/Canvas.pmp";
    const struct
    {
        const std::string& entry;
        std::function<void(const fs::path&)> spoil;
        const char* logged; // what the game's scripts still log
    } cases[] = {
        {script, [](const fs::path& file) { Spoil(file, kTail, 4); }, "Scores: true, root scores"},
        {scores, [](const fs::path& file) { Spoil(file, kJunk, 1); }, "Scores: false, root xml"},
        {scores, [](const fs::path& file) { Spoil(file, kEmpty, 1); }, "Scores: false, root xml"},
        {scores,
         [](const fs::path& file) {
             const std::string bytes = CommandOracle::ReadFile(file.string());
             CommandOracle::WriteFile(file.string(), bytes.data(), bytes.size() / 2);
         },
         "Scores: false, root xml"},
        // Its last four bytes are its size, 4 x 4: saves keep 8 at least.
        {canvas,
         [](const fs::path& file) {
             std::string bytes = CommandOracle::ReadFile(file.string());
             bytes.replace(bytes.size() - 4, 4, std::string("\x04\0\x04\0", 4));
             CommandOracle::WriteFile(file.string(), bytes.data(), bytes.size());
         },
         "Scores: true, root scores"},
    };
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    const std::vector<Outcome> outcomes = PlayEach(count, [&](size_t i) {
        return Play("loaded-around" + std::to_string(i), nullptr, 0,
                    [&](const fs::path& pack) { cases[i].spoil(pack / cases[i].entry); });
    });
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].entry);
        EXPECT_EQ(outcomes[i].status, kDamagedContentStatus) << outcomes[i].errors;
        EXPECT_NE(outcomes[i].errors.find("entry '" + cases[i].entry + "'"), std::string::npos) << outcomes[i].errors;
        EXPECT_NE(outcomes[i].log.find(cases[i].logged), std::string::npos) << outcomes[i].log;
    }
}

// Rewrites an Ogg file with change made to a page of its audio (neither the
// headers' pages nor the last), which spans [at, next).
void ChangeMiddlePage(const fs::path& file, const std::function<void(std::string&, size_t at, size_t next)>& change)
{
    std::string bytes = CommandOracle::ReadFile(file.string());
    std::vector<size_t> pages;
    for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 4))
        pages.push_back(at);
    ASSERT_GE(pages.size(), 5u);
    change(bytes, pages[pages.size() / 2], pages[pages.size() / 2 + 1]);
    CommandOracle::WriteFile(file.string(), bytes.data(), bytes.size());
}

// The demo's music, which its script starts by name, replaced by junk,
// emptied or cut to its first half: music.playAdditional answered false
// and the run ended cleanly, with nothing said. Then, with the run's sound
// device (the null driver), junk and an empty file were listed as a
// resource without their pack and entry; and one byte flipped in a page,
// or a page lost, played around the hole and the run ended cleanly.
TEST_F(DamagedGameTest, DamagedMusicIsCountedAndNamed)
{
    const std::string entry = "Resources/Musics/Theme.mus";
    const struct
    {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        const char* said;  // what the listing says is wrong
    } cases[] = {
        {"junk", [](const fs::path& file) { Spoil(file, kJunk, 9); }, "not a music the device plays"},
        {"empty", [](const fs::path& file) { Spoil(file, kEmpty, 9); }, "empty or unreadable"},
        {"cut",
         [](const fs::path& file) {
             const std::string bytes = CommandOracle::ReadFile(file.string());
             CommandOracle::WriteFile(file.string(), bytes.data(), bytes.size() / 2);
         },
         "cut short"},
        {"flipped",
         [](const fs::path& file) {
             ChangeMiddlePage(file, [](std::string& bytes, size_t at, size_t next) { bytes[(at + next) / 2] ^= 0x10; });
         },
         "fails its checksum"},
        {"lost",
         [](const fs::path& file) {
             ChangeMiddlePage(file, [](std::string& bytes, size_t at, size_t next) { bytes.erase(at, next - at); });
         },
         "the page numbers skip"},
    };
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    const std::vector<Outcome> outcomes = PlayEach(count, [&](size_t i) {
        return Play(std::string("music-") + cases[i].what, nullptr, 0,
                    [&](const fs::path& pack) { cases[i].spoil(pack / entry); });
    });
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(outcomes[i].status, kDamagedContentStatus) << outcomes[i].errors;
        const size_t named = outcomes[i].errors.find("', entry '" + entry + "': ");
        EXPECT_NE(named, std::string::npos) << outcomes[i].errors;
        if (named == std::string::npos)
            continue;
        const size_t end = outcomes[i].errors.find('\n', named);
        EXPECT_NE(outcomes[i].errors.substr(named, end - named).find(cases[i].said), std::string::npos)
            << outcomes[i].errors;
        EXPECT_EQ(outcomes[i].errors.find("lumo:   resource 'Theme'"), std::string::npos) << outcomes[i].errors;
    }
}

// The sky stored only in another of the image formats a texture is looked
// for: one this runtime has no reader for here is no damage, while a file
// of a format it reads that is junk is.
TEST_F(DamagedGameTest, AnImageInAFormatTheDeviceCannotReadIsNoDamageButAJunkOneIs)
{
    const struct
    {
        const char* extension;
        bool junk;
        int status;
    } cases[] = {{"gxt", false, 0}, {"dds", true, kDamagedContentStatus}};
    for (const auto& c : cases)
    {
        const std::string entry = std::string("Resources/Textures/Sky.") + c.extension;
        const Row row = {entry.c_str(), kJunk, ""};
        const Outcome outcome = Play("format", c.junk ? &row : nullptr, 7, [&](const fs::path& pack) {
            fs::rename(pack / "Resources/Textures/Sky.tga", pack / entry);
        });
        EXPECT_EQ(outcome.status, c.status) << entry << "\n" << outcome.errors;
        if (c.junk)
            EXPECT_NE(outcome.errors.find("entry '" + entry + "'"), std::string::npos) << outcome.errors;
        else
            EXPECT_EQ(outcome.errors, "") << entry;
    }
}

// A movie with one byte flipped in the page of its pictures (the movie's
// last 194 bytes), in the page's head or in its body: the page no longer
// matches its checksum, and the player skipped it in silence while the run
// ended cleanly.
TEST_F(DamagedGameTest, AMovieWithOneFlippedByteIsDamagedContent)
{
    const std::string entry = "Resources/Movies/Card.ogg";
    for (const size_t fromTheEnd : {150u, 1u})
    {
        SCOPED_TRACE(fromTheEnd);
        const Outcome outcome = Play("flipped", nullptr, 0, [&](const fs::path& pack) {
            std::string bytes = CommandOracle::ReadFile((pack / entry).string());
            ASSERT_GT(bytes.size(), fromTheEnd);
            bytes[bytes.size() - fromTheEnd] ^= 0x10;
            CommandOracle::WriteFile((pack / entry).string(), bytes.data(), bytes.size());
        });
        EXPECT_EQ(outcome.status, kDamagedContentStatus) << outcome.errors;
        EXPECT_NE(outcome.errors.find("entry '" + entry + "'"), std::string::npos) << outcome.errors;
    }
}

// A particle file whose first 16 bytes were kept and the rest overwritten
// gave its emitter up to 8192 particles of any size, and every frame took
// hundreds of milliseconds to fill them: the emitter now draws no more
// particles, and none larger, than a damaged file is trusted with.
TEST_F(DamagedGameTest, ADamagedParticleFileNoLongerFillsTheFrameWithGarbageParticles)
{
    const Row damaged = {"Resources/Particles/Sparks.par", kAfter16, "entry 'Resources/Particles/Sparks.par'"};
    for (uint32_t seed : {1u, 2u, 3u})
    {
        const Outcome outcome = Play("sparks", &damaged, seed);
        EXPECT_EQ(outcome.status, kDamagedContentStatus) << outcome.errors;
        EXPECT_NE(outcome.errors.find(damaged.named), std::string::npos) << outcome.errors;
        int particles = -1;
        float largest = -1.0f;
        ASSERT_TRUE(outcome.Watched(particles, largest)) << outcome.log;
        using Orrery::EngineCore::GFXParticleSystem;
        EXPECT_LE(particles, GFXParticleSystem::kDamagedFileMaxParticles) << "seed " << seed;
        EXPECT_LE(largest, GFXParticleSystem::kDamagedFileMaxSize * GFXParticleSystem::kDamagedFileMaxSize)
            << "seed " << seed;
    }
}

// A DDZ file of the sky whose header reads but whose compressed stream is
// cut or fails its checksum: the texture search went on in silence, as it
// should, but the run ended cleanly as if nothing were wrong.
TEST_F(DamagedGameTest, ADDZWithADamagedStreamIsCountedAndNamed)
{
    const std::string entry = "Resources/Textures/Sky.ddz";
    // 8 x 8 pixels of 32 bits: magic, header size, height, width, pixel
    // flags (RGB with alpha) and bit count.
    std::string intact(128, '\0');
    const auto put = [&intact](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            intact[at + i] = static_cast<char>(value >> (8 * i));
    };
    intact.replace(0, 4, "DDZ ");
    put(4, 124);
    put(12, 8);
    put(16, 8);
    put(80, 0x41);
    put(88, 32);
    const std::string pixels(8 * 8 * 4, '\x80');
    std::string packed(512, '\0');
    uint32_t packedSize = static_cast<uint32_t>(packed.size());
    ASSERT_TRUE(Orrery::EngineCore::Compression::CompressZlib(reinterpret_cast<const uint8_t*>(pixels.data()),
                                                              static_cast<uint32_t>(pixels.size()),
                                                              reinterpret_cast<uint8_t*>(&packed[0]), packedSize));
    intact += packed.substr(0, packedSize);
    std::string flipped = intact;
    // The stream's last byte is part of its checksum: a flip there always
    // shows, where one in the middle may fall in unused bits.
    flipped.back() ^= 0x10;
    const struct
    {
        const char* what;
        std::string bytes;
        int status;
    } cases[] = {
        {"intact", intact, 0},
        {"cut", intact.substr(0, 128 + packedSize / 2), kDamagedContentStatus},
        {"flipped", flipped, kDamagedContentStatus},
    };
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    const std::vector<Outcome> outcomes = PlayEach(count, [&](size_t i) {
        // Beside the sky's TGA file, which the search goes on to.
        return Play(std::string("ddz-") + cases[i].what, nullptr, 0, [&](const fs::path& pack) {
            CommandOracle::WriteFile((pack / entry).string(), cases[i].bytes.data(), cases[i].bytes.size());
        });
    });
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(outcomes[i].status, cases[i].status) << outcomes[i].errors;
        if (cases[i].status == 0)
            EXPECT_EQ(outcomes[i].errors, "");
        else
            EXPECT_NE(outcomes[i].errors.find("entry '" + entry + "'"), std::string::npos) << outcomes[i].errors;
    }
}

} // namespace
