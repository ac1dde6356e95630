#include "results_memo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace quorbin::ui {

ResultsMemo::ResultsMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setWordWrapMode(QTextOption::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUndoRedoEnabled(false);
  // Keep the selection as visible without the focus as with it.
  QPalette colours = palette();
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  }
  setPalette(colours);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void ResultsMemo::AppendLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  const bool at_bottom = bar->value() >= bar->maximum();

  QString text;
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  text.reserve(static_cast<qsizetype>(size));
  const bool empty = document()->isEmpty();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 || !empty) text.append(QLatin1Char('\n'));
    text.append(QString::fromUtf8(lines[i].data(), static_cast<qsizetype>(lines[i].size())));
  }
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  setTextCursor(cursor);
  if (at_bottom) bar->setValue(bar->maximum());
}

int ResultsMemo::LineCount() const {
  return document()->isEmpty() ? 0 : document()->blockCount();
}

void ResultsMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  selectAll();
  emit MemoDblClick();
}

}  // namespace quorbin::ui
