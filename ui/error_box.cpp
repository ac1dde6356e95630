/*
 * Turns an errno into the error box's text, with related codes sharing one text.
 */
#include "ui/error_box.h"

#include <cerrno>

namespace quorbin::ui {

QString ErrorBoxText(int error) {
  switch (error) {
    case ENOENT:
      return QStringLiteral("File not found.");
    case ENAMETOOLONG:
    case EINVAL:
      return QStringLiteral("Invalid filename.");
    case EMFILE:
    case ENFILE:
      return QStringLiteral("Too many open files.");
    case EACCES:
    case EPERM:
      return QStringLiteral("Access denied.");
    default:
      // Any code not listed above shows its number: 28 gives "I/O error 28.".
      return QStringLiteral("I/O error %1.").arg(error);
  }
}

}  // namespace quorbin::ui
