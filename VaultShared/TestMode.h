#pragma once

#include <QString>
#include <QStringList>

#include "Keys/KeyCustodian.h"

#include <memory>

// The user-interface test flags a process may be started with, and the throwaway folder such runs use. Every
// flag reads the process's arguments afresh; only captureSize() changes what the application does.
namespace TestMode {

inline constexpr QStringView captureSizeFlag = u"-uitest-capture-size";
inline constexpr QStringView resetFlag = u"-uitest-reset";
inline constexpr QStringView seedFlag = u"-uitest-seed";
inline constexpr QStringView stallImportFlag = u"-uitest-stall-import";
inline constexpr QStringView seedGalleryFlag = u"-uitest-seed-gallery";
inline constexpr QStringView settingsFlag = u"-uitest-settings";
inline constexpr QStringView cantGetInFlag = u"-uitest-cantgetin";
inline constexpr QStringView newFolderFlag = u"-uitest-newfolder";
inline constexpr QStringView openFlag = u"-uitest-open";
inline constexpr QStringView screenshotFlag = u"-uitest-screenshot";
inline constexpr QStringView recordingFlag = u"-uitest-recording";
inline constexpr QStringView listFlag = u"-uitest-list";

// True when one argument equals the flag exactly: no prefix match, no case folding, no "=value".
bool isFlagSet(QStringView flag, const QStringList& arguments);

// The process's whole argument list, the program path first, as the kernel holds it.
QStringList processArguments();

// Opens the main window at 1440 x 900 for screen captures.
bool captureSize();
bool reset();
bool seed();
bool stallImport();
bool seedGallery();
bool settings();
bool cantGetIn();
bool newFolder();
bool open();
bool screenshot();
bool recording();
bool list();

// The per-user temporary folder, then "VaultUITest", then the application identifier. Creates nothing.
QString sandboxPath();
// A software custodian whose store is "custodian.store" in the sandbox folder; creates nothing.
std::shared_ptr<KeyCustodian> custodian();

} // namespace TestMode
