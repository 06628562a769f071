#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace nuvrel::i18n {

// The numbers of the project's own texts (own/<code>.txt): what Nuvrel says
// beyond the language tables it shares with its design. Numbered apart from
// those; every language has its own table, English is the fallback. A "%1"
// to "%9" in a text stands for a value filled in by FillText.
enum OwnTextNo : std::int32_t {
  // Menus, dialogs, dumps and settings (1-99)
  // The drive menu's and the file list menu's own items, and the file dialogs.
  kOwnAddDiskImage = 1,
  kOwnIncludeStreams = 2,
  kOwnSearchLostFolders = 3,
  kOwnReadFirstSector = 4,
  kOwnReadSelectedMft = 5,
  kOwnAddDiskImageTitle = 6,
  kOwnDiskImagesFilter = 7,  // %1: the file name patterns
  kOwnAllFilesFilter = 8,    // %1: the pattern that matches every file
  kOwnSelectFolderTitle = 9,
  // The banner's picture while no advertisement has come; %1 is the product.
  kOwnBannerPlaceholder = 20,
  // Why a dump was not made or not saved.
  kOwnDumpNotNtfs = 40,     // %1: the found file
  kOwnDumpOntoSource = 41,  // %1: the chosen path, %2: the drive letter
  kOwnDumpExists = 42,      // %1: the chosen path
  // The disk cleaner's refusals and notes.
  kOwnCleanNotMounted = 60,  // %1: the drive
  kOwnCleanReadOnly = 61,    // %1: the drive, %2: where it is mounted
  kOwnTipLeftAlone = 62,     // %1: the file
  // The settings and the drives that need root rights.
  kOwnSettingsNotSaved = 80,  // %1: the settings file
  kOwnNeedsRootRights = 81,   // %1: the drive, %2: its source, %3: the product

  // Sources that are mounted (100-139)
  // A wipe refused: the drive's volume is mounted.
  kOwnWipeRefusedMounted = 100,  // %1: the drive, %2: its source, %3: where it is mounted
  kOwnFileOnMountedDrive = 101,  // %1: the drive, %2: where it is mounted, %3: the found file
  // Why a found file was not acted on.
  kOwnDriveNamesAnotherSource = 102,  // %1: the drive, %2: the found file
  kOwnStreamGoesWithItsFile = 103,    // %1: the found file
  // The cleaner's drive is mounted, but another mount covers its mount point
  // now. %1: the drive, %2: the mount point.
  kOwnCleanMountCovered = 104,

  // Found files that changed since the scan (140-179)
  // Why an undelete or a wipe of a found file did nothing; %1 is the file's name.
  kOwnDriveUnreadable = 140,
  kOwnMftUnloadable = 141,
  kOwnRecordHoldsNoData = 142,
  kOwnRecordChangedNotCopied = 143,
  kOwnRecordChangedNotWiped = 144,
  kOwnEntriesChangedNotCopied = 145,
  kOwnEntriesChangedNotWiped = 146,
  kOwnRecordNotOnSectors = 147,
  kOwnRecordPlaceUnknown = 148,
  kOwnNoClusterSize = 149,
  kOwnEntryUnreadable = 150,
  kOwnEntriesPastRootArea = 151,
  kOwnEntriesWithoutShortEntry = 152,
  kOwnEntriesEndless = 153,
  kOwnDirectoryNotOnSectors = 154,

  // Run outcomes, the target folder and progress (180-239)
  // The undelete's target folder; %1 is the folder.
  kOwnTargetOnSource = 180,  // %2: the drive, %3: its source
  kOwnTargetFolderMade = 181,
  kOwnTargetParentMissing = 182,  // %2: the folder it belongs in
  kOwnTargetFolderNotMade = 183,  // %2: the system's reason
  kOwnNoTargetFolder = 188,
  // A run in which files failed; %1 done, %2 ticked, %3 failed.
  kOwnUndeleteFailures = 185,
  kOwnWipeFailures = 186,
  kOwnFirstReasons = 187,  // %1: the lines the first failed files logged

  // Images and volumes that cannot be read, the banner (240-299)
  // What the drive list says of a source; %1 is the source.
  kOwnNoVolumeInImage = 240,
  kOwnImageUnreadable = 241,  // %2: the system's reason
  kOwnPartitionTableUnreadable = 242,
  kOwnPartitionChainLoops = 243,
  // The scan of a volume that reaches past the end of its image or partition.
  kOwnVolumeCutShort = 244,  // %1: the drive, %2: its source, %3: the bytes missing
  // A drive's hint: where it lives, and what its volume says of its space.
  kOwnDrivePartition = 245,     // %1: the partition's number, %2: its first sector
  kOwnDriveMountedOn = 246,     // %1: the mount point
  kOwnDriveSpace = 247,         // %1: the file system, %2: bytes per cluster, %3: the free space
  kOwnDriveFreeUnknown = 248,   // %1: the file system, %2: bytes per cluster
  kOwnDriveSpaceUnknown = 249,  // %1: the file system
  kOwnSectorsUnreadable = 250,  // %1: the drive, %2: how many sectors, %3: where (sector numbers)
  // Imaging a drive from the window's drive menu.
  kOwnSaveDriveImage = 251,
  kOwnImaging = 252,          // %1: the drive, %2: the image, %3: the map
  kOwnImageFinished = 253,    // %1: the size copied, %2: the size that could not be read
  kOwnImageStopped = 254,     // %1: the size copied so far
  kOwnImageSourceGone = 255,  // %1: the drive
  kOwnImageOneFile = 256,
  kOwnImageIsSource = 257,  // %1: the file, %2: the drive
  kOwnImageOnDrive = 258,   // %1: the file, %2: the drive
  kOwnImageFailed = 259,    // %1: the file or source, %2: the system's reason
  // The search of the free space by content.
  kOwnSearchByContent = 260,
  kOwnSearchingByContent = 261,  // %1: the drive
  kOwnFoundByContentOnly = 262,  // %1: the found file
  kOwnContentChanged = 263,      // %1: the found file
  // Block devices the user may not open: the drive list's mark, the drive
  // menu's item, what to do, and how an unlock ended.
  kOwnDriveLocked = 264,
  kOwnUnlockDrive = 265,
  kOwnDriveLockedHint = 266,     // %1: the drive
  kOwnDriveUnlocked = 267,       // %1: the drive, %2: its source
  kOwnDriveStaysLocked = 268,    // %1: the drive, %2: its source, %3: what the system said
  kOwnWipeSkipsByContent = 269,  // %1: how many of the ticked files were found by their content
  // An image that exists without its map, where the command line was not told to start it again.
  kOwnImageWithoutMap = 270,  // %1: the image
  // The window's cues.
  kOwnNoFolderOpener = 280,  // %1: the target folder
  kOwnWipeScope = 281,       // %1: the number of files, %2: the drives
};

// Own text n in the language with this base (a Language's base), or the
// English text n when the language lacks it; "" when English lacks it too.
std::string OwnText(std::int32_t base, std::int32_t number);

// The own texts of one language by number; empty when no table has this code.
const std::map<std::int32_t, std::string>& OwnTableTexts(std::string_view code);

// The text with %1, %2, ... replaced by the values in order; a placeholder
// with no value, and "%%", stay as they are.
std::string FillText(std::string_view text, std::initializer_list<std::string_view> values);

// OwnText filled in: OwnText(base, number) with the values put in.
std::string OwnText(std::int32_t base, std::int32_t number, std::initializer_list<std::string_view> values);

}  // namespace nuvrel::i18n
