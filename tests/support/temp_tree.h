// A temporary directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace quorbin::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  void MakeDirectory(const std::string& relative) const;
  // A file of `size` bytes (a repeating pattern, so it is not sparse).
  void MakeFile(const std::string& relative, std::uint64_t size) const;
  static void MakeFileAt(const std::string& path, std::uint64_t size);
  void MakeSymlink(const std::string& target, const std::string& relative) const;
  void MakeFifo(const std::string& relative) const;

 private:
  std::string root_;
};

}  // namespace quorbin::testing
