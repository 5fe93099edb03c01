// The full-screen view the runtime draws in. At creation it reads the launch
// keys, makes the OpenGL ES context and the framebuffer (optionally
// multisampled, with a depth buffer), creates and starts the client through
// the glue and hands it the bundle's packs; then the frame timer calls
// DrawView: one client frame per tick, resolve, discard, the images of the
// views above it (the splash), present, and the polling of the runtime's
// requests. It also pauses and resumes the runtime
// with the application, turns touches into pointer and multitouch input,
// keeps the virtual keyboard's text field while the game wants text, and
// plays full-screen movies. Platform shell layer; created by the application
// delegate and owned by its view controller; main thread only.
#pragma once

#include "Host/Process/HostShellConfig.h"
#include "Host/Input/HostTouch.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orrery {
namespace Platform {

class HostEAGLContext;
class HostMoviePlayer;
class HostTextField;
class HostView;
class LumoMoviePlayerViewController;
struct HostEAGLLayer;

class LumoEngine_EAGLView
{
public:
    enum : uint32_t
    {
        kPathCapacity = 512
    };
    // The launch keys (multisampling, depth discard...) are read from this
    // system version on.
    static constexpr float kVersionWithLaunchOptions = HostShellConfig::kVersionWithLaunchOptions;

    // What the advertisement part of the shell does on the game's requests.
    struct AdListener
    {
        void (*showInterstitialAd)(void* userData) = nullptr;
        void (*showHideAd)(bool show, void* userData) = nullptr;
        // A banner request waits until this answers true.
        bool (*hasBannerView)(void* userData) = nullptr;
        void* userData = nullptr;
    };

    // Null when the context or the framebuffer cannot be made, or the bundle
    // path does not fit the pack names (each logged). Also returned when the
    // client could not be created: its ticks then do nothing harmful.
    static LumoEngine_EAGLView* Create(float x, float y, float width, float height);
    // Stops the timer and releases the context.
    static void Destroy(LumoEngine_EAGLView* view);

    void LayoutSubviews();
    bool CreateFramebuffer();
    void DestroyFramebuffer();

    // At most one frame timer runs at a time.
    void StartAnimation();
    void StopAnimation();
    void SetAnimationInterval(double seconds);
    double GetAnimationInterval() const { return m_animationInterval; }
    // 0 when no timer runs; an id of the main run loop's timers.
    uint32_t GetAnimationTimer() const { return m_animationTimer; }
    // Removes the current timer and keeps the given one (0 for none).
    void SetAnimationTimer(uint32_t timer);

    // The frame tick.
    void DrawView();

    void ApplicationWillResignActive();
    void ApplicationDidBecomeActive();
    void ApplicationWillStop();

    // Touches of this view (its points); the set of the event, in order.
    void TouchesBegan(const std::vector<HostTouch>& touches);
    void TouchesMoved(const std::vector<HostTouch>& touches);
    void TouchesEnded(const std::vector<HostTouch>& touches);
    void TouchesCancelled(const std::vector<HostTouch>& touches);
    void HandleMultiTouch(const std::vector<HostTouch>& touches);
    // The window's mouse (a HostWindowEvent kind, window pixels): press, drag
    // and release as one touch, a move without the button as a pointer move.
    void HandleWindowMouse(int kind, float x, float y);
    // Another button of the window's mouse (the input device's number, 1 to
    // 7) went down or up where the pointer is (window pixels): the pointer
    // moves there, and the button is the pointer's alone, never a touch.
    void HandleWindowButton(int button, bool down, float x, float y);

    void ShowVirtualKeyboard();
    void HideVirtualKeyboard();
    HostTextField* GetVirtualKeyboardTextField() const { return m_virtualKeyboardTextField; }

    // The start-up movie, once, when the bundle holds one; frames run once
    // it ends (a movie that cannot be played ends at once, logged).
    void PlayDefaultMovieIfAny();
    // url: "file://" and an absolute path, or a network URL.
    void PlayMovieAtURL(const std::string& url, bool streaming);
    // The end of a movie; the player is the notification's object. Other
    // players are not ours and are ignored.
    void MyMovieFinishedCallback(HostMoviePlayer* player);
    // The runtime's stop: the playing movie ends as if it had finished.
    void StopMovie();
    HostMoviePlayer* GetMoviePlayer() const;
    // Called after each presented movie picture until it answers true (the
    // launch's early screenshot); null removes it.
    typedef bool (*MovieFrameHook)(void* userData);
    void SetMovieFrameHook(MovieFrameHook hook, void* userData)
    {
        m_movieFrameHook = hook;
        m_movieFrameHookData = userData;
    }
    LumoMoviePlayerViewController* GetMoviePlayerViewController() const { return m_moviePlayerViewController; }
    bool IsStartupMovieWaiting() const { return m_startupMovieNeedsToBePlayed != 0; }
    bool IsStartupMoviePlaying() const { return m_startupMovieIsPlaying != 0; }
    bool IsOverlayMoviePlaying() const { return m_overlayMovieIsPlaying != 0; }
    void SetStartupMovieIsPlaying(bool playing) { m_startupMovieIsPlaying = playing ? 1 : 0; }
    void SetOverlayMovieIsPlaying(bool playing) { m_overlayMovieIsPlaying = playing ? 1 : 0; }

    // The view's node in the window's view tree.
    HostView* GetHostView() const { return m_hostView; }

    void SetAdListener(const AdListener& listener) { m_adListener = listener; }

    HostEAGLContext* GetContext() const { return m_context; }
    int GetBackingWidth() const { return m_backingWidth; }
    int GetBackingHeight() const { return m_backingHeight; }
    float GetContentScale() const { return m_contentScale; }
    uint32_t GetFramebuffer() const { return m_viewFramebuffer; }
    uint32_t GetMultisampleFramebuffer() const { return m_viewMSAAFramebuffer; }
    uint32_t GetColorRenderbuffer() const { return m_viewColorRenderbuffer; }
    uint32_t GetDepthRenderbuffer() const { return m_viewDepthRenderbuffer; }
    // 16 or 24 for the depth buffer made last.
    int GetDepthBits() const { return m_depthBits; }
    bool IsMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
    bool IsVirtualKeyboardVisible() const { return m_virtualKeyboardVisible != 0; }
    const char* GetPackName() const { return m_packName; }
    const char* GetStartupPackName() const { return m_startupPackName; }
    const char* GetStartupMovieName() const { return m_startupMovieName; }
    // Ticks that ran a client frame.
    uint32_t GetFrameCount() const { return m_frameCount; }
    // A client frame ran the game (the client's step answered 1). A quit
    // before that is the client's answer to a game that did not load.
    bool HasRunGame() const { return m_gameRan; }
    // Wall time in the view's frames (client frame, resolve, present), in
    // seconds, summed over GetFrameCount's frames but those of overlay movies
    // and those of a run that was ending (which draw nothing).
    double GetDrawSeconds() const { return m_drawSeconds; }
    uint32_t GetDrawCount() const { return m_drawCount; }
    // The pictures presented, the game's frames and the movies' alike.
    uint32_t GetPresentCount() const { return m_presentCount; }

    // The shell-wide values beside the view, read from the launch keys.
    static bool UsesGLES2();
    static int GetMultisampleCount();
    static int GetMoviePlayerOrientations();
    static bool GetRetainedBacking();
    // Back to the values at load: a new shell in the same process (tests).
    static void ResetShellValues();

private:
    static void OnTimer(void* userData);
    void ReadLaunchKeys();
    bool FormatBundleNames();
    void StartClient();
    void CreateMultisampleBuffer();
    void CreateDepthBuffer();
    void DrawViewsAbove();
    // The client's frame with nothing drawn (the run is ending).
    void StepWithoutDrawing();
    void RunClientFrame();
    void PollRequests();
    void PollAdRequests();
    // While the keyboard is up: the field takes the focused edit box's text
    // when it is no longer the field's.
    void FollowFocusedEdit();
    void SendPointer(const std::vector<HostTouch>& touches, void (*button)());
    void ToRuntime(const HostTouch& touch, float& x, float& y) const;
    void ObserveMovie(HostMoviePlayer* player, bool withExitFullscreen);
    void StopObservingMovie();
    // The movie player's picture due now over black, presented; nothing
    // without a player.
    void PresentMovie();
    static void OnMovieNotification(const char* name, void* object, void* userData);
    static void OnMovieIgnoredNotification(const char* name, void* object, void* userData);
    static void OnKeyboardTextChanged(const char* name, void* object, void* userData);
    static bool OnKeyboardReturn(HostTextField* field, void* userData);

    int m_backingWidth = 0;
    int m_backingHeight = 0;
    float m_contentScale = 1.0f;
    float m_frame[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_bounds[2] = {0.0f, 0.0f};
    float m_viewContentScale = 1.0f;
    HostEAGLContext* m_context = nullptr;
    HostEAGLLayer* m_layer = nullptr;
    uint32_t m_viewFramebuffer = 0;
    uint32_t m_viewMSAAFramebuffer = 0;
    uint32_t m_viewColorRenderbuffer = 0;
    uint32_t m_viewMSAAColorRenderbuffer = 0;
    uint32_t m_viewDepthRenderbuffer = 0;
    int m_depthBits = 0;
    float m_systemVersion = 0.0f;
    uint32_t m_animationTimer = 0;
    double m_animationInterval = 0.0;
    char m_packName[kPathCapacity] = {};
    char m_startupPackName[kPathCapacity] = {};
    char m_startupMovieName[kPathCapacity] = {};
    uint8_t m_startupMovieNeedsToBePlayed = 0;
    uint8_t m_startupMovieIsPlaying = 0;
    uint8_t m_overlayMovieIsPlaying = 0;
    uint8_t m_virtualKeyboardVisible = 0;
    bool m_multipleTouchEnabled = false;
    AdListener m_adListener;
    uint32_t m_frameCount = 0;
    bool m_gameRan = false;
    double m_drawSeconds = 0.0;
    uint32_t m_drawCount = 0;
    uint32_t m_presentCount = 0;
    HostView* m_hostView = nullptr;
    HostTextField* m_virtualKeyboardTextField = nullptr;
    uint32_t m_keyboardObserver = 0;
    // The plain player of systems before 3.2; the controller's otherwise.
    HostMoviePlayer* m_plainMoviePlayer = nullptr;
    LumoMoviePlayerViewController* m_moviePlayerViewController = nullptr;
    MovieFrameHook m_movieFrameHook = nullptr;
    void* m_movieFrameHookData = nullptr;
    enum : uint32_t
    {
        kMovieObserverCount = 4
    };
    uint32_t m_movieObservers[kMovieObserverCount] = {};
};

// The view's rendering context: ES 2.0 unless the launch keys force ES 1.1
// or ES 2.0 cannot be had; null when neither can.
HostEAGLContext* LumoEngine_CreateGLContext();

} // namespace Platform
} // namespace Orrery
