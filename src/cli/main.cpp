#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/stderr_services.h"
#include "ui/main/drive_list.h"
#include "volume/program.h"
#include "volume/text.h"

namespace {

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

void printDrives(const nuvrel::Catalogue& catalogue) {
  std::printf("%-3s %-3s %-6s %10s %10s %8s  %-32s %s\n", "", "", "FS", "SIZE", "FREE", "CLUSTER", "SOURCE",
              "MOUNTED ON");
  for (const nuvrel::DriveInfo& drive : catalogue.Drives) {
    std::printf("%-3s %c:  %-6s %10s %10s %8d  %-32s %s\n", drive.Selected != 0 ? "[x]" : "[ ]", drive.Letter,
                orDash(drive.FileSystem).c_str(), nuvrel::SizeText(drive.TotalBytes).c_str(),
                nuvrel::SizeText(drive.FreeBytes).c_str(), drive.ClusterSize, drive.Source.c_str(),
                orDash(drive.MountPoint).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Nuvrel: finds deleted files on FAT and NTFS volumes and copies them back."};
  app.require_subcommand(1);

  std::vector<std::string> images;
  CLI::App* drives = app.add_subcommand("drives", "List the drives: attached image files first, then block devices.");
  drives->add_option("IMAGE", images, "Disk-image files to attach (one volume each)")->check(CLI::ExistingFile);

  CLI11_PARSE(app, argc, argv);

  nuvrel::cli::StderrServices services;
  nuvrel::Program program(services);
  if (drives->parsed()) {
    nuvrel::get_drives(program.catalogue, images);
    printDrives(program.catalogue);
  }
  return 0;
}
