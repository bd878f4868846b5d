# `cpack -G DEB` in a build folder makes the Debian package of what `cmake --install` installs. The shared
# libraries come from the executables themselves (dpkg-shlibdeps); the list below names what they load or
# start at run time without linking it: the encrypted volume's programs, a Secret Service for the keyring,
# the toolkit's platform, image-format and icon plugins, its translations, and the English text-recognition
# model.
set(CPACK_PACKAGE_NAME dovevar)
set(CPACK_PACKAGE_VENDOR "The Dovevar developers")
set(CPACK_PACKAGE_CONTACT "The Dovevar developers <dovevar@dovevar.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keep your files, photographs and videos in an encrypted vault")
set(CPACK_PACKAGE_DESCRIPTION
    "Dovevar keeps one person's files, photographs and videos in an encrypted vault on the computer's own\n"
    "disk, unlocked with a passphrase and the computer's keyring.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://dovevar.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
  "gocryptfs"
  "fuse3"
  "gnome-keyring | keepassxc | libkf5wallet-bin"
  "qt6-qpa-plugins"
  "qt6-wayland"
  "qt6-image-formats-plugins"
  "libqt6svg6"
  "qt6-translations-l10n"
  "tesseract-ocr-eng"
  "gstreamer1.0-plugins-base")
string(JOIN ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "gstreamer1.0-plugins-good"
  "adwaita-icon-theme"
  "fprintd")

include(CPack)
