// Progress and cancel state of a long piece of work (XML parsing, loads):
// the worker sets value and total and calls the callbacks; other threads poll
// and ask for cancellation. Core library; a base class of loaders such as
// XMLDoc, owned with them. Nested entries are borrowed, innermost last.
#pragma once

#include "Array.h"
#include "String.h"

#include <atomic>

namespace Orrery {
namespace EngineCore {

class ProgressData
{
public:
    typedef void (*Callback)();
    typedef void (*CallbackWithData)(void* userData);

    ProgressData();
    // Cancels first, so that a worker polling the flag stops.
    virtual ~ProgressData();
    ProgressData(const ProgressData&) = delete;
    ProgressData& operator=(const ProgressData&) = delete;

    // Both wait in 1 ms sleeps while the work is marked busy.
    void Reset();
    // Marks the innermost nested entry, or this one when there is none.
    void Cancel();

    uint32_t GetValue() const { return m_value; }
    uint32_t GetTotal() const { return m_total; }
    void SetValue(uint32_t value) { m_value = value; }
    void SetTotal(uint32_t total) { m_total = total; }
    // Calls the plain callback, then the one with user data.
    void NotifyProgress() const;
    void SetCallbacks(Callback callback, CallbackWithData callbackWithData, void* userData);

    bool IsBusy() const { return m_busy.load(std::memory_order_acquire); }
    void SetBusy(bool busy) { m_busy.store(busy, std::memory_order_release); }
    bool IsCancelled() const { return m_cancel.load(std::memory_order_acquire); }

    // False when the stack could not grow.
    bool PushNested(ProgressData* nested);
    void PopNested();
    uint32_t GetNestedCount() const { return m_nested.GetCount(); }

    Array<String, kMemCategoryMisc>& GetNames() { return m_names; }
    String& GetName() { return m_name; }
    String& GetLabel(uint32_t which) { return which ? m_label2 : m_label1; }
    uint32_t GetStep() const { return m_step; }
    void SetStep(uint32_t step) { m_step = step; }

private:
    void WaitWhileBusy() const;
    void ClearLabels();

    uint32_t m_value = 0;
    uint32_t m_total = 0;
    Array<String, kMemCategoryMisc> m_names;
    String m_name;
    uint32_t m_step = 0;
    String m_label1;
    String m_label2;
    Array<ProgressData*, kMemCategoryMisc> m_nested;
    // Polled from other threads.
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_cancel{false};
    Callback m_callback = nullptr;
    CallbackWithData m_callbackWithData = nullptr;
    void* m_userData = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
