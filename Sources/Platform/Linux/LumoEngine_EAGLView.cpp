/*
 * Owns the GL surface and drives the game client on it. Create sets up the context and
 * framebuffer, starts the client and draws once; from then on a repeating timer calls DrawView,
 * which either runs a game frame, presents a movie picture, or does both. After an ordinary frame
 * the runtime's requests for keyboard, cursor and advertisements are polled, while touches, mouse
 * and typed text go to the runtime as they come in. Movies end through one callback, whether they
 * finish or are stopped. The launch options are kept in one process-wide set of values, which must
 * be read before the context and the framebuffer are made.
 */
#include "LumoEngine_EAGLView.h"

#include "LumoEngineGlue.h"
#include "LumoEngine_AppDelegate.h"
#include "LumoEngine_NotificationCenter.h"
#include "LumoEngine_ViewController.h"
#include "LumoMoviePlayerViewController.h"

#include "Host/Process/HostApplication.h"
#include "Host/Display/HostEAGLContext.h"
#include "Host/Process/HostFolders.h"
#include "Host/Media/HostMoviePlayer.h"
#include "Host/Process/HostNotificationCenter.h"
#include "Host/Process/HostRunLoop.h"
#include "Host/Process/HostShellConfig.h"
#include "Host/Process/HostSystemLog.h"
#include "Host/Input/HostTextField.h"
#include "Host/Display/HostView.h"
#include "Host/Display/HostWindow.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

namespace {
const double kActiveInterval = 1.0 / 120.0;
// Two ticks a second while the application is inactive, enough to keep notifications flowing.
const double kInactiveInterval = 0.5;
// Before a frame the run loop serves the sources that are ready, without
// waiting for more: the application's loop waits on them between frames, and
// a wait here would delay every frame by its length.
const double kRunLoopSlice = 0.0;
// Pack names are URLs while file checks want plain paths, so this prefix is skipped or added where
// the two meet.
const char* const kFileScheme = "file://";
// Compared exactly: "yes" or "1" does not count as this value.
const char* const kYes = "YES";
const float kVersionWithMovieController = 3.199f;
const float kKeyboardFieldSide = 20.0f;
// LumoEngine_OnTouches takes exactly this many touches as separate arguments, so the two must
// change together.
const size_t kTouchSlots = 5;

// The runtime's touch phase codes.
enum : int
{
    kPhaseCodeNone = 0,
    kPhaseCodeBegan = 1,
    kPhaseCodeMoved = 2,
    kPhaseCodeStationary = 3,
    kPhaseCodeEnded = 4,
    kPhaseCodeCancelled = 5
};

int PhaseCode(HostTouch::Phase phase)
{
    // The mapping is spelled out so that the host's enumerators need not have the runtime's
    // numbers. An unknown phase becomes 0, the code that an unused touch slot carries.
    switch (phase)
    {
    case HostTouch::kPhaseBegan:
        return kPhaseCodeBegan;
    case HostTouch::kPhaseMoved:
        return kPhaseCodeMoved;
    case HostTouch::kPhaseStationary:
        return kPhaseCodeStationary;
    case HostTouch::kPhaseEnded:
        return kPhaseCodeEnded;
    case HostTouch::kPhaseCancelled:
        return kPhaseCodeCancelled;
    default:
        return kPhaseCodeNone;
    }
}

// The desktop's pointer for each of the HUD's cursor shapes (the
// hud.kCursorShape numbers); the arrow for any other number.
const struct
{
    int hudShape;
    HostWindow::CursorShape shape;
} kCursorShapes[] = {{2, HostWindow::kCursorHand},
                     {5, HostWindow::kCursorCrosshair},
                     {6, HostWindow::kCursorWait},
                     {7, HostWindow::kCursorIBeam}};

// The window's pointer shows what the game's HUD asked for in its frame.
void FollowHUDCursor()
{
    // Shape 5 gives the crosshair; a number missing from the table, such as 3, leaves the arrow.
    // Visibility is passed on separately from the shape.
    const int hudShape = LumoEngine_GetCursorShape();
    HostWindow::CursorShape shape = HostWindow::kCursorArrow;
    for (const auto& entry : kCursorShapes)
    {
        if (entry.hudShape == hudShape)
            shape = entry.shape;
    }
    HostWindow::SetCursor(shape, LumoEngine_IsCursorVisible() != 0);
}

// Shared by all views. A launch key that is absent leaves its value alone, so what one view set
// carries over to the next until ResetShellValues.
struct ShellValues
{
    bool useGLES2 = true;
    int moviePlayerOrientations = 0;
    int multisampleCount = 0;
    bool retainedBacking = true;
};

ShellValues& Values()
{
    static ShellValues s_values;
    return s_values;
}

// Formats into a field of the view; false when the text does not fit.
bool FormatField(char (&field)[LumoEngine_EAGLView::kPathCapacity], const char* format, const char* bundle)
{
    // snprintf returns the length the whole text needs, without the terminator, so a length equal
    // to the field's size is already too long. With the bundle "/opt/game" the main pack name
    // needs 29 characters and one more for the terminator.
    int length = std::snprintf(field, sizeof(field), format, bundle);
    if (length >= 0 && static_cast<size_t>(length) < sizeof(field))
        return true;
    // A cut-off name could point to another file, so the field is emptied instead.
    field[0] = '\0';
    return false;
}
} // namespace

bool LumoEngine_EAGLView::UsesGLES2() { return Values().useGLES2; }
int LumoEngine_EAGLView::GetMultisampleCount() { return Values().multisampleCount; }
int LumoEngine_EAGLView::GetMoviePlayerOrientations() { return Values().moviePlayerOrientations; }
bool LumoEngine_EAGLView::GetRetainedBacking() { return Values().retainedBacking; }
void LumoEngine_EAGLView::ResetShellValues() { Values() = ShellValues(); }

HostEAGLContext* LumoEngine_CreateGLContext()
{
    // Version 2 is tried first unless a launch key forbids it, and version 1 is the fallback. The
    // stored value stays true after a fallback, so code that depends on the real version must ask
    // the context.
    if (Values().useGLES2)
    {
        if (HostEAGLContext* context = HostEAGLContext::Create(2))
            return context;
    }
    return HostEAGLContext::Create(1);
}

LumoEngine_EAGLView* LumoEngine_EAGLView::Create(float x, float y, float width, float height)
{
    LumoEngine_EAGLView* view = Memory::New<LumoEngine_EAGLView>(EngineCore::kMemCategoryNone);
    // A single test covers both allocations: without a view no layer is tried, and the layer
    // pointer is null either way.
    HostEAGLLayer* layer = view ? Memory::New<HostEAGLLayer>(EngineCore::kMemCategoryNone) : nullptr;
    if (!layer)
    {
        Memory::Delete(view);
        return nullptr;
    }
    view->m_layer = layer;
    HostRect hostFrame;
    hostFrame.x = x;
    hostFrame.y = y;
    hostFrame.width = width;
    hostFrame.height = height;
    view->m_hostView = HostView::Create(hostFrame, "GLView");
    if (!view->m_hostView)
    {
        // From here on the view owns its layer, so failures go through Destroy and not through a
        // plain delete.
        Destroy(view);
        return nullptr;
    }
    const float frame[4] = {x, y, width, height};
    std::copy(frame, frame + 4, view->m_frame);
    // strtof stops at the second dot, so "4.3.1" is read as 4.3, which is enough for the version
    // comparisons.
    view->m_systemVersion = std::strtof(HostShellConfig::GetSystemVersion().c_str(), nullptr);
    // Laid out in landscape until LayoutSubviews applies the frame.
    view->m_bounds[0] = height;
    view->m_bounds[1] = width;
    // A bundle path that does not fit would give truncated pack names.
    if (!view->FormatBundleNames())
    {
        HostSystemLog::WarnF("The bundle path '%s' is too long for the pack names (%u characters at most)",
                             HostShellConfig::GetBundleFolder().c_str(), static_cast<unsigned>(kPathCapacity));
        Destroy(view);
        return nullptr;
    }
    // Has to come before the layer, the scale, the context and the framebuffer are set up, because
    // each of them depends on a value read here.
    view->ReadLaunchKeys();
    layer->opaque = true;
    layer->retainedBacking = Values().retainedBacking;
    // Older systems keep the view's default scale, just as ReadLaunchKeys leaves m_contentScale
    // alone for them.
    if (view->m_systemVersion >= kVersionWithLaunchOptions)
        view->m_viewContentScale = view->m_contentScale;
    view->m_context = LumoEngine_CreateGLContext();
    // The order matters: the framebuffer calls act on the current context, so it is made current
    // before CreateFramebuffer runs.
    if (!view->m_context || !HostEAGLContext::SetCurrent(view->m_context) || !view->CreateFramebuffer())
    {
        Destroy(view);
        return nullptr;
    }
    view->StartClient();
    // No timer runs yet, so this just stores the interval; StartAnimation begins the ticking
    // later.
    view->SetAnimationInterval(kActiveInterval);
    // If StartClient found a start-up movie, this draw shows nothing: the pending flag sends it to
    // PresentMovie, which has no player yet.
    view->DrawView();
    return view;
}

void LumoEngine_EAGLView::Destroy(LumoEngine_EAGLView* view)
{
    if (!view)
        return;
    // The timer calls back with this view as its userData and must not fire once the teardown has
    // begun.
    view->StopAnimation();
    // Movies and the keyboard go without telling the runtime, which goes first.
    view->StopObservingMovie();
    HostMoviePlayer::Destroy(view->m_plainMoviePlayer);
    if (LumoEngine_AppDelegate* delegate = LumoEngine_AppDelegate::GetShared())
    {
        // The controller may still be presenting the movie's controller, so it lets go of it
        // before that one is destroyed.
        if (LumoEngine_ViewController* controller = delegate->GetViewController())
            controller->DismissModalViewController(view->m_moviePlayerViewController);
    }
    LumoMoviePlayerViewController::Destroy(view->m_moviePlayerViewController);
    if (view->m_keyboardObserver)
        HostNotificationCenter::GetDefault()->RemoveObserver(view->m_keyboardObserver);
    HostTextField::Destroy(view->m_virtualKeyboardTextField);
    HostView::Destroy(view->m_hostView);
    // A context that is about to be destroyed must not stay the current one. Another view's
    // current context is left alone.
    if (view->m_context && HostEAGLContext::GetCurrent() == view->m_context)
        HostEAGLContext::SetCurrent(nullptr);
    // The context's objects (framebuffers, renderbuffers) go with it.
    HostEAGLContext::Destroy(view->m_context);
    Memory::Delete(view->m_layer);
    Memory::Delete(view);
}

bool LumoEngine_EAGLView::FormatBundleNames()
{
    const char* bundle = HostShellConfig::GetBundleFolder().c_str();
    // Stops at the first name that does not fit, and Create then gives the view up. The movie name
    // has no scheme, because it is checked as a file and gets its prefix only when it is played.
    return FormatField(m_packName, "file://%s/LumoMain.kvk", bundle) &&
           FormatField(m_startupPackName, "file://%s/LumoStartup.kvk", bundle) &&
           FormatField(m_startupMovieName, "%s/Default.m4v", bundle);
}

void LumoEngine_EAGLView::ReadLaunchKeys()
{
    std::string value;
    // The key can only turn version 2 off; a different value leaves the setting as it was.
    if (HostShellConfig::GetLaunchKey(HostShellConfig::kKeyForceGLES1, value) && value == kYes)
        Values().useGLES2 = false;
    // atoi gives 0 for text that does not start with a number.
    if (HostShellConfig::GetLaunchKey(HostShellConfig::kKeyMoviePlayerOrientations, value))
        Values().moviePlayerOrientations = std::atoi(value.c_str());
    // Below this version the content scale and the multisample key are not read, so both keep
    // their earlier values.
    if (m_systemVersion >= kVersionWithLaunchOptions)
    {
        m_contentScale = HostShellConfig::GetViewContentScale();
        if (HostShellConfig::GetLaunchKey(HostShellConfig::kKeyMSAASamples, value))
            Values().multisampleCount = std::atoi(value.c_str());
    }
    // Unlike the version 1 switch above, this key works both ways: a value other than "YES" turns
    // retained backing off, and a missing key keeps the setting.
    if (HostShellConfig::GetLaunchKey(HostShellConfig::kKeyRetainedBacking, value))
        Values().retainedBacking = value == kYes;
}

// The client, its packs and its first frame; a client that cannot be made
// leaves the view without one, and every later client call does nothing.
void LumoEngine_EAGLView::StartClient()
{
    std::string cache = HostShellConfig::GetCachesFolder() + "/Cache";
    if (LumoEngine_CreateClient(HostShellConfig::GetDocumentsFolder().c_str(), cache.c_str()) != 1)
        return;
    const char* startupPath = m_startupPackName + std::strlen(kFileScheme);
    // The startup pack is optional, and null tells the client that there is none. The main pack is
    // passed without a check.
    const char* startupPack = HostFolders::IsFile(startupPath) ? m_startupPackName : nullptr;
    if (LumoEngine_StartClient(startupPack, m_packName) != 1)
        return;
    // A successful frame here already marks the game as having run, which later decides the exit
    // code. It is not added to m_frameCount.
    if (LumoEngine_RunFrame() == 1)
        m_gameRan = true;
    // Reached only with a started client. The flag holds back DrawView's game frames until
    // PlayDefaultMovieIfAny clears it.
    if (HostFolders::IsFile(m_startupMovieName))
        m_startupMovieNeedsToBePlayed = 1;
}

void LumoEngine_EAGLView::LayoutSubviews()
{
    // CreateFramebuffer sizes the layer from these bounds and returns early while a framebuffer
    // exists, so new bounds take effect when the framebuffer is next rebuilt.
    m_bounds[0] = m_frame[2];
    m_bounds[1] = m_frame[3];
}

bool LumoEngine_EAGLView::CreateFramebuffer()
{
    // Makes the call repeatable: becoming active without having resigned first keeps the existing
    // buffers.
    if (m_viewFramebuffer)
        return true;
    HostEAGLContext& gl = *m_context;
    m_viewFramebuffer = gl.GenFramebuffer();
    m_viewColorRenderbuffer = gl.GenRenderbuffer();
    gl.BindFramebuffer(m_viewFramebuffer);
    gl.BindRenderbuffer(m_viewColorRenderbuffer);
    // Points become pixels here. A 320 x 480 frame has the bounds 480 x 320 at creation, and with
    // a scale of 2 the layer is 960 x 640 pixels.
    m_layer->width = static_cast<uint16_t>(std::lround(m_bounds[0] * m_viewContentScale));
    m_layer->height = static_cast<uint16_t>(std::lround(m_bounds[1] * m_viewContentScale));
    gl.RenderbufferStorageFromLayer(*m_layer);
    gl.AttachColor(m_viewColorRenderbuffer);
    // The size is read back from the renderbuffer and not taken from the computed one. Multisample
    // and depth buffers, movies and touch conversion all work with this result.
    gl.GetRenderbufferSize(m_backingWidth, m_backingHeight);
    SetBackingSize(m_backingWidth, m_backingHeight);
    // Must come before the depth buffer, which attaches to whichever framebuffer was bound last
    // and takes its sample count from this step.
    CreateMultisampleBuffer();
    CreateDepthBuffer();
    uint32_t status = gl.CheckFramebufferStatus();
    if (HostEAGLContext::IsComplete(status))
        return true;
    HostSystemLog::WarnF("failed to make complete framebuffer object %x", status);
    return false;
}

void LumoEngine_EAGLView::CreateMultisampleBuffer()
{
    // A reference, so that the lowering below changes the shared value: a request for 8 samples on
    // a device with a maximum of 4 is stored as 4.
    int& count = Values().multisampleCount;
    if (count <= 1)
        return;
    // The lowered count stays for later creations. A device without
    // multisampling (maximum 0) gets none rather than a zero-sample buffer.
    count = std::min(count, m_context->GetMaxSamples());
    if (count <= 1)
        return;
    HostEAGLContext& gl = *m_context;
    m_viewMSAAFramebuffer = gl.GenFramebuffer();
    m_viewMSAAColorRenderbuffer = gl.GenRenderbuffer();
    gl.BindFramebuffer(m_viewMSAAFramebuffer);
    gl.BindRenderbuffer(m_viewMSAAColorRenderbuffer);
    // Has the same size as the view's renderbuffer, because DrawView resolves one into the other
    // using a single width and height.
    gl.RenderbufferStorage(HostEAGLContext::kFormatRGBA8, count, m_backingWidth, m_backingHeight);
    gl.AttachColor(m_viewMSAAColorRenderbuffer);
}

// Attached to the framebuffer bound last: the multisample one when there is one.
void LumoEngine_EAGLView::CreateDepthBuffer()
{
    HostEAGLContext& gl = *m_context;
    // Asks the context as well, since the stored value stays true when creation fell back to
    // version 1. The depth is then 16 bits instead of 24.
    bool deep = Values().useGLES2 && gl.GetAPI() == 2;
    m_depthBits = deep ? 24 : 16;
    m_viewDepthRenderbuffer = gl.GenRenderbuffer();
    gl.BindRenderbuffer(m_viewDepthRenderbuffer);
    // The attachments of a framebuffer must agree in their sample count, or it is incomplete. Zero
    // asks for plain storage to go with the view's own framebuffer.
    int samples = m_viewMSAAFramebuffer ? Values().multisampleCount : 0;
    gl.RenderbufferStorage(deep ? HostEAGLContext::kFormatDepth24 : HostEAGLContext::kFormatDepth16, samples,
                           m_backingWidth, m_backingHeight);
    gl.AttachDepth(m_viewDepthRenderbuffer);
}

void LumoEngine_EAGLView::DestroyFramebuffer()
{
    // The names belong to the view's context, so the caller makes that context current first.
    HostEAGLContext& gl = *m_context;
    if (m_viewFramebuffer)
        gl.DeleteFramebuffer(m_viewFramebuffer);
    if (m_viewColorRenderbuffer)
        gl.DeleteRenderbuffer(m_viewColorRenderbuffer);
    if (m_viewMSAAFramebuffer)
        gl.DeleteFramebuffer(m_viewMSAAFramebuffer);
    if (m_viewMSAAColorRenderbuffer)
        gl.DeleteRenderbuffer(m_viewMSAAColorRenderbuffer);
    if (m_viewDepthRenderbuffer)
        gl.DeleteRenderbuffer(m_viewDepthRenderbuffer);
    // Zeroed names let CreateFramebuffer build anew and make PresentMovie return early in the
    // meantime.
    m_viewFramebuffer = m_viewColorRenderbuffer = m_viewMSAAFramebuffer = 0;
    m_viewMSAAColorRenderbuffer = m_viewDepthRenderbuffer = 0;
}

void LumoEngine_EAGLView::OnTimer(void* userData) { static_cast<LumoEngine_EAGLView*>(userData)->DrawView(); }

void LumoEngine_EAGLView::StartAnimation()
{
    // The new timer is added first; SetAnimationTimer then removes the old one, so one timer is
    // left at the end.
    SetAnimationTimer(HostRunLoop::GetMain()->AddTimer(m_animationInterval, &OnTimer, this));
}

void LumoEngine_EAGLView::StopAnimation()
{
    if (m_animationTimer)
        HostRunLoop::GetMain()->RemoveTimer(m_animationTimer);
    // Zero marks the animation as stopped, which SetAnimationInterval relies on.
    m_animationTimer = 0;
}

void LumoEngine_EAGLView::SetAnimationTimer(uint32_t timer)
{
    StopAnimation();
    m_animationTimer = timer;
}

void LumoEngine_EAGLView::SetAnimationInterval(double seconds)
{
    m_animationInterval = seconds;
    // A running timer keeps the interval it was made with, so it is replaced. A stopped animation
    // stays stopped.
    if (m_animationTimer)
        StartAnimation();
}

void LumoEngine_EAGLView::DrawView()
{
    // Comes before the branches, so queued notifications are delivered even while the game is
    // paused or a movie plays.
    LumoEngine_NotificationCenter::FlushNotifications();
    // A run that is ending draws nothing more (not even a movie's picture)
    // and goes to the game's quit handler by the shortest way. A game that
    // has not stepped yet still takes its first step (its scripts' start,
    // on which its quit handler may build), drawing nothing: the client's
    // gate holds the frame's drawing.
    if (HostApplication::IsTerminateRequested())
    {
        if (!m_gameRan)
            StepWithoutDrawing();
    }
    else if (m_startupMovieIsPlaying || m_startupMovieNeedsToBePlayed || LumoEngine_IsPaused())
    {
        // The game does not step in this state, and the return also passes over the quit check at
        // the end. With no movie playing, PresentMovie does nothing.
        PresentMovie();
        return;
    }
    else if (m_overlayMovieIsPlaying)
    {
        // The game keeps stepping behind an overlay movie, but what is presented is the movie's
        // picture. Requests are not polled until the movie is over.
        RunClientFrame();
        PresentMovie();
    }
    else
    {
        // Repeats until no source is ready. The clock starts after this loop, so the time spent
        // here is left out of the draw statistics.
        while (HostRunLoop::GetMain()->RunFor(kRunLoopSlice))
        {
        }
        const auto start = std::chrono::steady_clock::now();
        HostEAGLContext::SetCurrent(m_context);
        HostEAGLContext& gl = *m_context;
        // Bound anew for each frame, since the resolve, the movie and the image drawing work with
        // framebuffers of their own.
        gl.BindFramebuffer(m_viewMSAAFramebuffer ? m_viewMSAAFramebuffer : m_viewFramebuffer);
        RunClientFrame();
        // A frame that ended the game drew nothing, nor one a stop reached
        // (the client's gate held its drawing): the view keeps the last
        // frame presented, which the run's screenshot reads back.
        const bool ended = LumoEngine_IsQuitRequested() == 1 || HostApplication::IsTerminateRequested();
        if (m_viewMSAAFramebuffer && !ended)
        {
            // A scissor box left over from the game's drawing would clip the copy to a part of the
            // picture.
            gl.DisableScissor();
            gl.Resolve(m_viewMSAAFramebuffer, m_viewFramebuffer, m_backingWidth, m_backingHeight);
        }
        if (m_viewDepthRenderbuffer && m_systemVersion >= kVersionWithLaunchOptions && !ended)
        {
            // The multisample buffers are what may go; the view framebuffer
            // holds the resolved image that is about to be presented.
            uint32_t discarded = m_viewMSAAFramebuffer ? m_viewMSAAFramebuffer : m_viewFramebuffer;
            gl.Discard(discarded, m_viewMSAAFramebuffer != 0);
        }
        if (LumoEngine_ShouldPresentFrame() && !ended)
        {
            // Comes after the resolve, which would otherwise overwrite the images laid over the
            // game's picture.
            DrawViewsAbove();
            // Presenting shows the renderbuffer that is bound, and by now that may be the depth
            // buffer or another one.
            gl.BindRenderbuffer(m_viewColorRenderbuffer);
            gl.PresentRenderbuffer();
            ++m_presentCount;
        }
        // Covers the frame, the resolve and the presentation. A frame that was not presented is
        // counted here too, so m_drawCount can run ahead of m_presentCount.
        m_drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++m_drawCount;
        // Follows the frame, so a request made by the game in this tick is answered in the same
        // tick.
        PollRequests();
    }
    if (LumoEngine_IsQuitRequested() == 1)
    {
        // The client is destroyed before the exit is asked for. The exit code reports success only
        // if at least one client frame succeeded.
        HostApplication::SetIdleTimerDisabled(false);
        LumoEngine_DestroyClient();
        HostApplication::Exit(m_gameRan ? HostApplication::kExitSuccess : HostApplication::kExitGameNotLoaded);
    }
}

// The window's views above this one that hold an image, in stacking order,
// over the whole frame (they cover the screen as this view does), at the
// alpha their animations have reached. The texture goes once none is left.
void LumoEngine_EAGLView::DrawViewsAbove()
{
    HostView* window = m_hostView->GetSuperview();
    bool drawn = false;
    if (window)
    {
        const std::vector<HostView*>& views = window->GetSubviews();
        auto above = std::find(views.begin(), views.end(), m_hostView);
        // Begins one past this view: with the subviews GLView and Splash, only the splash is
        // visited. If this view is not in the list, the loop starts at the end and draws nothing.
        for (auto it = above == views.end() ? above : above + 1; it != views.end(); ++it)
        {
            if ((*it)->GetImage().IsEmpty())
                continue;
            m_context->DrawImage(m_viewFramebuffer, m_backingWidth, m_backingHeight, (*it)->GetImage(),
                                 (*it)->GetPresentedAlpha());
            drawn = true;
        }
    }
    if (!drawn)
        m_context->ReleaseImage();
}

void LumoEngine_EAGLView::StepWithoutDrawing()
{
    // What the step loads (a scene's textures) goes to the view's context.
    if (HostEAGLContext::GetCurrent() != m_context)
        HostEAGLContext::SetCurrent(m_context);
    RunClientFrame();
}

void LumoEngine_EAGLView::RunClientFrame()
{
    if (LumoEngine_RunFrame() == 1)
        m_gameRan = true;
    // Counts attempts, including frames the client did not report as run, so the delegate's frame
    // limit is reached even if the game never loads.
    ++m_frameCount;
}

// What the runtime asked for during the frame: multitouch, the pointer's
// shape, the virtual keyboard, advertisements.
void LumoEngine_EAGLView::PollRequests()
{
    m_multipleTouchEnabled = LumoEngine_MultiTouchWanted() != 0;
    FollowHUDCursor();
    // Compares what is shown with what is wanted and acts on a difference. While the keyboard
    // stays up, its text is kept in step with the focused box.
    if (m_virtualKeyboardVisible && LumoEngine_WantsKeyboard() == 0)
        HideVirtualKeyboard();
    else if (!m_virtualKeyboardVisible && LumoEngine_WantsKeyboard() == 1)
        ShowVirtualKeyboard();
    else if (m_virtualKeyboardVisible)
        FollowFocusedEdit();
    PollAdRequests();
}

// Requests wait until something can carry them out: the view's creation
// tick runs the game's first frame before the delegate listens and before
// the view appears and gets its banner view.
void LumoEngine_EAGLView::PollAdRequests()
{
    if (LumoEngine_IsInterstitialWanted() && m_adListener.showInterstitialAd)
    {
        // Cleared before the callback, so a request raised during the callback stays set for the
        // next poll.
        LumoEngine_ClearInterstitialWanted();
        m_adListener.showInterstitialAd(m_adListener.userData);
    }
    // A listener that gives no hasBannerView counts as ready; one without showHideAd never does,
    // and the change stays pending.
    bool bannerReady =
        m_adListener.showHideAd && (!m_adListener.hasBannerView || m_adListener.hasBannerView(m_adListener.userData));
    if (LumoEngine_IsBannerChanged() && bannerReady)
    {
        LumoEngine_ClearBannerChanged();
        m_adListener.showHideAd(LumoEngine_GetShowBanner() == 1, m_adListener.userData);
    }
}

void LumoEngine_EAGLView::ApplicationWillResignActive()
{
    HostEAGLContext::SetCurrent(m_context);
    // While paused, DrawView goes to PresentMovie, which returns at once because the framebuffer
    // destroyed below is gone. The timer therefore keeps ticking slowly without touching GL
    // buffers.
    LumoEngine_SetPaused(1);
    SetAnimationInterval(kInactiveInterval);
    DestroyFramebuffer();
}

void LumoEngine_EAGLView::ApplicationDidBecomeActive()
{
    HostEAGLContext::SetCurrent(m_context);
    // The buffers are back before the pause is lifted, so the first resumed frame has something to
    // draw into.
    CreateFramebuffer();
    SetAnimationInterval(kActiveInterval);
    LumoEngine_SetPaused(0);
}

void LumoEngine_EAGLView::ApplicationWillStop() { LumoEngine_DestroyClient(); }

void LumoEngine_EAGLView::PlayDefaultMovieIfAny()
{
    // A run that is ending shows no movie.
    if (m_startupMovieNeedsToBePlayed && !HostApplication::IsTerminateRequested() &&
        HostFolders::IsFile(m_startupMovieName))
    {
        m_startupMovieIsPlaying = 1;
        PlayMovieAtURL(std::string(kFileScheme) + m_startupMovieName, false);
    }
    // Cleared whether or not a movie was started, since DrawView would otherwise go on waiting for
    // one.
    m_startupMovieNeedsToBePlayed = 0;
}

void LumoEngine_EAGLView::PlayMovieAtURL(const std::string& url, bool streaming)
{
    // A movie that still plays ends first, so that no player is left behind.
    StopMovie();
    HostMoviePlayer* player = nullptr;
    // Older systems get a bare player, newer ones a controller that owns the player. At most one
    // of the two members is set, and GetMoviePlayer finds the one in use.
    if (m_systemVersion < kVersionWithMovieController)
    {
        m_plainMoviePlayer = HostMoviePlayer::Create(url);
        player = m_plainMoviePlayer;
        if (!player)
            return;
        player->SetScalingMode(HostMoviePlayer::kScalingAspectFill);
        ObserveMovie(player, false);
    }
    else
    {
        m_moviePlayerViewController = LumoMoviePlayerViewController::Create(url);
        if (!m_moviePlayerViewController)
            return;
        player = m_moviePlayerViewController->GetMoviePlayer();
        player->SetScalingMode(HostMoviePlayer::kScalingAspectFill);
        player->SetUseApplicationAudioSession(false);
        player->SetSourceType(streaming ? HostMoviePlayer::kSourceStreaming : HostMoviePlayer::kSourceUnknown);
        m_moviePlayerViewController->SetModalTransitionStyle(LumoEngine_ViewController::kTransitionCrossDissolve);
        m_moviePlayerViewController->SetBackgroundBlack();
        LumoEngine_AppDelegate* delegate = LumoEngine_AppDelegate::GetShared();
        if (delegate && delegate->GetViewController())
            delegate->GetViewController()->PresentModalViewController(m_moviePlayerViewController, false);
        // Observed before Play, so that even a movie that ends at once is noticed.
        ObserveMovie(player, true);
    }
    player->SetOutputSize(m_backingWidth, m_backingHeight);
    player->Play();
    m_overlayMovieIsPlaying = 1;
}

void LumoEngine_EAGLView::PresentMovie()
{
    HostMoviePlayer* player = GetMoviePlayer();
    // The framebuffer is missing while the application is inactive, and the player is missing
    // whenever no movie is loaded.
    if (!player || !m_context || !m_viewFramebuffer)
        return;
    player->Advance();
    // Advancing may have ended the movie and destroyed its player.
    player = GetMoviePlayer();
    if (!player)
        return;
    HostEAGLContext::SetCurrent(m_context);
    // Goes to the view's framebuffer directly, past the multisample one, and the views above, such
    // as the splash, are not drawn over it.
    m_context->DrawMovieFrame(m_viewFramebuffer, m_backingWidth, m_backingHeight, player->GetImage());
    m_context->BindRenderbuffer(m_viewColorRenderbuffer);
    m_context->PresentRenderbuffer();
    ++m_presentCount;
    // The hook sees only pictures that hold an image. It stays installed while it answers false
    // and is dropped once it answers true.
    if (m_movieFrameHook && !player->GetImage().IsEmpty() && m_movieFrameHook(m_movieFrameHookData))
        m_movieFrameHook = nullptr;
}

void LumoEngine_EAGLView::ObserveMovie(HostMoviePlayer*, bool withExitFullscreen)
{
    HostNotificationCenter* center = HostNotificationCenter::GetDefault();
    m_movieObservers[0] = center->AddObserver(HostMoviePlayer::kPlaybackDidFinish, &OnMovieNotification, this);
    // The plain player has no such notification, so slot 1 stays zero and StopObservingMovie
    // passes over it.
    if (withExitFullscreen)
        m_movieObservers[1] = center->AddObserver(HostMoviePlayer::kDidExitFullscreen, &OnMovieNotification, this);
    m_movieObservers[2] = center->AddObserver(HostView::kWindowDidBecomeKey, &OnMovieIgnoredNotification, this);
    m_movieObservers[3] =
        center->AddObserver(HostMoviePlayer::kScalingModeDidChange, &OnMovieIgnoredNotification, this);
}

void LumoEngine_EAGLView::StopObservingMovie()
{
    for (uint32_t& observer : m_movieObservers)
    {
        if (observer)
            HostNotificationCenter::GetDefault()->RemoveObserver(observer);
        observer = 0;
    }
}

void LumoEngine_EAGLView::OnMovieNotification(const char*, void* object, void* userData)
{
    static_cast<LumoEngine_EAGLView*>(userData)->MyMovieFinishedCallback(static_cast<HostMoviePlayer*>(object));
}

// The window and scaling notifications are observed and change nothing.
void LumoEngine_EAGLView::OnMovieIgnoredNotification(const char*, void*, void*) {}

HostMoviePlayer* LumoEngine_EAGLView::GetMoviePlayer() const
{
    if (m_moviePlayerViewController)
        return m_moviePlayerViewController->GetMoviePlayer();
    return m_plainMoviePlayer;
}

void LumoEngine_EAGLView::MyMovieFinishedCallback(HostMoviePlayer* player)
{
    // Ignores notices about other players, and also a late one for a movie that is already gone.
    if (!player || player != GetMoviePlayer())
        return;
    // Must come before Stop, or a notice posted while stopping could enter this method again.
    StopObservingMovie();
    player->Stop();
    if (m_moviePlayerViewController)
    {
        LumoEngine_AppDelegate* delegate = LumoEngine_AppDelegate::GetShared();
        // Dismissed before it is destroyed, so the view controller is not left presenting a dead
        // object.
        if (delegate && delegate->GetViewController())
            delegate->GetViewController()->DismissModalViewController(m_moviePlayerViewController);
        LumoMoviePlayerViewController::Destroy(m_moviePlayerViewController);
        m_moviePlayerViewController = nullptr;
        LayoutSubviews();
    }
    else
    {
        HostMoviePlayer::Destroy(m_plainMoviePlayer);
        m_plainMoviePlayer = nullptr;
    }
    // The end of a movie also resumes a paused game.
    if (LumoEngine_IsPaused())
        LumoEngine_SetPaused(0);
    LumoEngine_NotifyMovieEnded();
    m_startupMovieIsPlaying = 0;
    m_overlayMovieIsPlaying = 0;
}

void LumoEngine_EAGLView::StopMovie()
{
    // Takes the same path as a natural end, so the runtime hears about a stopped movie too.
    if (HostMoviePlayer* player = GetMoviePlayer())
        MyMovieFinishedCallback(player);
}

// X and Y in -1..1, Y up; backing sizes are pixels, locations points.
void LumoEngine_EAGLView::ToRuntime(const HostTouch& touch, float& x, float& y) const
{
    float width = static_cast<float>(m_backingWidth);
    float height = static_cast<float>(m_backingHeight);
    // With a backing of 960 x 640 and a scale of 2, the point (240, 160) is the centre and gives
    // (0, 0). The top left corner (0, 0) gives (-1, 1), since Y is flipped.
    x = m_contentScale * (2.0f * touch.x / width) - 1.0f;
    y = m_contentScale * ((height / m_contentScale - touch.y) * 2.0f / height) - 1.0f;
}

void LumoEngine_EAGLView::SendPointer(const std::vector<HostTouch>& touches, void (*button)())
{
    // The pointer follows a lone touch only. The move goes before the button, so that a press or
    // release lands at the touch's place and not at the previous one.
    if (touches.size() == 1)
    {
        float x = 0.0f;
        float y = 0.0f;
        ToRuntime(touches[0], x, y);
        LumoEngine_OnPointerMove(x, y);
        if (button)
            button();
    }
    HandleMultiTouch(touches);
}

void LumoEngine_EAGLView::TouchesBegan(const std::vector<HostTouch>& touches)
{
    SendPointer(touches, &LumoEngine_OnPointerDown);
}

void LumoEngine_EAGLView::TouchesMoved(const std::vector<HostTouch>& touches) { SendPointer(touches, nullptr); }

void LumoEngine_EAGLView::TouchesEnded(const std::vector<HostTouch>& touches)
{
    SendPointer(touches, &LumoEngine_OnPointerUp);
}

void LumoEngine_EAGLView::TouchesCancelled(const std::vector<HostTouch>& touches)
{
    // A cancelled touch releases the pointer just as an ended one does, otherwise the button would
    // stay down in the runtime.
    SendPointer(touches, &LumoEngine_OnPointerUp);
}

void LumoEngine_EAGLView::HandleMultiTouch(const std::vector<HostTouch>& touches)
{
    if (LumoEngine_MultiTouchWanted() != 1)
        return;
    struct Slot
    {
        int phase = kPhaseCodeNone;
        int taps = 0;
        float x = 0.0f;
        float y = 0.0f;
    } slots[kTouchSlots];
    // Touches beyond the fifth are dropped, and slots without a touch keep phase 0. With two
    // touches, slots 2 to 4 are sent as all zeros.
    for (size_t i = 0; i < touches.size() && i < kTouchSlots; ++i)
    {
        const HostTouch& touch = touches[i];
        ToRuntime(touch, slots[i].x, slots[i].y);
        slots[i].phase = PhaseCode(touch.phase);
        // A touch that is over reports no taps, whatever its count was.
        bool over = touch.phase == HostTouch::kPhaseEnded || touch.phase == HostTouch::kPhaseCancelled;
        slots[i].taps = over ? 0 : touch.tapCount;
    }
    LumoEngine_OnTouches(slots[0].phase, slots[0].taps, slots[0].x, slots[0].y, slots[1].phase, slots[1].taps,
                         slots[1].x, slots[1].y, slots[2].phase, slots[2].taps, slots[2].x, slots[2].y,
                         slots[3].phase, slots[3].taps, slots[3].x, slots[3].y, slots[4].phase, slots[4].taps,
                         slots[4].x, slots[4].y);
}

void LumoEngine_EAGLView::HandleWindowMouse(int kind, float x, float y)
{
    HostTouch touch;
    // Window events come in pixels, touches are in points: pixel 480 at a scale of 2 is point 240,
    // which ToRuntime scales up again.
    touch.x = x / m_viewContentScale;
    touch.y = y / m_viewContentScale;
    if (kind == HostWindowEvent::kMouseHover)
    {
        // A pointer move of its own: no button, so no touch.
        float runtimeX = 0.0f;
        float runtimeY = 0.0f;
        ToRuntime(touch, runtimeX, runtimeY);
        LumoEngine_OnPointerMove(runtimeX, runtimeY);
        return;
    }
    std::vector<HostTouch> touches(1, touch);
    if (kind == HostWindowEvent::kMouseDown)
        TouchesBegan(touches);
    else if (kind == HostWindowEvent::kMouseMove)
    {
        // Move and release set their phase; a press goes out with the phase a new HostTouch has.
        touches[0].phase = HostTouch::kPhaseMoved;
        TouchesMoved(touches);
    }
    else if (kind == HostWindowEvent::kMouseUp)
    {
        touches[0].phase = HostTouch::kPhaseEnded;
        TouchesEnded(touches);
    }
}

void LumoEngine_EAGLView::HandleWindowButton(int button, bool down, float x, float y)
{
    HostTouch at;
    at.x = x / m_viewContentScale;
    at.y = y / m_viewContentScale;
    float runtimeX = 0.0f;
    float runtimeY = 0.0f;
    ToRuntime(at, runtimeX, runtimeY);
    // The pointer is moved first, since the button call carries no position of its own.
    LumoEngine_OnPointerMove(runtimeX, runtimeY);
    LumoEngine_OnPointerButton(button, down ? 1 : 0);
}

void LumoEngine_EAGLView::ShowVirtualKeyboard()
{
    if (!m_virtualKeyboardTextField)
    {
        HostTextField* field = HostTextField::Create(0.0f, 0.0f, kKeyboardFieldSide, kKeyboardFieldSide);
        if (!field)
            return;
        m_virtualKeyboardTextField = field;
        m_hostView->AddSubview(field->GetView());
        field->SetReturnKeyDone();
        field->SetHidden(true);
        field->SetDelegate(&OnKeyboardReturn, this);
        field->SetAutocapitalization(false);
        field->SetAutocorrection(false);
        // The field starts with the focused box's text. The observer is added afterwards, so
        // filling the field does not send that text back to the runtime.
        const char* text = LumoEngine_FetchKeyboardText();
        field->SetText(text ? text : "");
        m_keyboardObserver =
            HostNotificationCenter::GetDefault()->AddObserver(HostTextField::kTextDidChange, &OnKeyboardTextChanged, this);
    }
    // If the focus is refused the flag stays 0, and PollRequests tries again after the next frame
    // for as long as the keyboard is wanted.
    m_virtualKeyboardVisible = m_virtualKeyboardTextField->BecomeFirstResponder() ? 1 : 0;
}

void LumoEngine_EAGLView::HideVirtualKeyboard()
{
    if (m_virtualKeyboardTextField)
    {
        m_virtualKeyboardTextField->ResignFirstResponder();
        m_virtualKeyboardTextField->GetView()->RemoveFromSuperview();
        // The observer goes before the field is destroyed. The next ShowVirtualKeyboard builds
        // both afresh.
        HostNotificationCenter::GetDefault()->RemoveObserver(m_keyboardObserver);
        m_keyboardObserver = 0;
        HostTextField::Destroy(m_virtualKeyboardTextField);
        m_virtualKeyboardTextField = nullptr;
    }
    m_virtualKeyboardVisible = 0;
}

// Each change of the field reaches the focused edit box at once, so the two
// differ only when the focus moved straight to another box or the game set
// the box's text: the field takes the box's, or the next key would copy the
// old text into it.
void LumoEngine_EAGLView::FollowFocusedEdit()
{
    const char* text = LumoEngine_FetchKeyboardText();
    // Null means there is no text to follow. Comparing first avoids rewriting the field after each
    // frame.
    if (m_virtualKeyboardTextField && text && m_virtualKeyboardTextField->GetText() != text)
        m_virtualKeyboardTextField->SetText(text);
}

void LumoEngine_EAGLView::OnKeyboardTextChanged(const char*, void* object, void* userData)
{
    LumoEngine_EAGLView* view = static_cast<LumoEngine_EAGLView*>(userData);
    // The notification can come from other text fields as well, so only this view's own field is
    // copied to the runtime.
    if (object && object == view->m_virtualKeyboardTextField)
        LumoEngine_PutKeyboardText(view->m_virtualKeyboardTextField->GetText().c_str());
}

// The keyboard itself goes on the next tick, once the runtime stops wanting it.
bool LumoEngine_EAGLView::OnKeyboardReturn(HostTextField*, void*)
{
    LumoEngine_SubmitKeyboardText();
    return true;
}

} // namespace Platform
} // namespace Orrery
