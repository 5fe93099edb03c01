/*
 * Exercises a progress record that can hold nested records, be cancelled from another thread and
 * notify callbacks. Nested entries are pushed as pointers to records the caller owns, and a cancel
 * goes to the one pushed last, or to the record itself when none is nested. A busy flag holds a
 * cancel back until the worker clears it.
 */
#include "EngineCore/LowLevel/Core/ProgressData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace Orrery::EngineCore;

namespace {
// The callbacks append here, so the string records both which of them ran and in what order. It is
// shared state and must be cleared before use.
std::string g_calls;
void OnProgress() { g_calls += "plain;"; }
void OnProgressWithData(void* data) { g_calls += static_cast<const char*>(data); }
} // namespace

TEST(ProgressDataTest, CancelMarksTheInnermostEntryOnly)
{
    ProgressData outer, middle, inner;
    ASSERT_TRUE(outer.PushNested(&middle));
    // Both are pushed on outer, not one inside the other, so the innermost entry is simply the
    // latest push.
    ASSERT_TRUE(outer.PushNested(&inner));
    outer.Cancel();
    EXPECT_TRUE(inner.IsCancelled());
    EXPECT_FALSE(middle.IsCancelled());
    EXPECT_FALSE(outer.IsCancelled());

    outer.PopNested();
    outer.PopNested();
    outer.PopNested(); // empty: nothing
    outer.Cancel();
    EXPECT_TRUE(outer.IsCancelled());
}

TEST(ProgressDataTest, ResetClearsEverything)
{
    ProgressData progress, nested;
    progress.SetValue(10);
    progress.SetTotal(20);
    progress.SetStep(3);
    progress.GetName() = "Loading";
    progress.GetLabel(0) = "a";
    progress.GetLabel(1) = "b";
    progress.GetNames().Add(String("x"));
    // Reset must drop the nested entry as well. The cancel below marks that entry, as it is the
    // innermost.
    progress.PushNested(&nested);
    progress.Cancel();
    progress.Reset();
    EXPECT_EQ(progress.GetValue(), 0u);
    EXPECT_EQ(progress.GetTotal(), 0u);
    EXPECT_EQ(progress.GetStep(), 0u);
    EXPECT_TRUE(progress.GetName().IsEmpty());
    EXPECT_TRUE(progress.GetLabel(0).IsEmpty() && progress.GetLabel(1).IsEmpty());
    EXPECT_EQ(progress.GetNames().GetCount(), 0u);
    EXPECT_EQ(progress.GetNames().GetCapacity(), 0u);
    EXPECT_EQ(progress.GetNestedCount(), 0u);
    EXPECT_FALSE(progress.IsCancelled());
}

TEST(ProgressDataTest, CancelWaitsWhileBusy)
{
    ProgressData progress;
    // Set before the worker starts, so that Cancel below cannot run ahead of the flag.
    progress.SetBusy(true);
    // The worker's pause only gives a cancel that does not wait the time to
    // show it; with one that waits, nothing is cancelled before the worker
    // is done, however the threads are scheduled.
    bool cancelledWhileBusy = true;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Sampled before the flag is cleared; afterwards Cancel may go ahead at any moment and the
        // reading would prove nothing.
        cancelledWhileBusy = progress.IsCancelled();
        progress.SetBusy(false);
    });
    progress.Cancel();
    EXPECT_TRUE(progress.IsCancelled());
    // The join comes before cancelledWhileBusy is read, as the worker writes it without a lock.
    worker.join();
    EXPECT_FALSE(cancelledWhileBusy);
}

TEST(ProgressDataTest, NotifyCallsThePlainCallbackThenTheOneWithData)
{
    ProgressData progress;
    g_calls.clear();
    progress.NotifyProgress(); // none set
    // A writable array, because the callback's data parameter is a plain void pointer and a string
    // literal would not convert to it.
    char tag[] = "data;";
    progress.SetCallbacks(OnProgress, OnProgressWithData, tag);
    progress.NotifyProgress();
    EXPECT_EQ(g_calls, "plain;data;");
}
