// DesktopNotifier: tells the desktop that a check has ended while the user was elsewhere, the
// way Linux desktops announce such things: a notification through org.freedesktop.Notifications
// on the session bus. Nothing here waits on the bus: whether the service is there is asked first,
// and the notification sent once the answer says it is, both asynchronously. Without a session
// bus or without the service nothing happens, and nothing is reported.
#pragma once

#include <QObject>
#include <QString>

namespace quorbin::ui {

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Sends a notification titled `summary` with `body`, if the session bus has the service.
  void Notify(const QString& summary, const QString& body);

 signals:
  // The bus's answer to a sent notification (for tests): its id, or 0 when it was refused.
  void Answered(unsigned id);
};

}  // namespace quorbin::ui
