// TMainForm: the one window. Every control under its designer name, created in stacking order;
// one handler per handled event. The scan itself runs on the worker (TWork) and reaches the
// controls only through the window surface.
#pragma once

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "ui/activation_tracker.h"
#include "ui/drive_combo_box.h"
#include "ui/drive_table.h"
#include "ui/latest_on_thread.h"
#include "ui/launcher_entry.h"
#include "ui/qt_window_surface.h"
#include "ui/run_progress_view.h"
#include "engine/scan_session.h"
#include "engine/work.h"

class QFrame;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quorbin::ui {

class DesktopNotifier;
class DirectoryListBox;
class MountTableWatcher;
class UdisksClient;
class Lcd99Readout;
class PictureBox;
class ResultsMemo;
class StaticText;

class TMainForm : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    DriveTableSource drives = DriveTableSourceFromEnvironment();
    std::size_t log_capacity = QtWindowSurface::kDefaultCapacity;
    std::int64_t log_max_lines = QtWindowSurface::kDefaultMaxLines;
    // Milliseconds on a monotonic clock; the elapsed time is measured on it.
    std::function<std::int64_t()> clock_ms;
    // Where an optical drive's medium is; by default the mount table, the drive and UDisks2.
    MediumFinder find_medium;
    // Shows an error box; replaced by tests to count them.
    ErrorReporter report_error;
    // Time of day in UTC in milliseconds since midnight, for seeding the sayings' draw.
    std::function<std::uint32_t()> utc_ms_of_day;
  };

  TMainForm();
  explicit TMainForm(Options options, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The controls, in creation order.
  QFrame* Bevel1 = nullptr;
  PictureBox* Image1 = nullptr;
  DirectoryListBox* Directory = nullptr;
  DriveComboBox* Drive = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* StopBtn = nullptr;
  QPushButton* PauseBtn = nullptr;
  QPushButton* StartBtn = nullptr;
  StaticText* StaticText1 = nullptr;
  Lcd99Readout* LCD99 = nullptr;
  StaticText* StaticText2 = nullptr;
  StaticText* StaticText3 = nullptr;
  StaticText* StaticText4 = nullptr;
  StaticText* StaticText5 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  StaticText* StaticText6 = nullptr;
  StaticText* StaticText7 = nullptr;
  StaticText* StaticText8 = nullptr;
  ResultsMemo* Memo = nullptr;
  QTimer* Timer1 = nullptr;

  // Handlers.
  void FormActivate();
  void Image1Click();
  void DirectoryClick();
  void DirectoryDblClick();
  void DriveChange();
  void StopBtnClick();
  void PauseBtnClick();
  void StartBtnClick();
  void StaticText5MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position);
  void MemoDblClick();
  void Timer1Timer();

  // How long closing the window lets a stopped worker finish before the process gives up on it.
  static constexpr std::chrono::milliseconds kCloseGrace{300};

  // State a test looks at.
  ScanSession& Session() { return *session_; }
  QtWindowSurface& Surface() { return *surface_; }
  // The worker of the current run; after a close, still set only while it is blocked.
  TWork* Work() { return work_.get(); }
  // What the last Start asked the worker to check.
  const RunRequest& LastRunRequest() const { return last_request_; }
  int SayingIndex() const { return saying_index_; }
  bool ColonHidden() const { return colon_hidden_; }
  int Activations() const { return activations_; }
  DesktopNotifier* Notifier() const { return notifier_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Enter and Return press a focused run button, as Space does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void BindHandlers();
  void OnFocusWindowChanged(QWindow* window);
  void OnDrained();
  // A run ended: a desktop notification when the user is in another window.
  void AnnounceRunEnd();
  // Releases every wait of the worker and stops it; true once it has ended (and is freed) within
  // `grace`. A worker still blocked in the kernel after that is left as it is.
  bool EndWorker(std::chrono::milliseconds grace);

  Options options_;
  std::unique_ptr<QtWindowSurface> surface_;
  std::unique_ptr<ScanSession> session_;
  std::unique_ptr<TWork> work_;  // the worker of the current (or last) run
  RunRequest last_request_;
  std::int64_t start_time_ms_ = 0;
  bool colon_hidden_ = false;
  int saying_index_ = 0;
  int activations_ = 0;
  std::mt19937 random_;
  std::unique_ptr<ActivationTracker> activation_;
  std::unique_ptr<UdisksClient> udisks_;
  std::unique_ptr<LauncherEntry> launcher_;  // none without a desktop file id
  std::unique_ptr<RunProgressView> progress_view_;
  MountTableWatcher* mount_watcher_ = nullptr;
  // The drive table with the labels read from the media themselves, read on a thread of its own.
  LatestOnThread<DriveList>* drive_labels_ = nullptr;
  DesktopNotifier* notifier_ = nullptr;
};

// The window program's event loop: runs until the window is closed and then, if the worker is
// still blocked in the kernel, ends the process at once rather than wait for it.
int RunUntilClosed(TMainForm& form);

}  // namespace quorbin::ui
