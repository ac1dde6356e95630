# The Debian package, built by CPack from what `cmake --install` puts in place:
#   cpack --config build/CPackConfig.cmake -B build    (or: cmake --build build --target package)
# gives build/quorbin32_<version>_<arch>.deb. Included from the top-level CMakeLists.txt.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorbin32)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorbin 32 developers")
set(CPACK_PACKAGE_CONTACT "Quorbin 32 developers <quorbin32@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "proves that every file on a disc can be read")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Quorbin 32 reads every file under a chosen directory from its first byte to its last and\n"
  "logs each directory, each file with its size and each failed open, read or listing with\n"
  "the system's error number. It only reads: nothing is written to the disk being checked.\n"
  "The package holds the window program (in Russian), quorbin32, and the command-line\n"
  "checker, quorbin32-check.")
# Stripped programs: the build's debug information stays in the build folder.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quorbin32_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The libraries the programs link to are found by dpkg-shlibdeps (dpkg-dev): libqt6widgets6,
# libqt6gui6, libqt6core6, libstdc++6, libgcc-s1 and libc6, each with its least version. On
# Debian 12 the X11 platform plugin (libqxcb.so) comes with libqt6gui6 itself; the package test
# checks that the package holding it is among the dependencies. Without dpkg-shlibdeps the list
# is written out by hand.
find_program(QUORBIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUORBIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(QUORBIN_BUILD_UI)
  string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6core6 (>= 6.2), libqt6dbus6 (>= 6.2), "
    "libmount1, libblkid1, libstdc++6, libgcc-s1, libc6")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmount1, libblkid1, libstdc++6, libgcc-s1, libc6")
endif()
if(QUORBIN_BUILD_UI)
  # The window asks for Liberation Sans first (it has Cyrillic and Arial's widths). Qt's own
  # texts, such as the log's Copy and Select All, follow the user's language with Qt's
  # translations; without them they are in English. It mounts a disc nobody mounted through
  # UDisks2; without it, it reaches mounted media only.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
      "fonts-liberation2 | fonts-dejavu-core, qt6-translations-l10n, udisks2")
endif()
# The checker opens libcrypto and zlib with dlopen when a run computes a digest, so
# dpkg-shlibdeps cannot see them; they are named here and joined with what it finds.
set(QUORBIN_DLOPENED_DEPENDS "libssl3 | libssl3t64, zlib1g")
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${QUORBIN_DLOPENED_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QUORBIN_DLOPENED_DEPENDS}")
endif()
# For checking a disc image before it is burnt (see the manual page).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xorriso, fuseiso")

# A source archive never takes in build folders or the repository itself.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/[.]git/")
