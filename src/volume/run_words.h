#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/range_set.h"
#include "volume/catalogue.h"
#include "volume/copy_report.h"
#include "volume/drive_image.h"
#include "volume/run_facts.h"
#include "volume/run_services.h"

namespace nuvrel {

// The place that words what the reader and the engines report: the user's
// log lines and boxes in the current language, and the bar's percent.
class RunWords final : public RunFacts {
 public:
  RunWords(RunServices& services, const std::int32_t& languageBase, const std::atomic<bool>& stopRequested,
           std::int64_t& runDone, const std::int64_t& runTotal)
      : m_services(services),
        m_languageBase(languageBase),
        m_stopRequested(stopRequested),
        m_runDone(runDone),
        m_runTotal(runTotal) {}

  void readFault(const ReadFaultFacts& facts) override;
  void ratingFault(Fault fault) override;
  void unreadable(char drive, std::int64_t offset, std::int64_t length) override;
  void bytesMissing(std::int64_t fileOffset, std::int64_t length) override {
    m_missingInFile.add(fileOffset, fileOffset + length);
  }
  void partBegins() override;
  void progress(std::int64_t done, std::int64_t total) override;
  void filesFound(std::int64_t count) override;
  void bytesCopied(std::int64_t bytes) override;
  void pump() override { m_services.pump_messages(); }

  // The line for one found file's undelete: where it was written, or why it
  // was not, or what of it is missing.
  void sayUndeleted(const TFoundFile& file, const Result<CopiedFile>& outcome);
  void sayWiped(const TFoundFile& file, const Result<>& outcome);
  // Why work on a found file failed; a wipe's own reasons where they differ.
  void sayFailed(const TFoundFile& file, const Failure& failure, bool wiping = false);
  // A scan's failure that the user sees in a box ("Cannot load MFT").
  void sayScanFailed(const Failure& failure);
  // The lines of imaging a drive: where to, and how it ended.
  void sayImaging(const DriveInfo& drive, const std::string& imagePath, const std::string& mapPath);
  void sayImaged(const DriveInfo& drive, const Result<ImageSummary>& imaged);
  void sayByContentSearch(const DriveInfo& drive);
  // The wipe leaves files found by their content alone: how many were ticked.
  void sayWipeSkipsByContent(std::int64_t count);
  // A new run: no sector of any drive has failed in it yet, no byte of a file is missing.
  void beginRun();
  // One line for the drive's sectors that read as zeros in this run, when
  // there are more than when it was last said: how many and where (the
  // first few ranges). The number of sectors.
  std::int64_t sayUnreadable(char drive);
  // Every range of the drive's volume that read as zeros in this run, in
  // sectors: first sector to the sector past them.
  [[nodiscard]] std::vector<std::pair<std::int64_t, std::int64_t>> unreadableSectors(char drive) const;
  // The byte ranges of the file copied last that the source did not give;
  // the next copy starts with none.
  std::vector<std::pair<std::int64_t, std::int64_t>> takeMissingInFile();

 private:
  [[nodiscard]] std::string text(int number) const;
  [[nodiscard]] std::string failureReason(const TFoundFile& file, const Failure& failure, bool wiping) const;

  RunServices& m_services;
  const std::int32_t& m_languageBase;
  const std::atomic<bool>& m_stopRequested;
  std::int64_t& m_runDone;
  const std::int64_t& m_runTotal;
  // Per drive, the sectors that read as zeros.
  std::map<char, RangeSet> m_unreadable;
  std::map<char, std::int64_t> m_unreadableSaid;
  RangeSet m_missingInFile;
};

}  // namespace nuvrel
