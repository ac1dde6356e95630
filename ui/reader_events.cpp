/*
 * Sends accessibility events to a listener set by SetReaderWithoutBridge, or to Qt's accessibility
 * layer when none is set. A set listener also makes ReaderListening true even when Qt reports no
 * active reader.
 */
#include "ui/reader_events.h"

#include <QAccessible>
#include <utility>

namespace quorbin::ui {
namespace {

std::function<void(QAccessibleEvent&)>& ListenerWithoutBridge() {
  static std::function<void(QAccessibleEvent&)> listener;
  return listener;
}

}  // namespace

bool ReaderListening() { return ListenerWithoutBridge() || QAccessible::isActive(); }

void TellReader(QAccessibleEvent& event) {
  if (ListenerWithoutBridge()) return ListenerWithoutBridge()(event);
  QAccessible::updateAccessibility(&event);
}

void SetReaderWithoutBridge(std::function<void(QAccessibleEvent&)> listener) {
  ListenerWithoutBridge() = std::move(listener);
}

}  // namespace quorbin::ui
