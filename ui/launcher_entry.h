// The program's entry in a dock or task bar shows how far the whole run has come, through the
// signal that docks and task managers listen for on the session bus
// (com.canonical.Unity.LauncherEntry, keyed by the desktop file's id): Plasma's task manager,
// Dash to Dock, Plank and others draw it over the program's icon. A signal needs no answer, so a
// desktop where nobody listens, or a session with no bus, costs nothing and breaks nothing; the
// window's own look does not change.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace quorbin::ui {

class LauncherEntry {
 public:
  // `bus` unset: the session bus, when the session names one (a session without a bus address is
  // left alone, rather than have the bus library start a daemon of its own).
  explicit LauncherEntry(const QString& desktop_id,
                         std::optional<QDBusConnection> bus = std::nullopt);

  // `fraction` of the run done, 0 to 1. Sent only when it moved by a thousandth or more.
  void ShowProgress(double fraction);
  // The run is over: the progress goes from the icon.
  void Clear();

 private:
  void Send(double progress, bool visible);

  QString app_uri_;
  std::optional<QDBusConnection> bus_;
  double shown_ = -1;
  bool visible_ = false;
};

// The object path the signals are sent from: any path of the program's own will do for the
// listeners, which go by the desktop id.
inline constexpr const char* kLauncherEntryPath = "/org/example/quorbin32/LauncherEntry";

}  // namespace quorbin::ui
