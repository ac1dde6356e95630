// The folder list's listing: a directory's subdirectories, read and put in the language's order
// on a thread of their own, so that a folder of 100,000 subdirectories, or a disc that takes
// seconds to list one, never holds the window.
//
// Threads: each listing runs on a thread started for it and left to end by itself; nothing ever
// waits for it. The lister and its threads share one small channel: under its mutex a thread
// posts its result to the lister (a queued call, so it arrives on the lister's thread), and only
// while the lister still exists; the lister's destructor takes the same mutex to say it is gone.
// A newer listing supersedes the older ones through the channel's counter, which the threads
// read between entries: a superseded thread stops early and posts nothing. A thread stuck in the
// kernel on a bad disc therefore holds neither the window nor the end of the program.
#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/posix_files.h"

namespace quorbin::ui {

struct ListedSubdirectory {
  std::string name;  // the bytes the system lists: a name that is not UTF-8 must open as it is
  QString shown;     // the name as shown
};

struct SubdirectoryListing {
  int error = 0;  // errno of a failed listing; no subdirectories then
  std::vector<ListedSubdirectory> subdirectories;
};

// Lists the open directory `fd` (taken) on the calling thread: its subdirectories, hidden ones
// and symbolic links left out, in `locale`'s order; names the locale calls equal keep a fixed
// order by their bytes. `superseded` is asked now and then; once it says yes the listing gives up
// (with ECANCELED).
SubdirectoryListing ListSortedSubdirectories(posix::UniqueFd fd, const QLocale& locale,
                                             const std::function<bool()>& superseded);

class DirectoryLister : public QObject {
  Q_OBJECT
 public:
  // `listed` is called on this object's thread with each listing that is still wanted.
  using Receiver = std::function<void(SubdirectoryListing&& listing)>;
  explicit DirectoryLister(Receiver listed, QObject* parent = nullptr);
  ~DirectoryLister() override;

  // Lists `fd` (taken) in the default locale's order; the result is handed to the receiver on
  // this object's thread, unless another Start or Cancel comes first.
  void Start(posix::UniqueFd fd);
  // The listing under way is wanted no more: its result is never handed over.
  void Cancel();
  // A listing has been started and neither delivered nor cancelled.
  bool Busy() const { return busy_; }

 private:
  struct Channel;
  void Deliver(unsigned generation, SubdirectoryListing& listing);

  Receiver listed_;
  std::shared_ptr<Channel> channel_;
  unsigned generation_ = 0;
  bool busy_ = false;
};

}  // namespace quorbin::ui
