// The program's own pictures, drawn in code (no image files): the button glyphs, the picture
// beside the credit panel, the window icon, the program icon and the drive icons. Each is drawn
// once per process, on first use, and shared after that (call them once a QApplication exists).
// The glyphs, the drive icons and the credit picture are drawn at the device pixel ratio of the
// screen they are shown on, so they stay sharp at QT_SCALE_FACTOR 1.5 or 2.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace quorbin::ui {

// 18 x 18 glyphs, with a grey embossed outline for the disabled state (QIcon::Disabled). Asked
// for a pixmap at a device pixel ratio, they draw one at it.
QIcon StopButtonIcon();   // a red diagonal cross
QIcon StartButtonIcon();  // a green walking figure

// Image1's picture: 97 x 96 logical pixels, drawn at `device_pixel_ratio` (the pixmap carries
// it). The one at 1 is drawn once; others are drawn afresh on each call.
QPixmap CreditPicture(qreal device_pixel_ratio = 1.0);

// 32 x 32: the window's icon, and the program's own (a different picture).
QPixmap WindowIconPixmap();
QPixmap ProgramIconPixmap();
// The program's icon at `size` x `size` (the desktop's icon sizes): the same drawing, scaled.
// At 32 it is ProgramIconPixmap() itself; other sizes are drawn afresh on each call. Null for a
// size below 1.
QPixmap ProgramIconPixmap(int size);

// Icons of the drive picker, 16 x 16, one per drive type, drawn at the ratio asked for; a null
// icon for a value that is no DriveType.
QIcon DriveTypeIcon(int drive_type);  // the value of quorbin::ui::DriveType

}  // namespace quorbin::ui
