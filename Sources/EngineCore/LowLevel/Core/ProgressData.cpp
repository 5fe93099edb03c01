/*
 * Holds the counters, labels and flags through which a worker reports how far it is and learns
 * that it should stop. Reset and Cancel both pass through WaitWhileBusy first, while the setters
 * and NotifyProgress act at once. The stack of nested entries decides which object a cancel
 * reaches.
 */
#include "ProgressData.h"

#include <unistd.h>

namespace Orrery {
namespace EngineCore {

ProgressData::ProgressData() { Reset(); }

ProgressData::~ProgressData()
{
    Cancel();
    m_nested.RemoveAll(true);
    ClearLabels();
}

// There is no timeout, so a thread that marked the work busy must clear the mark before it calls
// Reset or Cancel on the same object.
void ProgressData::WaitWhileBusy() const
{
    while (IsBusy())
        usleep(1000);
}

void ProgressData::ClearLabels()
{
    m_label1.Empty();
    m_label2.Empty();
    m_name.Empty();
    m_names.RemoveAll(true);
}

void ProgressData::Reset()
{
    WaitWhileBusy();
    m_cancel.store(false, std::memory_order_release);
    m_value = 0;
    m_total = 0;
    ClearLabels();
    m_step = 0;
    m_nested.RemoveAll(true);
}

void ProgressData::Cancel()
{
    WaitWhileBusy();
    uint32_t count = m_nested.GetCount();
    ProgressData* target = count ? m_nested[count - 1] : this;
    target->m_cancel.store(true, std::memory_order_release);
}

void ProgressData::NotifyProgress() const
{
    if (m_callback)
        m_callback();
    if (m_callbackWithData)
        m_callbackWithData(m_userData);
}

void ProgressData::SetCallbacks(Callback callback, CallbackWithData callbackWithData, void* userData)
{
    m_callback = callback;
    m_callbackWithData = callbackWithData;
    m_userData = userData;
}

bool ProgressData::PushNested(ProgressData* nested) { return nested && m_nested.Add(nested) >= 0; }

void ProgressData::PopNested()
{
    if (m_nested.GetCount())
        m_nested.RemoveAt(m_nested.GetCount() - 1);
}

} // namespace EngineCore
} // namespace Orrery
