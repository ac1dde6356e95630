/*
 * Finds where a block device's medium is mounted by asking UDisks2 over D-Bus, and mounts it
 * read-only when it is not mounted yet. FindMedium starts QueryAsync, which chains
 * Properties.GetAll calls on the block object, then its drive if it has one, then the file system.
 * Each step passes the partly filled BlockState on by value. MediumFromState turns that state into
 * a root, an errno or a call for MountAsync. Every pending call is watched by a child of context_,
 * so no callback runs once the client is destroyed, and D-Bus error names are reduced to
 * ETIMEDOUT, ENODEV or EACCES.
 */
#include "ui/udisks_client.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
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
  // Only the kernel name counts, so "/dev/sr0" gives ".../block_devices/sr0", and "/dev/dm-0"
  // gives ".../dm_2d0" because '-' is byte 0x2d.
  const QByteArray name = QFileInfo(device).fileName().toUtf8();
  QString path = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
  for (const char c : name) {
    // Explicit ASCII ranges keep the test independent of locale; the bytes of a multibyte UTF-8
    // character each fail it and are escaped one by one.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    path += plain ? QString(QLatin1Char(c))
                  : QStringLiteral("_%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
  }
  return path;
}

// A missing answer maps to ETIMEDOUT and a missing service or object maps to ENODEV; every other
// error, such as a refused authorization, maps to EACCES.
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

Properties PropertiesFrom(const QDBusMessage& reply) {
  // A reply with no arguments is treated as a failure too; its error name is empty, so it maps to
  // EACCES.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return {ErrorNumberOf(reply), {}};
  }
  return {0, qdbus_cast<QVariantMap>(reply.arguments().constFirst())};
}

// Sends `call` and hands its reply to `then` when it comes, on the context's thread; nothing
// after the context is gone.
void WhenAnswered(const QDBusConnection& bus, const QDBusMessage& call, int timeout_ms,
                  QObject* context, std::function<void(const QDBusMessage&)> then) {
  // The watcher is parented to context, and context is the receiver of the connection, so
  // destroying context drops both the watcher and the callback.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeout_ms), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [watcher, then = std::move(then)] {
                     // deleteLater, not delete, because the watcher is still emitting finished;
                     // its reply stays readable until the event loop returns.
                     watcher->deleteLater();
                     then(watcher->reply());
                   });
}

void GetAllAsync(const QDBusConnection& bus, QObject* context, const QString& path,
                 const QString& interface, std::function<void(Properties)> done) {
  // Here done runs at once, before GetAllAsync returns, not from the event loop.
  if (!bus.isConnected()) return done({ENODEV, {}});
  QDBusMessage call = QDBusMessage::createMethodCall(
      kService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
  call << interface;
  WhenAnswered(bus, call, UdisksClient::kQueryTimeoutMs, context,
               [done = std::move(done)](const QDBusMessage& reply) {
                 done(PropertiesFrom(reply));
               });
}

// A D-Bus "ay" holding a path that ends in a zero byte.
QString PathFromBytes(QByteArray bytes) {
  while (bytes.endsWith('\0')) bytes.chop(1);
  // Mount points arrive as raw bytes in the system's file-name encoding.
  return QString::fromLocal8Bit(bytes);
}

QStringList MountPointsOf(const QVariant& value) {
  QStringList points;
  // The value may already be demarshalled into a list of byte arrays or still be an "aay"
  // QDBusArgument; both shapes give the same list.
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

std::optional<MediumLocation> UdisksClient::MediumFromState(const BlockState& state, bool disc) {
  // The order matters: an existing mount is taken before the file-system check, so a mounted file
  // system is never mounted again.
  if (state.error != 0) return MediumLocation{state.error, {}};
  if (state.media_available == false) return MediumLocation{ENOMEDIUM, {}};
  if (!state.mount_points.isEmpty()) return MediumLocation{0, state.mount_points.constFirst()};
  // A blank disc, or one whose file system UDisks2 does not know: nothing it would mount.
  if (!state.has_filesystem) {
    // With no file system, a disc or a known medium means nothing to mount (EACCES); an unknown
    // medium on a non-disc drive means none is present (ENOMEDIUM).
    return MediumLocation{disc || state.media_available == true ? EACCES : ENOMEDIUM, {}};
  }
  // Empty here means a file system exists but is not mounted, so the caller goes on to MountAsync.
  return std::nullopt;
}

void UdisksClient::QueryAsync(const QString& device, std::function<void(BlockState)> done) {
  const QString path = BlockObjectPath(device);
  QObject* context = context_.get();
  // The lambdas hold copies of the bus, the path and a plain context pointer, not this.
  const QDBusConnection bus = bus_;
  // The block device, then its drive (whether a disc is in), then its file system.
  auto filesystem = [bus, context, path, done](BlockState state) {
    GetAllAsync(bus, context, path, kFilesystemInterface, [state, done](Properties found) mutable {
      // A failed file-system query leaves has_filesystem false, which MediumFromState reads as
      // nothing to mount.
      if (found.error == 0 && found.values.contains(QStringLiteral("MountPoints"))) {
        state.has_filesystem = true;
        state.mount_points = MountPointsOf(found.values.value(QStringLiteral("MountPoints")));
      }
      done(state);
    });
  };
  GetAllAsync(bus, context, path, kBlockInterface, [=](Properties block) {
    BlockState state;
    if (block.error != 0 || block.values.isEmpty()) {
      // Every error other than a time-out, and an empty property map, means UDisks2 does not know
      // the device.
      state.error = block.error == ETIMEDOUT ? ETIMEDOUT : ENODEV;
      return done(state);
    }
    const QString drive =
        qdbus_cast<QDBusObjectPath>(block.values.value(QStringLiteral("Drive"))).path();
    // An empty or "/" path means the block device has no drive, so media_available stays unknown.
    if (drive.isEmpty() || drive == QStringLiteral("/")) return filesystem(state);
    GetAllAsync(bus, context, drive, kDriveInterface,
                [state, filesystem](Properties found) mutable {
                  // A failed drive query does not stop the chain; only media_available stays
                  // unset.
                  if (found.error == 0 && found.values.contains(QStringLiteral("MediaAvailable"))) {
                    state.media_available =
                        found.values.value(QStringLiteral("MediaAvailable")).toBool();
                  }
                  filesystem(state);
                });
  });
}

void UdisksClient::MountAsync(const QString& device, std::function<void(MediumLocation)> done) {
  if (!bus_.isConnected()) return done({ENODEV, {}});
  QDBusMessage call = QDBusMessage::createMethodCall(kService, BlockObjectPath(device),
                                                     kFilesystemInterface, QStringLiteral("Mount"));
  QVariantMap options;
  // UDisks2 reads mount options from the "options" key as a comma-separated string; "ro" mounts
  // read-only.
  options.insert(QStringLiteral("options"), QStringLiteral("ro"));
  call << options;
  WhenAnswered(bus_, call, kMountTimeoutMs, context_.get(),
               [this, device, done](const QDBusMessage& reply) {
                 if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                   // A successful Mount reply carries the new mount path as its first argument.
                   const QString root = reply.arguments().constFirst().toString();
                   if (!root.isEmpty()) return done({0, root});
                 }
                 // Mounted by someone else between our look and our request: take their mount.
                 if (reply.errorName() ==
                     QStringLiteral("org.freedesktop.UDisks2.Error.AlreadyMounted")) {
                   return QueryAsync(device, [done](const BlockState& state) {
                     // If the new query still finds no mount point, the mount reported by the
                     // error cannot be used, so the result is EACCES.
                     if (state.mount_points.isEmpty()) return done({EACCES, {}});
                     done({0, state.mount_points.constFirst()});
                   });
                 }
                 const bool is_error = reply.type() == QDBusMessage::ErrorMessage;
                 // A non-error reply that lacked a usable path is treated as a refusal.
                 done({is_error ? ErrorNumberOf(reply) : EACCES, {}});
               });
}

void UdisksClient::FindMedium(const QString& device, bool disc,
                              std::function<void(MediumLocation)> done) {
  // This is captured, which holds because the client owns context_ and no callback outlives it.
  QueryAsync(device, [this, device, disc, done](const BlockState& state) {
    if (const std::optional<MediumLocation> known = MediumFromState(state, disc)) {
      return done(*known);
    }
    MountAsync(device, done);
  });
}

}  // namespace quorbin::ui
