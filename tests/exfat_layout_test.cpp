#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/le_view.h"
#include "dispatch/dispatch.h"
#include "exfat/exfat_entry.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

constexpr std::uint32_t kEnd = 0xFFFFFFFF;

std::string pattern(std::uint32_t seed, std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// An empty volume made by mkfs.exfat, then laid out byte by byte: entry sets,
// FAT entries, bitmap bits and cluster contents placed where a test needs them.
class Volume {
 public:
  Volume() {
    const std::string blank = test::scratchDir() + "/blank-exfat.img";
    test::commandOutput("rm -f '" + blank + "' && truncate -s 8M '" + blank + "' && mkfs.exfat -c 4096 '" + blank +
                        "'");
    std::ifstream in(blank, std::ios::binary);
    m_bytes.assign(std::istreambuf_iterator<char>(in), {});
    const LeView v(m_bytes);
    m_fat = std::int64_t{*v.u32(80)} * 512;
    m_heap = std::int64_t{*v.u32(88)} * 512;
    m_root = *v.u32(96);
    // The bitmap's entry is among the root's first entries.
    for (m_rootNext = 0; byte(cluster(m_root) + m_rootNext * 32) != 0; ++m_rootNext)
      if (byte(cluster(m_root) + m_rootNext * 32) == 0x81)
        m_bitmap = cluster(*v.u32(cluster(m_root) + m_rootNext * 32 + 20));
  }

  [[nodiscard]] std::int64_t cluster(std::uint32_t c) const { return m_heap + (std::int64_t{c} - 2) * 4096; }
  std::uint8_t& byte(std::int64_t at) { return m_bytes.at(static_cast<std::size_t>(at)); }
  void u32(std::int64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void u64(std::int64_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void fat(std::uint32_t c, std::uint32_t next) { u32(m_fat + std::int64_t{c} * 4, next); }
  void used(std::uint32_t c) { byte(m_bitmap + (c - 2) / 8) |= static_cast<std::uint8_t>(1u << ((c - 2) % 8)); }
  void put(std::uint32_t c, const std::string& content, std::size_t from = 0) {
    std::copy(content.begin(), content.end(), m_bytes.begin() + cluster(c) + static_cast<std::ptrdiff_t>(from));
  }

  struct Set {
    std::string name;  // ASCII
    std::uint32_t first = 0;
    std::uint64_t length = 0;
    std::uint64_t valid = 0;
    bool oneRun = false;
    bool directory = false;
    bool deleted = true;
  };
  // The set's bytes with a checksum over them as written, in-use bits cleared when deleted.
  static std::vector<std::uint8_t> setBytes(const Set& s) {
    const std::size_t nameEntries = (s.name.size() + 14) / 15;
    std::vector<std::uint8_t> b((2 + nameEntries) * 32, 0);
    b[0] = 0x85;
    b[1] = static_cast<std::uint8_t>(1 + nameEntries);
    b[4] = s.directory ? 0x10 : 0x20;
    b[32] = 0xC0;
    b[33] = s.oneRun ? 0x03 : 0x01;
    b[35] = static_cast<std::uint8_t>(s.name.size());
    for (int i = 0; i < 8; ++i) b[40 + i] = static_cast<std::uint8_t>(s.valid >> (8 * i));
    for (int i = 0; i < 4; ++i) b[52 + i] = static_cast<std::uint8_t>(s.first >> (8 * i));
    for (int i = 0; i < 8; ++i) b[56 + i] = static_cast<std::uint8_t>(s.length >> (8 * i));
    for (std::size_t i = 0; i < s.name.size(); ++i) {
      b[64 + i / 15 * 32] = 0xC1;
      b[64 + i / 15 * 32 + 2 + i % 15 * 2] = static_cast<std::uint8_t>(s.name[i]);
    }
    const std::uint16_t sum = exfat::EntrySetChecksum(b);
    b[2] = static_cast<std::uint8_t>(sum);
    b[3] = static_cast<std::uint8_t>(sum >> 8);
    if (s.deleted)
      for (std::size_t k = 0; k < b.size(); k += 32) b[k] &= 0x7F;
    return b;
  }
  // Appends a set to a directory cluster's entries (the root's by default).
  void add(const std::vector<std::uint8_t>& set, std::uint32_t dir = 0) {
    std::int64_t& next = dir == 0 ? m_rootNext : m_next[dir];
    std::copy(set.begin(), set.end(), m_bytes.begin() + cluster(dir == 0 ? m_root : dir) + next * 32);
    next += static_cast<std::int64_t>(set.size() / 32);
  }
  void add(const Set& s, std::uint32_t dir = 0) { add(setBytes(s), dir); }

  [[nodiscard]] std::uint32_t root() const { return m_root; }
  [[nodiscard]] std::string save(const std::string& name) const {
    const std::string path = test::scratchDir() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    return path;
  }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::int64_t m_fat = 0, m_heap = 0, m_bitmap = 0, m_rootNext = 0;
  std::uint32_t m_root = 0;
  std::map<std::uint32_t, std::int64_t> m_next;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Layouts the real tools do not make on demand: fragmented chains, cleared
// chains, a valid data length short of the size, broken sets and loops.
class ExFatLayouts : public ::testing::Test {
 protected:
  void SetUp() override {
    // Live files in clusters 21 and 23 split a deleted file whose chain is whole: 20 → 22 → 24.
    for (std::uint32_t c : {21u, 23u, 31u, 80u}) {
      v.used(c);
      v.add({"live" + std::to_string(c) + ".bin", c, 4096, 4096, true, false, false});
    }
    v.fat(20, 22), v.fat(22, 24), v.fat(24, kEnd);
    v.put(20, chained.substr(0, 4096)), v.put(22, chained.substr(4096, 4096)), v.put(24, chained.substr(8192));
    v.add({"chained.bin", 20, chained.size(), chained.size()});
    // The same cut in two by a live file, its chain cleared: first cluster, then the next free one.
    v.put(30, cleared.substr(0, 4096)), v.put(32, cleared.substr(4096));
    v.add({"cleared.bin", 30, cleared.size(), cleared.size()});
    // Written to 5000 bytes of 8192: the rest reads as zeros, whatever the clusters hold.
    v.put(40, pattern(9, 8192));
    v.add({"valid.bin", 40, 8192, 5000, true});
    // A set whose checksum no longer holds.
    std::vector<std::uint8_t> broken = Volume::setBytes({"broken.bin", 45, 100, 100, true});
    broken[70] ^= 0x01;
    v.add(broken);
    // A folder whose chain loops onto itself, with a folder in it that leads back to the root.
    v.used(50);
    v.fat(50, 50);
    v.add({"Loop", 50, 8192, 8192, false, true, false});
    v.add({"Back", v.root(), 4096, 4096, true, true, false}, 50);
    v.put(60, pattern(60, 700));
    v.add({"inloop.bin", 60, 700, 700, true}, 50);
    // A deleted folder with a deleted file in it.
    v.add({"Gone", 70, 4096, 4096, true, true, true});
    v.put(71, pattern(71, 300));
    v.add({"a.txt", 71, 300, 300, true}, 70);
    // A deleted file whose first cluster another file holds now.
    v.add({"taken.bin", 80, 4096, 4096, true});
  }

  Volume v;
  const std::string chained = pattern(1, 3 * 4096 - 100);
  const std::string cleared = pattern(2, 2 * 4096 - 10);
};

TEST_F(ExFatLayouts, EachLayoutIsFoundRatedAndRecoveredAsItLies) {
  const std::string image = v.save("layouts.img");
  test::Session session({image});
  ASSERT_TRUE(session.scan());
  struct Expected {
    const char* path;
    const char* name;
    std::int8_t status;
    std::string content;
  };
  const Expected expected[] = {
      {"C:\\", "chained.bin", 100, chained},
      // Rated as on FAT: the run of free clusters from the first breaks at the live one.
      {"C:\\", "cleared.bin", 50, cleared},
      {"C:\\", "valid.bin", 100, pattern(9, 8192).substr(0, 5000) + std::string(3192, '\0')},
      {"C:\\Loop\\", "inloop.bin", 100, pattern(60, 700)},
      {"C:\\Gone\\", "a.txt", 100, pattern(71, 300)},
      {"C:\\", "taken.bin", 0, {}},
  };
  std::vector<std::string> found = session.foundPaths();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"C:\\Gone\\a.txt", "C:\\Loop\\inloop.bin", "C:\\chained.bin",
                                             "C:\\cleared.bin", "C:\\taken.bin", "C:\\valid.bin"}));
  const std::string target = test::scratchDir() + "/layouts";
  std::filesystem::create_directories(target);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const TFoundFile* file = session.find(e.path, e.name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Status, e.status);
    if (e.content.empty()) continue;
    ASSERT_TRUE(UndeleteFoundFile(session.program, *file, false, target));
    EXPECT_EQ(readFile(UndeleteTargetPath(*file, false, target).string()), e.content);
  }
}

// A boot sector whose region checksum fails gives way to the backup region;
// when both fail, the main one is still read (its geometry bounds every read).
TEST_F(ExFatLayouts, BootRegionWhoseChecksumFailsGivesWayToTheBackup) {
  // The main boot sector names another root directory, which its checksum no longer covers.
  v.u32(96, v.root() + 1);
  const std::string mainBroken = v.save("main-broken.img");
  test::Session backup({mainBroken});
  ASSERT_TRUE(backup.scan());
  EXPECT_NE(backup.find("C:\\", "chained.bin"), nullptr);

  v.byte(12 * 512 + 100) ^= 0x01;  // the backup's volume serial number
  const std::string bothBroken = v.save("both-broken.img");
  test::Session main({bothBroken});
  ASSERT_TRUE(main.scan());
  EXPECT_EQ(main.find("C:\\", "chained.bin"), nullptr);
}

// What makes the decoder refuse a set: each case breaks one thing about a
// deleted set of a 20-character name (three secondary entries).
TEST(ExFatEntrySets, OnlyWholeConsistentSetsAreTaken) {
  const std::vector<std::uint8_t> good = Volume::setBytes({"twenty-characters.jp", 9, 100, 100, true});
  ASSERT_EQ(good.size(), 4u * 32);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    bool taken;
  };
  const Case cases[] = {
      {"as written", 0, 0x05, true},
      {"a secondary count too small for the name", 1, 2, false},
      {"one entry still in use", 64, 0xC1, false},
      {"a name entry where the stream belongs", 32, 0x41, false},
      {"a name character changed", 66, 'T', false},
      {"a name length of 0", 35, 0, false},
      {"the File entry live, its secondaries deleted", 0, 0x85, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = good;
    bytes[c.at] = c.value;
    const std::optional<exfat::EntrySet> set = exfat::DecodeEntrySet(bytes);
    EXPECT_EQ(set.has_value(), c.taken);
    if (set) EXPECT_EQ(set->name, u"twenty-characters.jp");
  }
  // A set cut short by the end of what was read is no set.
  EXPECT_FALSE(exfat::DecodeEntrySet(std::span(good).first(96)).has_value());
}

TEST(ExFatEntrySets, TimesKeepTheirHundredthsAndComeToUtcByTheirOffset) {
  // 2024-03-01 10:20:30 local, and 0.57 s more.
  const std::uint32_t stamp = (44u << 25) | (3u << 21) | (1u << 16) | (10u << 11) | (20u << 5) | 15u;
  const double utc = 45352 + (10 * 3600 + 20 * 60 + 30.57) / 86400.0;
  // No valid offset: taken as this machine's local time, which the tests run in UTC.
  EXPECT_NEAR(exfat::ExFatDateTime(stamp, 57, 0x00), utc, 1e-7);
  // UTC+02:00 (eight quarter hours) and UTC-05:00 (-20, as seven bits: 6Ch).
  EXPECT_NEAR(exfat::ExFatDateTime(stamp, 57, 0x80 | 8), utc - 2 / 24.0, 1e-7);
  EXPECT_NEAR(exfat::ExFatDateTime(stamp, 57, 0x80 | 0x6C), utc + 5 / 24.0, 1e-7);
  EXPECT_EQ(exfat::ExFatDateTime((44u << 25) | (2u << 21) | (30u << 16), 0, 0), 0);  // 30 February
}

}  // namespace
}  // namespace nuvrel
