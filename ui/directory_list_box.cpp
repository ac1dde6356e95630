#include "ui/directory_list_box.h"

#include <QApplication>
#include <QCollator>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/path_text.h"
#include "engine/posix_files.h"

namespace quorbin::ui {
namespace {

constexpr int kPathRole = Qt::UserRole;       // the item's full path, as bytes
constexpr int kDepthRole = Qt::UserRole + 1;  // how far it is indented
constexpr int kIndent = 8;                    // pixels for each level

// Rows of one fixed height, each indented by its depth in the tree.
class IndentingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    indented.rect.setLeft(option.rect.left() + Indent(index));
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return QSize(natural.width() + Indent(index), DirectoryListBox::kItemHeight);
  }

 private:
  static int Indent(const QModelIndex& index) { return index.data(kDepthRole).toInt() * kIndent; }
};

// The subdirectories of an open directory, hidden ones and symbolic links left out; or the errno.
// Names stay the bytes the system gave: a name that is not UTF-8 must open as it is.
int ListSubdirectories(posix::UniqueFd fd, std::vector<std::string>& names) {
  posix::DirectoryStream stream(std::move(fd));
  if (stream.Error() != 0) return stream.Error();
  const char* name = nullptr;
  posix::EntryKind kind = posix::EntryKind::kUnknown;
  while (stream.Next(name, kind)) {
    if (name[0] == '.') continue;  // ".", ".." and hidden directories
    // Only file systems that leave the kind out of the listing cost a look at each entry.
    if (kind == posix::EntryKind::kUnknown) kind = posix::KindOf(stream.Fd(), name);
    if (kind == posix::EntryKind::kDirectory) names.emplace_back(name);
  }
  return stream.Error();
}

QString Shown(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void SortByName(std::vector<std::string>& names) {
  QCollator collator;
  std::vector<std::pair<QString, std::string>> keyed;
  keyed.reserve(names.size());
  for (std::string& name : names) keyed.emplace_back(Shown(name), std::move(name));
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    const int order = collator.compare(a.first, b.first);
    // Names the locale calls equal (or that show alike) keep a fixed order, by their bytes.
    return order != 0 ? order < 0 : a.second < b.second;
  });
  names.clear();
  for (auto& [shown, name] : keyed) names.push_back(std::move(name));
}

QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new IndentingDelegate(this));
  setIconSize(QSize(16, 16));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  report_error_ = [this](const QString& text) {
    QMessageBox::critical(window(), QApplication::applicationDisplayName(), text);
  };
  connect(this, &QListWidget::currentItemChanged, this, [this] {
    if (!rebuilding_) emit DirectoryClick();
  });
}

void DirectoryListBox::SetErrorReporter(ErrorReporter reporter) {
  report_error_ = std::move(reporter);
}

QString DirectoryListBox::Directory() const { return Shown(path_); }

int DirectoryListBox::OpenDirectory(const QString& path) {
  if (path.isEmpty()) return ENOENT;
  if (path.contains(QChar(u'\0'))) return EINVAL;
  return OpenDirectoryPath(QFile::encodeName(path).toStdString());
}

int DirectoryListBox::OpenDirectoryPath(const std::string& path) { return Open(path, true); }

void DirectoryListBox::ShowWhatIsThereNow() {
  if (path_.empty()) return;
  std::string path = path_;
  while (Open(path, false) != 0 && path != "/") {
    const std::size_t slash = path.rfind('/');
    path.resize(slash == 0 || slash == std::string::npos ? 1 : slash);
  }
}

int DirectoryListBox::Open(const std::string& path, bool chosen) {
  if (path.empty()) return ENOENT;
  if (path.find('\0') != std::string::npos) return EINVAL;
  // A relative path needs the working directory; without a full path for it there is nothing
  // to open (never some other directory in its place).
  const std::optional<std::string> working_directory = CurrentDirectory();
  if (path.front() != '/' && !working_directory) return ENOENT;
  const std::string normalized = NormalizeDirectoryPath(path, working_directory.value_or("/"));
  posix::OpenedDirectory opened = posix::OpenDirectoryPath(normalized);
  if (opened.error != 0) return opened.error;
  std::vector<std::string> subdirectories;
  if (const int error = ListSubdirectories(std::move(opened.fd), subdirectories); error != 0) {
    return error;
  }
  SortByName(subdirectories);
  path_ = normalized;
  if (chosen) mount_ = opened.mount;
  Rebuild(std::move(subdirectories));
  emit DirectoryOpened();
  return 0;
}

void DirectoryListBox::Rebuild(std::vector<std::string> subdirectories) {
  rebuilding_ = true;
  ++slices_;
  clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  auto add = [this](std::string_view name, const std::string& path, int depth, const QIcon& icon) {
    auto* item = new QListWidgetItem(icon, Shown(name));
    item->setData(kPathRole, Bytes(path));
    item->setData(kDepthRole, depth);
    addItem(item);
    return item;
  };

  // The way down: the root, each directory on the path, the open directory last.
  QListWidgetItem* open_item = add("/", "/", 0, open_icon);
  std::string path;
  int depth = 0;
  for (std::size_t begin = 1; begin < path_.size();) {
    std::size_t end = path_.find('/', begin);
    if (end == std::string::npos) end = path_.size();
    if (end > begin) {
      path = path_.substr(0, end);
      open_item = add(std::string_view(path_).substr(begin, end - begin), path, ++depth, open_icon);
    }
    begin = end + 1;
  }
  subdirectories_ = std::move(subdirectories);
  subdirectory_depth_ = depth + 1;
  next_subdirectory_ = 0;
  AddSubdirectories();

  setCurrentItem(open_item);
  scrollToItem(open_item);
  rebuilding_ = false;
}

void DirectoryListBox::AddSubdirectories() {
  // A directory may hold 100,000 subdirectories: their rows are added a slice at a time, the
  // rest after the window has had its turn, so it never stands still for long.
  const QIcon icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const std::string prefix = path_ == "/" ? path_ : path_ + '/';
  const std::size_t end = std::min(subdirectories_.size(), next_subdirectory_ + kRowsPerSlice);
  for (; next_subdirectory_ < end; ++next_subdirectory_) {
    const std::string& name = subdirectories_[next_subdirectory_];
    // Filled before it joins the list: a change to an item in the list costs a signal each.
    auto* item = new QListWidgetItem(icon, Shown(name));
    item->setData(kPathRole, Bytes(prefix + name));
    item->setData(kDepthRole, subdirectory_depth_);
    addItem(item);
  }
  if (next_subdirectory_ < subdirectories_.size()) {
    QTimer::singleShot(0, this, [this, generation = ++slices_] {
      if (generation == slices_) AddSubdirectories();
    });
  } else {
    subdirectories_.clear();
    subdirectories_.shrink_to_fit();
  }
}

void DirectoryListBox::OpenAndReport(const std::string& path) {
  const int error = OpenDirectoryPath(path);
  if (error != 0 && report_error_) report_error_(ErrorBoxText(error));
}

void DirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  QListWidgetItem* item = itemAt(event->position().toPoint());
  if (item == nullptr) return;
  // The path is taken first: a handler of the event may fill the list anew.
  const std::string path = item->data(kPathRole).toByteArray().toStdString();
  emit DirectoryDblClick();
  OpenAndReport(path);
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The keyboard's double-click: without it a check could not be started from the keyboard.
    if (QListWidgetItem* item = currentItem()) {
      const std::string path = item->data(kPathRole).toByteArray().toStdString();
      emit DirectoryDblClick();
      OpenAndReport(path);
    }
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace quorbin::ui
