// corvane-desktop's window: a GTK window with the system web view (WebKitGTK) showing the
// embedded page from the custom scheme corvane://app/ (nothing is read from disk), and the
// page's calls arriving as script messages ("corvane") that PageCalls answers.
//
// The GTK main loop never blocks: every call runs on a worker thread, and its answer and the
// events it emits are handed back to the main loop, which passes them to the page through
// window.__corvaneNative (bridge.js). The page itself allows one scan at a time; PageCalls
// refuses a second one anyway.
#pragma once

#include <string>

#include "net/context.h"
#include "ui/page_calls.h"

namespace corvane::desktop {

struct WindowSettings {
  std::string title = "Corvane Scanner";
  int width = 1140, height = 740;
  int min_width = 820, min_height = 560;
  // Red 240, green 242, blue 245, fully opaque.
  double red = 240 / 255.0, green = 242 / 255.0, blue = 245 / 255.0, alpha = 1.0;
};

/// For tests: drive a scan of `template_name` from the page once it is idle, write a PNG of the
/// window to `screenshot` when the page shows results or an error, print the page's state as
/// JSON on standard output, and quit.
struct TestDrive {
  std::string template_name;  // empty: no test drive
  std::string screenshot;
  int timeout_seconds = 120;
};

/// Runs the window until it is closed and returns the exit status; gtk_init_check must have
/// succeeded. Closing the window cancels `cancel` (the scans' context) and waits for the calls.
int RunWindow(ui::PageCalls& calls, const WindowSettings& settings, const TestDrive& drive,
              net::Canceller& cancel);

}  // namespace corvane::desktop
