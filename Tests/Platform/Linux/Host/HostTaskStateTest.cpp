#include "Platform/Linux/Host/Process/HostTaskState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using Orrery::Platform::HostTaskState;

long OwnTask() { return static_cast<long>(syscall(SYS_gettid)); }

std::string TaskFolder(long task) { return "/proc/self/task/" + std::to_string(task); }

// A thread blocked in a read of an empty pipe, until the pipe is written.
class BlockedReader
{
public:
    BlockedReader()
    {
        EXPECT_EQ(pipe(m_pipe), 0);
        m_thread = std::thread([this] {
            m_task = OwnTask();
            char byte = 0;
            EXPECT_EQ(read(m_pipe[0], &byte, 1), 1);
        });
    }
    ~BlockedReader()
    {
        EXPECT_EQ(write(m_pipe[1], "x", 1), 1);
        m_thread.join();
        close(m_pipe[0]);
        close(m_pipe[1]);
    }
    // The thread's task once it is asleep in its read (at most 10 s).
    long WaitUntilBlocked(HostTaskState::Call& call)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            const long task = m_task.load();
            if (task != 0 && HostTaskState::ReadCall(task, call) && call.number == SYS_read)
                return task;
            std::this_thread::yield();
        }
        return 0;
    }
    int ReadEnd() const { return m_pipe[0]; }

private:
    int m_pipe[2] = {-1, -1};
    std::atomic<long> m_task{0};
    std::thread m_thread;
};

TEST(HostTaskStateTest, AThreadBlockedInAReadShowsTheCallItsDescriptorAndASleepingState)
{
    BlockedReader reader;
    HostTaskState::Call call;
    const long task = reader.WaitUntilBlocked(call);
    ASSERT_NE(task, 0) << "the reader never blocked in its read";
    EXPECT_EQ(static_cast<int>(call.arguments[0]), reader.ReadEnd());
    EXPECT_EQ(call.arguments[2], 1u);
    HostTaskState::Status status;
    ASSERT_TRUE(HostTaskState::ReadStatus(TaskFolder(task), status));
    EXPECT_EQ(status.state, 'S');
    EXPECT_FALSE(HostTaskState::IsRunning(TaskFolder(task)));
    EXPECT_GT(status.waits, 0u);
}

TEST(HostTaskStateTest, AThreadThatWorksIsInNoCallAndAGoneTaskReadsAsNothing)
{
    EXPECT_TRUE(HostTaskState::IsRunning(TaskFolder(OwnTask())));
    // Running or preempted, a thread at work outside the kernel is in no call.
    std::atomic<long> worker{0};
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        worker = OwnTask();
        while (!stop.load(std::memory_order_relaxed))
        {
        }
    });
    while (worker.load() == 0)
        std::this_thread::yield();
    HostTaskState::Call call;
    for (int look = 0; look < 100; ++look)
        EXPECT_FALSE(HostTaskState::ReadCall(worker.load(), call)) << "call " << call.number;
    stop = true;
    busy.join();

    HostTaskState::Status status;
    EXPECT_FALSE(HostTaskState::ReadStatus("/proc/self/task/0", status));
    EXPECT_FALSE(HostTaskState::IsRunning("/proc/self/task/0"));
    EXPECT_FALSE(HostTaskState::ReadCall(0, call));
    EXPECT_FALSE(HostTaskState::ReadStatus(-1, status));
}

// The thread's own account, read by the thread itself, so that no wait for
// a processor is still to be counted: a sleep is time neither on a
// processor nor waiting for one, however loaded the machine; work is not.
TEST(HostTaskStateTest, AThreadsScheduleTellsItsOwnWaitsFromItsWorkAndItsWaitsForAProcessor)
{
    const int file = open((TaskFolder(OwnTask()) + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
    HostTaskState::Schedule before, after;
    if (!HostTaskState::ReadSchedule(file, before))
        GTEST_SKIP() << "the kernel keeps no schedstat";
    // Blocked: elapsed less the time on and waiting for a processor.
    const auto blockedIn = [&](const std::function<void()>& what, long long& elapsed) {
        EXPECT_TRUE(HostTaskState::ReadSchedule(file, before));
        const auto began = std::chrono::steady_clock::now();
        what();
        EXPECT_TRUE(HostTaskState::ReadSchedule(file, after));
        elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count();
        const long long accounted = static_cast<long long>(after.ran - before.ran + after.queued - before.queued);
        return elapsed - accounted;
    };
    long long elapsed = 0;
    const long long slept = blockedIn([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }, elapsed);
    // Less the reads' own microseconds.
    EXPECT_GE(slept, 190000000ll);
    EXPECT_LE(slept, elapsed);
    const long long worked = blockedIn(
        [] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (std::chrono::steady_clock::now() < end)
            {
            }
        },
        elapsed);
    EXPECT_LT(worked, elapsed / 2) << "of " << elapsed << " ns";
    close(file);

    EXPECT_FALSE(HostTaskState::ReadSchedule(-1, before));
}

// A kernel built or booted without the account shows zeros, which were
// taken as a reading: every look of a working thread then counted as its
// own wait. Zeros are no reading.
TEST(HostTaskStateTest, AScheduleOfAllZerosIsNoReading)
{
    char path[] = "/tmp/lumo-schedstat-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    HostTaskState::Schedule schedule;
    const char zeros[] = "0 0 0\n";
    ASSERT_EQ(write(file, zeros, sizeof(zeros) - 1), static_cast<ssize_t>(sizeof(zeros) - 1));
    EXPECT_FALSE(HostTaskState::ReadSchedule(file, schedule));
    const char read[] = "0 12 1\n";
    ASSERT_EQ(pwrite(file, read, sizeof(read) - 1, 0), static_cast<ssize_t>(sizeof(read) - 1));
    EXPECT_TRUE(HostTaskState::ReadSchedule(file, schedule));
    EXPECT_EQ(schedule.queued, 12u);
    close(file);
}

} // namespace
