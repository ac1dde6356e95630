// A labelled ISO 9660 image made by whichever maker is installed, and the image mounted through
// a loop device or through fuseiso, each undone when the object goes. Every step that the
// machine cannot do (no maker, not root, no loop device, no FUSE) gives a reason to skip with.
#pragma once

#include <cstdint>
#include <string>

namespace quorbin::testing {

// Makes `image` from the folder `content` with volume label `label`. Empty on success, else why
// not (no ISO maker installed, or it failed).
std::string MakeIsoImage(const std::string& content, const std::string& label,
                         const std::string& image);

// Makes `image`, an ext4 file system of `megabytes` with 4 KiB blocks, from the folder `content`
// (mkfs.ext4 -d). Empty on success, else why not.
std::string MakeExt4Image(const std::string& content, const std::string& image,
                          unsigned megabytes);
// Where, in bytes from the start of ext4 `image`, block `block` (4 KiB) of the file at `path` in
// it lies (debugfs). Empty on success, else why not.
std::string Ext4BlockOffset(const std::string& image, const std::string& path,
                            std::uint64_t block, std::uint64_t& offset);

class ImageMount {
 public:
  ImageMount() = default;
  ~ImageMount();
  ImageMount(const ImageMount&) = delete;
  ImageMount& operator=(const ImageMount&) = delete;

  // Attaches `image` read-only to a free loop device (root only). Empty on success, else why not.
  std::string AttachLoop(const std::string& image);
  // Mounts the attached loop device read-only at `point`. Empty on success, else why not.
  std::string MountLoop(const std::string& point, const char* type = "iso9660");
  // Mounts `image` at `point` with fuseiso. Empty on success, else why not.
  std::string MountFuseiso(const std::string& image, const std::string& point);

  const std::string& Device() const { return device_; }  // the loop device, "/dev/loopN"

 private:
  std::string point_;
  std::string device_;
  bool fuse_ = false;
};

}  // namespace quorbin::testing
