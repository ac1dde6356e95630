#include "udisks_client.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QVariantMap>
#include <cerrno>

namespace quorbin::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDriveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kFilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

// UDisks2 names a block device's object after its kernel name, with every byte outside
// [A-Za-z0-9] written as "_" and two hex digits.
QString BlockObjectPath(const QString& device) {
  const QByteArray name = QFileInfo(device).fileName().toUtf8();
  QString path = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    path += plain ? QString(QLatin1Char(c))
                  : QStringLiteral("_%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
  }
  return path;
}

int ErrorNumberOf(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  if (name == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
      name == QStringLiteral("org.freedesktop.DBus.Error.Timeout")) {
    return ETIMEDOUT;
  }
  if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
      name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner") ||
      name == QStringLiteral("org.freedesktop.DBus.Error.Disconnected") ||
      name == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")) {
    return ENODEV;
  }
  return EACCES;
}

struct Properties {
  int error = 0;
  QVariantMap values;
};

Properties GetAll(const QDBusConnection& bus, const QString& path, const QString& interface) {
  if (!bus.isConnected()) return {ENODEV, {}};
  QDBusMessage call = QDBusMessage::createMethodCall(
      kService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
  call << interface;
  const QDBusMessage reply = bus.call(call, QDBus::Block, UdisksClient::kQueryTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return {ErrorNumberOf(reply), {}};
  }
  return {0, qdbus_cast<QVariantMap>(reply.arguments().constFirst())};
}

// A D-Bus "ay" holding a path that ends in a zero byte.
QString PathFromBytes(QByteArray bytes) {
  while (bytes.endsWith('\0')) bytes.chop(1);
  return QString::fromLocal8Bit(bytes);
}

QStringList MountPointsOf(const QVariant& value) {
  QStringList points;
  if (!value.canConvert<QDBusArgument>()) {
    for (const QByteArray& bytes : value.value<QList<QByteArray>>()) points << PathFromBytes(bytes);
    return points;
  }
  const QDBusArgument argument = value.value<QDBusArgument>();
  argument.beginArray();
  while (!argument.atEnd()) {
    QByteArray bytes;
    argument >> bytes;
    points << PathFromBytes(bytes);
  }
  argument.endArray();
  return points;
}

}  // namespace

UdisksClient::UdisksClient(QDBusConnection bus) : bus_(std::move(bus)) {}

QDBusConnection UdisksClient::BusFromEnvironment() {
  if (qEnvironmentVariable("QUORBIN_UDISKS_BUS") == QStringLiteral("session")) {
    return QDBusConnection::sessionBus();
  }
  return QDBusConnection::systemBus();
}

UdisksClient::BlockState UdisksClient::Query(const QString& device) const {
  BlockState state;
  const QString path = BlockObjectPath(device);
  const Properties block = GetAll(bus_, path, kBlockInterface);
  if (block.error != 0 || block.values.isEmpty()) {
    // An object that answers with no Block properties is no block device UDisks2 knows.
    state.error = block.error == ETIMEDOUT ? ETIMEDOUT : ENODEV;
    return state;
  }
  const QString drive = qdbus_cast<QDBusObjectPath>(block.values.value(QStringLiteral("Drive"))).path();
  if (!drive.isEmpty() && drive != QStringLiteral("/")) {
    const Properties properties = GetAll(bus_, drive, kDriveInterface);
    if (properties.error == 0 && properties.values.contains(QStringLiteral("MediaAvailable"))) {
      state.media_available = properties.values.value(QStringLiteral("MediaAvailable")).toBool();
    }
  }
  const Properties filesystem = GetAll(bus_, path, kFilesystemInterface);
  if (filesystem.error == 0 && filesystem.values.contains(QStringLiteral("MountPoints"))) {
    state.has_filesystem = true;
    state.mount_points = MountPointsOf(filesystem.values.value(QStringLiteral("MountPoints")));
  }
  return state;
}

MediumLocation UdisksClient::Mount(const QString& device) const {
  if (!bus_.isConnected()) return {ENODEV, {}};
  QDBusMessage call = QDBusMessage::createMethodCall(kService, BlockObjectPath(device),
                                                     kFilesystemInterface, QStringLiteral("Mount"));
  QVariantMap options;
  options.insert(QStringLiteral("options"), QStringLiteral("ro"));
  call << options;
  const QDBusMessage reply = bus_.call(call, QDBus::Block, kMountTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    const QString root = reply.arguments().constFirst().toString();
    if (!root.isEmpty()) return {0, root};
  }
  // Mounted by someone else between our look and our request: take their mount.
  if (reply.errorName() == QStringLiteral("org.freedesktop.UDisks2.Error.AlreadyMounted")) {
    const BlockState state = Query(device);
    if (!state.mount_points.isEmpty()) return {0, state.mount_points.constFirst()};
  }
  return {reply.type() == QDBusMessage::ErrorMessage ? ErrorNumberOf(reply) : EACCES, {}};
}

}  // namespace quorbin::ui
