// Runs the engine over a directory for a test: one session, one recording surface, one request.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/recording_surface.h"
#include "engine/scan_session.h"
#include "engine/work.h"

namespace quorbin::testing {

struct ScanFixture {
  explicit ScanFixture(const std::string& start, std::string separator = ",")
      : session(surface) {
    session.thousands_separator = std::move(separator);
    request.directory = start;
  }

  // One whole run, as Start would begin it, to its closing line. `steer` runs before the worker
  // is released: it may set the worker's flags, or hooks on the surface that steer it mid-run.
  std::vector<std::string> Run(const std::function<void(TWork&)>& steer = {}) {
    session.log.BeginRun();
    TWork work(session);
    if (steer) steer(work);
    work.Start(request);
    work.Join();
    surface.on_step = nullptr;
    surface.on_append = nullptr;
    return surface.Lines();
  }

  RecordingSurface surface;
  ScanSession session;
  // What Run asks for: the start directory, and whatever a test adds (a mount to hold it to, a
  // depth, an observer).
  RunRequest request;
};

}  // namespace quorbin::testing
