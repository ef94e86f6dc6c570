// The GTK window host by itself, for the desktop host's choice and for the window tests and
// benchmarks that run on it directly.
#pragma once

#include <memory>

#include "platform/window.h"

namespace platform {

// The GTK window host, or nullptr when no display can be opened (the caller then falls back
// to another host). Call on the thread that is to be the UI thread, at most once per process.
std::unique_ptr<WindowHost> CreateGtkHost();

}  // namespace platform
