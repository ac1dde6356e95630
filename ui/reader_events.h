// Accessibility events on their way to a screen reader. The widgets that announce changes (the
// log's new lines, its selection) use this and nothing else of the accessibility layer, which
// sits above them and describes them (accessibility.h).
#pragma once

#include <QAccessibleEvent>
#include <functional>

namespace quorbin::ui {

// Whether anyone reads accessibility events: a screen reader through the platform's bridge, or
// a listener set below. Events cost work (the log measures its lines for them), so they are only
// made for a reader.
bool ReaderListening();
// Hands an event to the reader.
void TellReader(QAccessibleEvent& event);
// Events go to `listener` instead (none: to Qt again). For a platform without a bridge, where Qt
// drops every event: the offscreen tests.
void SetReaderWithoutBridge(std::function<void(QAccessibleEvent&)> listener);

}  // namespace quorbin::ui
