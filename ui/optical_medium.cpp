#include "ui/optical_medium.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>

#include "drives/tray.h"
#include "ui/udisks_client.h"

namespace quorbin::ui {
namespace {

// What the mount table and the drive itself tell, before UDisks2 is asked; `tray` gets the tray.
std::optional<MediumLocation> LocalAnswer(const Drive& drive, const DriveTableSource& source,
                                          const UdisksClient* udisks, drives::Tray& tray) {
  // Mounted already, by a desktop's automounter or by hand.
  for (const Drive& now : ReadDriveTable(source, DriveLabels::kUdevOnly)) {
    if (now.optical && now.device == drive.device && now.mounted) {
      return MediumLocation{0, now.root};
    }
  }
  tray = drives::ReadTray(
      QFile::encodeName(source.dev_root + QLatin1Char('/') + QFileInfo(drive.device).fileName())
          .toStdString());
  if (tray == drives::Tray::kNoDevice) return MediumLocation{ENODEV, {}};
  if (tray == drives::Tray::kNoDisc) return MediumLocation{ENOMEDIUM, {}};
  if (udisks == nullptr) return MediumLocation{ENODEV, {}};
  return std::nullopt;
}

}  // namespace

void LocateMediumAsync(const Drive& drive, const DriveTableSource& source, UdisksClient* udisks,
                       MediumDone done) {
  drives::Tray tray = drives::Tray::kUnknown;
  if (const auto known = LocalAnswer(drive, source, udisks, tray)) return done(*known);
  udisks->FindMedium(drive.device, tray == drives::Tray::kDisc, std::move(done));
}

}  // namespace quorbin::ui
