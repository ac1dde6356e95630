// A C library opened on first use rather than linked: the checker, started on a directory,
// loads nothing beyond the C library and starts as fast as it did before it knew about drives;
// only a device argument, or the window's drive picker, pays for libmount or libblkid.
#pragma once

#include <dlfcn.h>

#include <type_traits>

namespace quorbin::drives {

class CLibrary {
 public:
  explicit CLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
  CLibrary(const CLibrary&) = delete;
  CLibrary& operator=(const CLibrary&) = delete;

  // Sets `function` to the library's symbol `name`; false when the library or the symbol is
  // missing (then `function` is null).
  template <typename Function>
  bool Bind(Function& function, const char* name) const {
    function = handle_ == nullptr
                   ? nullptr
                   : reinterpret_cast<std::remove_reference_t<Function>>(dlsym(handle_, name));
    return function != nullptr;
  }

 private:
  // Never closed: the functions bound from it live as long as the program.
  void* handle_;
};

}  // namespace quorbin::drives
