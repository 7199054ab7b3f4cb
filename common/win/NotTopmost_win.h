#pragma once
// A topmost window made non-topmost for a scope, so that a window another
// part opens (a mail program, an assistant's form) is not covered by it.
#include <windows.h>

namespace kelvane {

class TNotTopmostDuring {
 public:
  explicit TNotTopmostDuring(HWND window)
      : window_(window && (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) ? window : nullptr) {
    if (window_) SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  ~TNotTopmostDuring() {
    if (window_) SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  TNotTopmostDuring(const TNotTopmostDuring&) = delete;
  TNotTopmostDuring& operator=(const TNotTopmostDuring&) = delete;

 private:
  HWND window_;
};

}  // namespace kelvane
