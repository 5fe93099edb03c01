/*
 * Ties a movie controller's lifetime to that of its host player and answers rotation queries by
 * testing an orientation against the configured value. That value is fetched again for each query,
 * and no copy is kept in the controller.
 */
#include "LumoMoviePlayerViewController.h"

#include "LumoEngine_EAGLView.h"
#include "LumoEngine_ViewController.h"

#include "Host/Media/HostMoviePlayer.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

namespace {
typedef LumoEngine_ViewController VC;

// Launch key values; any other allows every orientation.
enum : int
{
    // These numbers are not the interface orientations' own: landscape left is 2 here but 4 there,
    // so the two must never be compared directly.
    kBothLandscape = 1,
    kLandscapeLeftOnly = 2,
    kLandscapeRightOnly = 3,
    kBothPortrait = 4,
    kPortraitOnly = 5,
    kUpsideDownOnly = 6
};
} // namespace

LumoMoviePlayerViewController* LumoMoviePlayerViewController::Create(const std::string& url)
{
    LumoMoviePlayerViewController* controller =
        Memory::New<LumoMoviePlayerViewController>(EngineCore::kMemCategoryNone);
    // A failed controller allocation leaves the player null too, so the single test below covers
    // both failures.
    HostMoviePlayer* player = controller ? HostMoviePlayer::Create(url) : nullptr;
    if (!player)
    {
        Memory::Delete(controller);
        return nullptr;
    }
    controller->m_player = player;
    return controller;
}

void LumoMoviePlayerViewController::Destroy(LumoMoviePlayerViewController* controller)
{
    if (!controller)
        return;
    // The player goes first, since its pointer is read from the controller.
    HostMoviePlayer::Destroy(controller->m_player);
    Memory::Delete(controller);
}

bool LumoMoviePlayerViewController::ShouldAutorotateToInterfaceOrientation(int orientation) const
{
    return AllowsOrientation(LumoEngine_EAGLView::GetMoviePlayerOrientations(), orientation);
}

bool LumoMoviePlayerViewController::AllowsOrientation(int value, int orientation)
{
    // For example, value 2 accepts orientation 4 and refuses 3.
    switch (value)
    {
    case kBothLandscape:
        return orientation == VC::kOrientationLandscapeRight || orientation == VC::kOrientationLandscapeLeft;
    case kLandscapeLeftOnly:
        return orientation == VC::kOrientationLandscapeLeft;
    case kLandscapeRightOnly:
        return orientation == VC::kOrientationLandscapeRight;
    case kBothPortrait:
        return orientation == VC::kOrientationPortrait || orientation == VC::kOrientationPortraitUpsideDown;
    case kPortraitOnly:
        return orientation == VC::kOrientationPortrait;
    case kUpsideDownOnly:
        return orientation == VC::kOrientationPortraitUpsideDown;
    // Values such as 0 or 7 land here and accept whatever orientation is passed, without checking
    // it.
    default:
        return true;
    }
}

} // namespace Platform
} // namespace Orrery
