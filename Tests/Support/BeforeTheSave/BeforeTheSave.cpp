// Preloaded into lumo by the shutdown tests: the main thread's save of a
// player environment (its rename into place) first does what
// LUMO_TEST_BEFORE_THE_SAVE says, as a quit handler's native code would,
// and says so on stderr ("before the save: what"):
// - waits for a thread that never ends, spelt as a spin: "yield"
//   (sched_yield), "poll", "select" or "epoll" (each with a zero time-out),
//   "nanosleep" (for no time), or "flag" (a loop on the thread's flag
//   alone): the save never comes;
// - sleeps in short steps until a file is there, then saves:
//   "sleep:PATH" (a quit handler waiting for a service);
// - works for kWorkSeconds, then saves: "handover" (4 KB pieces hashed,
//   each handed to a worker thread through an eventfd), "datagrams" (each
//   piece sent to a reader thread on loopback), "sends" (datagrams to a
//   loopback port nobody reads). A worker or reader shares the main
//   thread's processor, as on a machine with one to spare: each of its
//   wake-ups cuts the main thread's work short;
// - works for kBriefWaitsSeconds, waiting briefly in every tenth of a
//   second, then saves: "flushes" (80 ms of hashing, then a small file
//   written and flushed to disk and a sleep, 20 ms in all);
// - waits for kWorkSeconds on something that makes progress, blocked most
//   of the time, then saves: "upload:PORT" (4 KB pieces sent to a TCP
//   reader on 127.0.0.1 by send()), "throttled" (4 KB writes, each flushed,
//   15 a second, as to a throttled device), "fifo:PATH" (a named pipe the
//   test feeds, read), "child" (waitpid on a child that works), "lock" (a
//   lock a worker holds while it works 95 % of the time);
// - waits for a peer that never answers: "silent:PORT" (a request sent,
//   then a read): the save never comes.
// With LUMO_TEST_SCHEDULE_ZEROS set, a task's schedstat file opened by path
// reads "0 0 0", as on a kernel built or booted without that account.
// Other renames and opens, and every one without the variables, go to the
// system.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
typedef int (*Rename)(const char*, const char*);

// Longer than the shutdown's bound for waits, well short of its clock's.
const long long kWorkSeconds = 8;
// Longer still, each tenth of a second a wait of its own that ends soon.
const long long kBriefWaitsSeconds = 12;
const long long kWorkMilliseconds = 80;
const long long kWaitMilliseconds = 20;
const size_t kPiece = 4096;

long long Now()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000ll + now.tv_nsec;
}

void Say(const std::string& line)
{
    const std::string text = "before the save: " + line + "\n";
    if (write(STDERR_FILENO, text.data(), text.size()) < 0)
    {
        // The test then finds no line.
    }
}

// The thread the spins wait for: it never ends, so its flag stays down.
std::atomic<bool> s_ended{false};

void WaitForANeverEndingThread(const std::string& spin)
{
    std::thread([] {
        for (;;)
            pause();
    }).detach();
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event = {};
    while (!s_ended.load(std::memory_order_relaxed))
    {
        if (spin == "yield")
            sched_yield();
        else if (spin == "poll")
            poll(nullptr, 0, 0);
        else if (spin == "select")
        {
            timeval none = {};
            select(0, nullptr, nullptr, nullptr, &none);
        }
        else if (spin == "epoll")
            epoll_wait(poller, &event, 1, 0);
        else if (spin == "nanosleep")
        {
            const timespec none = {};
            nanosleep(&none, nullptr);
        }
    }
}

// The calling thread, and the threads it starts from now, on the
// processor it is on; the way it was comes back with the object.
class OnOneProcessor
{
public:
    OnOneProcessor()
    {
        m_pinned = sched_getaffinity(0, sizeof(m_before), &m_before) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        m_pinned = m_pinned && sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~OnOneProcessor()
    {
        if (m_pinned)
            sched_setaffinity(0, sizeof(m_before), &m_before);
    }

private:
    cpu_set_t m_before;
    bool m_pinned = false;
};

unsigned long Hash(const unsigned char* bytes, size_t size, unsigned long hash)
{
    for (size_t at = 0; at < size; ++at)
        hash = (hash ^ bytes[at]) * 1099511628211ul;
    return hash;
}

// Short sleeps until the file is there: waits of the thread's own.
void SleepUntilThere(const std::string& path)
{
    const timespec step = {0, 10000000};
    while (access(path.c_str(), F_OK) != 0)
        nanosleep(&step, nullptr);
}

// Pieces hashed and each handed to a worker thread, which hashes it again.
void HandOver(long long end)
{
    const OnOneProcessor shared;
    const int handed = eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> done{false};
    std::thread worker([handed, &done] {
        unsigned char piece[kPiece] = {};
        unsigned long hash = 0;
        uint64_t count = 0;
        while (!done && read(handed, &count, sizeof(count)) == sizeof(count))
            hash = Hash(piece, sizeof(piece), hash);
    });
    unsigned char piece[kPiece] = {};
    unsigned long hash = 0;
    const uint64_t one = 1;
    while (Now() < end)
    {
        hash = Hash(piece, sizeof(piece), hash);
        piece[0] = static_cast<unsigned char>(hash);
        if (write(handed, &one, sizeof(one)) != sizeof(one))
            break;
    }
    done = true;
    if (write(handed, &one, sizeof(one)) != sizeof(one))
        std::abort();
    worker.join();
    close(handed);
}

// A file of the helper's own, gone from the folder from the start.
int ScratchFile()
{
    char path[] = "/tmp/lumo-before-the-save-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0)
        std::abort();
    unlink(path);
    return file;
}

// Work cut by brief waits of the thread's own: a flush of a small file
// (fast or slow as the disk is), then a sleep to make up the wait.
void WorkWithBriefWaits(long long end)
{
    const int file = ScratchFile();
    unsigned char piece[kPiece] = {};
    unsigned long hash = 0;
    while (Now() < end)
    {
        const long long worked = Now() + kWorkMilliseconds * 1000000ll;
        while (Now() < worked)
        {
            hash = Hash(piece, sizeof(piece), hash);
            piece[0] = static_cast<unsigned char>(hash);
        }
        const long long waited = Now() + kWaitMilliseconds * 1000000ll;
        if (pwrite(file, piece, sizeof(piece), 0) != static_cast<ssize_t>(sizeof(piece)) || fsync(file) != 0)
            std::abort();
        const long long rest = waited - Now();
        const timespec step = {0, rest > 0 ? rest : 0};
        nanosleep(&step, nullptr);
    }
    close(file);
}

// Datagrams of a piece each to a loopback port, read by a thread or by
// nobody (a full queue drops them: the sender never waits).
void SendDatagrams(long long end, bool read)
{
    const int reader = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int writer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (bind(reader, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(reader, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        std::abort();
    // The reader looks at its end a tenth of a second at most after it.
    const timeval tenth = {0, 100000};
    setsockopt(reader, SOL_SOCKET, SO_RCVTIMEO, &tenth, sizeof(tenth));
    std::atomic<bool> done{false};
    const OnOneProcessor shared;
    std::thread readerThread;
    if (read)
        readerThread = std::thread([reader, &done] {
            unsigned char piece[kPiece];
            while (!done)
                recv(reader, piece, sizeof(piece), 0);
        });
    // Sent to a reader, each piece is hashed first; to nobody, they are
    // only sent, which is time in the kernel.
    unsigned char piece[kPiece] = {};
    unsigned long hash = 0;
    while (Now() < end)
    {
        if (read)
        {
            hash = Hash(piece, sizeof(piece), hash);
            piece[0] = static_cast<unsigned char>(hash);
        }
        send(writer, piece, sizeof(piece), 0);
    }
    done = true;
    if (readerThread.joinable())
        readerThread.join();
    close(writer);
    close(reader);
}
// A TCP connection to 127.0.0.1 at the port; aborts without one.
int Connect(const std::string& port)
{
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
    if (connection < 0 || connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        std::abort();
    return connection;
}

// Pieces sent by send() (which the task's byte counts miss) for as long as
// the reader takes them.
void Upload(const std::string& port, long long end)
{
    const int connection = Connect(port);
    // A small buffer: the last send waits for little of the reader's time.
    const int buffer = 32 * 1024;
    setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    unsigned char piece[kPiece] = {};
    while (Now() < end)
    {
        if (send(connection, piece, sizeof(piece), MSG_NOSIGNAL) <= 0)
            std::abort();
    }
    close(connection);
}

// A request, then a read of an answer that never comes.
void WaitForASilentPeer(const std::string& port)
{
    const int connection = Connect(port);
    const char request[] = "hello?\n";
    if (send(connection, request, sizeof(request) - 1, MSG_NOSIGNAL) <= 0)
        std::abort();
    char answer[64];
    while (recv(connection, answer, sizeof(answer), 0) != 0)
    {
    }
    close(connection);
}

// Each write flushed, then the rest of its fifteenth of a second waited, as
// a device that takes 15 a second makes it wait.
void WriteThrottled(long long end)
{
    const int file = ScratchFile();
    unsigned char piece[kPiece] = {};
    const long long slot = 1000000000ll / 15;
    for (off_t at = 0; Now() < end; at += kPiece)
    {
        const long long next = Now() + slot;
        if (pwrite(file, piece, sizeof(piece), at) != static_cast<ssize_t>(sizeof(piece)) || fsync(file) != 0)
            std::abort();
        const long long rest = next - Now();
        const timespec step = {0, rest > 0 ? rest : 0};
        nanosleep(&step, nullptr);
    }
    close(file);
}

void ReadFifo(const std::string& path, long long end)
{
    const int fifo = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fifo < 0)
        std::abort();
    char bytes[kPiece];
    while (Now() < end && read(fifo, bytes, sizeof(bytes)) > 0)
    {
    }
    close(fifo);
}

// A child hashes until the end; the main thread waits for it.
void WaitForAWorkingChild(long long end)
{
    const pid_t child = fork();
    if (child < 0)
        std::abort();
    if (child == 0)
    {
        unsigned char piece[kPiece] = {};
        unsigned long hash = 0;
        while (Now() < end)
            hash = Hash(piece, sizeof(piece), hash);
        _exit(hash == 1 ? 1 : 0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        std::abort();
}

// The worker holds the lock while it works 95 ms, then lets it go for 5 ms
// of sleep; the main thread takes it and lets it go again until the end.
void WaitOnABusyLock(long long end)
{
    std::mutex lock;
    std::atomic<bool> done{false};
    std::thread worker([&lock, &done] {
        unsigned char piece[kPiece] = {};
        unsigned long hash = 0;
        while (!done)
        {
            {
                const std::lock_guard<std::mutex> hold(lock);
                const long long worked = Now() + 95000000ll;
                while (Now() < worked)
                    hash = Hash(piece, sizeof(piece), hash);
            }
            const timespec rest = {0, 5000000};
            nanosleep(&rest, nullptr);
        }
    });
    while (Now() < end)
    {
        const std::lock_guard<std::mutex> hold(lock);
    }
    done = true;
    worker.join();
}
} // namespace

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to)
{
    static const char* what = getenv("LUMO_TEST_BEFORE_THE_SAVE");
    static std::atomic<bool> done{false};
    const size_t length = to ? std::strlen(to) : 0;
    const bool save = length > 4 && std::strcmp(to + length - 4, ".kvs") == 0;
    if (what && save && syscall(SYS_gettid) == getpid() && !done.exchange(true))
    {
        const std::string how = what;
        Say(how);
        const long long end = Now() + kWorkSeconds * 1000000000ll;
        const auto after = [&how](const std::string& prefix) {
            return how.compare(0, prefix.size(), prefix) == 0 ? how.substr(prefix.size()) : std::string();
        };
        if (!after("sleep:").empty())
            SleepUntilThere(after("sleep:"));
        else if (!after("upload:").empty())
            Upload(after("upload:"), end);
        else if (!after("silent:").empty())
            WaitForASilentPeer(after("silent:"));
        else if (!after("fifo:").empty())
            ReadFifo(after("fifo:"), end);
        else if (how == "throttled")
            WriteThrottled(end);
        else if (how == "child")
            WaitForAWorkingChild(end);
        else if (how == "lock")
            WaitOnABusyLock(end);
        else if (how == "flushes")
            WorkWithBriefWaits(Now() + kBriefWaitsSeconds * 1000000000ll);
        else if (how == "handover")
            HandOver(end);
        else if (how == "datagrams" || how == "sends")
            SendDatagrams(end, how == "datagrams");
        else
            WaitForANeverEndingThread(how);
        Say("done");
    }
    static Rename system = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return system ? system(from, to) : -1;
}

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    typedef int (*Open)(const char*, int, ...);
    static Open system = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
    {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
    }
    const size_t length = std::strlen(path);
    const char kSchedule[] = "/schedstat";
    const size_t kScheduleLength = sizeof(kSchedule) - 1;
    if (getenv("LUMO_TEST_SCHEDULE_ZEROS") && length > kScheduleLength &&
        std::strcmp(path + length - kScheduleLength, kSchedule) == 0)
    {
        const int zeros = memfd_create("schedstat", MFD_CLOEXEC);
        const char text[] = "0 0 0\n";
        if (zeros >= 0 && write(zeros, text, sizeof(text) - 1) == static_cast<ssize_t>(sizeof(text) - 1))
            return zeros;
        if (zeros >= 0)
            close(zeros);
    }
    return system ? system(path, flags, mode) : -1;
}
