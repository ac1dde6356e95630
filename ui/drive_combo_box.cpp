#include "ui/drive_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <cerrno>
#include <optional>
#include <string>

#include "ui/directory_list_box.h"
#include "engine/path_text.h"
#include "ui/pictures.h"

namespace quorbin::ui {
namespace {

QString ItemText(const Drive& drive) {
  if (!drive.mounted) return drive.device;
  if (drive.label.isEmpty()) return drive.root;
  return drive.root + QStringLiteral(" [") + drive.label + QLatin1Char(']');
}

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Decoded(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The same drive in two tables: an optical drive is its device, any other drive its mount.
bool SameDrive(const Drive& a, const Drive& b) {
  if (a.optical || b.optical) return a.optical && b.optical && a.device == b.device;
  return a.mounted && b.mounted && a.root == b.root && a.device == b.device;
}

// The same mount is still in the table: the same drive at the same root.
bool StillMounted(const std::vector<Drive>& drives, const Drive& drive) {
  for (const Drive& other : drives) {
    if (other.mounted && SameDrive(other, drive) && other.root == drive.root) return true;
  }
  return false;
}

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
  Fill(std::move(drives), current_directory.isEmpty() ? std::string() : Encoded(current_directory));
}

// `current_directory` as bytes: a folder whose name is no valid text keeps it.
void DriveComboBox::Fill(std::vector<Drive> drives, const std::string& current_directory) {
  // A drive that is still there keeps the directory last opened on it.
  std::vector<std::string> directories;
  directories.reserve(drives.size());
  for (const Drive& drive : drives) {
    std::string directory = Encoded(drive.root);
    for (std::size_t old = 0; old < drives_.size(); ++old) {
      // An optical drive's disc may have changed: its last directory counts on the same root.
      if (SameDrive(drive, drives_[old]) && drives_[old].root == drive.root) {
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
  const std::optional<std::string> working_directory = CurrentDirectory();
  if (!current_directory.empty() && (current_directory.front() == '/' || working_directory)) {
    const std::string directory =
        NormalizeDirectoryPath(current_directory, working_directory.value_or("/"));
    holding = DriveHolding(drives_, Decoded(directory));
    if (holding >= 0) current_directories_[holding] = directory;
  }
  Show(holding);
}

void DriveComboBox::UpdateDrives(std::vector<Drive> drives) {
  if (popup_open_) {
    pending_drives_ = std::move(drives);
    return;
  }
  std::optional<Drive> shown;
  if (shown_ >= 0) shown = drives_[static_cast<std::size_t>(shown_)];
  // The drive the directory list's folder is on: when its mount goes, the list must not go on
  // showing the folders of a disc that is no longer there.
  std::optional<Drive> listed;
  if (dir_list_ != nullptr && !dir_list_->DirectoryPath().empty()) {
    const int holding = DriveHolding(drives_, Decoded(dir_list_->DirectoryPath()));
    if (holding >= 0) listed = drives_[static_cast<std::size_t>(holding)];
  }
  Fill(std::move(drives), dir_list_ != nullptr ? dir_list_->DirectoryPath() : std::string());
  if (shown) {
    for (std::size_t i = 0; i < drives_.size(); ++i) {
      if (SameDrive(drives_[i], *shown)) {
        Show(static_cast<int>(i));
        break;
      }
    }
  }
  if (listed && listed->mounted && !StillMounted(drives_, *listed)) {
    dir_list_->ShowWhatIsThereNow();
  }
}

void DriveComboBox::showPopup() {
  popup_open_ = true;
  QComboBox::showPopup();
  // The list can also close without hidePopup (a click outside it): watch it hide.
  QWidget* container = view()->window();
  if (container != this && !container->property("quorbin_watched").toBool()) {
    container->installEventFilter(this);
    container->setProperty("quorbin_watched", true);
  }
}

void DriveComboBox::hidePopup() {
  QComboBox::hidePopup();
  ListClosed();
}

bool DriveComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && watched == view()->window()) ListClosed();
  return QComboBox::eventFilter(watched, event);
}

void DriveComboBox::ListClosed() {
  if (!popup_open_) return;
  popup_open_ = false;
  // A click in the list closes it first and names its row after: the row must still mean the
  // drive the user saw, so the new table waits for the event loop.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (popup_open_ || !pending_drives_) return;
        std::vector<Drive> drives = std::move(*pending_drives_);
        pending_drives_.reset();
        UpdateDrives(std::move(drives));
      },
      Qt::QueuedConnection);
}

void DriveComboBox::SelectDrive(int index) {
  if (index < 0 || index >= static_cast<int>(drives_.size()) || index == shown_) return;
  Show(index);
  if (Open(index)) emit DriveChange();
}

void DriveComboBox::OnActivated(int index) { SelectDrive(index); }

bool DriveComboBox::Open(int index) {
  Drive& drive = drives_[index];
  if (drive.optical && find_medium_async_) {
    if (finding_ == drive.device) return false;  // asked already: that answer opens it
    finding_ = drive.device;
    const QString device = drive.device;
    find_medium_async_(drive, [this, guard = QPointer<DriveComboBox>(this),
                               device](const MediumLocation& medium) {
      if (guard == nullptr) return;
      if (finding_ == device) finding_.clear();
      // Another drive chosen meanwhile: this answer is no longer wanted.
      if (shown_ < 0 || drives_[static_cast<std::size_t>(shown_)].device != device) return;
      if (OpenWith(shown_, medium)) emit DriveChange();
    });
    return false;
  }
  if (!drive.optical) return OpenWith(index, {0, drive.root});
  return OpenWith(index, find_medium_ ? find_medium_(drive)
                                      : MediumLocation{drive.mounted ? 0 : ENOMEDIUM, drive.root});
}

bool DriveComboBox::OpenWith(int index, const MediumLocation& medium) {
  Drive& drive = drives_[index];
  int error = 0;
  if (drive.optical) {
    error = medium.error;
    if (medium.root != drive.root) {
      // Another disc, one mounted just now, or none: not a directory of the one before.
      drive.root = error == 0 ? medium.root : QString();
      current_directories_[index] = Encoded(drive.root);
    }
    drive.mounted = error == 0;
    setItemText(index, ItemText(drive));
  }
  if (error == 0 && dir_list_ != nullptr) {
    const std::string& last = current_directories_[index];
    const std::string root = Encoded(drive.root);
    error = dir_list_->OpenDirectoryPath(last.empty() ? root : last);
    // The last directory may be gone since; the drive itself is still worth opening.
    if (error != 0 && !last.empty() && last != root) error = dir_list_->OpenDirectoryPath(root);
  }
  if (error == 0) return true;
  if (!report_error_) return false;
  if (error == ETIMEDOUT && drive.optical) {
    // UDisks2 did not answer in time: say which drive, as the box may come well after the choice.
    report_error_(ErrorBoxText(error) + QLatin1Char(' ') + drive.device);
  } else {
    report_error_(ErrorBoxText(error));
  }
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
