/*
 * Tells whether focus arriving in the main window activates it, using the last focused window it
 * recorded.
 */
#include "ui/activation_tracker.h"

namespace quorbin::ui {

bool ActivationTracker::FocusMovedTo(QWindow* window) {
  if (window == nullptr) return false;
  bool activation = false;
  if (window == main_) {
    // Activation means the first focus ever, or focus coming from another program window that is
    // still visible.
    activation = !focused_before_ ||
                 (record_ != nullptr && record_ != main_ && record_->isVisible());
  }
  focused_before_ = true;
  record_ = window;
  return activation;
}

}  // namespace quorbin::ui
