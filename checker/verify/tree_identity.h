// Whether one directory lies inside another, decided by what the directories are rather than by
// how they were named. Paths lie: a symbolic link, "..", a second mount of the same directory
// (mount --bind) or a mount of one of its subdirectories all reach the checked tree under a name
// that shares nothing with the name it was given by.
//
// Two tests, either of which is enough to say "inside":
//  - the ".." chain: from the inner directory up to the root, is the outer directory (its device
//    and inode) one of the steps? This sees links and a second mount of the outer directory
//    itself, since a bind mount shows the same inode.
//  - the file system's own path: each directory's mount (its id, from statx) gives from
//    /proc/self/mountinfo the file system and the path within it where that mount starts; with
//    the directory's place below its mount point that is where the directory lies in its file
//    system. This also sees a mount of a subdirectory of the outer one, which the chain misses.
#pragma once

namespace quorbin::verify {

// True when the directory open at `inner_fd` is the one open at `outer_fd` or lies below it.
// When something cannot be looked at, the answer rests on what could be.
bool DirectoryWithin(int inner_fd, int outer_fd);

}  // namespace quorbin::verify
