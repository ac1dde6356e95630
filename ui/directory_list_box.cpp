#include "directory_list_box.h"

#include <QApplication>
#include <QCollator>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cerrno>
#include <string>

#include "drive_combo_box.h"
#include "path_text.h"
#include "posix_files.h"

namespace quorbin::ui {
namespace {

constexpr int kPathRole = Qt::UserRole;       // the item's full path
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
int ListSubdirectories(posix::UniqueFd fd, QStringList& names) {
  posix::DirectoryStream stream(std::move(fd));
  if (stream.Error() != 0) return stream.Error();
  const char* name = nullptr;
  posix::EntryKind kind = posix::EntryKind::kUnknown;
  while (stream.Next(name, kind)) {
    if (name[0] == '.') continue;  // ".", ".." and hidden directories
    // Only file systems that leave the kind out of the listing cost a look at each entry.
    if (kind == posix::EntryKind::kUnknown) kind = posix::KindOf(stream.Fd(), name);
    if (kind == posix::EntryKind::kDirectory) names.append(QFile::decodeName(name));
  }
  return stream.Error();
}

void SortByName(QStringList& names) {
  QCollator collator;
  std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
    const int order = collator.compare(a, b);
    return order != 0 ? order < 0 : a < b;  // names the locale calls equal keep a fixed order
  });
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

void DirectoryListBox::SetErrorReporter(std::function<void(const QString&)> reporter) {
  report_error_ = std::move(reporter);
}

int DirectoryListBox::OpenDirectory(const QString& path) {
  if (path.isEmpty()) return ENOENT;
  if (path.contains(QChar(u'\0'))) return EINVAL;
  const QByteArray encoded = QFile::encodeName(path);
  const std::string normalized = NormalizeDirectoryPath(
      std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())),
      CurrentDirectory().value_or("/"));
  posix::OpenedDirectory opened = posix::OpenDirectoryPath(normalized);
  if (opened.error != 0) return opened.error;
  QStringList subdirectories;
  if (const int error = ListSubdirectories(std::move(opened.fd), subdirectories); error != 0) {
    return error;
  }
  SortByName(subdirectories);
  directory_ = QFile::decodeName(QByteArray::fromStdString(normalized));
  Rebuild(subdirectories);
  emit DirectoryOpened();
  return 0;
}

void DirectoryListBox::Rebuild(const QStringList& subdirectories) {
  rebuilding_ = true;
  clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto add = [this](const QString& text, const QString& path, int depth, const QIcon& icon) {
    auto* item = new QListWidgetItem(icon, text, this);
    item->setData(kPathRole, path);
    item->setData(kDepthRole, depth);
    return item;
  };

  // The way down: the root, each directory on the path, the open directory last.
  QListWidgetItem* open_item = add(QStringLiteral("/"), QStringLiteral("/"), 0, open_icon);
  const QStringList parts = directory_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    path += QLatin1Char('/') + parts[i];
    open_item = add(parts[i], path, static_cast<int>(i) + 1, open_icon);
  }
  const QString prefix = directory_ == QStringLiteral("/") ? directory_ : directory_ + '/';
  const int child_depth = static_cast<int>(parts.size()) + 1;
  for (const QString& name : subdirectories) add(name, prefix + name, child_depth, closed_icon);

  setCurrentItem(open_item);
  scrollToItem(open_item);
  rebuilding_ = false;
}

void DirectoryListBox::OpenAndReport(const QString& path) {
  const int error = OpenDirectory(path);
  if (error != 0 && report_error_) report_error_(ErrorBoxText(error));
}

void DirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  QListWidgetItem* item = itemAt(event->position().toPoint());
  if (item == nullptr) return;
  // The path is taken first: a handler of the event may fill the list anew.
  const QString path = item->data(kPathRole).toString();
  emit DirectoryDblClick();
  OpenAndReport(path);
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (QListWidgetItem* item = currentItem()) OpenAndReport(item->data(kPathRole).toString());
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace quorbin::ui
