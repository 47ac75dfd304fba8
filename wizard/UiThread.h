// Runs work on the window thread for another thread, which waits as it would for a sent message.
#pragma once
#include <atomic>
#include <functional>

// Runs fn on the window thread and returns once it has run: at once when called there, otherwise
// by queueing it to the window thread's event loop and waiting. fn itself must check that the
// windows it uses still exist when its turn comes. The wait gives up, and fn is then not run, when
// *pStop becomes true (a run being stopped), so that a caller never waits on a window thread that
// will not answer. Returns whether fn ran.
bool RunOnWindowThread(const std::function<void()>& fn, const std::atomic<bool>* pStop = nullptr);
