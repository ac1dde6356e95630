// Runs the engine over a directory for a test: one session, one recording surface.
#pragma once

#include <string>
#include <vector>

#include "recording_surface.h"
#include "scan_session.h"
#include "work.h"

namespace quorbin::testing {

struct ScanFixture {
  explicit ScanFixture(const std::string& start, std::string separator = ",")
      : surface(start), session(surface) {
    session.thousands_separator = std::move(separator);
  }

  // One whole run, as Start would begin it, to its closing line.
  std::vector<std::string> Run() {
    session.log.BeginRun();
    TWork work(session);
    work.Release();
    work.Join();
    return surface.Lines();
  }

  RecordingSurface surface;
  ScanSession session;
};

}  // namespace quorbin::testing
