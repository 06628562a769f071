#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace nuvrel {

// Why an operation did not do what was asked. The core returns the code;
// the one place that words the user's lines turns it into text.
enum class Fault : std::uint8_t {
  None,
  // The volume
  DriveUnreadable,
  MftUnloadable,
  MftBitmapMissing,
  NoSectorSize,
  NoClusterSize,
  // A found file's remains as the volume holds them now
  DriveNamesAnotherSource,
  StreamGoesWithItsFile,
  FileOnMountedDrive,
  EntriesChanged,
  EntryUnreadable,
  EntriesPastRootArea,
  EntriesWithoutShortEntry,
  EntriesEndless,
  DirectoryNotOnSectors,
  RecordChanged,
  RecordHoldsNoData,
  RecordNotOnSectors,
  RecordPlaceUnknown,
  SourceGone,  // the source stopped answering (unplugged)
  // A file found by its content: its clusters were taken or its start changed since
  ContentChanged,
  // A file found by its content has no entries or record to wipe or dump
  NoEntriesOfItsOwn,
  // The transfer
  TargetFailed,        // the target could not be made or written
  WriteFailed,         // a write to the volume failed
  PartUnreadableKept,  // bytes the source did not give; what was read is kept as incomplete
  PartUnreadableLeft,  // the same, and the copy could not be renamed so
};

struct Failure {
  Fault fault = Fault::None;
  int systemError = 0;     // errno, where the system gave one
  std::string subject;     // the path or place the fault concerns, where the line names one
  std::int64_t bytes = 0;  // how many bytes it concerns, where it counts them
};

// The value of an operation that has none but its success.
struct Done {};

// What an operation gives back: its value, or the failure that kept it from one.
template <typename T = Done>
class [[nodiscard]] Result {
 public:
  // Both convert implicitly, so that an operation returns either as it is.
  Result(T value) : m_value(std::move(value)) {}                      // NOLINT(google-explicit-constructor)
  Result(Failure failure) : m_failure(std::move(failure)) {}          // NOLINT(google-explicit-constructor)
  Result(Fault fault, int systemError = 0, std::string subject = {})  // NOLINT(google-explicit-constructor)
      : m_failure{fault, systemError, std::move(subject)} {}

  [[nodiscard]] bool ok() const { return m_value.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *m_value; }
  const T& operator*() const { return *m_value; }
  T* operator->() { return &*m_value; }
  const T* operator->() const { return &*m_value; }
  // Fault::None while there is a value.
  [[nodiscard]] const Failure& failure() const { return m_failure; }

 private:
  std::optional<T> m_value;
  Failure m_failure;
};

}  // namespace nuvrel
