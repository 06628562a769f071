#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cleaner/cleaner.h"
#include "cli/options.h"

namespace nuvrel::cli {

// What the command line asks for: the subcommand given and its options.
struct Request {
  SelectionOptions options;
  std::string targetFolder;
  bool keepFolders = false;
  std::string reportPath;
  bool yes = false;
  bool force = false;
  std::string out;
  std::string dumpDrive = "c";
  std::string cleanDrive;
  std::string imageDrive;
  std::string mapPath;
  cleaner::CleanChoice cleanChoice;
  // The subcommands; the one given is parsed().
  CLI::App* drives = nullptr;
  CLI::App* types = nullptr;
  CLI::App* scan = nullptr;
  CLI::App* undelete = nullptr;
  CLI::App* wipe = nullptr;
  CLI::App* dumpRecord = nullptr;
  CLI::App* dumpSector = nullptr;
  CLI::App* clean = nullptr;
  CLI::App* image = nullptr;
};

// Defines the subcommands and their options on app, each bound to the request.
void DefineCommands(CLI::App& app, Request& r);

}  // namespace nuvrel::cli
