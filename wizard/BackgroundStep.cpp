// One step of a page's work at a time, off the window thread.
#include "wizard/BackgroundStep.h"

#include <system_error>
#include <utility>

#include <wx/app.h>

CBackgroundStep::CBackgroundStep() = default;

CBackgroundStep::~CBackgroundStep()
{
    Stop();
}

bool CBackgroundStep::Start(std::function<void()> work, std::function<void()> done)
{
    if (m_bBusy)
        return false;
    // The thread of the last step has posted its end and is finishing, if it has not finished.
    if (m_thread.joinable())
        m_thread.join();
    m_bStop = false;
    m_bBusy = true;
    const unsigned step = ++m_nStep;
    std::weak_ptr<int> alive = m_lifetime;
    try {
        m_thread = std::thread([this, alive, step, work = std::move(work), done = std::move(done)]() mutable {
            work();
            // The last word of the thread: it waits for nothing after this.
            if (wxAppConsole* app = wxAppConsole::GetInstance())
                app->CallAfter([this, alive, step, done = std::move(done)] {
                    if (!alive.lock() || step != m_nStep)
                        return;
                    m_bBusy = false;
                    if (!m_bStop && done)
                        done();
                });
        });
    } catch (const std::system_error&) {
        m_bBusy = false;
        return false;
    }
    return true;
}

void CBackgroundStep::Stop()
{
    m_bStop = true;
    ++m_nStep;
    if (m_thread.joinable())
        m_thread.join();
    m_bBusy = false;
}
