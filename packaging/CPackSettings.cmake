# The Debian package: dravoni_VERSION_ARCH.deb with the stripped programs, and
# dravoni-dbgsym_VERSION_ARCH.ddeb with their debug symbols.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dravoni)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Dravoni developers <dev@dravoni.invalid>")
set(CPACK_PACKAGE_VENDOR Pelnor)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "destroys data beyond recovery and removes traces")
# The summary is the synopsis line; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Dravoni overwrites what the user chooses before removing it: files and
folders, the free space of a volume, or a whole volume. Every erasure is
recorded in a history that can be exported as a web page. It warns where
overwriting cannot reach the old data (copy-on-write file systems, flash
storage). The package holds the desktop program, the command line
dravoni-cli and the disk utility dravoni-diskutil, which works through
UDisks2.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.pelnor.com/dravoni/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program runs or asks for at run time, which no library link shows:
# UDisks2 and the file-system tools it formats with, polkit for the privileged
# step, Qt's window-system plugins, and the fonts and Qt translations the
# Chinese interface is drawn with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "udisks2, polkitd, pkexec, ntfs-3g, dosfstools, exfatprogs, e2fsprogs, qt6-qpa-plugins, fonts-noto-cjk, fonts-noto-cjk-extra, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The debug-symbol package splits the symbols out and strips the programs.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/FixDebugPackage.cmake)
include(CPack)
