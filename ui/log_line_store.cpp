/*
 * Keeps log lines as one UTF-8 byte buffer plus a start per line, and answers questions about them
 * in UTF-16 units. Append splits incoming bytes at '\n' into text_ and starts_, and DecodeLine
 * turns one line back into text. TextBetween builds selections from points. The offset functions
 * map between points and PlainText() offsets through offsets_, which MeasureLinesTo fills lazily
 * and in order, keeping a running total in measured_end_.
 */
#include "ui/log_line_store.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <limits>

namespace quorbin::ui {
namespace {

// One decoder for every conversion, so a line reads the same wherever it is shown or copied:
// each line on its own (no state carried from the line before), a leading byte-order mark kept.
QStringDecoder LineDecoder() {
  return QStringDecoder(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
}

constexpr std::uint32_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();

}  // namespace

void LogLineStore::Append(const char* data, std::size_t size) {
  std::size_t begin = 0;
  for (;;) {
    // Each pass takes one line, up to the next '\n' or the end of the data. "a\nb" gives "a" and
    // "b", "a\n" gives "a" and an empty line, and empty input gives one empty line.
    const void* found = std::memchr(data + begin, '\n', size - begin);
    const std::size_t end = found == nullptr ? size : static_cast<const char*>(found) - data;
    // A line that would push the buffer past kMaxBytes is dropped, along with every line after it
    // in this call. Lines already appended stay.
    if (text_.size() + (end - begin) > kMaxBytes) return;
    starts_.PushBack(static_cast<std::uint32_t>(text_.size()));
    text_.Append(data + begin, end - begin);
    if (found == nullptr) return;
    begin = end + 1;
  }
}

void LogLineStore::AppendLines(const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  text_.Reserve(std::min(text_.size() + bytes, kMaxBytes));
  starts_.Reserve(starts_.size() + lines.size());
  for (const std::string& line : lines) Append(line.data(), line.size());
}

void LogLineStore::AppendText(std::string_view text) {
  text_.Reserve(std::min(text_.size() + text.size(), kMaxBytes));
  Append(text.data(), text.size());
}

void LogLineStore::Clear() {
  text_.Release();
  starts_.Release();
  offsets_.Release();
  measured_end_ = 0;
}

std::size_t LogLineStore::LineBytes(int line) const {
  const auto index = static_cast<std::size_t>(line);
  // Lines sit back to back with no separators, so a line ends where the next one starts, and the
  // last one ends where the text ends.
  const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : text_.size();
  return end - starts_[index];
}

QChar* LogLineStore::DecodeLine(int line, QChar* out) const {
  QStringDecoder decoder = LineDecoder();
  const char* begin = text_.data() + starts_[static_cast<std::size_t>(line)];
  return decoder.appendToBuffer(out,
                                QByteArrayView(begin, static_cast<qsizetype>(LineBytes(line))));
}

QString LogLineStore::LineText(int line) const {
  QString text(static_cast<qsizetype>(LineBytes(line)), Qt::Uninitialized);
  QChar* end = DecodeLine(line, text.data());
  text.resize(end - text.constData());
  return text;
}

LogTextPoint LogLineStore::End() const {
  if (starts_.empty()) return {};
  const int last = LineCount() - 1;
  return {last, static_cast<int>(LineText(last).size())};
}

QString LogLineStore::TextBetween(LogTextPoint from, LogTextPoint to) const {
  if (!(from < to) || starts_.empty()) return {};
  to.line = std::min(to.line, LineCount() - 1);
  std::size_t room = 0;
  // The extra unit per line leaves room for the '\n' that joins it to the next line.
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
    // The first line's cut is removed only after the whole text is built, so it also works when
    // from and to share a line. A column past the line's end skips the whole line.
    if (line == from.line) skip = std::min<qsizetype>(from.column, out - line_begin);
  }
  text.resize(out - begin);
  text.remove(0, skip);
  return text;
}

QString LogLineStore::PlainText() const { return TextBetween({0, 0}, End()); }

void LogLineStore::MeasureLinesTo(int line) const {
  line = std::min(line, LineCount() - 1);
  QString buffer;
  // Decodes each line not yet measured, recording its start and then adding its length plus one
  // for the '\n'. Lines of 3 and 5 units give starts 0 and 4 and a measured_end_ of 10. A negative
  // `line`, as on an empty store, measures nothing.
  for (auto next = offsets_.size(); next <= static_cast<std::size_t>(line) && line >= 0; ++next) {
    offsets_.PushBack(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(measured_end_, kMaxOffset)));
    const auto bytes = static_cast<qsizetype>(LineBytes(static_cast<int>(next)));
    if (buffer.size() < bytes) buffer.resize(bytes);
    const QChar* end = DecodeLine(static_cast<int>(next), buffer.data());
    measured_end_ += static_cast<std::uint64_t>(end - buffer.constData()) + 1;
  }
}

int LogLineStore::LineLength(int line) const {
  // Measuring one line further yields the next line's start; for the last line measured_end_
  // stands in. The -1 drops the '\n' counted after the line.
  MeasureLinesTo(line + 1);
  const auto index = static_cast<std::size_t>(line);
  const std::uint64_t end = index + 1 < offsets_.size() ? offsets_[index + 1] : measured_end_;
  return static_cast<int>(end - offsets_[index] - 1);
}

int LogLineStore::CharacterCount() const {
  if (starts_.empty()) return 0;
  MeasureLinesTo(LineCount() - 1);
  // measured_end_ also counts a '\n' after the last line, which PlainText() does not have.
  return static_cast<int>(
      std::min<std::uint64_t>(measured_end_ - 1, std::numeric_limits<int>::max()));
}

int LogLineStore::LineStart(int line) const {
  if (starts_.empty()) return 0;
  line = std::clamp(line, 0, LineCount() - 1);
  MeasureLinesTo(line);
  return static_cast<int>(std::min<std::uint32_t>(offsets_[static_cast<std::size_t>(line)],
                                                  std::numeric_limits<int>::max()));
}

int LogLineStore::LineAt(int offset) const {
  if (starts_.empty()) return 0;
  MeasureLinesTo(LineCount() - 1);
  // The last line starting at or before the offset.
  int low = 0;
  int high = LineCount() - 1;
  while (low < high) {
    // Rounding the middle up keeps `low = middle` from looping forever when high is low + 1.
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

LogTextPoint LogLineStore::PointOf(int offset) const {
  if (starts_.empty()) return {};
  offset = std::clamp(offset, 0, CharacterCount());
  const int line = LineAt(offset);
  return {line, offset - LineStart(line)};
}

int LogLineStore::OffsetOf(LogTextPoint point) const {
  if (starts_.empty()) return 0;
  return LineStart(point.line) + std::min(point.column, LineLength(point.line));
}

QString LogLineStore::TextRange(int from, int to) const {
  return TextBetween(PointOf(from), PointOf(to));
}

}  // namespace quorbin::ui
