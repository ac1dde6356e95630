// The folder list's listing: a directory's subdirectories, read and put in the language's order
// on a thread of their own, so that a folder of 100,000 subdirectories, or a disc that takes
// seconds to list one, never holds the window. A newer listing supersedes the older ones: a
// superseded thread stops early, between entries, and hands nothing over.
#pragma once

#include <QLocale>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/posix_files.h"
#include "ui/latest_on_thread.h"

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

// Lists directories on threads of their own (LatestOnThread): the newest listing started is the
// one handed over.
class DirectoryLister : public LatestOnThread<SubdirectoryListing> {
 public:
  // `listed` is called on this object's thread with each listing that is still wanted.
  explicit DirectoryLister(Receiver listed, QObject* parent = nullptr);

  // Lists `fd` (taken) in the default locale's order; the result is handed to the receiver on
  // this object's thread, unless another Start or Cancel comes first.
  void Start(posix::UniqueFd fd);
};

}  // namespace quorbin::ui
