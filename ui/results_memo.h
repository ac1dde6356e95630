// Memo: the results log. Read-only plain text, one entry per line and never wrapped (a long line
// runs past the right edge), a vertical scroll bar only. A double-click selects the whole text,
// and the selection stays visible, in the same colours, when the log loses the focus, so it can
// be copied afterwards.
//
// The lines themselves live in a LogLineStore (log_line_store.h), which knows no widget; this
// view adds the selection, the scrolling and the painting. Only the lines in view are turned
// into QString, when they are painted or hit by the mouse.
//
// Assistive technology (a screen reader, through ResultsMemoAccessible in accessibility.h) reads
// the store by offsets; appended lines are announced to it at most every kAnnounceMs, in one
// event for all of them, so a fast run does not flood it with one event per line.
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

#include "ui/log_line_store.h"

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
  int LineCount() const { return lines_.LineCount(); }
  // The lines, for reading by offsets (assistive technology) or by line.
  const LogLineStore& Lines() const { return lines_; }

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

  // The caret and the selection by offsets of Lines(), for assistive technology.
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
  using TextPoint = LogTextPoint;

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

  void ScheduleAnnouncement();
  void Announce();

  LogLineStore lines_;

  TextPoint anchor_;    // where the selection started
  TextPoint position_;  // where it ends; no selection when it equals the anchor
  bool dragging_ = false;
  QPoint drag_pos_;  // the pointer while dragging, in viewport coordinates
  QBasicTimer drag_scroll_;
  int x_offset_ = 0;  // pixels the text is shifted left

  int announced_lines_ = 0;  // lines assistive technology has been told about
  QBasicTimer announce_;
};

}  // namespace quorbin::ui
