#include "ui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVariantMap>

namespace quorbin::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");

// Runs `then` with the reply when it comes, on this thread, without waiting for it here.
template <typename Reply, typename Then>
void WhenAnswered(const QDBusConnection& bus, const QDBusMessage& call, QObject* owner, Then then) {
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), owner);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                   [watcher, then](QDBusPendingCallWatcher*) {
                     watcher->deleteLater();
                     then(QDBusPendingReply<Reply>(*watcher));
                   });
}

// Whether a session bus is there to connect to: without one, libdbus would try to launch a bus
// of its own (autolaunch), which is no business of a notification.
bool SessionBusExists() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

void DesktopNotifier::Notify(const QString& summary, const QString& body) {
  if (!SessionBusExists()) return;
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Asking the bus first keeps a missing service from being started on demand (or from an error
  // that a bus may log for every call to a name nobody owns).
  QDBusMessage has_owner = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  has_owner << kService;
  WhenAnswered<bool>(bus, has_owner, this, [this, bus, summary, body](const auto& owned) {
    if (owned.isError() || !owned.value()) return;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                       kService, QStringLiteral("Notify"));
    QVariantMap hints;
    const QString desktop_entry = QGuiApplication::desktopFileName();
    if (!desktop_entry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktop_entry);
    notify << QGuiApplication::applicationDisplayName()  // app_name
           << 0u                                         // replaces_id: a new notification
           << desktop_entry                              // app_icon: the menu entry's icon
           << summary << body << QStringList()           // no actions
           << hints << -1;                               // expire as the server likes
    WhenAnswered<unsigned>(bus, notify, this, [this](const auto& sent) {
      emit Answered(sent.isError() ? 0u : sent.value());
    });
  });
}

}  // namespace quorbin::ui
