// The full-screen movie player controller of system versions 3.2 and later:
// the host's movie player plus the orientations it may turn to, which the
// launch key LumoOptionMoviePlayerOrientations chooses. Platform shell
// layer; made by the OpenGL ES view for each movie, presented by the view
// controller, destroyed by the view at the movie's end; main thread only.
#pragma once

#include <string>

namespace Orrery {
namespace Platform {

class HostMoviePlayer;

class LumoMoviePlayerViewController
{
public:
    // Null when out of memory.
    static LumoMoviePlayerViewController* Create(const std::string& url);
    // Destroys its player.
    static void Destroy(LumoMoviePlayerViewController* controller);

    HostMoviePlayer* GetMoviePlayer() const { return m_player; }
    void SetModalTransitionStyle(int style) { m_modalTransitionStyle = style; }
    int GetModalTransitionStyle() const { return m_modalTransitionStyle; }
    void SetBackgroundBlack() { m_backgroundBlack = true; }
    bool IsBackgroundBlack() const { return m_backgroundBlack; }

    // By the launch key's value.
    bool ShouldAutorotateToInterfaceOrientation(int orientation) const;
    // The table behind it: value 1 both landscape, 2 landscape left, 3
    // landscape right, 4 both portrait, 5 portrait, 6 upside down, else all.
    static bool AllowsOrientation(int value, int orientation);

    // Made through Create only.
    LumoMoviePlayerViewController() = default;

private:
    HostMoviePlayer* m_player = nullptr;
    int m_modalTransitionStyle = 0;
    bool m_backgroundBlack = false;
};

} // namespace Platform
} // namespace Orrery
