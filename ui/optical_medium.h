// Where the disc in an optical drive can be read, found at the moment the drive is chosen: the
// mount table first (the disc is mounted already), then the drive itself (is there a disc at
// all), then UDisks2, which mounts the disc read-only as a file manager would. Never mount(8),
// never sudo: without UDisks2 a disc that nobody mounted stays out of reach, and the error says
// why.
#pragma once

#include <QString>
#include <functional>

#include "ui/drive_table.h"
#include "ui/medium_location.h"

namespace quorbin::ui {

class UdisksClient;

using MediumFinder = std::function<MediumLocation(const Drive& drive)>;
// The same without waiting: the finder calls `done` when it knows, now or later.
using MediumDone = std::function<void(MediumLocation)>;
using AsyncMediumFinder = std::function<void(const Drive& drive, MediumDone done)>;

// Finds the medium and calls `done` with it: at once when the mount table or the drive tells,
// later when UDisks2 has been asked (without waiting, see UdisksClient::FindMedium). `udisks`
// may be null: then only media mounted already are found.
void LocateMediumAsync(const Drive& drive, const DriveTableSource& source, UdisksClient* udisks,
                       MediumDone done);

}  // namespace quorbin::ui
