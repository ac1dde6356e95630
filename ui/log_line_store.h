// The results log's lines, apart from any widget: what the log view paints, copies and selects,
// and what a screen reader reads (accessibility.h), all come from here.
//
// A disc may hold a million files, so the lines are kept compactly: all the text in one UTF-8
// buffer, one after another without separators, and one 32-bit offset per line where the line
// starts. A line costs its bytes plus four. Both arrays live in memory mapped for them alone,
// which grows by doubling without copying, keeps only the written part resident and goes back to
// the system at Clear(). A line becomes a QString only when someone asks for it.
//
// Each line is decoded on its own (no state carried over from the line before); bytes that are
// no UTF-8 (a file name in another encoding) become replacement characters, a leading byte-order
// mark stays a character. Two ways to name a place in the text:
//   a point     a line and a column, the column in UTF-16 units of that line as a QString
//   an offset   UTF-16 units from the start of PlainText() (lines joined with '\n'), the way
//               assistive technology counts. Each line's offset is measured the first time one
//               is asked for and kept (four more bytes a line, only for a store that is asked).
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/paged_array.h"

namespace quorbin::ui {

// A place between two characters: before column `column` of line `line`.
struct LogTextPoint {
  int line = 0;
  int column = 0;
  friend bool operator==(const LogTextPoint&, const LogTextPoint&) = default;
  bool operator<(const LogTextPoint& other) const {
    return line != other.line ? line < other.line : column < other.column;
  }
};

class LogLineStore {
 public:
  // Text beyond this many bytes in all is not taken: a line's start must fit its 32 bits.
  static constexpr std::size_t kMaxBytes = 0xFFFFFFFFu;

  // Each string is one or more new last lines: a '\n' inside one starts another line.
  void AppendLines(const std::vector<std::string>& lines);
  // The text as lines, split at '\n', empty ones kept.
  void AppendText(std::string_view text);
  // Empties the store and gives back its memory.
  void Clear();

  int LineCount() const { return static_cast<int>(starts_.size()); }
  bool Empty() const { return starts_.empty(); }
  std::size_t LineBytes(int line) const;
  QString LineText(int line) const;
  // Writes the line's text, decoded, at `out`, which has room for its bytes (a UTF-8 byte never
  // becomes more than one UTF-16 unit); returns the end.
  QChar* DecodeLine(int line, QChar* out) const;

  // The point after the last character of the last line ({0, 0} when empty).
  LogTextPoint End() const;
  // The text from `from` to `to` (empty unless from is before to), lines joined with '\n'. A
  // column beyond its line's end stands for the end of that line.
  QString TextBetween(LogTextPoint from, LogTextPoint to) const;
  // Every line joined with '\n' (no line break after the last).
  QString PlainText() const;

  // By offsets; offsets beyond the text are clamped to it.
  int CharacterCount() const;
  // The offset of the line's first character.
  int LineStart(int line) const;
  // The line's length in UTF-16 units.
  int LineLength(int line) const;
  // The line holding an offset: the last line for the end of the text, and for the '\n' that
  // ends a line, that line.
  int LineAt(int offset) const;
  LogTextPoint PointOf(int offset) const;
  int OffsetOf(LogTextPoint point) const;
  QString TextRange(int from, int to) const;

 private:
  void Append(const char* data, std::size_t size);
  void MeasureLinesTo(int line) const;

  // The text of all lines, back to back, and where each line starts in it.
  detail::PagedArray<char> text_;
  detail::PagedArray<std::uint32_t> starts_;
  // Where each line starts in UTF-16 units, for the lines measured so far, and where the line
  // after the last measured one would start.
  mutable detail::PagedArray<std::uint32_t> offsets_;
  mutable std::uint64_t measured_end_ = 0;
};

}  // namespace quorbin::ui
