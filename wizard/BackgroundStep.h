// One step of a page's work at a time on a thread of its own, so that the window thread never waits
// on the network; what the step found is then shown on the window thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CBackgroundStep {
public:
    CBackgroundStep();
    // Asks a running step to stop and waits for its thread: whoever owns what the step waits on
    // (a connection) aborts that first, so that this returns at once.
    ~CBackgroundStep();
    CBackgroundStep(const CBackgroundStep&) = delete;
    CBackgroundStep& operator=(const CBackgroundStep&) = delete;

    // Runs work on a thread of its own, then done on the window thread, unless this object is gone
    // or stopped by then. False (and nothing runs) while another step runs or when no thread can be
    // had. Call on the window thread.
    bool Start(std::function<void()> work, std::function<void()> done);

    // A step runs: from Start until just before its done runs.
    bool IsBusy() const { return m_bBusy; }
    // Set by RequestStop: the work gives up at its next chance, and done is not run.
    const std::atomic<bool>& StopFlag() const { return m_bStop; }
    void RequestStop() { m_bStop = true; }
    // RequestStop, then waits for the thread. Call on the window thread.
    void Stop();

private:
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    bool m_bBusy = false;
    // Which step a queued end belongs to: one of a step that was stopped is dropped.
    unsigned m_nStep = 0;
    // Expires with this object, so that a done queued by the thread never runs after it is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
