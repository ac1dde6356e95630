#include "ui/directory_lister.h"

#include <QCollator>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace quorbin::ui {
namespace {

// How many entries pass between two looks at whether the listing is still wanted: often enough
// to stop within a millisecond or so, rarely enough to cost nothing.
constexpr std::size_t kEntriesPerLook = 256;

}  // namespace

SubdirectoryListing ListSortedSubdirectories(posix::UniqueFd fd, const QLocale& locale,
                                             const std::function<bool()>& superseded) {
  SubdirectoryListing listing;
  std::vector<std::string> names;
  {
    posix::DirectoryStream stream(std::move(fd));
    if (stream.Error() != 0) return {stream.Error(), {}};
    const char* name = nullptr;
    posix::EntryKind kind = posix::EntryKind::kUnknown;
    std::size_t seen = 0;
    while (stream.Next(name, kind)) {
      if (++seen % kEntriesPerLook == 0 && superseded()) return {ECANCELED, {}};
      if (name[0] == '.') continue;  // ".", ".." and hidden directories
      // Only file systems that leave the kind out of the listing cost a look at each entry.
      if (kind == posix::EntryKind::kUnknown) kind = posix::KindOf(stream.Fd(), name);
      if (kind == posix::EntryKind::kDirectory) names.emplace_back(name);
    }
    if (stream.Error() != 0) return {stream.Error(), {}};
  }

  std::vector<QString> shown;
  shown.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if ((i + 1) % kEntriesPerLook == 0 && superseded()) return {ECANCELED, {}};
    shown.push_back(QFile::decodeName(
        QByteArray(names[i].data(), static_cast<qsizetype>(names[i].size()))));
  }
  // The collator's comparison straight away: sort keys made once per name cost more here (two
  // allocations each) than the comparisons they save.
  QCollator collator(locale);
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int by_language = collator.compare(shown[a], shown[b]);
    // Names the locale calls equal (or that show alike) keep a fixed order, by their bytes.
    return by_language != 0 ? by_language < 0 : names[a] < names[b];
  });
  if (superseded()) return {ECANCELED, {}};
  listing.subdirectories.reserve(order.size());
  for (const std::size_t index : order) {
    listing.subdirectories.push_back({std::move(names[index]), std::move(shown[index])});
  }
  return listing;
}

DirectoryLister::DirectoryLister(Receiver listed, QObject* parent)
    : LatestOnThread(
          std::move(listed), [](int error) { return SubdirectoryListing{error, {}}; }, parent) {}

void DirectoryLister::Start(posix::UniqueFd fd) {
  // The locale as it is now, on this thread: the default may change while the listing runs.
  LatestOnThread::Start(
      [locale = QLocale(), fd = std::move(fd)](const std::function<bool()>& superseded) mutable {
        return ListSortedSubdirectories(std::move(fd), locale, superseded);
      });
}

}  // namespace quorbin::ui
