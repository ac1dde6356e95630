// Directory: the directory list. From the top: the root, each directory on the way down to the
// open directory, the open directory itself (selected), then its subdirectories by name (hidden
// ones left out).
// - A click or a move of the selection by keyboard raises DirectoryClick; nothing opens.
// - A double-click raises DirectoryDblClick first, then opens the item under the pointer.
// - Enter or Return does what a double-click does on the selected item: DirectoryDblClick,
//   then it opens.
// The open directory's rows come as they are listed: Open puts up the way down at once, with the
// open directory selected, and its subdirectories follow once a thread of their own has listed
// and sorted them (directory_lister.h), so a huge or slow directory never holds the window. A
// newer open makes the rows of an older one that are still to come void.
// Paths are kept as the bytes the system lists, from the listing to the run, so a directory
// whose name is not UTF-8 opens and is scanned as it is; only the items' texts are decoded.
// A directory that cannot be opened leaves the list as it was and is reported through the error
// reporter (see error_box.h for the texts). One that opens but cannot be listed stays open with
// the way down alone, and its listing's failure is reported the same way when it comes (unless
// nobody chose it: ShowWhatIsThereNow).
// Symbolic links are not listed, not even those that lead to directories: the scan never follows
// a link, so every directory the list offers is one the scan reaches by itself, and no directory
// shows up under two names (/bin beside /usr/bin).
#pragma once

#include <QListWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/directory_lister.h"
#include "ui/error_box.h"

namespace quorbin::ui {

class DirectoryListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit DirectoryListBox(QWidget* parent = nullptr);

  void SetErrorReporter(ErrorReporter reporter);

  // Each row's height, in pixels.
  static constexpr int kItemHeight = 16;
  // Subdirectory rows added in one turn of the event loop; the rest follow, in order, in later
  // turns (a few milliseconds each), so a huge directory shows its first rows at once.
  static constexpr std::size_t kRowsPerSlice = 2000;
  // ... or fewer, when a slice has taken this long (a loaded machine).
  static constexpr qint64 kSliceMs = 8;
  // Whether rows of the open directory are still to come: its listing is under way, or rows of it
  // wait for a later turn of the event loop.
  bool Filling() const;

  // The open directory: "/" or a path without a trailing "/"; empty until one has opened. Its
  // bytes are what the run is given; the text is for showing and comparing only, as a name that
  // is not UTF-8 does not survive the way through QString.
  const std::string& DirectoryPath() const { return path_; }
  QString Directory() const;
  // Opens `path`; on failure returns the errno and changes nothing (no error box here: the
  // caller decides). The subdirectories' rows come later (Filling); a failure of that listing
  // is the list's own to report, as the caller has long moved on.
  int OpenDirectoryPath(const std::string& path);
  int OpenDirectory(const QString& path);  // by its name in the locale's encoding

  // The mount the open directory was on when it was opened (the kernel's mount id; 0 before the
  // first open). A run holds the directory to it, so a disc unmounted since is not taken for
  // the empty folder left at its mount point.
  std::uint64_t DirectoryMount() const { return mount_; }
  // The open directory's medium has been unmounted: shows what stands at its path now, or else
  // at the nearest directory above it that opens, with no click event. The mount recorded at the
  // last open stays, since nobody chose the directory shown now.
  void ShowWhatIsThereNow();

 signals:
  void DirectoryClick();
  void DirectoryDblClick();
  // A directory was opened (by OpenDirectory or by the user); Directory() is the new one.
  void DirectoryOpened();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OpenAndReport(const std::string& path);  // reports failures
  int Open(const std::string& path, bool chosen);
  void ShowWayDown();
  void TakeListing(SubdirectoryListing&& listing);
  void AddSubdirectories();  // the next slice of rows

  ErrorReporter report_error_;
  std::string path_;
  std::uint64_t mount_ = 0;
  bool rebuilding_ = false;  // no DirectoryClick while the list is filled
  DirectoryLister* lister_ = nullptr;
  bool report_listing_error_ = false;  // the open directory was chosen, not fallen back to
  std::vector<ListedSubdirectory> subdirectories_;  // of the open directory, while rows are to come
  std::size_t next_subdirectory_ = 0;
  int subdirectory_depth_ = 0;
  unsigned slices_ = 0;  // a new directory's rows make the old directory's pending slice void
};

}  // namespace quorbin::ui
