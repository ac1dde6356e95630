// Memo: the results log. Read-only plain text, one entry per line and never wrapped, a vertical
// scroll bar only. A double-click selects the whole text, and the selection stays visible when the
// log loses the focus, so it can be copied afterwards.
#pragma once

#include <QPlainTextEdit>
#include <string>
#include <vector>

namespace quorbin::ui {

class ResultsMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit ResultsMemo(QWidget* parent = nullptr);

  // Appends the lines as new last lines in one edit, leaving the caret after the last of them
  // (which ends a selection). Keeps the newest line in view while the view is at the bottom.
  void AppendLines(const std::vector<std::string>& lines);

  // Lines the log holds (an empty log holds none).
  int LineCount() const;

 signals:
  void MemoDblClick();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace quorbin::ui
