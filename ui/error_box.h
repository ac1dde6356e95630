// The error box of the two pickers: a directory or drive that cannot be opened is reported in
// one box with a short text by the errno's meaning. Both pickers take the reporter from the
// window, so tests can count the boxes instead of showing them.
#pragma once

#include <QString>
#include <functional>

namespace quorbin::ui {

// Shows an error box (text already ending in "."); tests replace it to count boxes.
using ErrorReporter = std::function<void(const QString& text)>;

// The error box's text for an errno, by meaning: "File not found.", "Invalid filename.",
// "Too many open files.", "Access denied.", otherwise "I/O error N.".
QString ErrorBoxText(int error);

}  // namespace quorbin::ui
