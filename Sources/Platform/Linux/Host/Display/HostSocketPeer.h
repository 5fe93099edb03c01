// The other end of a local connection: the process that holds it, whether
// that process is at work, and what it has yet to read. Read from the
// system's socket diagnostics and from /proc (the descriptors and children
// of the process that listened, the states and waits of a process's
// threads), each look bounded in what it reads; what it answers is true of
// the moment it was asked. Serves the display's watch and probe. Platform
// layer; any thread, no state of its own but the caller's diagnostics socket.
#pragma once

namespace Orrery {
namespace Platform {

class HostSocketPeer
{
public:
    // Not a local (AF_UNIX) connection: no process of this machine is named.
    static constexpr int kNotLocal = 0;
    // The other end cannot be named (another process namespace, a process
    // of another user, one beyond the search).
    static constexpr int kUnknown = -1;
    // The most processes one look reads.
    static constexpr unsigned kMostProcesses = 64;

    // The process that holds the other end of the connection now, as the
    // system's socket diagnostics name that end: found among the
    // descriptors of the process that listened and of its descendants
    // (kMostProcesses at most); the listener itself while the connection
    // waits in its queue. A process that held it once and closed it is not
    // named.
    static int FindPeerProcess(int connection);

    // A socket of the system's socket diagnostics, for CountUnread: opened
    // once by a caller that asks often, and closed by it (close) when done;
    // -1 when the system gives none.
    static int OpenDiagnostics();
    // The bytes sent on a local connection that its other end has not read
    // yet, a buffer read in part counting only its unread part (the
    // system's own count of what was sent moves only once a whole buffer
    // is read), asked on the diagnostics socket given (one user at a time);
    // -1 when it cannot be said (not local, not taken yet, no socket).
    static long CountUnread(int connection, int diagnostics);

    // The process runs or waits only for a processor (the calling thread
    // aside), or is blocked waiting on a child process of its own that does,
    // so on down a chain of such waits: it is at work, not asleep. No other
    // process counts, its other children included, and kMostProcesses are
    // looked at at most. False for one stopped, asleep, or gone.
    static bool IsBusy(int process);
};

} // namespace Platform
} // namespace Orrery
