// The engine's only way to the main window (or to whatever stands in for it: the command-line
// checker, a test's recorder). Plain values only, so the engine never sees a widget.
//
// The worker thread calls every operation; the pause line also reaches AppendLogLine from the UI
// thread. An implementation must keep the calls' order and let the worker go on at once, except in
// ShowMessageAndWait, which returns only after the message was acknowledged (or the program is
// shutting down and nobody will acknowledge it). Called on the thread that shows the message, it
// shows it without waiting.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorbin {

// What one append did. `index` is the number of lines the log held before the append, whether or
// not the line found room; `added` is false when the log was full and the line was not added.
struct LogAppend {
  std::int64_t index = 0;
  bool added = true;
};

class WindowSurface {
 public:
  virtual ~WindowSurface() = default;

  // Results log.
  virtual LogAppend AppendLogLine(std::string_view line) = 0;
  virtual void ClearLog() = 0;
  virtual void ShowMessageAndWait(std::string_view text) = 0;

  // Tick timer of the elapsed-time readout.
  virtual void SetTickTimer(bool on) = 0;

  // Progress bar, in bytes of the file being read; the window scales these to its own range.
  virtual void SetProgressMax(std::uint64_t bytes) = 0;
  virtual void SetProgressPosition(std::uint64_t bytes) = 0;
  virtual void StepProgress(std::uint64_t bytes) = 0;

  // Readouts.
  virtual void SetFilesText(std::string_view text) = 0;
  virtual void SetErrorsText(std::string_view text) = 0;
  virtual void SetKilobytesText(std::string_view text) = 0;
  virtual void SetElapsedText(std::string_view text) = 0;

  // Run buttons.
  virtual void SetStartEnabled(bool enabled) = 0;
  virtual void SetPauseEnabled(bool enabled) = 0;
  virtual void SetStopEnabled(bool enabled) = 0;
};

}  // namespace quorbin
