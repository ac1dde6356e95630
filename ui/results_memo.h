// Memo: the results log. Read-only plain text, one entry per line and never wrapped (a long line
// runs past the right edge), a vertical scroll bar only. A double-click selects the whole text,
// and the selection stays visible, in the same colours, when the log loses the focus, so it can
// be copied afterwards.
//
// A disc may hold a million files, so the log keeps its lines compactly: all the text in one
// UTF-8 buffer, one after another without separators, and one 32-bit offset per line where the
// line starts. A line costs its bytes plus four. Both arrays live in memory mapped for them
// alone, which grows by doubling without copying, keeps only the written part resident and goes
// back to the system at clear(). Only the lines in view are turned into QString, when they are
// painted or hit by the mouse.
//
// Assistive technology (a screen reader, through ResultsMemoAccessible in accessibility.h) reads
// the same text by offsets in UTF-16 units of toPlainText(). Each line's offset is measured the
// first time one is asked for and kept (four more bytes a line, only while a reader is there);
// appended lines are announced to it at most every kAnnounceMs, in one event for all of them,
// so a fast run does not flood it with one event per line.
//
// Positions in the text (the selection's ends) are a line and a column, the column counted in
// UTF-16 units of that line as a QString. A tab inside a line is shown as a move to the next tab
// stop (every 80 pixels) at least a space's width beyond the text before it, so a name never runs
// into the size after it; copying gives back the line's characters exactly, the tab included.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QString>
#include <QTextOption>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/paged_array.h"

class QMenu;
class QTextLayout;

namespace quorbin::ui {

class ResultsMemo : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit ResultsMemo(QWidget* parent = nullptr);
  ~ResultsMemo() override;

  // Appends the lines as new last lines in one go and ends a selection. A line holding '\n' is
  // several lines. Keeps the newest line in view while the view is at the bottom; otherwise the
  // view stays where it is. Text beyond 4 GiB in all is not taken.
  void AppendLines(const std::vector<std::string>& lines);

  // Lines the log holds (an empty log holds none).
  int LineCount() const;

  // Empties the log and gives back its memory.
  void clear();
  // Replaces the text; lines are split at '\n' and empty ones are kept. An empty text is an
  // empty log.
  void setPlainText(const QString& text);
  // The lines joined with '\n' (no line break after the last).
  QString toPlainText() const;

  void selectAll();
  bool hasSelectedText() const;
  // The selected text, lines joined with '\n'; empty without a selection.
  QString selectedText() const;
  // Puts the selected text on the clipboard as plain text; nothing happens without a selection.
  void copy();

  // The log is never edited by the user.
  bool isReadOnly() const { return true; }

  // The menu of the right mouse button: Copy and Select All. The caller owns it.
  QMenu* createStandardContextMenu();

  // The text by offsets, for assistive technology. Offsets beyond the text are clamped to it.
  int CharacterCount() const;
  // The offset of the line's first character, and the line holding an offset (the last line for
  // the end of the text, and for the '\n' that ends a line, that line).
  int LineStart(int line) const;
  int LineAt(int offset) const;
  QString TextRange(int from, int to) const;
  int CaretOffset() const;
  // The selection's ends in text order; equal when nothing is selected.
  std::pair<int, int> SelectionOffsets() const;
  void SelectOffsets(int anchor, int position);
  // The character's box in the widget's coordinates; empty when its line is out of view.
  QRect CharacterRect(int offset) const;
  int OffsetAt(QPoint widget_pos) const;
  void ScrollToLine(int line);

  static constexpr int kAnnounceMs = 100;

 signals:
  void MemoDblClick();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // A place between two characters: before column `column` of line `line`.
  struct TextPoint {
    int line = 0;
    int column = 0;
    friend bool operator==(const TextPoint&, const TextPoint&) = default;
    bool operator<(const TextPoint& other) const {
      return line != other.line ? line < other.line : column < other.column;
    }
  };

  QString LineText(int line) const;
  std::size_t LineBytes(int line) const;
  // Writes the line's text, decoded, at `out`, which has room for its bytes; returns the end.
  QChar* DecodeLine(int line, QChar* out) const;
  // The text from `from` to `to` (from before to), lines joined with '\n'.
  QString TextBetween(TextPoint from, TextPoint to) const;
  void AppendText(const char* data, std::size_t size);
  void FreeStorage();

  int LineHeight() const;
  int FullLinesInView() const;
  void UpdateScrollBars();
  void LayOut(QTextLayout& layout, const QString& text) const;
  QList<QTextOption::Tab> TabStops(const QString& text) const;
  TextPoint PointAt(QPoint viewport_pos) const;
  int WidestLineInView() const;
  void ScrollHorizontally(int dx);
  void ClearSelection();
  void SetSelection(TextPoint anchor, TextPoint position);
  void ExtendSelectionTo(QPoint viewport_pos);
  void SetPrimarySelection();

  TextPoint PointOf(int offset) const;
  int OffsetOf(TextPoint point) const;
  int LineLength(int line) const;
  void MeasureLinesTo(int line) const;
  void ScheduleAnnouncement();
  void Announce();

  // The text of all lines, back to back, and where each line starts in it.
  detail::PagedArray<char> text_;
  detail::PagedArray<std::uint32_t> starts_;

  TextPoint anchor_;    // where the selection started
  TextPoint position_;  // where it ends; no selection when it equals the anchor
  bool dragging_ = false;
  QPoint drag_pos_;  // the pointer while dragging, in viewport coordinates
  QBasicTimer drag_scroll_;
  int x_offset_ = 0;  // pixels the text is shifted left

  // Where each line starts in UTF-16 units, for the lines measured so far, and where the line
  // after the last measured one would start.
  mutable detail::PagedArray<std::uint32_t> offsets_;
  mutable std::uint64_t measured_end_ = 0;
  int announced_lines_ = 0;  // lines assistive technology has been told about
  QBasicTimer announce_;
};

}  // namespace quorbin::ui
