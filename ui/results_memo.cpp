#include "ui/results_memo.h"

#include "ui/accessibility.h"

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
#include <QStringDecoder>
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
constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max();

// One decoder for every conversion, so a line reads the same wherever it is shown or copied:
// each line on its own (no state carried from the line before), a leading byte-order mark kept.
QStringDecoder LineDecoder() {
  return QStringDecoder(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
}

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
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

}  // namespace

ResultsMemo::ResultsMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  InstallAccessibility();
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
  UpdateScrollBars();
}

ResultsMemo::~ResultsMemo() = default;

void ResultsMemo::AppendText(const char* data, std::size_t size) {
  std::size_t begin = 0;
  for (;;) {
    const void* found = std::memchr(data + begin, '\n', size - begin);
    const std::size_t end = found == nullptr ? size : static_cast<const char*>(found) - data;
    if (text_.size() + (end - begin) > kMaxText) return;
    starts_.PushBack(static_cast<std::uint32_t>(text_.size()));
    text_.Append(data + begin, end - begin);
    if (found == nullptr) return;
    begin = end + 1;
  }
}

void ResultsMemo::FreeStorage() {
  text_.Release();
  starts_.Release();
  offsets_.Release();
  measured_end_ = 0;
}

std::size_t ResultsMemo::LineBytes(int line) const {
  const auto index = static_cast<std::size_t>(line);
  const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : text_.size();
  return end - starts_[index];
}

QChar* ResultsMemo::DecodeLine(int line, QChar* out) const {
  QStringDecoder decoder = LineDecoder();
  const char* begin = text_.data() + starts_[static_cast<std::size_t>(line)];
  return decoder.appendToBuffer(out,
                                QByteArrayView(begin, static_cast<qsizetype>(LineBytes(line))));
}

QString ResultsMemo::LineText(int line) const {
  // A UTF-8 byte never becomes more than one UTF-16 unit.
  QString text(static_cast<qsizetype>(LineBytes(line)), Qt::Uninitialized);
  QChar* end = DecodeLine(line, text.data());
  text.resize(end - text.constData());
  return text;
}

void ResultsMemo::AppendLines(const std::vector<std::string>& lines) {
  Q_ASSERT(QThread::currentThread() == thread());
  if (lines.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  const bool at_bottom = bar->value() >= bar->maximum();

  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  text_.Reserve(std::min(text_.size() + bytes, kMaxText));
  starts_.Reserve(starts_.size() + lines.size());
  for (const std::string& line : lines) AppendText(line.data(), line.size());

  ClearSelection();
  UpdateScrollBars();
  if (at_bottom) bar->setValue(bar->maximum());
  viewport()->update();
  ScheduleAnnouncement();
}

int ResultsMemo::LineCount() const { return static_cast<int>(starts_.size()); }

void ResultsMemo::clear() {
  // A reader is told that the text it knows of is gone; lines it never heard of are not its news.
  QString removed;
  if (ReaderListening() && announced_lines_ > 0) {
    const int last = std::min(announced_lines_, LineCount()) - 1;
    removed = TextRange(0, LineStart(last) + LineLength(last));
  }
  announce_.stop();
  announced_lines_ = 0;
  FreeStorage();
  anchor_ = position_ = TextPoint{};
  x_offset_ = 0;
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  viewport()->update();
  if (!removed.isEmpty()) {
    QAccessibleTextRemoveEvent event(this, 0, removed);
    TellReader(event);
  }
}

void ResultsMemo::setPlainText(const QString& text) {
  clear();
  if (text.isEmpty()) return;
  const QByteArray utf8 = text.toUtf8();
  text_.Reserve(static_cast<std::size_t>(utf8.size()));
  AppendText(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  UpdateScrollBars();
  viewport()->update();
  ScheduleAnnouncement();
}

QString ResultsMemo::toPlainText() const {
  if (starts_.empty()) return {};
  const int last = LineCount() - 1;
  return TextBetween({0, 0}, {last, static_cast<int>(LineText(last).size())});
}

QString ResultsMemo::TextBetween(TextPoint from, TextPoint to) const {
  if (!(from < to)) return {};
  std::size_t room = 0;
  for (int line = from.line; line <= to.line; ++line) room += LineBytes(line) + 1;
  QString text(static_cast<qsizetype>(room), Qt::Uninitialized);
  QChar* const begin = text.data();
  QChar* out = begin;
  qsizetype skip = 0;  // the part of the first line before `from`
  for (int line = from.line; line <= to.line; ++line) {
    if (line > from.line) *out++ = QLatin1Char('\n');
    QChar* const line_begin = out;
    out = DecodeLine(line, out);
    if (line == to.line) out = std::min(out, line_begin + to.column);
    if (line == from.line) skip = std::min<qsizetype>(from.column, out - line_begin);
  }
  text.resize(out - begin);
  text.remove(0, skip);
  return text;
}

// ---- selection -----------------------------------------------------------------------------

bool ResultsMemo::hasSelectedText() const { return anchor_ != position_; }

QString ResultsMemo::selectedText() const {
  return TextBetween(std::min(anchor_, position_), std::max(anchor_, position_));
}

void ResultsMemo::selectAll() {
  if (starts_.empty()) return;
  const int last = LineCount() - 1;
  SetSelection({0, 0}, {last, static_cast<int>(LineText(last).size())});
}

void ResultsMemo::copy() {
  if (!hasSelectedText()) return;
  QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void ResultsMemo::ClearSelection() {
  // The selection collapses at the end of the text, as a caret after the last line would.
  TextPoint end;
  if (!starts_.empty()) {
    end.line = LineCount() - 1;
    end.column = static_cast<int>(LineText(end.line).size());
  }
  anchor_ = position_ = end;
}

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

void ResultsMemo::SetPrimarySelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (hasSelectedText() && clipboard->supportsSelection()) {
    clipboard->setText(selectedText(), QClipboard::Selection);
  }
}

// ---- geometry ------------------------------------------------------------------------------

int ResultsMemo::LineHeight() const { return std::max(1, QFontMetrics(font()).lineSpacing()); }

int ResultsMemo::FullLinesInView() const {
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
    const qreal stop = std::ceil((x + least_gap) / kTabStop) * kTabStop;
    stops.append(QTextOption::Tab(stop, QTextOption::LeftTab));
    x = stop;
    from = tab + 1;
  }
  return stops;
}

ResultsMemo::TextPoint ResultsMemo::PointAt(QPoint viewport_pos) const {
  if (starts_.empty()) return {};
  const int row = FloorDiv(viewport_pos.y() - kMargin, LineHeight());
  const int line = std::clamp(verticalScrollBar()->value() + row, 0, LineCount() - 1);
  QTextLayout layout(QString(), font(), viewport());
  LayOut(layout, LineText(line));
  const int x = viewport_pos.x() - kMargin + x_offset_;
  return {line, layout.lineCount() > 0 ? layout.lineAt(0).xToCursor(x) : 0};
}

int ResultsMemo::WidestLineInView() const {
  const int first = verticalScrollBar()->value();
  const int last = std::min(LineCount() - 1, first + FullLinesInView());
  qreal widest = 0;
  for (int line = first; line <= last; ++line) {
    QTextLayout layout(QString(), font(), viewport());
    LayOut(layout, LineText(line));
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
  if (starts_.empty()) return;
  QPainter painter(viewport());
  const int height = LineHeight();
  const int top = verticalScrollBar()->value();
  const QRect area = event->rect();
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
    const QString text = LineText(line);
    QTextLayout layout(QString(), font(), viewport());
    LayOut(layout, text);
    QList<QTextLayout::FormatRange> ranges;
    if (any && line >= from.line && line <= to.line) {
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
      return QAbstractScrollArea::keyPressEvent(event);
  }
  event->accept();
}

void ResultsMemo::mousePressEvent(QMouseEvent* event) {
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
  SetPrimarySelection();
  event->accept();
}

void ResultsMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  dragging_ = false;
  drag_scroll_.stop();
  selectAll();
  emit MemoDblClick();
}

void ResultsMemo::timerEvent(QTimerEvent* event) {
  if (event->timerId() == announce_.timerId()) {
    announce_.stop();
    return Announce();
  }
  if (event->timerId() != drag_scroll_.timerId()) return QAbstractScrollArea::timerEvent(event);
  // Past an edge while dragging: scroll towards the pointer, faster the further it is.
  const QRect view = viewport()->rect();
  const int height = LineHeight();
  QScrollBar* bar = verticalScrollBar();
  if (drag_pos_.y() < view.top()) {
    bar->setValue(bar->value() - 1 - (view.top() - drag_pos_.y()) / height);
  } else if (drag_pos_.y() > view.bottom()) {
    bar->setValue(bar->value() + 1 + (drag_pos_.y() - view.bottom()) / height);
  }
  if (drag_pos_.x() < view.left()) {
    ScrollHorizontally(-kHorizontalStep);
  } else if (drag_pos_.x() > view.right()) {
    ScrollHorizontally(kHorizontalStep);
  }
  ExtendSelectionTo(drag_pos_);
}

void ResultsMemo::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

QMenu* ResultsMemo::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  const auto shortcut = [](QKeySequence::StandardKey key) {
    const QString text = QKeySequence(key).toString(QKeySequence::NativeText);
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
  copy_action->setEnabled(hasSelectedText());
  menu->addSeparator();
  QAction* all_action = menu->addAction(
      qt_text("Select All") + shortcut(QKeySequence::SelectAll), this, &ResultsMemo::selectAll);
  all_action->setObjectName(QStringLiteral("select-all"));
  all_action->setEnabled(!starts_.empty());
  return menu;
}

// ---- the text by offsets ---------------------------------------------------------------------

void ResultsMemo::MeasureLinesTo(int line) const {
  line = std::min(line, LineCount() - 1);
  QString buffer;
  for (auto next = offsets_.size(); next <= static_cast<std::size_t>(line) && line >= 0; ++next) {
    offsets_.PushBack(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(measured_end_, std::numeric_limits<std::uint32_t>::max())));
    const auto bytes = static_cast<qsizetype>(LineBytes(static_cast<int>(next)));
    if (buffer.size() < bytes) buffer.resize(bytes);
    const QChar* end = DecodeLine(static_cast<int>(next), buffer.data());
    measured_end_ += static_cast<std::uint64_t>(end - buffer.constData()) + 1;
  }
}

int ResultsMemo::LineLength(int line) const {
  MeasureLinesTo(line + 1);
  const auto index = static_cast<std::size_t>(line);
  const std::uint64_t end = index + 1 < offsets_.size() ? offsets_[index + 1] : measured_end_;
  return static_cast<int>(end - offsets_[index] - 1);
}

int ResultsMemo::CharacterCount() const {
  if (starts_.empty()) return 0;
  MeasureLinesTo(LineCount() - 1);
  return static_cast<int>(
      std::min<std::uint64_t>(measured_end_ - 1, std::numeric_limits<int>::max()));
}

int ResultsMemo::LineStart(int line) const {
  if (starts_.empty()) return 0;
  line = std::clamp(line, 0, LineCount() - 1);
  MeasureLinesTo(line);
  return static_cast<int>(std::min<std::uint32_t>(offsets_[static_cast<std::size_t>(line)],
                                                  std::numeric_limits<int>::max()));
}

int ResultsMemo::LineAt(int offset) const {
  if (starts_.empty()) return 0;
  MeasureLinesTo(LineCount() - 1);
  // The last line starting at or before the offset.
  int low = 0;
  int high = LineCount() - 1;
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    const auto start = offsets_[static_cast<std::size_t>(middle)];
    if (start <= static_cast<std::uint32_t>(std::max(0, offset))) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

ResultsMemo::TextPoint ResultsMemo::PointOf(int offset) const {
  if (starts_.empty()) return {};
  offset = std::clamp(offset, 0, CharacterCount());
  const int line = LineAt(offset);
  return {line, offset - LineStart(line)};
}

int ResultsMemo::OffsetOf(TextPoint point) const {
  if (starts_.empty()) return 0;
  return LineStart(point.line) + std::min(point.column, LineLength(point.line));
}

QString ResultsMemo::TextRange(int from, int to) const {
  return TextBetween(PointOf(from), PointOf(to));
}

int ResultsMemo::CaretOffset() const { return OffsetOf(position_); }

std::pair<int, int> ResultsMemo::SelectionOffsets() const {
  return {OffsetOf(std::min(anchor_, position_)), OffsetOf(std::max(anchor_, position_))};
}

void ResultsMemo::SelectOffsets(int anchor, int position) {
  SetSelection(PointOf(anchor), PointOf(position));
  SetPrimarySelection();
}

QRect ResultsMemo::CharacterRect(int offset) const {
  if (starts_.empty()) return {};
  const TextPoint point = PointOf(offset);
  const int top = verticalScrollBar()->value();
  if (point.line < top || point.line > top + FullLinesInView()) return {};
  QTextLayout layout(QString(), font(), viewport());
  const QString text = LineText(point.line);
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
  return box.toAlignedRect().translated(viewport()->pos());
}

int ResultsMemo::OffsetAt(QPoint widget_pos) const {
  return OffsetOf(PointAt(widget_pos - viewport()->pos()));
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
  if (!announce_.isActive()) announce_.start(kAnnounceMs, this);
}

void ResultsMemo::Announce() {
  const int count = LineCount();
  if (announced_lines_ >= count) return;
  // After known lines the new text begins with the '\n' that ends the last known one.
  const int from = announced_lines_ == 0 ? 0 : LineStart(announced_lines_) - 1;
  announced_lines_ = count;
  QAccessibleTextInsertEvent event(this, from, TextRange(from, CharacterCount()));
  TellReader(event);
}

}  // namespace quorbin::ui
