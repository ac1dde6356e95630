/*
 * Implements the log view on top of a LogLineStore. Appended or replaced text goes to the store,
 * the scroll range is recomputed, and only the lines in view are laid out with QTextLayout for
 * painting, hit-testing and character boxes. The selection is an anchor and a position, both
 * line/column points, and SetSelection is the one place that changes them, repaints and tells a
 * listening reader. Mouse drags extend the selection, and a timer scrolls while the pointer is
 * past an edge. New lines reach a reader in batches on a second timer, counted by
 * announced_lines_, and clear() reports only the announced text as removed.
 */
#include "ui/results_memo.h"

#include "ui/reader_events.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace quorbin::ui {
namespace {

constexpr int kMargin = 4;           // pixels between the frame and the text
constexpr int kDragScrollMs = 40;    // auto-scroll step while dragging past an edge
constexpr int kHorizontalStep = 24;  // pixels per Left/Right key
constexpr qreal kTabStop = 80;       // pixels between tab stops

// The keys keyPressEvent handles for scrolling; event() claims the same keys ahead of window
// shortcuts, so the two lists must stay in step.
bool IsScrollKey(int key) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
      return true;
    default:
      return false;
  }
}

// Rounds towards minus infinity, so a point above the view maps to a line above it.
int FloorDiv(int value, int divisor) {
  // With divisor 16: FloorDiv(-4, 16) is -((4 + 15) / 16) = -1, where plain -4 / 16 would give 0
  // and put a point in the top margin on the first line in view. The divisor must be positive;
  // LineHeight is at least 1.
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

}  // namespace

ResultsMemo::ResultsMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  // Only the vertical bar exists; horizontal scrolling is x_offset_, moved by keys and drags.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // Keep the selection as visible without the focus as with it.
  QPalette colours = palette();
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  }
  setPalette(colours);
  // Gives the empty log its range 0..0 from the start.
  UpdateScrollBars();
}

ResultsMemo::~ResultsMemo() = default;

void ResultsMemo::AppendLines(const std::vector<std::string>& lines) {
  Q_ASSERT(QThread::currentThread() == thread());
  if (lines.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  // Taken before appending, because UpdateScrollBars raises the maximum. Example: maximum 10 and
  // value 10, then 5 more lines make the maximum 15, and the view follows to 15. An empty log has
  // value and maximum 0, so it counts as at the bottom.
  const bool at_bottom = bar->value() >= bar->maximum();

  lines_.AppendLines(lines);

  // Every append drops the selection, collapsing it at the new end; this path sends no selection
  // event to a reader.
  ClearSelection();
  UpdateScrollBars();
  if (at_bottom) bar->setValue(bar->maximum());
  viewport()->update();
  ScheduleAnnouncement();
}

void ResultsMemo::clear() {
  // A reader is told that the text it knows of is gone; lines it never heard of are not its news.
  QString removed;
  // Nothing is reported when the reader was told of no lines. The range runs from offset 0 to the
  // end of the last announced line, without its trailing '\n': for announced lines "ab" and "c"
  // that is TextRange(0, 4), which is "ab\nc".
  if (ReaderListening() && announced_lines_ > 0) {
    const int last = std::min(announced_lines_, LineCount()) - 1;
    removed = lines_.TextRange(0, lines_.LineStart(last) + lines_.LineLength(last));
  }
  // Stopped so that an announcement still due for the cleared lines never fires.
  announce_.stop();
  announced_lines_ = 0;
  lines_.Clear();
  anchor_ = position_ = TextPoint{};
  x_offset_ = 0;
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  viewport()->update();
  // The removed text was taken before the store was emptied; the event goes out only after the log
  // is empty.
  if (!removed.isEmpty()) {
    QAccessibleTextRemoveEvent event(this, 0, removed);
    TellReader(event);
  }
}

void ResultsMemo::setPlainText(const QString& text) {
  // clear() reports the old text and sets the view to the top. The new text is then appended
  // without following the bottom, so it shows from its first line.
  clear();
  if (text.isEmpty()) return;
  const QByteArray utf8 = text.toUtf8();
  lines_.AppendText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  UpdateScrollBars();
  viewport()->update();
  ScheduleAnnouncement();
}

QString ResultsMemo::toPlainText() const { return lines_.PlainText(); }

// ---- selection -----------------------------------------------------------------------------

bool ResultsMemo::hasSelectedText() const { return anchor_ != position_; }

QString ResultsMemo::selectedText() const {
  // Ordered with min and max, so the result is the same whichever way the selection was dragged.
  return lines_.TextBetween(std::min(anchor_, position_), std::max(anchor_, position_));
}

void ResultsMemo::selectAll() {
  if (lines_.Empty()) return;
  SetSelection({0, 0}, lines_.End());
}

void ResultsMemo::copy() {
  if (!hasSelectedText()) return;
  QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void ResultsMemo::ClearSelection() {
  // The selection collapses at the end of the text, as a caret after the last line would.
  anchor_ = position_ = lines_.End();
}

// The early return avoids a repaint and a duplicate reader event while a drag stays on the same
// character. The reader gets the ends in text order, plus the caret at position_, which may be
// either end.
void ResultsMemo::SetSelection(TextPoint anchor, TextPoint position) {
  if (anchor == anchor_ && position == position_) return;
  anchor_ = anchor;
  position_ = position;
  viewport()->update();
  if (ReaderListening()) {
    const auto [from, to] = SelectionOffsets();
    QAccessibleTextSelectionEvent event(this, from, to);
    event.setCursorPosition(CaretOffset());
    TellReader(event);
  }
}

void ResultsMemo::ExtendSelectionTo(QPoint viewport_pos) {
  SetSelection(anchor_, PointAt(viewport_pos));
}

// Fills the platform's selection buffer only where the clipboard has one. It is called on mouse
// release and from SelectOffsets, not on every drag step.
void ResultsMemo::SetPrimarySelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (hasSelectedText() && clipboard->supportsSelection()) {
    clipboard->setText(selectedText(), QClipboard::Selection);
  }
}

// ---- geometry ------------------------------------------------------------------------------

int ResultsMemo::LineHeight() const { return std::max(1, QFontMetrics(font()).lineSpacing()); }

int ResultsMemo::FullLinesInView() const {
  // Example: viewport height 100, margin 4 and line height 16 give 96 / 16 = 6 lines. The result
  // is never below 1, so even a tiny view scrolls one line per step.
  return std::max(1, (viewport()->height() - kMargin) / LineHeight());
}

void ResultsMemo::UpdateScrollBars() {
  const int visible = FullLinesInView();
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, std::max(0, LineCount() - visible));
  bar->setPageStep(visible);
  bar->setSingleStep(1);
  horizontalScrollBar()->setRange(0, 0);
}

// Lays out one unwrapped line at the origin; callers place it when drawing. Tab stops are computed
// only for a line that contains a tab. Leading is included so that the laid-out line is as tall as
// a row.
void ResultsMemo::LayOut(QTextLayout& layout, const QString& text) const {
  layout.setText(text);
  layout.setFont(font());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  if (text.contains(QLatin1Char('\t'))) option.setTabs(TabStops(text));
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) {
    line.setLeadingIncluded(true);
    line.setPosition(QPointF(0, 0));
  }
  layout.endLayout();
}

QList<QTextOption::Tab> ResultsMemo::TabStops(const QString& text) const {
  // A stop the text has merely reached is no move at all, and a stop a sliver beyond it leaves no
  // visible gap ("name.pdf1 048 577"): each tab goes to the first stop at least a space beyond.
  const QFontMetricsF metrics(font());
  const qreal least_gap = metrics.horizontalAdvance(QLatin1Char(' '));
  QList<QTextOption::Tab> stops;
  qreal x = 0;
  qsizetype from = 0;
  for (qsizetype tab = text.indexOf(QLatin1Char('\t')); tab >= 0;
       tab = text.indexOf(QLatin1Char('\t'), from)) {
    x += metrics.horizontalAdvance(text.mid(from, tab - from));
    // Example with a 5-pixel space: text 76 pixels wide before the tab gives ceil(81 / 80) * 80 =
    // 160, and 30 pixels gives 80. The stop becomes the start of the next segment.
    const qreal stop = std::ceil((x + least_gap) / kTabStop) * kTabStop;
    stops.append(QTextOption::Tab(stop, QTextOption::LeftTab));
    x = stop;
    from = tab + 1;
  }
  return stops;
}

ResultsMemo::TextPoint ResultsMemo::PointAt(QPoint viewport_pos) const {
  if (lines_.Empty()) return {};
  const int row = FloorDiv(viewport_pos.y() - kMargin, LineHeight());
  const int line = std::clamp(verticalScrollBar()->value() + row, 0, LineCount() - 1);
  QTextLayout layout(QString(), font(), viewport());
  LayOut(layout, lines_.LineText(line));
  // The x is taken back into line coordinates by removing the margin and adding the horizontal
  // shift; xToCursor turns it into a column.
  const int x = viewport_pos.x() - kMargin + x_offset_;
  return {line, layout.lineCount() > 0 ? layout.lineAt(0).xToCursor(x) : 0};
}

int ResultsMemo::WidestLineInView() const {
  const int first = verticalScrollBar()->value();
  // One row past the full rows is included, which is the partly visible line at the bottom. The
  // width limit therefore depends only on what is in view.
  const int last = std::min(LineCount() - 1, first + FullLinesInView());
  qreal widest = 0;
  for (int line = first; line <= last; ++line) {
    QTextLayout layout(QString(), font(), viewport());
    LayOut(layout, lines_.LineText(line));
    if (layout.lineCount() > 0) widest = std::max(widest, layout.lineAt(0).naturalTextWidth());
  }
  return static_cast<int>(std::ceil(widest));
}

void ResultsMemo::ScrollHorizontally(int dx) {
  int offset = std::max(0, x_offset_ + dx);
  if (dx > 0) {
    const int limit = std::max(0, WidestLineInView() + 2 * kMargin - viewport()->width());
    offset = std::min(offset, std::max(limit, x_offset_));
  }
  if (offset == x_offset_) return;
  x_offset_ = offset;
  viewport()->update();
}

// ---- events --------------------------------------------------------------------------------

void ResultsMemo::paintEvent(QPaintEvent* event) {
  // An empty log paints nothing; the viewport fills its own background.
  if (lines_.Empty()) return;
  QPainter painter(viewport());
  const int height = LineHeight();
  const int top = verticalScrollBar()->value();
  const QRect area = event->rect();
  // Example: a dirty rect starting at y 0 with margin 4 and height 16 gives FloorDiv(-4, 16) = -1.
  // The max keeps the row above the view from being drawn.
  const int first = std::max(top, top + FloorDiv(area.top() - kMargin, height));
  const int last = std::min(LineCount() - 1, top + FloorDiv(area.bottom() - kMargin, height));

  // The selection in the colours it has with the focus, whether or not the log has it.
  const QColor highlight = palette().color(QPalette::Active, QPalette::Highlight);
  const QColor highlighted_text = palette().color(QPalette::Active, QPalette::HighlightedText);
  QTextCharFormat selected;
  selected.setBackground(highlight);
  selected.setForeground(highlighted_text);
  const TextPoint from = std::min(anchor_, position_);
  const TextPoint to = std::max(anchor_, position_);
  const bool any = from < to;
  const qreal break_width = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));

  painter.setPen(palette().color(QPalette::Text));
  for (int line = first; line <= last; ++line) {
    const QPointF origin(kMargin - x_offset_, kMargin + (line - top) * height);
    const QString text = lines_.LineText(line);
    QTextLayout layout(QString(), font(), viewport());
    LayOut(layout, text);
    QList<QTextLayout::FormatRange> ranges;
    if (any && line >= from.line && line <= to.line) {
      // Selection columns are clamped to the line's length before they become a format range.
      const int begin =
          line == from.line ? std::min(from.column, static_cast<int>(text.size())) : 0;
      const int end = line == to.line ? std::min(to.column, static_cast<int>(text.size()))
                                      : static_cast<int>(text.size());
      if (end > begin) ranges.append({begin, end - begin, selected});
      if (line < to.line && layout.lineCount() > 0) {
        // The line break is selected too: a space's width of highlight after the text.
        const qreal x = origin.x() + layout.lineAt(0).naturalTextWidth();
        painter.fillRect(QRectF(x, origin.y(), break_width, height), highlight);
      }
    }
    layout.draw(&painter, origin, ranges);
  }
}

void ResultsMemo::resizeEvent(QResizeEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  const bool at_bottom = bar->value() >= bar->maximum() && bar->maximum() > 0;
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  if (at_bottom) bar->setValue(bar->maximum());
}

void ResultsMemo::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // A font or style change alters the line height, so the range and page step must be recomputed.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    UpdateScrollBars();
    viewport()->update();
  }
}

void ResultsMemo::scrollContentsBy(int, int) { viewport()->update(); }

bool ResultsMemo::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // These keys belong to the log while it has the focus, whatever shortcuts the window has.
    auto* key = static_cast<QKeyEvent*>(event);
    // Only no modifier, Ctrl or the keypad flag are claimed. Ctrl+End stays with the log, while
    // Shift+Up or Alt+Left go on to the window's shortcuts.
    if (key == QKeySequence::Copy || key == QKeySequence::SelectAll ||
        (IsScrollKey(key->key()) &&
         !(key->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier)))) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void ResultsMemo::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) {
    copy();
    return event->accept();
  }
  if (event == QKeySequence::SelectAll) {
    selectAll();
    return event->accept();
  }
  QScrollBar* bar = verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_Up:
      bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Down:
      bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
    case Qt::Key_PageUp:
      bar->triggerAction(QAbstractSlider::SliderPageStepSub);
      break;
    case Qt::Key_PageDown:
      bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      break;
    // Home also brings the horizontal shift back to 0; End leaves it where it is.
    case Qt::Key_Home:
      bar->triggerAction(QAbstractSlider::SliderToMinimum);
      ScrollHorizontally(-x_offset_);
      break;
    case Qt::Key_End:
      bar->triggerAction(QAbstractSlider::SliderToMaximum);
      break;
    case Qt::Key_Left:
      ScrollHorizontally(-kHorizontalStep);
      break;
    case Qt::Key_Right:
      ScrollHorizontally(kHorizontalStep);
      break;
    default:
      // Keys the log does not use go to the base class and are not accepted here.
      return QAbstractScrollArea::keyPressEvent(event);
  }
  event->accept();
}

void ResultsMemo::mousePressEvent(QMouseEvent* event) {
  // Other buttons go to the base class. Shift extends from the current anchor; a plain press
  // collapses the selection at the point. Either way a drag begins.
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const QPoint pos = event->position().toPoint();
  const TextPoint point = PointAt(pos);
  if (event->modifiers() & Qt::ShiftModifier) {
    SetSelection(anchor_, point);
  } else {
    SetSelection(point, point);
  }
  dragging_ = true;
  drag_pos_ = pos;
  event->accept();
}

void ResultsMemo::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) {
    // The release went elsewhere (a popup took the mouse): the drag is over.
    dragging_ = false;
    drag_scroll_.stop();
  }
  if (!dragging_) return QAbstractScrollArea::mouseMoveEvent(event);
  drag_pos_ = event->position().toPoint();
  ExtendSelectionTo(drag_pos_);
  // Inside the view the auto-scroll stops. Outside it the timer is started once and not restarted
  // on every move.
  if (viewport()->rect().contains(drag_pos_)) {
    drag_scroll_.stop();
  } else if (!drag_scroll_.isActive()) {
    drag_scroll_.start(kDragScrollMs, this);
  }
  event->accept();
}

void ResultsMemo::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  dragging_ = false;
  drag_scroll_.stop();
  // The drag's result goes to the selection buffer once, on release.
  SetPrimarySelection();
  event->accept();
}

void ResultsMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  // The press before a double-click began a drag; it is ended so that later moves do not shrink
  // the whole-text selection.
  event->accept();
  dragging_ = false;
  drag_scroll_.stop();
  selectAll();
  emit MemoDblClick();
}

void ResultsMemo::timerEvent(QTimerEvent* event) {
  if (event->timerId() == announce_.timerId()) {
    // Stopping here makes the announcement timer fire once per scheduling.
    announce_.stop();
    return Announce();
  }
  if (event->timerId() != drag_scroll_.timerId()) return QAbstractScrollArea::timerEvent(event);
  // Past an edge while dragging: scroll towards the pointer, faster the further it is.
  const QRect view = viewport()->rect();
  const int height = LineHeight();
  QScrollBar* bar = verticalScrollBar();
  if (drag_pos_.y() < view.top()) {
    // Example: pointer 40 pixels above the view with line height 16 gives 1 + 40 / 16 = 3 lines
    // per 40 ms tick. The scroll bar clamps the new value to its range.
    bar->setValue(bar->value() - 1 - (view.top() - drag_pos_.y()) / height);
  } else if (drag_pos_.y() > view.bottom()) {
    bar->setValue(bar->value() + 1 + (drag_pos_.y() - view.bottom()) / height);
  }
  if (drag_pos_.x() < view.left()) {
    ScrollHorizontally(-kHorizontalStep);
  } else if (drag_pos_.x() > view.right()) {
    ScrollHorizontally(kHorizontalStep);
  }
  // After scrolling, the selection is extended to whatever line now lies under the pointer.
  ExtendSelectionTo(drag_pos_);
}

void ResultsMemo::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // popup does not block, and the menu deletes itself once it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

QMenu* ResultsMemo::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  const auto shortcut = [](QKeySequence::StandardKey key) {
    const QString text = QKeySequence(key).toString(QKeySequence::NativeText);
    // The shortcut text follows a tab so the menu shows it in its shortcut column. It is empty
    // when the platform has no binding for the key.
    return text.isEmpty() ? QString() : QLatin1Char('\t') + text;
  };
  // The texts of Qt's own text controls, so that Qt's translations (LoadQtTranslations) give
  // the log the same menu as any text field in the user's language.
  const auto qt_text = [](const char* text) {
    return QCoreApplication::translate("QWidgetTextControl", text);
  };
  QAction* copy_action =
      menu->addAction(qt_text("&Copy") + shortcut(QKeySequence::Copy), this, &ResultsMemo::copy);
  copy_action->setObjectName(QStringLiteral("edit-copy"));
  // Enabled states are set when the menu is made and do not follow later changes while it is open.
  copy_action->setEnabled(hasSelectedText());
  menu->addSeparator();
  QAction* all_action = menu->addAction(
      qt_text("Select All") + shortcut(QKeySequence::SelectAll), this, &ResultsMemo::selectAll);
  all_action->setObjectName(QStringLiteral("select-all"));
  all_action->setEnabled(!lines_.Empty());
  return menu;
}

// ---- the text by offsets ---------------------------------------------------------------------

int ResultsMemo::CaretOffset() const { return lines_.OffsetOf(position_); }

std::pair<int, int> ResultsMemo::SelectionOffsets() const {
  return {lines_.OffsetOf(std::min(anchor_, position_)),
          lines_.OffsetOf(std::max(anchor_, position_))};
}

void ResultsMemo::SelectOffsets(int anchor, int position) {
  // The primary selection is set as well, as if the user had finished a mouse selection.
  SetSelection(lines_.PointOf(anchor), lines_.PointOf(position));
  SetPrimarySelection();
}

QRect ResultsMemo::CharacterRect(int offset) const {
  if (lines_.Empty()) return {};
  const TextPoint point = lines_.PointOf(offset);
  const int top = verticalScrollBar()->value();
  // Lines outside the view give an empty rect. The partly visible row below the full rows still
  // counts as in view.
  if (point.line < top || point.line > top + FullLinesInView()) return {};
  QTextLayout layout(QString(), font(), viewport());
  const QString text = lines_.LineText(point.line);
  LayOut(layout, text);
  if (layout.lineCount() == 0) return {};
  const QTextLine line = layout.lineAt(0);
  const qreal left = line.cursorToX(point.column);
  // The '\n' after a line, and the end of the text, are a space wide.
  const qreal right = point.column < text.size()
                          ? line.cursorToX(point.column + 1)
                          : left + QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
  const QRectF box(kMargin - x_offset_ + left, kMargin + (point.line - top) * LineHeight(),
                   std::max<qreal>(1, right - left), LineHeight());
  // The box is at least 1 pixel wide, and it is shifted from viewport to widget coordinates.
  return box.toAlignedRect().translated(viewport()->pos());
}

int ResultsMemo::OffsetAt(QPoint widget_pos) const {
  // The widget point is first moved into viewport coordinates, which PointAt expects.
  return lines_.OffsetOf(PointAt(widget_pos - viewport()->pos()));
}

void ResultsMemo::ScrollToLine(int line) {
  QScrollBar* bar = verticalScrollBar();
  const int visible = FullLinesInView();
  if (line < bar->value()) {
    bar->setValue(line);
  } else if (line >= bar->value() + visible) {
    bar->setValue(line - visible + 1);
  }
}

void ResultsMemo::ScheduleAnnouncement() {
  if (!ReaderListening()) {
    // No reader to tell; one that comes later reads what is there.
    announced_lines_ = LineCount();
    return;
  }
  // A running timer is not restarted, so every line appended within kAnnounceMs of the first
  // pending append goes out in one event.
  if (!announce_.isActive()) announce_.start(kAnnounceMs, this);
}

void ResultsMemo::Announce() {
  const int count = LineCount();
  if (announced_lines_ >= count) return;
  // After known lines the new text begins with the '\n' that ends the last known one.
  const int from = announced_lines_ == 0 ? 0 : lines_.LineStart(announced_lines_) - 1;
  announced_lines_ = count;
  QAccessibleTextInsertEvent event(this, from, lines_.TextRange(from, lines_.CharacterCount()));
  TellReader(event);
}

}  // namespace quorbin::ui
