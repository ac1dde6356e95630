// Drive: the drive picker, linked to the directory list. Shows each drive with an icon of its
// type and its name; choosing another drive moves the directory list to that drive's current
// directory (its root the first time) and then raises DriveChange. A drive that cannot be opened
// (no disc) is shown as chosen all the same, the directory list stays where it was, no change
// event comes, and the error is reported through the error reporter.
// Each drive keeps the directory last opened on it; when the directory list moves onto another
// drive by itself (a double-click into a mount point), the picker shows that drive, quietly.
// When a drive's last directory can no longer be opened, choosing the drive opens its root.
// An optical drive's root is asked for when it is chosen (the medium finder), since discs come
// and go. The list is live: UpdateDrives takes a new table at any time, keeps the drive shown
// where it is still there, and waits while the list is open under the user's pointer.
#pragma once

#include <QComboBox>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/drive_table.h"
#include "ui/error_box.h"
#include "ui/optical_medium.h"

namespace quorbin::ui {

class DirectoryListBox;

class DriveComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit DriveComboBox(QWidget* parent = nullptr);

  void SetDirList(DirectoryListBox* list);
  void SetErrorReporter(ErrorReporter reporter) { report_error_ = std::move(reporter); }
  // Where an optical drive's medium is; without one, only a mounted medium is found.
  void SetMediumFinder(MediumFinder finder) { find_medium_ = std::move(finder); }
  // The same without waiting (the window's, whose finder may mount a disc through UDisks2): the
  // drive is shown as chosen at once and opened when the answer comes, if it is still the one
  // chosen then; choosing it again meanwhile asks nothing more. A time-out's box names the drive.
  void SetMediumFinderAsync(AsyncMediumFinder finder) { find_medium_async_ = std::move(finder); }
  // Whether a drive's medium is being looked for.
  bool FindingMedium() const { return !finding_.isEmpty(); }

  // Fills the list; shows the drive holding `current_directory` without any change event.
  void SetDrives(std::vector<Drive> drives, const QString& current_directory);
  // A new table from a running system: no change event, the directory list stays where it is;
  // the drive shown stays shown if it is still there, else the drive holding the list's
  // directory is shown. Held back while the list is open.
  void UpdateDrives(std::vector<Drive> drives);
  const std::vector<Drive>& Drives() const { return drives_; }
  int CurrentDrive() const { return currentIndex(); }

  // The program's choice of a drive: nothing at all when it is shown already; otherwise as if
  // the user had picked it.
  void SelectDrive(int index);

  void showPopup() override;
  void hidePopup() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void DriveChange();

 private:
  void OnActivated(int index);
  bool Open(int index);
  bool OpenWith(int index, const MediumLocation& medium);
  void OnDirectoryOpened();
  void Fill(std::vector<Drive> drives, const std::string& current_directory);
  void Show(int index);  // without any change event
  void ListClosed();     // applies a table held back while the list was open

  DirectoryListBox* dir_list_ = nullptr;
  ErrorReporter report_error_;
  std::vector<Drive> drives_;
  std::vector<std::string> current_directories_;  // the directory last opened on each, as bytes
  int shown_ = -1;
  MediumFinder find_medium_;
  AsyncMediumFinder find_medium_async_;
  QString finding_;  // the device whose medium is being looked for, if any
  bool popup_open_ = false;
  std::optional<std::vector<Drive>> pending_drives_;
};

}  // namespace quorbin::ui
