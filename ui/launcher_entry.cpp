/*
 * Sends the dock progress signal for one desktop entry, and only when the visible state changes by
 * a thousandth or more. ShowProgress and Clear keep shown_ and visible_ up to date through Send.
 * Send emits the Update signal only when a connected bus is at hand.
 */
#include "ui/launcher_entry.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorbin::ui {

LauncherEntry::LauncherEntry(const QString& desktop_id, std::optional<QDBusConnection> bus)
    : app_uri_(QStringLiteral("application://") + desktop_id + QStringLiteral(".desktop")),
      bus_(std::move(bus)) {
  if (!bus_) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') bus_ = QDBusConnection::sessionBus();
  }
}

void LauncherEntry::ShowProgress(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  // The first call always sends, since visible_ starts false. After 0.5 is shown, a move to 0.5004
  // is skipped and a move to 0.502 is sent.
  if (visible_ && std::fabs(fraction - shown_) < 0.001) return;
  Send(fraction, true);
}

void LauncherEntry::Clear() {
  if (!visible_) return;
  Send(0, false);
}

void LauncherEntry::Send(double progress, bool visible) {
  shown_ = progress;
  visible_ = visible;
  if (!bus_ || !bus_->isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kLauncherEntryPath), QStringLiteral("com.canonical.Unity.LauncherEntry"),
      QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), progress);
  properties.insert(QStringLiteral("progress-visible"), visible);
  signal << app_uri_ << properties;
  bus_->send(signal);  // queued: never waits on the bus
}

}  // namespace quorbin::ui
