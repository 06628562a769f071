/*
 * Reads and writes single values below one key, through a QSettings object that each call opens
 * for itself, so callers need no set-up and no order. Reads return the caller's fallback when
 * there is nothing usable; writes are synced at once so that their result can be reported.
 */
#include "app/settings_store.h"

#include <QSettings>

namespace nuvrel::app {
namespace {

const QString kKey = QStringLiteral("SOFTWARE/Ostrevan/Nuvrel");

QString keyed(const char* name) { return kKey + QLatin1Char('/') + QLatin1String(name); }

// QSettings cannot be copied; the braced return builds it directly in the caller's object.
QSettings open() {
  return {QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ostrevan"), QStringLiteral("Nuvrel")};
}

bool written(QSettings& settings) {
  // setValue and remove change only memory at first, so status() can tell of a failed write only
  // after sync().
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace

bool SettingsStore::keyExists() {
  QSettings settings = open();
  settings.beginGroup(kKey);
  return !settings.childKeys().isEmpty();
}

int SettingsStore::readInteger(const char* name, int fallback) {
  bool decimal = false;
  // A missing value reads as an empty string, which toInt refuses just as it does "12a", so one
  // flag covers both.
  const int value = open().value(keyed(name)).toString().toInt(&decimal, 10);
  return decimal ? value : fallback;
}

QString SettingsStore::readString(const char* name, const QString& fallback) {
  QSettings settings = open();
  return settings.contains(keyed(name)) ? settings.value(keyed(name)).toString() : fallback;
}

bool SettingsStore::writeInteger(const char* name, int value) { return writeString(name, QString::number(value)); }

bool SettingsStore::writeString(const char* name, const QString& text) {
  QSettings settings = open();
  settings.setValue(keyed(name), text);
  return written(settings);
}

bool SettingsStore::deleteValue(const char* name) {
  QSettings settings = open();
  if (!settings.contains(keyed(name))) return true;
  settings.remove(keyed(name));
  return written(settings);
}

QString SettingsStore::fileName() { return open().fileName(); }

}  // namespace nuvrel::app
