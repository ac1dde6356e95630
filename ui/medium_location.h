// Where a drive's medium can be read, or why it cannot: the answer the optical drive lookup and
// the UDisks2 client both give, kept apart from either so that neither includes the other for it.
#pragma once

#include <QString>

namespace quorbin::ui {

// The root of a drive's medium, or the error number that tells why there is none:
// ENOMEDIUM no disc, EACCES UDisks2 refused (not authorised, nothing it can mount),
// ENODEV no UDisks2 to mount it (or no such device), ETIMEDOUT UDisks2 did not answer.
struct MediumLocation {
  int error = 0;
  QString root;
};

}  // namespace quorbin::ui
