// What assistive technology (a screen reader, through AT-SPI on Linux) gets from the window.
// Qt describes standard widgets itself; these describe the ones it cannot know:
//   the log        read-only multi-line text: its characters by offset, line and word, read
//                  from the log's line store (log_line_store.h), the caret and the selection
//                  from the view; new lines announced in batches (results_memo.h)
//   a readout      a number or the elapsed time drawn beside its caption: named by the caption
//                  (a label whose buddy it is), its shown text as value and as text
//   the window     a frame named by its title; a hidden child (the sayings' store) is left out,
//                  and each readout follows its caption, so reading in order pairs them
// The window installs this when it is made (InstallAccessibility, naming its own class); a test of
// a widget alone installs it itself. The widgets only announce their changes (reader_events.h).
#pragma once

#include <QAccessibleWidget>
#include <QString>
#include <functional>
#include <utility>

namespace quorbin::ui {

class ResultsMemo;

// Installs the descriptions below with Qt; again, it only adds `main_window`: the class of the
// program's window, described as a frame named by its title.
void InstallAccessibility(const QMetaObject* main_window = nullptr);

// Text that is only read: no selection, no caret, no geometry. What is left to say is the text
// itself (text, characterCount, attributes).
class ReadOnlyText : public QAccessibleTextInterface {
 public:
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
};

// A piece of text on its own, read by Qt's own rules for characters, words, sentences and lines:
// the log applies them to the few lines around an offset instead of to a log of a million lines.
class TextExcerpt : public ReadOnlyText {
 public:
  explicit TextExcerpt(QString text) : text_(std::move(text)) {}
  QString text(int start, int end) const override { return text_.mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(text_.size()); }
  QString attributes(int, int* start, int* end) const override {
    *start = *end = 0;
    return {};
  }

 private:
  QString text_;
};

class ResultsMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ResultsMemoAccessible(ResultsMemo* memo);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text kind) const override;

  void selection(int selection_index, int* start_offset, int* end_offset) const override;
  int selectionCount() const override;
  void addSelection(int start_offset, int end_offset) override;
  void removeSelection(int selection_index) override;
  void setSelection(int selection_index, int start_offset, int end_offset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int start_offset, int end_offset) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                           int* end_offset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                          int* end_offset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                       int* end_offset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int start_index, int end_index) override;
  QString attributes(int offset, int* start_offset, int* end_offset) const override;

 private:
  ResultsMemo* Memo() const;
};

}  // namespace quorbin::ui
