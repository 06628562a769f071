#pragma once

#include <QString>

namespace nuvrel::app {

// The four settings of the program (language, path, kfs, admin_mode) under
// the key SOFTWARE/Ostrevan/Nuvrel of the user's settings file
// (~/.config/Ostrevan/Nuvrel.conf), every value a string. Each operation
// opens the store, acts and closes it; nothing creates the file but a write.
class SettingsStore {
 public:
  static constexpr const char* kLanguage = "language";
  static constexpr const char* kPath = "path";
  static constexpr const char* kKeepFolders = "kfs";
  static constexpr const char* kAdminMode = "admin_mode";

  // Whether the key exists, with any value in it.
  [[nodiscard]] static bool keyExists();
  // A value read as a decimal integer; the default when it is missing or is
  // not a decimal number.
  [[nodiscard]] static int readInteger(const char* name, int fallback);
  [[nodiscard]] static QString readString(const char* name, const QString& fallback);

  // The three store operations. False when the settings file could not be
  // written (a full disk, a read-only home folder).
  static bool writeInteger(const char* name, int value);
  static bool writeString(const char* name, const QString& text);
  // Does nothing when the value (or the key) is missing.
  static bool deleteValue(const char* name);

  // Where the settings live, for messages.
  [[nodiscard]] static QString fileName();
};

}  // namespace nuvrel::app
