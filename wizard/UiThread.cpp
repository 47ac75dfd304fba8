// Runs work on the window thread for another thread.
#include "wizard/UiThread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <wx/app.h>
#include <wx/thread.h>

namespace {

// What the two threads share for one call; it outlives whichever of them finishes last.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;
    bool abandoned = false;
};

} // namespace

bool RunOnWindowThread(const std::function<void()>& fn, const std::atomic<bool>* pStop)
{
    // Run directly on the window thread: queueing there and then waiting would block the very loop
    // that has to run fn.
    if (wxThread::IsMain()) {
        fn();
        return true;
    }
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app)
        return false;

    auto call = std::make_shared<PendingCall>();
    app->CallAfter([call, fn] {
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            // The check is made under the mutex, so either the waiter has already given up and fn
            // is skipped, or fn starts; a stop after that point still returns false while fn runs
            // on.
            if (call->abandoned)
                return;
        }
        fn();
        std::lock_guard<std::mutex> lock(call->mutex);
        call->finished = true;
        call->ran = true;
        call->done.notify_all();
    });

    std::unique_lock<std::mutex> lock(call->mutex);
    while (!call->finished) {
        // Checked again every 50 ms of waiting, so a stop or a vanished app is noticed without any
        // notify.
        if ((pStop && pStop->load()) || !wxAppConsole::GetInstance()) {
            call->abandoned = true;
            return false;
        }
        call->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return call->ran;
}
