// A D-Bus bus of a test's own (dbus-daemon --session): nothing of the machine's buses is seen or
// touched. For the Qt tests that talk D-Bus.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QString>

namespace quorbin::testing {

// Starts `bus` as a private bus daemon and returns its address, or an empty text when it did not
// start or gave no address within five seconds.
inline QString StartPrivateBus(QProcess& bus) {
  bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nosyslog"),
             QStringLiteral("--print-address=1")});
  if (!bus.waitForStarted()) return {};
  QString address;
  for (int attempt = 0; attempt < 50 && !address.contains(QLatin1Char('\n')); ++attempt) {
    bus.waitForReadyRead(100);
    address += QString::fromUtf8(bus.readAllStandardOutput());
  }
  return address.trimmed();
}

// Whether `service` has an owner on the session bus (the private one, once it is set).
inline bool ServiceOnBus(const QString& service) {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(service).value();
}

}  // namespace quorbin::testing
