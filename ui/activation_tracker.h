// When the window counts as activated: the keyboard focus comes into the main window while the
// program's record of its focused window names no window (the first show) or another window of
// the program that is still open (the user clicked the window while a message box was up).
// Switching to another application and back, or restoring the minimised window, leaves the
// record on the main window, so it is no activation; a box of the program that has closed hands
// the record back, so the focus coming back from it is none either.
#pragma once

#include <QPointer>
#include <QWindow>

namespace quorbin::ui {

class ActivationTracker {
 public:
  explicit ActivationTracker(QWindow* main_window = nullptr) : main_(main_window) {}
  void SetMainWindow(QWindow* main_window) { main_ = main_window; }

  // The focus moved to `window` (null: to another application). True for an activation of the
  // main window.
  bool FocusMovedTo(QWindow* window);

 private:
  QPointer<QWindow> main_;
  QPointer<QWindow> record_;  // null once that window is gone
  bool focused_before_ = false;
};

}  // namespace quorbin::ui
