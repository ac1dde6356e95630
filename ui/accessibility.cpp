/*
 * Gives Qt's accessibility layer its own interfaces for the results log, the readouts and the main
 * window, chosen by class name in a factory installed once. A readout, meaning an Lcd99Readout or
 * a StaticText that some sibling label has as its buddy, reads as read-only static text whose
 * value is fetched anew at each query and whose name is that label's caption. The window lists its
 * children with each readout placed right after its caption. The log answers every text query from
 * the memo's line store. For boundary queries it works on a few lines around the offset and turns
 * the offsets back into offsets of the whole log. The window is recognised only after
 * InstallAccessibility has been given its meta-object.
 */
#include "ui/accessibility.h"

#include <QLabel>
#include <QMenu>
#include <QTextBoundaryFinder>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "ui/lcd_readout.h"
#include "ui/results_memo.h"
#include "ui/static_text.h"

namespace quorbin::ui {
namespace {

enum class Direction { kBefore, kAt, kAfter };

// The label whose buddy the widget is: its caption.
QLabel* CaptionOf(const QWidget* widget) {
  // Only siblings under the same parent are searched; the first label whose buddy is the widget
  // wins, and a top-level widget has none.
  const QWidget* parent = widget->parentWidget();
  if (parent == nullptr) return nullptr;
  for (QObject* child : parent->children()) {
    auto* label = qobject_cast<QLabel*>(child);
    if (label != nullptr && label->buddy() == widget) return label;
  }
  return nullptr;
}

// isHidden is true only for widgets hidden explicitly, so children of a window not yet shown still
// count.
bool Listed(const QWidget* widget) {
  return !widget->isWindow() && !widget->isHidden() &&
         qobject_cast<const QMenu*>(widget) == nullptr;
}

// A readout: a value drawn beside its caption, read-only.
class ReadoutAccessible : public QAccessibleWidget, public ReadOnlyText {
 public:
  // shown is called at every query, so a changed value needs no refresh here.
  ReadoutAccessible(QWidget* widget, std::function<QString()> shown)
      : QAccessibleWidget(widget, QAccessible::StaticText), shown_(std::move(shown)) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    // An explicit accessible name wins; without one the caption's text is used, and with no
    // caption the base answer.
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      if (const QLabel* caption = CaptionOf(widget())) return caption->text();
    }
    if (kind == QAccessible::Value) return shown_();
    return QAccessibleWidget::text(kind);
  }

  // With "12:34" shown, (-3, 10) gives the whole text and (4, 2) gives an empty string, since end
  // is never below start.
  QString text(int start, int end) const override {
    const QString shown = shown_();
    start = std::clamp(start, 0, static_cast<int>(shown.size()));
    end = std::clamp(end, start, static_cast<int>(shown.size()));
    return shown.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(shown_().size()); }
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

 private:
  std::function<QString()> shown_;
};

// The window: a frame named by its title. Its children in creation order, leaving out hidden
// ones, with each readout moved to right after its caption.
class MainWindowAccessible : public QAccessibleWidget {
 public:
  explicit MainWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

  // The list is rebuilt on every call, so a shown or hidden child counts at once.
  int childCount() const override { return static_cast<int>(Children().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> children = Children();
    if (index < 0 || index >= children.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(children[index]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    return static_cast<int>(Children().indexOf(qobject_cast<QWidget*>(child->object())));
  }

 private:
  // Readouts are skipped where they stand and appended after the label that names them. Children
  // [readout A, label A, button] come out as [label A, readout A, button].
  QList<QWidget*> Children() const {
    QList<QWidget*> listed;
    for (QObject* object : widget()->children()) {
      auto* child = qobject_cast<QWidget*>(object);
      if (child == nullptr || !Listed(child) || CaptionOf(child) != nullptr) continue;
      listed.append(child);
      const auto* label = qobject_cast<QLabel*>(child);
      QWidget* readout = label != nullptr ? label->buddy() : nullptr;
      if (readout != nullptr && readout->parentWidget() == widget() && Listed(readout)) {
        listed.append(readout);
      }
    }
    // A readout whose caption is hidden is still listed, after everything else.
    for (QObject* object : widget()->children()) {
      auto* child = qobject_cast<QWidget*>(object);
      if (child != nullptr && Listed(child) && !listed.contains(child)) listed.append(child);
    }
    return listed;
  }
};

// Null until InstallAccessibility sets it; Factory reads it on each query.
const QMetaObject*& MainWindowClass() {
  static const QMetaObject* main_window = nullptr;
  return main_window;
}

QAccessibleInterface* Factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(ResultsMemo::staticMetaObject.className())) {
    return new ResultsMemoAccessible(static_cast<ResultsMemo*>(object));
  }
  if (class_name == QLatin1String(Lcd99Readout::staticMetaObject.className())) {
    auto* readout = static_cast<Lcd99Readout*>(object);
    return new ReadoutAccessible(readout, [readout] { return readout->SpokenValue(); });
  }
  if (class_name == QLatin1String(StaticText::staticMetaObject.className())) {
    auto* readout = static_cast<StaticText*>(object);
    // Returning null here leaves Qt to give the label its usual interface.
    if (CaptionOf(readout) == nullptr) return nullptr;  // a label like any other
    return new ReadoutAccessible(readout, [readout] { return readout->text(); });
  }
  if (MainWindowClass() != nullptr && class_name == QLatin1String(MainWindowClass()->className())) {
    return new MainWindowAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallAccessibility(const QMetaObject* main_window) {
  // The factory is installed only on the first call; later calls only replace the window class,
  // and a null argument keeps the one set before.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
  if (main_window != nullptr) MainWindowClass() = main_window;
}

// ---- the log -------------------------------------------------------------------------------

ResultsMemoAccessible::ResultsMemoAccessible(ResultsMemo* memo)
    : QAccessibleWidget(memo, QAccessible::EditableText) {}

// The constructor takes only a ResultsMemo, so this cast holds.
ResultsMemo* ResultsMemoAccessible::Memo() const { return static_cast<ResultsMemo*>(widget()); }

void* ResultsMemoAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ResultsMemoAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.readOnly = true;
  state.editable = false;
  state.multiLine = true;
  state.selectableText = true;
  return state;
}

QString ResultsMemoAccessible::text(QAccessible::Text kind) const {
  return QAccessibleWidget::text(kind);
}

// Only one selection, index 0, exists; any other index or no selected text gives (0, 0).
void ResultsMemoAccessible::selection(int selection_index, int* start_offset,
                                      int* end_offset) const {
  *start_offset = *end_offset = 0;
  if (selection_index != 0 || !Memo()->hasSelectedText()) return;
  std::tie(*start_offset, *end_offset) = Memo()->SelectionOffsets();
}

int ResultsMemoAccessible::selectionCount() const { return Memo()->hasSelectedText() ? 1 : 0; }

// This replaces the single selection rather than adding a second.
void ResultsMemoAccessible::addSelection(int start_offset, int end_offset) {
  setSelection(0, start_offset, end_offset);
}

// Removing the selection collapses it onto the caret.
void ResultsMemoAccessible::removeSelection(int selection_index) {
  if (selection_index != 0) return;
  const int caret = Memo()->CaretOffset();
  Memo()->SelectOffsets(caret, caret);
}

void ResultsMemoAccessible::setSelection(int selection_index, int start_offset, int end_offset) {
  if (selection_index != 0) return;
  Memo()->SelectOffsets(start_offset, end_offset);
}

int ResultsMemoAccessible::cursorPosition() const { return Memo()->CaretOffset(); }

// The caret moves with no selection, then the line holding it is scrolled into view.
void ResultsMemoAccessible::setCursorPosition(int position) {
  Memo()->SelectOffsets(position, position);
  Memo()->ScrollToLine(Memo()->Lines().LineAt(position));
}

// Offsets count over the whole log held by the line store, not just the lines on screen.
QString ResultsMemoAccessible::text(int start_offset, int end_offset) const {
  return Memo()->Lines().TextRange(start_offset, end_offset);
}

int ResultsMemoAccessible::characterCount() const { return Memo()->Lines().CharacterCount(); }

namespace {

// Words and sentences: the text falls into pieces at each boundary Qt finds (a word, the spaces
// or marks between words, a line break; a sentence with the spaces after it). "At" is the piece
// holding the offset (the last piece for the end of the text), "before" and "after" its
// neighbours. Qt's own rules for these loop without end at some offsets (Qt 6.4), so they are
// not used here.
QString Segment(const QString& text, int base, Direction direction, int offset,
                QTextBoundaryFinder::BoundaryType type, int* start_offset, int* end_offset) {
  // In piece, an offset on a boundary starts its own piece, otherwise the piece starts at the
  // previous boundary. A missing next boundary, -1, means the end of the text. For "ab cd", a word
  // at 3 is "cd" (3 to 5), the word before is " " (2 to 3), and the word after is empty.
  const int length = static_cast<int>(text.size());
  if (length == 0) return {};
  QTextBoundaryFinder finder(type, text);
  const auto piece = [&](int at) {
    finder.setPosition(at);
    const int start = finder.isAtBoundary() ? at : static_cast<int>(finder.toPreviousBoundary());
    finder.setPosition(at);
    const int end = static_cast<int>(finder.toNextBoundary());
    return std::pair<int, int>(std::max(0, start), end < 0 ? length : end);
  };
  // An offset at the end of the text is moved onto its last character, so it falls in the last
  // piece.
  auto [start, end] = piece(std::min(offset, length - 1));
  if (direction == Direction::kBefore) {
    // With nothing before or after, the caller's offsets stay as they were set, -1 from
    // AroundOffset.
    if (start == 0) return {};
    std::tie(start, end) = piece(start - 1);
  } else if (direction == Direction::kAfter) {
    if (end >= length) return {};
    std::tie(start, end) = piece(end);
  }
  *start_offset = base + start;
  *end_offset = base + end;
  return text.mid(start, end - start);
}

// Qt's own answer for the few lines around the offset, given back in offsets of the whole log.
QString AroundOffset(const LogLineStore& lines, Direction direction, int offset,
                     QAccessible::TextBoundaryType boundary, int* start_offset, int* end_offset) {
  *start_offset = *end_offset = -1;
  const int count = lines.CharacterCount();
  // -1 stands for the end of the log, which is itself a valid offset.
  if (offset == -1) offset = count;
  if (offset < 0 || offset > count || lines.LineCount() == 0) return {};
  if (boundary == QAccessible::NoBoundary) {
    if (direction != Direction::kAt) return {};
    *start_offset = 0;
    *end_offset = count;
    return lines.TextRange(0, count);
  }
  // Two lines each side: enough for the line, word or sentence before and after, empty lines
  // between them included.
  const int line = lines.LineAt(offset);
  const int first = std::max(0, line - 2);
  const int last = std::min(lines.LineCount() - 1, line + 2);
  const int base = lines.LineStart(first);
  const int end =
      last + 1 < lines.LineCount() ? lines.LineStart(last + 1) : lines.CharacterCount();
  const QString around = lines.TextRange(base, end);
  if (boundary == QAccessible::WordBoundary || boundary == QAccessible::SentenceBoundary) {
    return Segment(around, base, direction, offset - base,
                   boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                         : QTextBoundaryFinder::Sentence,
                   start_offset, end_offset);
  }
  // Every other boundary goes to TextExcerpt over the excerpt, with offsets relative to base.
  const TextExcerpt excerpt(around);
  QString text;
  switch (direction) {
    case Direction::kBefore:
      text = excerpt.textBeforeOffset(offset - base, boundary, start_offset, end_offset);
      break;
    case Direction::kAt:
      text = excerpt.textAtOffset(offset - base, boundary, start_offset, end_offset);
      break;
    case Direction::kAfter:
      text = excerpt.textAfterOffset(offset - base, boundary, start_offset, end_offset);
      break;
  }
  // Only offsets that were set are shifted, so -1 still means none.
  if (*start_offset >= 0) *start_offset += base;
  if (*end_offset >= 0) *end_offset += base;
  return text;
}

}  // namespace

QString ResultsMemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary,
                                                int* start_offset, int* end_offset) const {
  return AroundOffset(Memo()->Lines(), Direction::kBefore, offset, boundary, start_offset,
                     end_offset);
}

QString ResultsMemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary,
                                               int* start_offset, int* end_offset) const {
  return AroundOffset(Memo()->Lines(), Direction::kAfter, offset, boundary, start_offset,
                     end_offset);
}

QString ResultsMemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary,
                                            int* start_offset, int* end_offset) const {
  return AroundOffset(Memo()->Lines(), Direction::kAt, offset, boundary, start_offset,
                     end_offset);
}

// An empty box means no character there; otherwise the box is moved to screen coordinates, which
// accessibility clients expect.
QRect ResultsMemoAccessible::characterRect(int offset) const {
  const QRect box = Memo()->CharacterRect(offset);
  if (box.isEmpty()) return {};
  return QRect(Memo()->mapToGlobal(box.topLeft()), box.size());
}

int ResultsMemoAccessible::offsetAtPoint(const QPoint& point) const {
  const QPoint local = Memo()->mapFromGlobal(point);
  // A point outside the memo gives -1 rather than the nearest offset.
  if (!Memo()->rect().contains(local)) return -1;
  return Memo()->OffsetAt(local);
}

// Only the start index is used: the line holding it is scrolled to.
void ResultsMemoAccessible::scrollToSubstring(int start_index, int) {
  Memo()->ScrollToLine(Memo()->Lines().LineAt(start_index));
}

QString ResultsMemoAccessible::attributes(int, int* start_offset, int* end_offset) const {
  // One font and colour throughout.
  *start_offset = 0;
  *end_offset = characterCount();
  return {};
}

}  // namespace quorbin::ui
