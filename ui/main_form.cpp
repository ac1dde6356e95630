// The window's controls: kind, place, size, texts, hints, fonts, colours, tab order, initial
// state. Created in the order of their stacking: a later control lies on top of an earlier one.
#include "ui/main_form.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "ui/accessibility.h"
#include "ui/application_title.h"
#include "ui/desktop_notifier.h"
#include "ui/directory_list_box.h"
#include "ui/lcd_readout.h"
#include "ui/mount_table_watcher.h"
#include "engine/number_text.h"
#include "engine/path_text.h"
#include "ui/pictures.h"
#include "ui/results_memo.h"
#include "ui/picture_box.h"
#include "ui/static_text.h"
#include "ui/udisks_client.h"
#include "ui/window_texts.h"

// The sayings live in a resource of this static library, which must be registered by hand.
static void RegisterResources() { Q_INIT_RESOURCE(sayings); }

namespace quorbin::ui {
namespace {

constexpr int kClientWidth = 445;
constexpr int kClientHeight = 301;

// A Cyrillic sans-serif font at the window's pixel sizes.
QFont WindowFont(int pixel_size, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("DejaVu Sans")});
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

template <typename Widget, typename... Args>
Widget* Place(QWidget* parent, int left, int top, int width, int height, Args&&... args) {
  auto* widget = new Widget(std::forward<Args>(args)..., parent);
  widget->setGeometry(left, top, width, height);
  return widget;
}

// A label box of a readout: bright green bold text on the window's colour, sunken frame.
StaticText* LabelBox(QWidget* parent, int top, const QString& text) {
  auto* box = Place<StaticText>(parent, 8, top, 169, 25, text);
  box->setFont(WindowFont(16, true));
  box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette colours = box->palette();
  colours.setColor(QPalette::WindowText, QColor(0, 255, 0));
  box->setPalette(colours);
  return box;
}

// A number readout on the right half of its label box.
StaticText* NumberReadout(QWidget* parent, int top, int height) {
  auto* readout = Place<StaticText>(parent, 96, top, 79, height, QStringLiteral("0"));
  readout->setFont(WindowFont(16, true));
  readout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  readout->SetShrinkToFit(true);  // up to 18,446,744,073,709,551,615 without cutting a digit
  return readout;
}

QStringList Sayings() {
  QFile file(QStringLiteral(":/sayings.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint32_t UtcMillisecondsOfDay() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return static_cast<std::uint32_t>(ms % (24LL * 3600 * 1000));
}

}  // namespace

TMainForm::TMainForm() : TMainForm(Options{}) {}

TMainForm::TMainForm(Options options, QWidget* parent)
    // CustomizeWindowHint makes the hints below the whole list, so that no platform fills in its
    // default buttons: the window has a fixed size, and a maximise button would do nothing.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      options_(std::move(options)),
      activation_(std::make_unique<ActivationTracker>()) {
  RegisterResources();
  InstallAccessibility(&staticMetaObject);
  if (!options_.clock_ms) options_.clock_ms = SteadyMilliseconds;
  if (!options_.utc_ms_of_day) options_.utc_ms_of_day = UtcMillisecondsOfDay;
  if (!options_.report_error) {
    options_.report_error = [this](const QString& text) {
      QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, this);
      box.exec();
    };
  }
  CreateControls();

  SurfaceControls controls;
  controls.memo = Memo;
  controls.tick_timer = Timer1;
  controls.progress = ProgressBar;
  controls.files = StaticText6;
  controls.errors = StaticText7;
  controls.kilobytes = StaticText8;
  controls.elapsed = LCD99;
  controls.start = StartBtn;
  controls.pause = PauseBtn;
  controls.stop = StopBtn;
  surface_ = std::make_unique<QtWindowSurface>(controls, options_.log_capacity,
                                               options_.log_max_lines);
  session_ = std::make_unique<ScanSession>(*surface_);
  session_->log.SetMessageThread(std::this_thread::get_id());
  session_->thousands_separator = LocaleThousandsSeparator();
  // The dock entry's progress is measured against the used space of a disc's file system (the
  // walk is not asked for every file's size: on small files that would cost a sixth more time).
  if (!QGuiApplication::desktopFileName().isEmpty()) {
    launcher_ = std::make_unique<LauncherEntry>(QGuiApplication::desktopFileName());
  }
  progress_view_ = std::make_unique<RunProgressView>(
      session_->progress, StaticText8, session_->thousands_separator, launcher_.get(), [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      });
  std::size_t help_bytes = 0;
  for (const QString& line : texts::kHelpText) help_bytes += line.toUtf8().size() + 1;
  surface_->ResetLogSize(texts::kHelpText.size(), help_bytes);

  // Mounts and unmounts reach the picker as they happen, whatever the window is doing. Watched
  // before the first read, so that a mount between the two is not lost.
  // The table is shown at once with udev's labels; a label only the medium itself holds (a disc
  // image, a system without udev) is read on a thread of its own, since opening a slow or failing
  // device may take seconds, and the table comes again with it.
  drive_labels_ = new LatestOnThread<DriveList>(
      [this](DriveList&& drives) {
        if (!drives.empty()) Drive->UpdateDrives(std::move(drives));
      },
      [](int) { return DriveList{}; }, this);
  const auto read_labels = [this] {
    drive_labels_->Start([source = options_.drives](const std::function<bool()>&) {
      return ReadDriveTable(source, DriveLabels::kFromMediumToo);
    });
  };
  mount_watcher_ = new MountTableWatcher(options_.drives.mountinfo, this);
  connect(mount_watcher_, &MountTableWatcher::Changed, this, [this, read_labels] {
    Drive->UpdateDrives(ReadDriveTable(options_.drives, DriveLabels::kUdevOnly));
    read_labels();
  });
  // The drive of the working directory, and the working directory itself. When it cannot be
  // opened the list stays empty: showing another directory instead would scan that one.
  const std::string working_directory = CurrentDirectory().value_or(std::string());
  Drive->SetDrives(ReadDriveTable(options_.drives, DriveLabels::kUdevOnly),
                   QFile::decodeName(QByteArray::fromStdString(working_directory)));
  read_labels();
  Directory->OpenDirectoryPath(working_directory);
  if (!options_.find_medium) {
    udisks_ = std::make_unique<UdisksClient>(UdisksClient::BusFromEnvironment());
  }

  BindHandlers();
}

// A worker blocked in the kernel is joined here, however long that takes: the program itself never
// gets here in that case (RunUntilClosed ends the process first).
TMainForm::~TMainForm() {
  EndWorker(kCloseGrace);
  work_.reset();
}

void TMainForm::CreateControls() {
  setWindowTitle(texts::kCaption);
  setFixedSize(kClientWidth, kClientHeight);
  move(179, 81);
  setFont(WindowFont(11, false));
  setWindowIcon(QIcon(WindowIconPixmap()));

  Bevel1 = Place<QFrame>(this, 184, 176, 9, 121);
  Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  Image1 = Place<PictureBox>(this, 352, 208, 89, 89, CreditPicture, QPoint(-4, -3));
  Image1->setToolTip(texts::kImageHint);

  Directory = Place<DirectoryListBox>(this, 8, 32, 121, 113);
  Directory->setToolTip(texts::kDirectoryHint);

  Drive = Place<DriveComboBox>(this, 8, 8, 121, 19);

  ProgressBar = Place<QProgressBar>(this, 8, 152, 433, 17);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);

  StopBtn = Place<QPushButton>(this, 368, 176, 73, 25, texts::kStop);
  StopBtn->setIcon(StopButtonIcon());
  StopBtn->setLayoutDirection(Qt::RightToLeft);  // the picture right of the caption
  StopBtn->setToolTip(texts::kStopHint);
  PauseBtn = Place<QPushButton>(this, 288, 176, 65, 25, texts::kPause);
  PauseBtn->setToolTip(texts::kPauseHint);
  StartBtn = Place<QPushButton>(this, 200, 176, 73, 25, texts::kStart);
  StartBtn->setIcon(StartButtonIcon());
  StartBtn->setToolTip(texts::kStartHint);
  for (QPushButton* button : {StopBtn, PauseBtn, StartBtn}) {
    button->setIconSize(QSize(18, 18));
    // No default button (Enter elsewhere presses nothing), but the focused one takes Enter.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setEnabled(false);
    button->installEventFilter(this);
  }

  StaticText1 = LabelBox(this, 176, texts::kTimerLabel);
  LCD99 = Place<Lcd99Readout>(this, 96, 178, 79, 21);
  LCD99->SetValue(texts::kNoTime);
  LCD99->setToolTip(texts::kTimerHint);
  StaticText2 = LabelBox(this, 208, texts::kFilesLabel);
  StaticText2->setProperty("hint", texts::kFilesHint);  // kept, but its hint is never shown
  StaticText3 = LabelBox(this, 240, texts::kErrorsLabel);
  StaticText3->setToolTip(texts::kErrorsHint);
  StaticText4 = LabelBox(this, 272, texts::kKilobytesLabel);
  StaticText4->setToolTip(texts::kKilobytesHint);

  StaticText5 = Place<StaticText>(this, 200, 208, 145, 89, texts::kCreditLine);
  StaticText5->setFont(WindowFont(13, false));
  StaticText5->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StaticText5->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  StaticText5->setWordWrap(true);
  StaticText5->setAutoFillBackground(true);
  {
    QPalette colours = StaticText5->palette();
    colours.setColor(QPalette::Window, LCD99->OffColor());  // the menu colour
    colours.setColor(QPalette::WindowText, Qt::black);
    StaticText5->setPalette(colours);
  }
  StaticText5->setToolTip(texts::kCreditHint);

  Memo1 = Place<QPlainTextEdit>(this, 400, 240, 41, 49);
  Memo1->setFont(WindowFont(11, false));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setPlainText(Sayings().join(QLatin1Char('\n')));
  Memo1->setFocusPolicy(Qt::NoFocus);
  Memo1->hide();

  StaticText6 = NumberReadout(this, 210, 22);
  StaticText7 = NumberReadout(this, 243, 19);
  StaticText8 = NumberReadout(this, 273, 22);
  // Each caption names its readout for a screen reader (no mnemonic: the captions have none).
  StaticText1->setBuddy(LCD99);
  StaticText2->setBuddy(StaticText6);
  StaticText3->setBuddy(StaticText7);
  StaticText4->setBuddy(StaticText8);

  Memo = Place<ResultsMemo>(this, 136, 8, 305, 137);
  Memo->setPlainText(texts::kHelpText.join(QLatin1Char('\n')));
  Memo->setToolTip(texts::kMemoHint);

  notifier_ = new DesktopNotifier(this);

  Timer1 = new QTimer(this);
  Timer1->setInterval(500);

  // Only the lists, the buttons and the log take the focus; Tab visits the buttons right to left.
  for (QWidget* widget : {static_cast<QWidget*>(Image1), static_cast<QWidget*>(ProgressBar),
                          static_cast<QWidget*>(LCD99), static_cast<QWidget*>(Bevel1)}) {
    widget->setFocusPolicy(Qt::NoFocus);
  }
  Directory->setFocusPolicy(Qt::StrongFocus);
  Drive->setFocusPolicy(Qt::StrongFocus);
  Memo->setFocusPolicy(Qt::StrongFocus);
  setTabOrder(Directory, Drive);
  setTabOrder(Drive, StopBtn);
  setTabOrder(StopBtn, PauseBtn);
  setTabOrder(PauseBtn, StartBtn);
  setTabOrder(StartBtn, Memo);
  Directory->setFocus();
}

void TMainForm::BindHandlers() {
  Drive->SetDirList(Directory);
  Drive->SetErrorReporter(options_.report_error);
  if (options_.find_medium) {
    Drive->SetMediumFinder(options_.find_medium);
  } else {
    // UDisks2 is asked without waiting: a mount takes seconds, and the window must not freeze.
    Drive->SetMediumFinderAsync([this](const quorbin::ui::Drive& drive, MediumDone done) {
      LocateMediumAsync(drive, options_.drives, udisks_.get(), std::move(done));
    });
  }
  Directory->SetErrorReporter(options_.report_error);
  connect(Image1, &PictureBox::Click, this, &TMainForm::Image1Click);
  connect(Directory, &DirectoryListBox::DirectoryClick, this, &TMainForm::DirectoryClick);
  connect(Directory, &DirectoryListBox::DirectoryDblClick, this, &TMainForm::DirectoryDblClick);
  connect(Drive, &DriveComboBox::DriveChange, this, &TMainForm::DriveChange);
  connect(StopBtn, &QPushButton::clicked, this, &TMainForm::StopBtnClick);
  connect(PauseBtn, &QPushButton::clicked, this, &TMainForm::PauseBtnClick);
  connect(StartBtn, &QPushButton::clicked, this, &TMainForm::StartBtnClick);
  connect(StaticText5, &StaticText::MouseDown, this, &TMainForm::StaticText5MouseDown);
  connect(Memo, &ResultsMemo::MemoDblClick, this, &TMainForm::MemoDblClick);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  connect(surface_.get(), &QtWindowSurface::Drained, this, &TMainForm::OnDrained);
  connect(qApp, &QGuiApplication::focusWindowChanged, this, &TMainForm::OnFocusWindowChanged);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      (watched == StartBtn || watched == PauseBtn || watched == StopBtn)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter comes with the keypad modifier; it presses the button as Return does.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat() &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      auto* button = static_cast<QPushButton*>(watched);
      if (button->isEnabled()) button->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm::OnFocusWindowChanged(QWindow* window) {
  activation_->SetMainWindow(windowHandle());
  if (activation_->FocusMovedTo(window)) FormActivate();
}

}  // namespace quorbin::ui
