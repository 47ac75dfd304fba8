// Watches the window thread's event loop (GTK's GLib main loop) from inside, for the benchmarks.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>

// Watches the window thread's event loop from inside: the loop polls for new events once a turn,
// so the longest time from one poll's return to the next poll is the longest time the thread went
// without taking in new events (a click, a key, a repaint, the worker's next call). It adds no work
// to the loop but the bookkeeping of each turn.
class LoopWatch {
public:
    std::function<std::string()> describe;
    std::function<void()> onPoll;
    double longest = 0;
    std::string during;
    std::vector<double> busy;

    void Start()
    {
        longest = 0;
        during.clear();
        busy.clear();
        m_returned = std::chrono::steady_clock::now();
        s_active = this;
        m_saved = g_main_context_get_poll_func(nullptr);
        g_main_context_set_poll_func(nullptr, &LoopWatch::Poll);
    }
    void Stop()
    {
        g_main_context_set_poll_func(nullptr, m_saved);
        s_active = nullptr;
    }

private:
    static gint Poll(GPollFD* fds, guint count, gint timeout)
    {
        LoopWatch* self = s_active;
        const std::chrono::steady_clock::time_point entered = std::chrono::steady_clock::now();
        const double stretch = std::chrono::duration<double>(entered - self->m_returned).count();
        self->busy.push_back(stretch);
        if (stretch > self->longest) {
            self->longest = stretch;
            if (self->describe)
                self->during = self->describe();
        }
        if (self->onPoll)
            self->onPoll();
        const gint n = self->m_saved(fds, count, timeout);
        self->m_returned = std::chrono::steady_clock::now();
        return n;
    }
    static inline LoopWatch* s_active = nullptr;
    GPollFunc m_saved = nullptr;
    std::chrono::steady_clock::time_point m_returned;
};
