/*
 * Builds the JSON report of an undelete run. UndeleteReport joins each copy of the run with its
 * found file and drive, adds the ranges that could not be read, and has Sha256OfFile read the
 * written file back from disk for its digest.
 */
#include "cli/report.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace nuvrel::cli {

// An empty result means failure only: a file of no bytes still has a digest of 64 digits.
std::string Sha256OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<char> chunk(std::size_t{1} << 20);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // The last read usually comes up short and ends the stream, yet its bytes count: 2.5 MiB
    // arrive as 1, 1 and 0.5 MiB. Hence gcount decides, not the stream's state.
    if (in.gcount() > 0 && EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(in.gcount())) != 1)
      return {};
  }
  // Reaching the end sets eofbit and failbit, so only badbit tells a read error from a normal end.
  if (in.bad()) return {};
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return {};
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    std::array<char, 3> pair{};
    std::snprintf(pair.data(), pair.size(), "%02x", digest[i]);
    hex += pair.data();
  }
  return hex;
}

namespace {

// The ranges exclude their end: 4096 to 8192 is listed as start 4096 and count 4096.
nlohmann::json rangeList(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges, const char* first,
                         const char* count) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [from, to] : ranges) list.push_back({{first, from}, {count, to - from}});
  return list;
}

}  // namespace

std::string UndeleteReport(const Catalogue& catalogue, const RunOutcome& run, const RunWords& words) {
  nlohmann::json records = nlohmann::json::array();
  for (const RunOutcome::Copy& copy : run.copies) {
    // copy.record is an index into FoundFiles, not the file's RecordNo, so the catalogue must
    // still be the one the run worked on.
    const TFoundFile& file = catalogue.FoundFiles[static_cast<std::size_t>(copy.record)];
    const DriveInfo& drive = catalogue.Drives.at(static_cast<std::size_t>(file.DriveIndex));
    nlohmann::json record = {
        {"drive", std::string(1, file.DriveLetter)},
        {"source", drive.Source},
        {"partition", drive.Partition},
        {"record", file.RecordNo},
        {"path", file.Path},
        {"name", file.Name},
        {"stream", file.Stream.empty() ? nlohmann::json(nullptr) : nlohmann::json(file.Stream)},
        {"size", file.Size},
        {"status", file.Status},
        {"target", copy.target.empty() ? nlohmann::json(nullptr) : nlohmann::json(copy.target)},
        {"complete", copy.complete},
        // In the file, in bytes: the copy holds zeros there (or ends before them).
        {"missing", rangeList(copy.missing, "offset", "length")},
        // Every sector of the drive that could not be read in this run, so
        // that the list is whole, not only the first few the log names.
        {"unreadable_sectors", rangeList(words.unreadableSectors(file.DriveLetter), "sector", "count")},
    };
    const std::string digest = copy.target.empty() ? std::string{} : Sha256OfFile(copy.target);
    // null stands both for a file that was not written and for one that could not be read back.
    record["sha256"] = digest.empty() ? nlohmann::json(nullptr) : nlohmann::json(digest);
    records.push_back(std::move(record));
  }
  // Names may hold invalid UTF-8; replacing it keeps one such name from making dump throw.
  return records.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace nuvrel::cli
