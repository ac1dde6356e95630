#include "ui/directory_lister.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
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

  // One key per name, made once, instead of the collator's work at each of n log n comparisons;
  // the keys order as the collator's comparison does.
  QCollator collator(locale);
  struct Keyed {
    QCollatorSortKey key;
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(names.size());
  std::vector<QString> shown;
  shown.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if ((i + 1) % kEntriesPerLook == 0 && superseded()) return {ECANCELED, {}};
    shown.push_back(QFile::decodeName(
        QByteArray(names[i].data(), static_cast<qsizetype>(names[i].size()))));
    keyed.push_back({collator.sortKey(shown.back()), i});
  }
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    const int order = a.key.compare(b.key);
    // Names the locale calls equal (or that show alike) keep a fixed order, by their bytes.
    return order != 0 ? order < 0 : names[a.index] < names[b.index];
  });
  if (superseded()) return {ECANCELED, {}};
  listing.subdirectories.reserve(keyed.size());
  for (const Keyed& entry : keyed) {
    listing.subdirectories.push_back(
        {std::move(names[entry.index]), std::move(shown[entry.index])});
  }
  return listing;
}

struct DirectoryLister::Channel {
  std::mutex mutex;
  DirectoryLister* lister = nullptr;  // null once the lister is gone
  std::atomic<unsigned> newest{0};    // the generation still wanted
};

DirectoryLister::DirectoryLister(Receiver listed, QObject* parent)
    : QObject(parent), listed_(std::move(listed)), channel_(std::make_shared<Channel>()) {
  channel_->lister = this;
}

DirectoryLister::~DirectoryLister() {
  const std::lock_guard<std::mutex> lock(channel_->mutex);
  channel_->lister = nullptr;
  channel_->newest.fetch_add(1);  // whatever runs now is wanted no more
}

void DirectoryLister::Start(posix::UniqueFd fd) {
  const unsigned generation = ++generation_;
  channel_->newest.store(generation);
  busy_ = true;
  // The locale as it is now, on this thread: the default may change while the listing runs.
  auto run = [channel = channel_, generation, locale = QLocale(), fd = std::move(fd)]() mutable {
    const auto superseded = [&] { return channel->newest.load() != generation; };
    auto listing =
        std::make_shared<SubdirectoryListing>(ListSortedSubdirectories(std::move(fd), locale,
                                                                       superseded));
    const std::lock_guard<std::mutex> lock(channel->mutex);
    if (channel->lister == nullptr || superseded()) return;
    DirectoryLister* lister = channel->lister;
    // Posted under the mutex: the lister cannot be destroyed in between, and a call still
    // queued when it is destroyed is dropped with it.
    QMetaObject::invokeMethod(
        lister, [lister, generation, listing] { lister->Deliver(generation, *listing); },
        Qt::QueuedConnection);
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::system_error& error) {
    // No thread to be had: the failure arrives as a listing would, never in the caller's lap.
    auto listing = std::make_shared<SubdirectoryListing>();
    listing->error = error.code().value() != 0 ? error.code().value() : EAGAIN;
    QMetaObject::invokeMethod(
        this, [this, generation, listing] { Deliver(generation, *listing); },
        Qt::QueuedConnection);
  }
}

void DirectoryLister::Cancel() {
  ++generation_;
  channel_->newest.store(generation_);
  busy_ = false;
}

void DirectoryLister::Deliver(unsigned generation, SubdirectoryListing& listing) {
  if (generation != generation_) return;
  busy_ = false;
  if (listed_) listed_(std::move(listing));
}

}  // namespace quorbin::ui
