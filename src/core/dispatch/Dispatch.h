#pragma once

#include <functional>

// The main-thread / shared-queue vocabulary the program is written in, on top
// of Qt's event loop and thread pools.
namespace dispatch {

enum class Priority { Default, Background };

bool isMainThread();
// Runs fn on the main thread later, without waiting.
void onMain(std::function<void()> fn);
// Runs fn on the main thread and waits for it (runs at once when already there).
void onMainSync(std::function<void()> fn);
// Runs fn on a worker of the shared queue of that priority.
void async(Priority priority, std::function<void()> fn);
// Runs fn on the main thread after the nominal delay, scaled by Timing.
void after(int nominalMs, std::function<void()> fn);
// Waits until both shared queues are idle (for orderly shutdown and tests).
void waitForIdle();

} // namespace dispatch
