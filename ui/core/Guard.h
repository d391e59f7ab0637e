#pragma once

#include <exception>
#include <string>
#include <utility>

#include "ListText.h"

// Runs an event handler; whatever it throws goes to `show` as the error box
// shows it (ErrorBoxText), and the handler ends there. Nothing escapes into
// the toolkit's event loop.
template <typename Handler, typename Show>
void Guarded(Handler&& handler, Show&& show) noexcept {
  try {
    try {
      std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
      show(ErrorBoxText(error.what()));
    } catch (...) {
      show(ErrorBoxText("Unknown error"));
    }
  } catch (...) {
    // The error display itself failed (out of memory): nothing more to say.
  }
}
