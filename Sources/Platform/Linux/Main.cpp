// The lumo executable: the Linux application shell. It reads the launch flags
// and the game folder (by default the Demo folder beside the program), refuses
// a folder without a game, sets up the log (console sinks and the log file in
// the Documents folder), gives the engine the view's context for its surfaces
// and runs the application delegate (which builds the view, and the view the
// client on the folder's packs) until the game quits, SIGTERM comes, the
// window is closed or the frame limit is reached; then it writes the
// screenshot and reports, with the content the game could not read.
// Without a display the run is headless: a fixed number of frames and a
// screenshot in the Documents folder. The console is quiet unless --verbose:
// a banner, the engine's warnings and errors, and the final lines.
#include "LumoEngine_AppDelegate.h"
#include "LumoEngine_EAGLView.h"
#include "LumoEngine_ViewController.h"

#include "Host/Process/HostApplication.h"
#include "Host/Display/HostDisplayWatch.h"
#include "Host/Display/HostEAGLContext.h"
#include "Host/Process/HostFolders.h"
#include "Host/Process/HostLog.h"
#include "Host/Network/HostPeerSession.h"
#include "Host/Process/HostShellConfig.h"
#include "Host/Media/HostSoundLibraries.h"
#include "Host/Input/HostVibrator.h"
#include "Host/Display/HostViewGLContext.h"
#include "Host/Display/HostWindow.h"

#include "ClientCore/Engine/ClientPlatform.h"
#include "ClientCore/Network/KVBIN/KVBINBluetooth.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameScreenshot.h"
#include "EngineCore/HighLevel/Scripting/ScriptErrors.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "EngineCore/LowLevel/Core/System.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using Orrery::EngineCore::Buffer;
using Orrery::EngineCore::ContentDamage;
using Orrery::EngineCore::FileUtils;
using Orrery::EngineCore::Game;
namespace GameScreenshot = Orrery::EngineCore::GameScreenshot;
using Orrery::EngineCore::Log;
using Orrery::EngineCore::PakFile;
using Orrery::EngineCore::Printable;
using Orrery::EngineCore::ScopeGuard;
using Orrery::EngineCore::ScriptErrors;
using Orrery::EngineCore::String;
using namespace Orrery::Platform;

namespace {
const char* const kDefaultGameFolder = "/Demo";
const char* const kMainPack = "LumoMain.kvk";
const char* const kStartupPack = "LumoStartup.kvk";
const char* const kLogFile = "/LumoClient.log";
// A pack's game file: "Games/<name>.gam".
const char* const kGameFileFolder = "Games/";
const char* const kGameFileSuffix = "gam";
// The damaged items a report lists; the rest are counted.
const uint32_t kListedDamage = 8;
// A headless run ends by itself, with this frame and this image by default.
const long kHeadlessFrames = 120;
const char* const kHeadlessScreenshot = "/LumoScreenshot.bmp";
const uint32_t kRGBA = 4;
const uint8_t kOpaque = 0xFF;
const double kMillisecondsPerSecond = 1000.0;

// What the runtime's quit asked for; -1 before it.
int s_runtimeExit = -1;

// The view's colour image (the frame it presented last), encoded by the
// engine's screenshot encoder for the format; empty when written, else why not.
std::string WriteScreenshot(LumoEngine_EAGLView& view, const std::string& path, GameScreenshot::ImageFormat format)
{
    std::vector<uint8_t> pixels;
    uint32_t width = static_cast<uint32_t>(view.GetBackingWidth());
    uint32_t height = static_cast<uint32_t>(view.GetBackingHeight());
    Buffer image;
    if (!HostEAGLContext::SetCurrent(view.GetContext()) ||
        !view.GetContext()->ReadPixels(view.GetFramebuffer(), static_cast<int>(width), static_cast<int>(height),
                                       pixels))
        return "the last frame could not be read back";
    // The frame's alpha is whatever its materials left (0 on many floors):
    // image viewers would show the page through it.
    for (size_t alpha = kRGBA - 1; alpha < pixels.size(); alpha += kRGBA)
        pixels[alpha] = kOpaque;
    if (!GameScreenshot::Encode(format, width, height, kRGBA, pixels.data(), image))
        return "the last frame could not be encoded";
    // As saves are written: beside the file, which stays whole when the disk
    // or the file-size limit stops the write.
    if (!FileUtils::WriteWhole(path.c_str(), image.GetData(), image.GetSize()))
        return strerror(errno);
    return "";
}

// Why the screenshot cannot be written where asked, before the run: the
// folder must exist and take a new file, and a file there be a plain file
// (a named pipe no one reads would hold the run's end in its open) that is
// writable.
std::string UnwritableScreenshot(const std::string& path)
{
    if (HostFolders::IsFolder(path.c_str()))
        return "it is a folder";
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return S_ISFIFO(existing.st_mode) ? "it is a named pipe, not a plain file"
               : S_ISCHR(existing.st_mode) || S_ISBLK(existing.st_mode) ? "it is a device, not a plain file"
               : S_ISSOCK(existing.st_mode) ? "it is a socket, not a plain file"
                                            : "it is not a plain file";
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!HostFolders::IsFolder(folder.c_str()))
        return "the folder '" + folder + "' does not exist";
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0)
        return "the file is not writable (" + std::string(strerror(errno)) + ")";
    // The image is written beside the file first, even over one that is there.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder '" + folder + "' is not writable (" + std::string(strerror(errno)) + ")";
    return "";
}

// Why the pack cannot be read (the system's reason); empty when it opens.
std::string UnopenablePack(const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return strerror(errno);
    close(file);
    return "";
}

// Why the folder has no game to play; empty when it holds its main pack and
// the packs there can be opened (the client would call them damaged).
std::string MissingGame(const std::string& folder)
{
    if (HostFolders::IsFile(folder.c_str()))
        return "it is a file, not a folder (give the folder that holds " + std::string(kMainPack) + ")";
    if (!HostFolders::IsFolder(folder.c_str()))
        return "the folder does not exist";
    if (!HostFolders::IsFile((folder + "/" + kMainPack).c_str()))
        return std::string("it holds no ") + kMainPack;
    for (const char* pack : {kMainPack, kStartupPack})
    {
        const std::string path = folder + "/" + pack;
        const std::string reason = HostFolders::IsFile(path.c_str()) ? UnopenablePack(path) : "";
        if (!reason.empty())
            return "its " + std::string(pack) + " cannot be opened (" + reason + ")";
    }
    return "";
}

// The first movie picture the view presented, written once.
bool WriteMovieScreenshot(void* view)
{
    const std::string& path = HostShellConfig::GetMovieScreenshotPath();
    std::string failure = WriteScreenshot(*static_cast<LumoEngine_EAGLView*>(view), path,
                                          GameScreenshot::GetFileFormat(path.c_str()));
    if (failure.empty())
        printf("Movie screenshot: %s\n", path.c_str());
    else
        fprintf(stderr, "lumo: could not write the movie screenshot '%s': %s\n", path.c_str(), failure.c_str());
    return true;
}

// The runtime's quit ends the run through main's own end instead of the
// process, so that the screenshot and the report still come.
void OnRuntimeExit(int status)
{
    s_runtimeExit = status;
    HostApplication::RequestTerminate();
}

// The game's own quit begins a shutdown, bounded as every other, before
// its quit handlers run.
void OnGameQuit() { HostApplication::BeginGameQuit(); }

// The command line, checked before anything is made; -1 to go on, else the
// exit status.
int Configure(int argc, char** argv)
{
    HostShellConfig::SetBundleFolder(HostFolders::GetExecutableFolder() + kDefaultGameFolder);
    std::string error;
    if (!HostShellConfig::ParseArguments(argc, argv, error))
    {
        fprintf(stderr, "lumo: %s (lumo --help lists the flags)\n", error.c_str());
        return HostApplication::kExitBadArguments;
    }
    if (HostShellConfig::IsHelpRequested())
    {
        fputs(HostShellConfig::GetUsage(), stdout);
        return HostApplication::kExitSuccess;
    }
    if (HostShellConfig::IsVersionRequested())
    {
        printf("lumo %s (engine build %s)\n", Orrery::ClientCore::ClientPlatform::kEngineVersion,
               Orrery::EngineCore::GetEngineBuildDate());
        return HostApplication::kExitSuccess;
    }
    const std::pair<const char*, const std::string*> screenshots[] = {
        {"--screenshot", &HostShellConfig::GetScreenshotPath()},
        {"--movie-screenshot", &HostShellConfig::GetMovieScreenshotPath()}};
    for (const auto& shot : screenshots)
    {
        const std::string& screenshot = *shot.second;
        if (!screenshot.empty() && GameScreenshot::GetFileFormat(screenshot.c_str()) == GameScreenshot::kFormatNone)
        {
            fprintf(stderr, "lumo: %s '%s': unknown image type (use .bmp, .jpg or .tga)\n", shot.first,
                    screenshot.c_str());
            return HostApplication::kExitBadArguments;
        }
        std::string unwritable = screenshot.empty() ? "" : UnwritableScreenshot(screenshot);
        if (!unwritable.empty())
        {
            fprintf(stderr, "lumo: %s '%s': cannot be written: %s\n", shot.first, screenshot.c_str(),
                    unwritable.c_str());
            return HostApplication::kExitBadArguments;
        }
    }
    const std::string& folder = HostShellConfig::GetBundleFolder();
    std::string missing = MissingGame(folder);
    if (!missing.empty())
    {
        fprintf(stderr, "lumo: cannot play the game in '%s': %s\n", folder.c_str(), missing.c_str());
        return HostApplication::kExitGameNotLoaded;
    }
    if (!HostShellConfig::HasDisplay())
        HostShellConfig::SetHeadless(true);
    return -1;
}

// glibc gives each thread that allocates an arena of its own, 64 MiB of
// address space each: under an address-space limit (ulimit -v) the engine's
// and the driver's threads used it all before the first frame.
const int kMallocArenas = 2;
// The address space a headless or windowed start of the demo needs in all,
// measured as its peak without a limit, apart from the software renderer's
// threads: the program and its libraries, the engine's first allocations,
// the renderer's compiled code and the second malloc arena; with room to
// spare (about 50 MiB over the most measured).
const size_t kStartAddressSpace = size_t(448) << 20;
// The renderer draws with a thread per processor the process may run on
// (none on a single one: it draws on the caller's), at most 32, or as many
// as LP_NUM_THREADS says; each with a worker beside it: two thread stacks.
const uint32_t kRendererMostThreads = 32;
const size_t kStacksPerRendererThread = 2;
const size_t kBytesPerMebibyte = size_t(1) << 20;

// How many threads the software renderer will draw with. LP_NUM_THREADS is
// read as the renderer reads it: a C integer in any base ("0x10" and "020"
// are 16), blanks before it skipped and what follows it ignored, the
// default when it holds no number, and kept to 32 bits unsigned (-1 is the
// most).
size_t RendererThreads()
{
    cpu_set_t allowed;
    const long processors = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                                  : sysconf(_SC_NPROCESSORS_ONLN);
    uint32_t threads = processors > 1 ? static_cast<uint32_t>(processors) : 0;
    if (const char* asked = getenv("LP_NUM_THREADS"))
    {
        char* end = nullptr;
        const long long number = std::strtoll(asked, &end, 0);
        if (end != asked)
            threads = static_cast<uint32_t>(number);
    }
    return std::min(threads, kRendererMostThreads);
}

// The address space the process holds already; 0 when it cannot be read.
size_t HeldAddressSpace()
{
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long pages = 0;
    if (fscanf(statm, "%lu", &pages) != 1)
        pages = 0;
    fclose(statm);
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Whether the start's address space can be had, by a probe: what the start
// needs beyond what the process holds is mapped (no memory behind it) and
// given back at once. The driver, once started, fails its own allocations
// silently (a crash, an abort or a run without sound or fonts): without the
// room, the run does not start, with one line. False when not.
bool ProbeAddressSpace()
{
    pthread_attr_t defaults;
    size_t stack = size_t(8) << 20;
    if (pthread_getattr_default_np(&defaults) == 0)
    {
        pthread_attr_getstacksize(&defaults, &stack);
        pthread_attr_destroy(&defaults);
    }
    const size_t need = kStartAddressSpace + RendererThreads() * kStacksPerRendererThread * stack;
    const size_t held = std::min(HeldAddressSpace(), need);
    const size_t probe = std::max(need - held, kBytesPerMebibyte);
    void* room = mmap(nullptr, probe, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room != MAP_FAILED)
    {
        munmap(room, probe);
        return true;
    }
    const int reason = errno;
    struct rlimit limit = {};
    std::string limited;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        limited = ", under an address-space limit of " + std::to_string(limit.rlim_cur / kBytesPerMebibyte) +
                  " MiB (ulimit -v)";
    fprintf(stderr, "lumo: too little memory to start: it needs %zu MiB of address space in all, and %zu MiB "
                    "more could not be had (%s)%s\n",
            need / kBytesPerMebibyte, probe / kBytesPerMebibyte, strerror(reason), limited.c_str());
    return false;
}

// A run keeps its log, saves, caches and headless screenshot in the data
// folder: without one it can write, it does not start. False when it cannot.
bool CheckDataFolder()
{
    const std::string unusable = HostFolders::PrepareDataFolder();
    if (unusable.empty())
        return true;
    const std::string folder = HostFolders::WithoutTrailingSlash(HostFolders::GetDataFolder());
    fprintf(stderr, "lumo: cannot use the data folder '%s': %s (set LUMO_DATA_HOME to a folder you can write)\n",
            folder.empty() ? "~/.local/share/Lumo" : folder.c_str(), unusable.c_str());
    return false;
}

void OpenLog()
{
    Log::Init();
    HostLog::SetQuiet(!HostShellConfig::IsVerbose());
    HostLog::RegisterSinks();
    std::string logPath = HostShellConfig::GetDocumentsFolder() + kLogFile;
    if (!HostLog::OpenLogFile(logPath.c_str()))
        Log::WarningF(0, "Could not open the log file '%s'", logPath.c_str());
}

// Headless runs end by themselves and leave their last frame in Documents;
// their sound goes nowhere.
void ApplyHeadlessDefaults(long& limit)
{
    if (!HostShellConfig::IsHeadless())
        return;
    if (limit == 0)
        limit = kHeadlessFrames;
    if (HostShellConfig::GetScreenshotPath().empty())
        HostShellConfig::SetScreenshotPath(HostShellConfig::GetDocumentsFolder() + kHeadlessScreenshot);
    setenv("ALSOFT_DRIVERS", "null", 0);
}

// The pack a failed load names: the one the client could not open, else the
// main pack.
std::string FailedPack()
{
    ContentDamage::Item item;
    for (uint32_t i = 0; ContentDamage::GetItem(i, item); ++i)
    {
        if (item.kind == ContentDamage::kPackUnreadable || item.kind == ContentDamage::kPackWithoutGame)
        {
            const char* slash = std::strrchr(item.pack, '/');
            return slash ? slash + 1 : item.pack;
        }
    }
    return kMainPack;
}

// The name of the game a pack holds, by its game file, found as the client
// finds it; empty when the pack cannot be read or holds no game. Quiet, and
// called before the client runs: the client itself says what is wrong with
// a pack when it loads it.
std::string PackGameName(const std::string& path)
{
    const String folder(kGameFileFolder);
    String name(folder);
    Log::MuteAll();
    {
        const ScopeGuard unmute([] { Log::UnmuteAll(); });
        PakFile pack;
        if (!pack.Open(String(path.c_str()), &name, String(kGameFileSuffix), 0, nullptr))
            name = folder;
    }
    return name == folder ? "" : Printable(name.GetBuffer());
}

// The game the client plays first, as the banner names it: a start-up pack's
// game comes before the main pack's (which plays only when the start-up
// game launches it).
std::string FirstGame(const std::string& folder)
{
    auto named = [&](const char* pack) {
        const std::string name = PackGameName(folder + "/" + pack);
        return name.empty() ? std::string(pack) : name;
    };
    if (!HostFolders::IsFile((folder + "/" + kStartupPack).c_str()))
        return named(kMainPack);
    return named(kStartupPack) + " from " + kStartupPack + ", played first; " + kMainPack + " holds " +
           named(kMainPack);
}

// One damaged item as the user reads it.
std::string DescribeDamage(const ContentDamage::Item& item)
{
    const std::string pack = Printable(item.pack), entry = Printable(item.entry);
    switch (item.kind)
    {
    case ContentDamage::kEntryCorrupt:
        return "pack '" + pack + "', entry '" + entry + "': failed its checksum or did not decode";
    case ContentDamage::kPackUnreadable: return "pack '" + pack + "': could not be opened";
    case ContentDamage::kPackWithoutGame: return "pack '" + pack + "': holds no game";
    case ContentDamage::kResourceDamaged:
        return (pack.empty() ? "file '" : "pack '" + pack + "', entry '") + entry + "': " + item.what;
    case ContentDamage::kResourceUnreadable:
    default: return "resource '" + entry + "': could not be loaded";
    }
}

// The content the run could not read, on standard error: how many, and the
// first few by pack and entry. True when there was any.
bool ReportDamage()
{
    const uint32_t count = ContentDamage::GetCount();
    if (count == 0)
        return false;
    fprintf(stderr, "lumo: the game ran with damaged content: %u item%s could not be read (see %s/LumoClient.log)\n",
            count, count == 1 ? "" : "s", HostShellConfig::GetDocumentsFolder().c_str());
    ContentDamage::Item item;
    uint32_t listed = 0;
    for (; listed < kListedDamage && ContentDamage::GetItem(listed, item); ++listed)
        fprintf(stderr, "lumo:   %s\n", DescribeDamage(item).c_str());
    if (count > listed)
        fprintf(stderr, "lumo:   and %u more\n", count - listed);
    return true;
}

// The scripts' runtime errors, on standard error: how many, and the first
// again (each different one was logged once as it happened). A game whose
// scripts fail still ran: the exit status stays.
void ReportScriptErrors()
{
    const uint32_t count = ScriptErrors::GetCount();
    if (count == 0)
        return;
    const std::string log = HostShellConfig::GetDocumentsFolder() + kLogFile;
    if (count == 1)
        fprintf(stderr, "lumo: 1 script error (see %s):\n", log.c_str());
    else
        fprintf(stderr, "lumo: %u script errors, %s%u different (see %s); the first:\n", count,
                ScriptErrors::IsDistinctCountCapped() ? "more than " : "", ScriptErrors::GetDistinctCount(),
                log.c_str());
    // Printable already, as the log shows it.
    fprintf(stderr, "lumo:   %s\n", ScriptErrors::GetFirst());
}
// The saves, the status and the last lines are out: the teardown that
// follows (the engine's threads joined, the GL driver's too, which a loaded
// machine can starve for minutes) and the C library's exit end with this
// status if they stick. Sanitizer builds lift the bound at the end instead.
int BoundTheExit(int status)
{
    std::fflush(nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    HostApplication::BoundTheExit(status);
#endif
    return status;
}


// What the run leaves: the screenshot, the frame time, what it could not
// read, the scripts' errors, or why it failed.
int Report(int status, LumoEngine_EAGLView* view)
{
    const std::string& screenshot = HostShellConfig::GetScreenshotPath();
    if (status == HostApplication::kExitGameNotLoaded)
    {
        fprintf(stderr, "lumo: cannot play the game in '%s': the client could not load its %s (damaged, or "
                        "holding no game; see %s/LumoClient.log)\n",
                HostShellConfig::GetBundleFolder().c_str(), FailedPack().c_str(),
                HostShellConfig::GetDocumentsFolder().c_str());
        return status;
    }
    if (!view && HostWindow::IsLost())
    {
        HostWindow::ReportLostBeforeOpening();
        return HostApplication::kExitFailure;
    }
    if (!view)
    {
        fprintf(stderr, "lumo: the view could not be made (see %s/LumoClient.log)\n",
                HostShellConfig::GetDocumentsFolder().c_str());
        return HostApplication::kExitFailure;
    }
    const bool damaged = ReportDamage();
    ReportScriptErrors();
    const bool windowFailed = HostWindow::GetFailure()[0] != '\0';
    // A run stopped in its start draws nothing (it goes to its quit
    // handler): no game frame drawn, no movie picture shown.
    const bool drewNothing = view->GetDrawCount() == 0 && view->GetPresentCount() == 0;
    if (windowFailed)
    {
        if (HostWindow::IsLost())
            fprintf(stderr, "lumo: the window was lost (%s)\n", HostWindow::GetFailure());
        else
            fprintf(stderr, "lumo: the run ended early: the window failed (%s)\n", HostWindow::GetFailure());
        status = HostApplication::kExitFailure;
        // Its context cannot be made current again to read the frame back.
        if (!screenshot.empty())
            fprintf(stderr, "lumo: could not write the screenshot '%s': the window is gone\n", screenshot.c_str());
    }
    else if (!screenshot.empty() && !drewNothing)
    {
        HostApplication::PauseStopBound();
        std::string failure = WriteScreenshot(*view, screenshot, GameScreenshot::GetFileFormat(screenshot.c_str()));
        HostApplication::ResumeStopBound();
        if (!failure.empty())
        {
            fprintf(stderr, "lumo: could not write the screenshot '%s': %s\n", screenshot.c_str(), failure.c_str());
            return HostApplication::kExitFailure;
        }
        printf("Screenshot: %s\n", screenshot.c_str());
    }
    // Only the time inside the drawn frames: the run loop's wait for the
    // next frame is left out, so the wall time per frame is longer.
    if (view->GetDrawCount() > 0)
        printf("Mean frame time: %.3f ms over %u frames (the game's step, drawing and presenting; "
               "not the waits between frames)\n",
               view->GetDrawSeconds() * kMillisecondsPerSecond / view->GetDrawCount(), view->GetDrawCount());
    if (drewNothing)
        printf("No frame was drawn: the run ended before its first%s\n",
               screenshot.empty() || windowFailed ? "" : ", so no screenshot was written");
    if (damaged && status == HostApplication::kExitSuccess)
        status = HostApplication::kExitDamagedContent;
    return BoundTheExit(status);
}

// The application delegate as the run sees it: the banner comes once the
// launch has made the view and run the game's first frame.
class BannerDelegate : public HostApplicationDelegate
{
public:
    explicit BannerDelegate(LumoEngine_AppDelegate& delegate) : m_delegate(delegate) {}

    bool DidFinishLaunching() override
    {
        const std::string& folder = HostShellConfig::GetBundleFolder();
        const std::string game = FirstGame(folder);
        const bool launched = m_delegate.DidFinishLaunching();
        LumoEngine_EAGLView* view = m_delegate.GetViewController() ? m_delegate.GetViewController()->GetGlView()
                                                                    : nullptr;
        if (launched && view && !HostShellConfig::GetMovieScreenshotPath().empty())
            view->SetMovieFrameHook(&WriteMovieScreenshot, view);
        if (launched && view && view->GetContext())
        {
            printf("lumo: playing %s (%s) on %s, %dx%d, %s\n", game.c_str(), folder.c_str(),
                   view->GetContext()->GetVersionText(), view->GetBackingWidth(), view->GetBackingHeight(),
                   HostShellConfig::IsHeadless() ? "headless" : "windowed");
            fflush(stdout);
        }
        return launched;
    }
    void WillResignActive() override { m_delegate.WillResignActive(); }
    void DidBecomeActive() override { m_delegate.DidBecomeActive(); }
    void WillTerminate() override { m_delegate.WillTerminate(); }
    void HandleWindowEvent(const HostWindowEvent& event) override { m_delegate.HandleWindowEvent(event); }
    bool ShouldTerminate() override { return m_delegate.ShouldTerminate(); }

private:
    LumoEngine_AppDelegate& m_delegate;
};

// A sample count the device cannot give is refused as a bad flag is, before
// the run, with a probe context of the kind the view will ask for; -1 to go
// on, else the exit status.
int CheckSampleCount()
{
    std::string value;
    if (!HostShellConfig::GetLaunchKey(HostShellConfig::kKeyMSAASamples, value))
        return -1;
    const int requested = std::atoi(value.c_str());
    if (requested < 2 || std::strtof(HostShellConfig::GetSystemVersion().c_str(), nullptr) <
                             LumoEngine_EAGLView::kVersionWithLaunchOptions)
        return -1;
    std::string forced;
    const bool es1 = HostShellConfig::GetLaunchKey(HostShellConfig::kKeyForceGLES1, forced) && forced == "YES";
    HostEAGLContext* probe = es1 ? nullptr : HostEAGLContext::Create(2);
    if (!probe)
        probe = HostEAGLContext::Create(1);
    // Without a context the run itself says what failed.
    if (!probe)
        return -1;
    const int most = HostEAGLContext::SetCurrent(probe) ? probe->GetMaxSamples() : 0;
    const bool underES1 = probe->GetAPI() == 1;
    HostEAGLContext::SetCurrent(nullptr);
    HostEAGLContext::Destroy(probe);
    if (requested <= most)
        return -1;
    if (most < 2)
        fprintf(stderr, "lumo: bad value for --msaa: '%s'; this device does not multisample%s\n", value.c_str(),
                underES1 ? " under OpenGL ES 1.1" : "");
    else
        fprintf(stderr, "lumo: bad value for --msaa: '%s'; this device multisamples with at most %d samples\n",
                value.c_str(), most);
    return HostApplication::kExitBadArguments;
}

int Play(long limit)
{
    int status = HostApplication::kExitFailure;
    LumoEngine_AppDelegate* delegate = LumoEngine_AppDelegate::Create();
    if (delegate)
    {
        delegate->SetFrameLimit(limit);
        HostApplication::SetExitHook(&OnRuntimeExit);
        BannerDelegate run(*delegate);
        status = HostApplication::Run(run);
        HostApplication::SetExitHook(nullptr);
        if (status == HostApplication::kExitSuccess && s_runtimeExit >= 0)
            status = s_runtimeExit;
        LumoEngine_EAGLView* view = delegate->GetViewController() ? delegate->GetViewController()->GetGlView() : nullptr;
        status = Report(status, view);
        LumoEngine_AppDelegate::Destroy(delegate);
    }
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    mallopt(M_ARENA_MAX, kMallocArenas);
    // A console that is a file or a pipe gets each line as it is printed,
    // as a terminal does, not the whole run's output at its end.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // A save or screenshot past the file-size limit (ulimit -f) fails like
    // one onto a full disk, said with its file, and the game plays on.
    std::signal(SIGXFSZ, SIG_IGN);
    int configured = Configure(argc, argv);
    if (configured >= 0)
        return configured;
    // To the process's end: a stop signal during the run, its shutdown or
    // the report still leaves the quit handler, the saves and the last lines.
    HostApplication::CatchStopSignals();
    Game::SetQuitHook(&OnGameQuit);
    if (!ProbeAddressSpace() || !CheckDataFolder())
        return HostApplication::kExitFailure;
    OpenLog();
    // Before anything can make a window: the engine draws with the view's
    // context, where the view's framebuffer and present are.
    HostViewGLContext::Install();
    // The input device plays the game's vibrations through the platform.
    HostVibrator::Install();
    // Before the engine's network manager asks: a default run is a device
    // without peer sessions.
    if (HostShellConfig::ArePeerSessionsEnabled())
        Orrery::ClientCore::KVBINBluetoothSetSessionFactory(&HostPeerSession::Create);
    if (!HostShellConfig::IsHeadless() && !HostWindow::CanOpenWindows())
    {
        Log::Warning(0, "No display answers: the run is headless");
        HostShellConfig::SetHeadless(true);
    }
    long limit = HostShellConfig::GetFrameLimit();
    ApplyHeadlessDefaults(limit);
    // After the headless run chose its sound driver.
    HostSoundLibraries::Quiet(HostShellConfig::IsVerbose());
    int status = CheckSampleCount();
    if (status < 0)
        status = Play(limit);
    BoundTheExit(status);
    HostWindow::ShutdownVideo();
    // What the stop's bound on the display's calls came to, as the run
    // measured it.
    if (HostDisplayWatch::GetSecondsOnDisplayAfterStop() > 0.0)
        Log::MessageF(0, "In calls on the X display after the stop signal: %.2f s",
                      HostDisplayWatch::GetSecondsOnDisplayAfterStop());
    HostSoundLibraries::Restore();
    HostVibrator::Uninstall();
    HostViewGLContext::Uninstall();
    HostLog::CloseLogFile();
    Log::Shutdown();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's leak check at exit takes its time: it is no shutdown.
    HostApplication::EndStopBound();
#endif
    return status;
}

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: SDL's X11 video keeps a block of the desktop bus library
// to the end of the process, which the leak checker would call lumo's and
// fail the run with. Suppressions a user passes in LSAN_OPTIONS add to this.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif
