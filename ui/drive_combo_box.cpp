#include "drive_combo_box.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSignalBlocker>
#include <cerrno>
#include <string>

#include "directory_list_box.h"
#include "path_text.h"
#include "pictures.h"

namespace quorbin::ui {
namespace {

QString ItemText(const Drive& drive) {
  if (!drive.has_medium) return drive.device;
  if (drive.label.isEmpty()) return drive.root;
  return drive.root + QStringLiteral(" [") + drive.label + QLatin1Char(']');
}

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Decoded(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  setIconSize(QSize(16, 16));
  report_error_ = [this](const QString& text) {
    QMessageBox::critical(window(), QApplication::applicationDisplayName(), text);
  };
  connect(this, &QComboBox::activated, this, &DriveComboBox::OnActivated);
}

void DriveComboBox::SetDirList(DirectoryListBox* list) {
  if (dir_list_ != nullptr) disconnect(dir_list_, nullptr, this, nullptr);
  dir_list_ = list;
  if (dir_list_ != nullptr) {
    connect(dir_list_, &DirectoryListBox::DirectoryOpened, this, &DriveComboBox::OnDirectoryOpened);
  }
}

void DriveComboBox::SetDrives(std::vector<Drive> drives, const QString& current_directory) {
  // A drive that is still there keeps the directory last opened on it.
  std::vector<std::string> directories;
  directories.reserve(drives.size());
  for (const Drive& drive : drives) {
    std::string directory = Encoded(drive.root);
    for (std::size_t old = 0; old < drives_.size(); ++old) {
      if (drive.has_medium && drives_[old].has_medium && drives_[old].root == drive.root &&
          drives_[old].device == drive.device) {
        directory = current_directories_[old];
      }
    }
    directories.push_back(directory);
  }
  drives_ = std::move(drives);
  current_directories_ = std::move(directories);

  {
    const QSignalBlocker blocker(this);
    clear();
    for (const Drive& drive : drives_) {
      addItem(DriveTypeIcon(static_cast<int>(drive.type)), ItemText(drive));
    }
  }
  int holding = -1;
  if (!current_directory.isEmpty()) {
    const std::string directory = NormalizeDirectoryPath(Encoded(current_directory), CurrentDirectory());
    holding = DriveHolding(drives_, Decoded(directory));
    if (holding >= 0) current_directories_[holding] = directory;
  }
  Show(holding);
}

void DriveComboBox::SelectDrive(int index) {
  if (index < 0 || index >= static_cast<int>(drives_.size()) || index == shown_) return;
  Show(index);
  if (Open(index)) emit DriveChange();
}

void DriveComboBox::OnActivated(int index) { SelectDrive(index); }

bool DriveComboBox::Open(int index) {
  const Drive& drive = drives_[index];
  int error = 0;
  if (!drive.has_medium) {
    error = ENOMEDIUM;
  } else if (dir_list_ != nullptr) {
    const std::string& last = current_directories_[index];
    const std::string root = Encoded(drive.root);
    error = dir_list_->OpenDirectoryPath(last.empty() ? root : last);
    // The last directory may be gone since; the drive itself is still worth opening.
    if (error != 0 && !last.empty() && last != root) error = dir_list_->OpenDirectoryPath(root);
  }
  if (error == 0) return true;
  if (report_error_) report_error_(ErrorBoxText(error));
  return false;
}

void DriveComboBox::OnDirectoryOpened() {
  const std::string& directory = dir_list_->DirectoryPath();
  const int holding = DriveHolding(drives_, Decoded(directory));
  if (holding < 0) return;
  current_directories_[holding] = directory;
  if (holding != shown_) Show(holding);
}

void DriveComboBox::Show(int index) {
  const QSignalBlocker blocker(this);
  setCurrentIndex(index);
  shown_ = index;
}

}  // namespace quorbin::ui
