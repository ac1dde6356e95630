// Drive: the drive picker, linked to the directory list. Shows each drive with an icon of its
// type and its name; choosing another drive moves the directory list to that drive's current
// directory (its root the first time) and then raises DriveChange. A drive that cannot be opened
// (no disc) is shown as chosen all the same, the directory list stays where it was, no change
// event comes, and the error is reported through the error reporter.
// Each drive keeps the directory last opened on it; when the directory list moves onto another
// drive by itself (a double-click into a mount point), the picker shows that drive, quietly.
// When a drive's last directory can no longer be opened, choosing the drive opens its root.
#pragma once

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

#include "drive_table.h"
#include "error_box.h"

namespace quorbin::ui {

class DirectoryListBox;

class DriveComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit DriveComboBox(QWidget* parent = nullptr);

  void SetDirList(DirectoryListBox* list);
  void SetErrorReporter(ErrorReporter reporter) { report_error_ = std::move(reporter); }

  // Fills the list; shows the drive holding `current_directory` without any change event.
  void SetDrives(std::vector<Drive> drives, const QString& current_directory);
  const std::vector<Drive>& Drives() const { return drives_; }
  int CurrentDrive() const { return currentIndex(); }

  // The program's choice of a drive: nothing at all when it is shown already; otherwise as if
  // the user had picked it.
  void SelectDrive(int index);

 signals:
  void DriveChange();

 private:
  void OnActivated(int index);
  bool Open(int index);
  void OnDirectoryOpened();
  void Show(int index);  // without any change event

  DirectoryListBox* dir_list_ = nullptr;
  ErrorReporter report_error_;
  std::vector<Drive> drives_;
  std::vector<std::string> current_directories_;  // the directory last opened on each, as bytes
  int shown_ = -1;
};

}  // namespace quorbin::ui
