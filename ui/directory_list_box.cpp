#include "ui/directory_list_box.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QElapsedTimer>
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

QString Shown(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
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
  lister_ = new DirectoryLister(
      [this](SubdirectoryListing&& listing) { TakeListing(std::move(listing)); }, this);
}

bool DirectoryListBox::Filling() const {
  return lister_->Busy() || next_subdirectory_ < subdirectories_.size();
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
  path_ = normalized;
  if (chosen) mount_ = opened.mount;
  report_listing_error_ = chosen;
  lister_->Start(std::move(opened.fd));
  ShowWayDown();
  emit DirectoryOpened();
  return 0;
}

void DirectoryListBox::ShowWayDown() {
  rebuilding_ = true;
  ++slices_;
  subdirectories_.clear();
  subdirectories_.shrink_to_fit();
  next_subdirectory_ = 0;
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
  subdirectory_depth_ = depth + 1;

  setCurrentItem(open_item);
  scrollToItem(open_item);
  rebuilding_ = false;
}

void DirectoryListBox::TakeListing(SubdirectoryListing&& listing) {
  if (listing.error != 0) {
    if (report_listing_error_ && report_error_) report_error_(ErrorBoxText(listing.error));
    return;
  }
  subdirectories_ = std::move(listing.subdirectories);
  next_subdirectory_ = 0;
  AddSubdirectories();
}

void DirectoryListBox::AddSubdirectories() {
  // A directory may hold 100,000 subdirectories: their rows are added a slice at a time, the
  // rest after the window has had its turn, so it never stands still for long.
  const QIcon icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const std::string prefix = path_ == "/" ? path_ : path_ + '/';
  // A slice also ends once it has taken kSliceMs: on a busy machine the same rows take longer,
  // and the window's turn should not wait for them.
  QElapsedTimer taken;
  taken.start();
  const std::size_t end = std::min(subdirectories_.size(), next_subdirectory_ + kRowsPerSlice);
  for (std::size_t added = 0; next_subdirectory_ < end; ++next_subdirectory_, ++added) {
    if (added % 64 == 63 && taken.elapsed() >= kSliceMs) break;
    const ListedSubdirectory& subdirectory = subdirectories_[next_subdirectory_];
    // Filled before it joins the list: a change to an item in the list costs a signal each.
    auto* item = new QListWidgetItem(icon, subdirectory.shown);
    item->setData(kPathRole, Bytes(prefix + subdirectory.name));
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
