// The player thread of movies ("MOVPlayerThread"): every millisecond it
// advances each registered movie by the time since its previous pass, and it
// ends once no movie is left (the next registration starts it again). Movie
// layer; embedded in the MOVPlayer, which stops it and waits for it in its
// destructor.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class MOVMovie;

class MOVPlayerThread : public Thread
{
public:
    MOVPlayerThread();
    ~MOVPlayerThread() override;

    // No duplicates; starts the thread when it does not run (unless held).
    void AddMovie(MOVMovie* movie);
    // Once it returns, the thread no longer touches the movie.
    void RemoveMovie(MOVMovie* movie);
    uint32_t GetMovieCount();
    bool HasMovie(MOVMovie* movie);

    // One pass over the list: every movie with a positive frame rate
    // advances by elapsed seconds. False when no movie is left.
    bool UpdateMovies(float elapsed);

    // Held, registrations do not start the thread, and only UpdateMovies
    // advances movies: tests step playback by hand. Main thread.
    void SetHeld(bool held) { m_held = held; }
    bool IsHeld() const { return m_held; }
    // Requests a stop and waits until the body has returned.
    void StopAndWait();

protected:
    int Run() override;

private:
    Mutex m_listMutex;
    Array<MOVMovie*, kMemCategoryMovies> m_movies;
    bool m_held = false;
    // Set (under the list mutex) by a body that is ending; cleared by the
    // registration that starts the next one.
    bool m_ending = false;
};

} // namespace EngineCore
} // namespace Orrery
