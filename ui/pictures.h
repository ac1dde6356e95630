// The program's own pictures, drawn in code (no image files): the button glyphs, the picture
// beside the credit panel, the window icon, the program icon and the drive icons. Each is drawn
// once per process, on first use, and shared after that (call them once a QApplication exists).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace quorbin::ui {

// 18 x 18 glyphs, with a grey embossed outline for the disabled state (QIcon::Disabled).
QIcon StopButtonIcon();   // a red diagonal cross
QIcon StartButtonIcon();  // a green walking figure

// Image1's picture: 97 x 96.
QPixmap CreditPicture();

// 32 x 32: the window's icon, and the program's own (a different picture).
QPixmap WindowIconPixmap();
QPixmap ProgramIconPixmap();
// The program's icon at `size` x `size` (the desktop's icon sizes): the same drawing, scaled.
// At 32 it is ProgramIconPixmap() itself; other sizes are drawn afresh on each call. Null for a
// size below 1.
QPixmap ProgramIconPixmap(int size);

// Icons of the drive picker, 16 x 16, one per drive type; a null icon for a value that is no
// DriveType.
QIcon DriveTypeIcon(int drive_type);  // the value of quorbin::ui::DriveType

}  // namespace quorbin::ui
