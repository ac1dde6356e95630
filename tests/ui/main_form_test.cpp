// The main window as it is created: every control's kind, place, size, texts, hints, fonts and
// keyboard order, read from the live window.
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
#include <QStandardPaths>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>

#include "ui/application_title.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/lcd_readout.h"
#include "ui/main_form.h"
#include "ui/results_memo.h"
#include "ui/picture_box.h"
#include "ui/static_text.h"
#include "tests/support/disc_image.h"
#include "tests/support/temp_tree.h"

using quorbin::ui::TMainForm;

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  void ControlsInCreationOrder();
  void TextsHintsAndFonts();
  void KeyboardOrder();
  void RunCoversTheDirectoryWhoseNameIsNotUtf8();
  void ReadoutsShowEveryValueWhole_data();
  void ReadoutsShowEveryValueWhole();
  void EnterPressesTheFocusedButton_data();
  void EnterPressesTheFocusedButton();
  void WindowIsFixed();
  void ResultsLogSettings();
  void ApplicationTitleFromTheProgramFile();
  void StartUpSeesNoDriveOfTheMachine();
  void ALabelOnlyTheMediumHoldsIsReadOffTheWindowsThread();
};

namespace {

struct ControlRow {
  const char* name;
  const char* class_name;
  QRect geometry;
  QString text;   // caption or value; null: none checked
  QString hint;   // the tooltip that shows; empty: none shows
};

QWidget* Control(TMainForm& form, const char* name) {
  QWidget* controls[] = {form.Bevel1,      form.Image1,      form.Directory,   form.Drive,
                         form.ProgressBar, form.StopBtn,     form.PauseBtn,    form.StartBtn,
                         form.StaticText1, form.LCD99,       form.StaticText2, form.StaticText3,
                         form.StaticText4, form.StaticText5, form.Memo1,       form.StaticText6,
                         form.StaticText7, form.StaticText8, form.Memo};
  const char* names[] = {"Bevel1",      "Image1",      "Directory",   "Drive",       "ProgressBar",
                         "StopBtn",     "PauseBtn",    "StartBtn",    "StaticText1", "LCD99",
                         "StaticText2", "StaticText3", "StaticText4", "StaticText5", "Memo1",
                         "StaticText6", "StaticText7", "StaticText8", "Memo"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (qstrcmp(names[i], name) == 0) return controls[i];
  }
  return nullptr;
}

QString TextOf(QWidget* widget) {
  if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* lcd = qobject_cast<quorbin::ui::Lcd99Readout*>(widget)) return lcd->Value();
  return {};
}

const ControlRow kRows[] = {
    {"Bevel1", "QFrame", {184, 176, 9, 121}, {}, {}},
    {"Image1", "quorbin::ui::PictureBox", {352, 208, 89, 89}, {}, "Что - красиво, да?"},
    {"Directory", "quorbin::ui::DirectoryListBox", {8, 32, 121, 113}, {}, "Выберите и щелк 2 раза"},
    {"Drive", "quorbin::ui::DriveComboBox", {8, 8, 121, 19}, {}, {}},
    {"ProgressBar", "QProgressBar", {8, 152, 433, 17}, {}, {}},
    {"StopBtn", "QPushButton", {368, 176, 73, 25}, "Stop", "Нафиг, надоело!"},
    {"PauseBtn", "QPushButton", {288, 176, 65, 25}, "Pause", "Сделай паузу, скушай пива"},
    {"StartBtn", "QPushButton", {200, 176, 73, 25}, "Start", "Поехали?"},
    {"StaticText1", "quorbin::ui::StaticText", {8, 176, 169, 25}, "Таймер:", {}},
    {"LCD99", "quorbin::ui::Lcd99Readout", {96, 178, 79, 21}, "--:--", "Время, потраченное на чтение"},
    {"StaticText2", "quorbin::ui::StaticText", {8, 208, 169, 25}, "Файлов:", {}},
    {"StaticText3", "quorbin::ui::StaticText", {8, 240, 169, 25}, "Ошибок:", "Тут отмечаются ашипки"},
    {"StaticText4", "quorbin::ui::StaticText", {8, 272, 169, 25}, "Килобайт:", "1кб  = 1024 б !!!"},
    {"StaticText5", "quorbin::ui::StaticText", {200, 208, 145, 89}, {}, "Если скучно - жми сюда :-)"},
    {"Memo1", "QPlainTextEdit", {400, 240, 41, 49}, {}, {}},
    {"StaticText6", "quorbin::ui::StaticText", {96, 210, 79, 22}, "0", {}},
    {"StaticText7", "quorbin::ui::StaticText", {96, 243, 79, 19}, "0", {}},
    {"StaticText8", "quorbin::ui::StaticText", {96, 273, 79, 22}, "0", {}},
    {"Memo", "quorbin::ui::ResultsMemo", {136, 8, 305, 137}, {}, "Если хотите сохранить - кладите в карман"},
};

}  // namespace

void MainFormTest::ControlsInCreationOrder() {
  TMainForm form;
  // Children are kept in creation order, which is also the stacking order.
  QList<QWidget*> children;
  for (QObject* child : form.children()) {
    if (auto* widget = qobject_cast<QWidget*>(child)) children.append(widget);
  }
  QCOMPARE(children.size(), static_cast<qsizetype>(std::size(kRows)));
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const ControlRow& row = kRows[i];
    QWidget* control = Control(form, row.name);
    QVERIFY2(control != nullptr, row.name);
    QCOMPARE(children[static_cast<qsizetype>(i)], control);
    QCOMPARE(control->metaObject()->className(), row.class_name);
    QCOMPARE(control->geometry(), row.geometry);
  }
  QCOMPARE(form.Timer1->interval(), 500);
  QVERIFY(!form.Timer1->isActive());
}

void MainFormTest::TextsHintsAndFonts() {
  TMainForm form;
  for (const ControlRow& row : kRows) {
    QWidget* control = Control(form, row.name);
    if (!row.text.isNull()) QCOMPARE(TextOf(control), row.text);
    // A hint shows only where the control carries a tooltip; the readouts carry none, so none
    // shows over them even where they lie inside a label box that has one.
    QCOMPARE(control->toolTip(), row.hint);
  }
  QCOMPARE(form.StaticText2->property("hint").toString(), QStringLiteral("Сколько всего файлов прочитано"));

  QVERIFY(!form.StartBtn->isEnabled());
  QVERIFY(!form.PauseBtn->isEnabled());
  QVERIFY(!form.StopBtn->isEnabled());
  QVERIFY(!form.StartBtn->icon().isNull());
  QVERIFY(!form.StopBtn->icon().isNull());
  QVERIFY(form.PauseBtn->icon().isNull());
  QCOMPARE(form.StopBtn->layoutDirection(), Qt::RightToLeft);  // picture right of "Stop"
  QCOMPARE(form.StartBtn->layoutDirection(), Qt::LeftToRight);
  for (QPushButton* button : {form.StopBtn, form.PauseBtn, form.StartBtn}) {
    QVERIFY(!button->isDefault() && !button->autoDefault());
  }

  QCOMPARE(form.font().pixelSize(), 11);
  for (QLabel* label : {static_cast<QLabel*>(form.StaticText1), static_cast<QLabel*>(form.StaticText2),
                        static_cast<QLabel*>(form.StaticText3), static_cast<QLabel*>(form.StaticText4)}) {
    QCOMPARE(label->font().pixelSize(), 16);
    QVERIFY(label->font().bold());
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QCOMPARE(label->frameShadow(), QFrame::Sunken);
    QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
  }
  for (QLabel* readout : {static_cast<QLabel*>(form.StaticText6), static_cast<QLabel*>(form.StaticText7),
                          static_cast<QLabel*>(form.StaticText8)}) {
    QCOMPARE(readout->font().pixelSize(), 16);
    QVERIFY(readout->font().bold());
    QCOMPARE(readout->frameShape(), QFrame::NoFrame);
    QCOMPARE(readout->alignment(), Qt::AlignHCenter | Qt::AlignTop);
  }
  QCOMPARE(form.StaticText5->font().pixelSize(), 13);
  QVERIFY(!form.StaticText5->font().bold());
  QVERIFY(form.StaticText5->wordWrap());
  QCOMPARE(form.StaticText5->palette().color(QPalette::WindowText), QColor(Qt::black));
  QCOMPARE(form.StaticText5->palette().color(QPalette::Window), form.LCD99->OffColor());
  QCOMPARE(form.StaticText5->frameShadow(), QFrame::Sunken);

  QVERIFY(form.Memo1->isHidden());
  QVERIFY(form.Memo1->isReadOnly());
  QCOMPARE(form.Memo1->focusPolicy(), Qt::NoFocus);

  // The log's help text: ten lines, the last one the credit pushed to the right edge.
  const QStringList help = form.Memo->toPlainText().split(QLatin1Char('\n'));
  QCOMPARE(help.size(), 10);
  QCOMPARE(help[1], QStringLiteral("Предназаначается  для проверки CD и CD-ROM"));
  QCOMPARE(help[9].size(), 79);
  QVERIFY(help[9].startsWith(QString(61, QLatin1Char(' '))));
  QVERIFY(help[9].at(61) != QLatin1Char(' '));
}

void MainFormTest::KeyboardOrder() {
  TMainForm form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // Only these take the focus; Tab visits the buttons from right to left.
  const QList<QWidget*> order = {form.Directory, form.Drive, form.StopBtn, form.PauseBtn,
                                 form.StartBtn, form.Memo};
  QWidget* widget = form.Directory;
  for (int i = 0; i < order.size(); ++i) {
    QCOMPARE(widget, order[i]);
    widget = widget->nextInFocusChain();
    while (widget->focusPolicy() == Qt::NoFocus || !order.contains(widget)) {
      QVERIFY2(widget->focusPolicy() == Qt::NoFocus || widget->parentWidget() != &form,
               widget->metaObject()->className());
      widget = widget->nextInFocusChain();
    }
  }
  QCOMPARE(widget, order.front());
  for (QWidget* never : {static_cast<QWidget*>(form.StaticText1), static_cast<QWidget*>(form.StaticText5),
                         static_cast<QWidget*>(form.StaticText6), static_cast<QWidget*>(form.ProgressBar),
                         static_cast<QWidget*>(form.Image1), static_cast<QWidget*>(form.LCD99),
                         static_cast<QWidget*>(form.Memo1)}) {
    QCOMPARE(never->focusPolicy(), Qt::NoFocus);
  }
}

// Double-click on a directory whose name is not UTF-8, then Start: the run covers exactly that
// directory (its one file), not its parent (two files).
void MainFormTest::RunCoversTheDirectoryWhoseNameIsNotUtf8() {
  quorbin::testing::TempTree tree;
  const std::string name = "\xff\xfe disc";
  tree.MakeDirectory("top");
  tree.MakeFile("top/beside.bin", 10);
  tree.MakeDirectory("top/" + name);
  tree.MakeFile("top/" + name + "/inside.bin", 10);
  QStringList errors;
  TMainForm::Options options;
  options.report_error = [&errors](const QString& text) { errors.append(text); };
  TMainForm form(options);
  QCOMPARE(form.Directory->OpenDirectoryPath(tree.Path("top")), 0);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTRY_VERIFY(!form.Directory->Filling());
  const QList<QListWidgetItem*> found = form.Directory->findItems(
      QFile::decodeName(QByteArray::fromStdString(name)), Qt::MatchExactly);
  QCOMPARE(found.size(), 1);
  form.Directory->scrollToItem(found.front());
  QTest::mouseDClick(form.Directory->viewport(), Qt::LeftButton, {},
                     form.Directory->visualItemRect(found.front()).center());
  QCOMPARE(errors, QStringList());  // it opened
  QVERIFY(form.StartBtn->isEnabled());
  form.StartBtn->click();
  QTRY_VERIFY(form.Work() == nullptr && form.StartBtn->isEnabled());
  QCOMPARE(QByteArray::fromStdString(form.LastRunRequest().directory),
           QByteArray::fromStdString(tree.Path("top/" + name)));
  QCOMPARE(form.Session().counters.FileCount, 1u);
  // The list shows, selected, the directory that was checked.
  QCOMPARE(form.Directory->currentItem()->text(), QFile::decodeName(QByteArray::fromStdString(name)));
}

void MainFormTest::ReadoutsShowEveryValueWhole_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("shrunk");
  QTest::newRow("zero") << QStringLiteral("0") << false;
  QTest::newRow("45 GB in KB") << QStringLiteral("45,898,437") << true;
  QTest::newRow("128 GB in KB") << QStringLiteral("125,000,000") << true;
  QTest::newRow("largest count") << QStringLiteral("18,446,744,073,709,551,615") << true;
  QTest::newRow("largest, space separator")
      << QStringLiteral("18\u00a0446\u00a0744\u00a0073\u00a0709\u00a0551\u00a0615") << true;
}

// Every 64-bit figure fits its readout: no digit is cut at an edge, and nothing touches the label
// beside it; a short figure keeps the readout's own size.
void MainFormTest::ReadoutsShowEveryValueWhole() {
  QFETCH(QString, text);
  QFETCH(bool, shrunk);
  TMainForm form;
  for (quorbin::ui::StaticText* readout : {form.StaticText6, form.StaticText7, form.StaticText8}) {
    readout->setText(text);
    const QImage image = readout->grab().toImage();
    const QColor base = readout->palette().color(readout->backgroundRole());
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y) != base) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    }
    QVERIFY2(last >= 0, "nothing drawn");
    QVERIFY2(first >= 2 && last <= image.width() - 3,
             qPrintable(QStringLiteral("ink from %1 to %2 of %3").arg(first).arg(last).arg(image.width())));
    // Whole: the ink is as wide as the text is at the size it is drawn at.
    QFont drawn = readout->font();
    drawn.setPixelSize(readout->DrawnPixelSize());
    QVERIFY(last - first + 1 >= QFontMetricsF(drawn).horizontalAdvance(text) - 4);
    QCOMPARE(readout->DrawnPixelSize() < 16, shrunk);
  }
}

void MainFormTest::EnterPressesTheFocusedButton_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  const int none = Qt::NoModifier;
  const int keypad = Qt::KeypadModifier;
  for (const char* button : {"Start", "Pause", "Stop"}) {
    const QString name = QString::fromLatin1(button);
    QTest::addRow("%s, Return", button) << name << int{Qt::Key_Return} << none;
    QTest::addRow("%s, Enter", button) << name << int{Qt::Key_Enter} << none;
    QTest::addRow("%s, keypad Enter", button) << name << int{Qt::Key_Enter} << keypad;
    QTest::addRow("%s, Space", button) << name << int{Qt::Key_Space} << none;
  }
}

void MainFormTest::EnterPressesTheFocusedButton() {
  QFETCH(QString, button);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  const auto pressed_with = Qt::KeyboardModifiers(modifiers);
  QTemporaryDir empty;  // what Start scans: nothing
  TMainForm form;
  QCOMPARE(form.Directory->OpenDirectory(empty.path()), 0);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QList<QPushButton*> buttons = {form.StartBtn, form.PauseBtn, form.StopBtn};
  QPushButton* pressed = button == "Start" ? form.StartBtn
                         : button == "Pause" ? form.PauseBtn
                                             : form.StopBtn;
  QList<int> clicks(buttons.size(), 0);
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    buttons[i]->setEnabled(true);
    connect(buttons[i], &QPushButton::clicked, &form, [&clicks, i] { ++clicks[i]; });
  }

  // Enter on another control presses no button: none is the window's default.
  QTest::keyClick(form.Memo, static_cast<Qt::Key>(key), pressed_with);
  QCOMPARE(clicks, QList<int>(buttons.size(), 0));

  QTest::keyClick(pressed, static_cast<Qt::Key>(key), pressed_with);
  QList<int> want(buttons.size(), 0);
  want[buttons.indexOf(pressed)] = 1;
  QCOMPARE(clicks, want);
  QTRY_VERIFY(form.Work() == nullptr);  // a run of the empty directory has ended
}

void MainFormTest::WindowIsFixed() {
  TMainForm form;
  QCOMPARE(form.windowTitle(), QStringLiteral("Quorbin 32"));
  QCOMPARE(form.size(), QSize(445, 301));
  QCOMPARE(form.minimumSize(), QSize(445, 301));
  QCOMPARE(form.maximumSize(), QSize(445, 301));
  // Exactly these hints: with CustomizeWindowHint a platform adds none of its own, so no
  // maximise or help button appears beside the title.
  QCOMPARE(form.windowFlags(), Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                   Qt::WindowCloseButtonHint);
  QVERIFY(!form.windowIcon().isNull());
}

void MainFormTest::ResultsLogSettings() {
  TMainForm form;
  QVERIFY(form.Memo->isReadOnly());
  // One entry per line in the window's font, a vertical scroll bar only; a line wider than the
  // log stays one entry (that it stays on one row is checked in the log's own tests).
  QCOMPARE(form.Memo->font().pixelSize(), 11);
  QCOMPARE(form.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(form.Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(form.Memo->focusPolicy(), Qt::StrongFocus);
  // The selection looks the same with or without the focus.
  const QPalette colours = form.Memo->palette();
  QCOMPARE(colours.color(QPalette::Inactive, QPalette::Highlight),
           colours.color(QPalette::Active, QPalette::Highlight));

  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QVERIFY(!form.Memo->horizontalScrollBar()->isVisible());
  QVERIFY(form.Memo->verticalScrollBar()->isVisible());
  const int lines = form.Memo->LineCount();
  form.Memo->AppendLines({std::string(400, 'W')});
  QCOMPARE(form.Memo->LineCount(), lines + 1);
  QCOMPARE(form.Memo->toPlainText().split(QLatin1Char('\n')).back(), QString(400, QLatin1Char('W')));

  QTest::mouseDClick(form.Memo->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  QCOMPARE(form.Memo->selectedText().size(), form.Memo->toPlainText().size());
  QCOMPARE(form.Memo->selectedText(), form.Memo->toPlainText());
}

void MainFormTest::ApplicationTitleFromTheProgramFile() {
  // The file's name without folder and extension, every letter after the first in lower case.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/quorbin32", "quorbin32"},
      {"/opt/Q/QUORBIN32.EXE", "Quorbin32"},
      {"relative/Disk.Check.bin", "Disk.check"},
  };
  for (const auto& [path, title] : cases) {
    QCOMPARE(quorbin::ui::TitleFromProgramPath(QString::fromLatin1(path)), QString::fromLatin1(title));
  }
}

// Start-up chooses the last optical drive, and a disc image mounted with fuseiso is one. A window
// that a test starts must not see the drives of the machine it runs on (the tests' drive table
// holds the root alone), or a disc image that anybody has mounted there would move the directory
// list away from where the test put it.
void MainFormTest::StartUpSeesNoDriveOfTheMachine() {
  for (const char* tool : {"fuseiso", "fusermount", "xorriso"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
  }
  const auto run = [](const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
  };
  quorbin::testing::TempTree tree;
  tree.MakeDirectory("content");
  tree.MakeDirectory("content/folder");
  tree.MakeDirectory("mnt");
  const QString image = QString::fromStdString(tree.Path("disc.iso"));
  const QString mount_point = QString::fromStdString(tree.Path("mnt"));
  QVERIFY(run(QStringLiteral("xorriso"), {"-as", "mkisofs", "-quiet", "-R", "-V", "HOST", "-o",
                                          image, QString::fromStdString(tree.Path("content"))}));
  if (!run(QStringLiteral("fuseiso"), {image, mount_point})) QSKIP("fuseiso cannot mount here");
  struct Unmount {
    QString point;
    std::function<bool(const QString&, const QStringList&)> run;
    ~Unmount() { run(QStringLiteral("fusermount"), {QStringLiteral("-u"), point}); }
  } unmount{mount_point, run};
  QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
  QVERIFY(mountinfo.open(QIODevice::ReadOnly));
  QVERIFY2(mountinfo.readAll().contains(" " + QFile::encodeName(mount_point) + " "),
           "the premise: the machine has a fuseiso mount");

  TMainForm form;
  const QString start = form.Directory->Directory();
  QVERIFY(!start.isEmpty());
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QTRY_COMPARE(form.Activations(), 1);
  QCOMPARE(form.Directory->Directory(), start);
  for (const quorbin::ui::Drive& drive : form.Drive->Drives()) {
    QVERIFY2(drive.type != quorbin::ui::DriveType::kCdRom, qPrintable(drive.root));
    QVERIFY2(drive.root != mount_point, qPrintable(drive.root));
  }
}

// Reading a label from the medium opens the device, which a slow or failing disc may hold for
// seconds: the window shows its drives at once with udev's names, and the label when the read
// on a thread of its own is done.
void MainFormTest::ALabelOnlyTheMediumHoldsIsReadOffTheWindowsThread() {
  quorbin::testing::TempTree tree;
  tree.MakeDirectory("content");
  tree.MakeDirectory("dev");
  tree.MakeDirectory("sys");
  // The device node holds the image's bytes, as a real node would give them.
  const std::string why_not =
      quorbin::testing::MakeIsoImage(tree.Path("content"), "MYDISC", tree.Path("dev/sdb1"));
  if (!why_not.empty()) QSKIP(why_not.c_str());
  QFile mountinfo(QString::fromStdString(tree.Path("mountinfo")));
  QVERIFY(mountinfo.open(QIODevice::WriteOnly));
  mountinfo.write("25 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "40 25 8:17 / /media/stick ro - iso9660 /dev/sdb1 ro\n");
  mountinfo.close();
  TMainForm::Options options;
  options.drives = {QString::fromStdString(tree.Path("mountinfo")),
                    QString::fromStdString(tree.Path("sys")),
                    QString::fromStdString(tree.Path("dev")), QString()};
  const auto stick_label = [](const TMainForm& form) {
    for (const quorbin::ui::Drive& drive : form.Drive->Drives()) {
      if (drive.root == QStringLiteral("/media/stick")) return drive.label;
    }
    return QStringLiteral("(no such drive)");
  };
  TMainForm form(options);
  // Built without waiting for the medium: the label is not there yet.
  QCOMPARE(stick_label(form), QString());
  QTRY_COMPARE(stick_label(form), QStringLiteral("MYDISC"));
}

QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
