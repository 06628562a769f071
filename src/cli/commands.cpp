/*
 * Builds the command line of nuvrel-cli: each subcommand is added to the app, its pointer is kept
 * in the request, and its options are tied to the request's fields. Nothing is read or checked
 * against a drive here; the values arrive when the app parses, and the caller then asks the kept
 * pointers which one was parsed. Several subcommands write to the same fields, which works because
 * the caller requires exactly one subcommand per run. The four that scan first share one set of
 * selection options, so they choose drives and files alike.
 */
#include "cli/commands.h"

namespace nuvrel::cli {
namespace {

// Kept apart from the selection options because only scan and undelete offer it: wipe and
// dump-record work on directory entries or file records, which files found by content no longer
// have.
void addByContentFlag(CLI::App* command, SelectionOptions& s) {
  command->add_flag("--by-content", s.byContent,
                    "After the scan of each drive, also search its free space for files by their content "
                    "(pictures, videos, documents, archives whose entries are gone, as after a format; reads "
                    "the whole free space)");
}

// Call it once per command. CLI11 throws when an option name is added twice to the same command,
// so what a subcommand adds for itself must not reuse a name from this set.
void addSelectionOptions(CLI::App* command, SelectionOptions& s) {
  // A path that is missing or is a folder fails the parse, so the program ends with its error
  // status before any drive is listed.
  command->add_option("IMAGE", s.images, "Disk-image files to attach as drives (c:, d:, ... in this order)")
      ->check(CLI::ExistingFile);
  // Letters given here win over the images: with two images attached as c and d, --drive d scans
  // only d, while leaving it out scans both.
  command->add_option("--drive", s.drives, "Scan this drive (repeatable; default: every image given, else c)");
  command->add_option("--name", s.name, "Only files whose name contains this text (any case)");
  command->add_option("--modified-from", s.modifiedFrom, "Only files modified after this day (YYYY-MM-DD)");
  command->add_option("--modified-to", s.modifiedTo, "Only files modified before the end of this day");
  command->add_option("--created-from", s.createdFrom, "Only files created after this day (YYYY-MM-DD)");
  command->add_option("--created-to", s.createdTo, "Only files created before the end of this day");
  command->add_option("--at-least", s.atLeast, "Only files larger than this many bytes");
  command->add_option("--at-most", s.atMost, "Only files smaller than this many bytes");
  command->add_flag("--hide-overwritten", s.hideOverwritten, "Hide files whose content is overwritten");
  command->add_flag("--hide-temporary", s.hideTemporary, "Hide files that look temporary");
  command->add_flag("--lost-folders", s.lostFolders,
                    "Also search the free space of FAT volumes for folders that no folder leads to any more "
                    "(reads the whole free space)");
  command->add_flag("--streams", s.streams,
                    "Also list the named data streams (alternate data streams) of deleted NTFS files, as "
                    "name:stream");
  // Fractions are accepted, as the value is later rounded to whole milliseconds: 0.5 becomes 500,
  // and the upper limit of 3600 becomes 3600000.
  command
      ->add_option("--slow-area", s.slowArea,
                   "Seconds to spend on one area of unreadable sectors before skipping the rest of it "
                   "(a failing disk can take seconds per sector)")
      ->check(CLI::Range(0.0, 3600.0));
  command->add_option("--type", s.type, "Only files of this type (number or name, as nuvrel-cli types lists them)");
  // The first named file whose whole path matches, ASCII letters in any case, decides the folder;
  // no match ends the command with an error. Given together with --type, both conditions must
  // hold.
  command->add_option("--folder", s.folder, "Only files directly in this folder, as listed (C:\\Docs\\)");
  command->add_option("--sort", s.sort, "Order: none, name, path, status, size, created, modified");
  // It also decides which answers confirm a wipe: with de, "ja" and "j" count besides "yes" and
  // "y".
  command->add_option("--lang", s.lang, "Language of the log lines (en, de, fr, ...)");
}

}  // namespace

// The options hold references into r, so r must stay in place until app has parsed. The subcommand
// pointers stored in r belong to app and are valid only as long as it lives.
void DefineCommands(CLI::App& app, Request& r) {
  r.drives = app.add_subcommand("drives", "List the drives: the image files given, then block devices.");
  r.drives->add_option("IMAGE", r.options.images, "Disk-image files to attach")->check(CLI::ExistingFile);
  r.types = app.add_subcommand("types", "List the file types that --type accepts.");

  r.scan = app.add_subcommand("scan", "Scan drives and list the deleted files found.");
  addSelectionOptions(r.scan, r.options);
  addByContentFlag(r.scan, r.options);
  // The match is exact, so JSON in capitals is refused.
  r.scan->add_option("--format", r.options.format, "table, csv or json (csv and json: times in ISO 8601 with offset)")
      ->check(CLI::IsMember({"table", "csv", "json"}));

  r.undelete = app.add_subcommand("undelete", "Scan, then copy the selected found files into a folder.");
  addSelectionOptions(r.undelete, r.options);
  addByContentFlag(r.undelete, r.options);
  r.undelete
      ->add_option("--to", r.targetFolder,
                   "The folder to copy into (made when missing, if the folder it belongs in exists)")
      ->required();
  r.undelete->add_flag("--keep-folders", r.keepFolders, "Recreate each file's folder path below the target");
  // There is no --force for the report: an existing one is replaced. Its folder, like the target,
  // must not lie on a drive being scanned.
  r.undelete->add_option("--report", r.reportPath,
                         "Also write a JSON record per file to this file: drive, record, path, size, status, "
                         "where it was written, the SHA-256 of what was written, whether it is complete");
  r.undelete->add_option("--record", r.options.records, "Only this found file: N, or d:N on drive d (repeatable)");

  r.wipe = app.add_subcommand(
      "wipe",
      "Scan, then overwrite the directory entries (FAT, exFAT) or the file record (NTFS) of the selected found files, "
      "so "
      "that no scan finds them again. Their content clusters are not overwritten: the disk cleaner does that.");
  addSelectionOptions(r.wipe, r.options);
  // Without a record, every file left in the view after the filters is ticked for wiping.
  r.wipe->add_option("--record", r.options.records, "Only this found file: N, or d:N on drive d (repeatable)");
  r.wipe->add_flag("--yes", r.yes, "Do not ask for confirmation");

  r.dumpRecord = app.add_subcommand("dump-record", "Scan, then save the 1024 bytes of an NTFS file record.");
  addSelectionOptions(r.dumpRecord, r.options);
  // Required because an empty list would tick the whole view; more than one record is refused
  // before the scan.
  r.dumpRecord->add_option("--record", r.options.records, "The found file: N, or d:N on drive d")->required();
  r.dumpRecord->add_option("--out", r.out, "The file to write (never an image being read)")->required();
  // An existing file, or a symbolic link of that name, is refused before the scan starts, so a
  // long scan is not spent in vain.
  r.dumpRecord->add_flag("--force", r.force, "Replace the file given by --out when it exists");

  r.dumpSector = app.add_subcommand("dump-sector", "Save sector 0 of a drive.");
  r.dumpSector->add_option("IMAGE", r.options.images, "Disk-image files to attach")->check(CLI::ExistingFile);
  // Optional because the field starts as "c"; the drive fields of image and clean start empty, so
  // those commands require the option.
  r.dumpSector->add_option("--drive", r.dumpDrive, "The drive letter (default c)");
  r.dumpSector->add_option("--out", r.out, "The file to write (never an image being read)")->required();
  r.dumpSector->add_flag("--force", r.force, "Replace the file given by --out when it exists");

  r.image = app.add_subcommand(
      "image",
      "Copy a drive into an image file, as for a failing disk: the readable areas first, then the failed ones "
      "sector by sector. A map in GNU ddrescue's mapfile format says what is done and what is bad; an image "
      "that was stopped or killed goes on from its map.");
  r.image->add_option("IMAGE", r.options.images, "Disk-image files to attach")->check(CLI::ExistingFile);
  r.image->add_option("--drive", r.imageDrive, "The drive letter, as nuvrel-cli drives lists it")->required();
  // This --to fills the output field that the dumps use for --out, not the target folder of
  // undelete.
  r.image->add_option("--to", r.out, "The image file to write (never on a drive being read)")->required();
  r.image->add_option("--map", r.mapPath, "The map file: read to go on, written as the run goes")->required();
  r.image->add_flag("--force", r.force, "Start again when the image exists without a map");

  r.clean = app.add_subcommand(
      "clean",
      "Erase what deleted files left on a mounted drive, through its file system (never on raw sectors). The drive "
      "must be mounted for writing; the actions run in this order.");
  r.clean->add_option("IMAGE", r.options.images, "Disk-image files to attach")->check(CLI::ExistingFile);
  r.clean->add_option("--drive", r.cleanDrive, "The drive letter, as nuvrel-cli drives lists it")->required();
  // The parser accepts clean with none of the three actions; the command itself then refuses. Help
  // lists options as they are added, so keep these in the order the actions run.
  r.clean->add_flag("--entries", r.cleanChoice.directoryEntries,
                    "NTFS: overwrite the file records that deleted files left, by filling the free MFT records "
                    "with empty files in hidden TMPDIR folders at the drive's root, removed afterwards");
  r.clean->add_flag("--tips", r.cleanChoice.clusterTips,
                    "Overwrite the slack after the end of every file; lengths, times and attributes stay");
  r.clean->add_flag("--free", r.cleanChoice.freeSpace,
                    "Overwrite the free space (and on NTFS the free MFT records) with temporary files, removed "
                    "afterwards; the drive is full while this runs");
  // Needed when standard input is not a terminal, since the command refuses to run where it cannot
  // ask.
  r.clean->add_flag("--yes", r.yes, "Do not ask for confirmation");
}

}  // namespace nuvrel::cli
