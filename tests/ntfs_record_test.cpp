/*
 * Checks the NTFS parsing on bytes laid out by hand: run lists, attribute lookup, the choice of a
 * file name, fixups, times and record sizes. RecordBuilder and fileNameValue put together just
 * enough of a record for the parser to walk, and tests then damage single bytes to see where the
 * walk stops. The last two tests open an NtfsVolume, one on a made-up boot sector and one on a
 * fixture image, whose free space is compared with what ntfscluster reports.
 */
#include "ntfs/ntfs_record.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "ntfs/ntfs_names.h"
#include "ntfs/ntfs_volume.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel::ntfs {
namespace {

using fixture::ByteImage;

// The low half of the first byte counts the length bytes, the high half the offset bytes. 0x31
// means one and three, so the entry takes 1 + 1 + 3 = 5 bytes; 00 00 F0 is 0xF00000, and with its
// top bit set it is read as -0x100000 = -1048576.
TEST(NtfsRuns, EntriesDecodeWithSignedOffsets) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<RunEntry> expected;
  };
  // FF 7F and 00 80 sit on either side of the sign change. The sparse entry and the one with an
  // offset byte of zero both give offset 0, so only the size, 2 against 3, tells them apart.
  const Case cases[] = {
      {{0x31, 0x10, 0x00, 0x00, 0xF0}, RunEntry{5, 0x10, -1048576}},
      {{0x21, 0x04, 0xFF, 0x7F}, RunEntry{4, 4, 0x7FFF}},
      {{0x21, 0x04, 0x00, 0x80}, RunEntry{4, 4, -32768}},
      {{0x01, 0x10}, RunEntry{2, 16, 0}},  // no offset bytes: sparse
      {{0x11, 0x02, 0x00}, RunEntry{3, 2, 0}},
      {{0x00}, std::nullopt},              // the end of the list
      {{0x31, 0x10, 0x00}, std::nullopt},  // runs off the bytes
      {{0x19, 0x01}, std::nullopt},        // a length of 9 bytes
  };
  for (const Case& c : cases) {
    const auto entry = DecodeRunEntry(c.bytes);
    ASSERT_EQ(entry.has_value(), c.expected.has_value()) << int(c.bytes[0]);
    // The assertion above has already matched an empty result with an expected one.
    if (!entry) continue;
    EXPECT_EQ(entry->size, c.expected->size);
    EXPECT_EQ(entry->length, c.expected->length);
    EXPECT_EQ(entry->offset, c.expected->offset);
  }
}

// A record of 1024 bytes with the given attributes after the header.
struct RecordBuilder {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(1024, 0);
  // Where the next attribute goes. The update sequence array ends at 0x30 + 3 * 2 = 0x36, and the
  // next multiple of 8 is 0x38, the value the header gives at 0x14.
  std::size_t next = 0x38;

  RecordBuilder() {
    std::copy_n("FILE", 4, bytes.begin());
    bytes[0x04] = 0x30;  // update sequence array at 0x30, 3 entries
    // One sequence number and one saved pair of bytes for each 512-byte stride of the 1024-byte
    // record.
    bytes[0x06] = 3;
    bytes[0x14] = 0x38;
  }
  // Appends a resident attribute, padded to 8 bytes: a body of 3 gives (24 + 3 + 7) / 8 * 8 = 32.
  // Only the low byte of the length is stored, so a body may have at most 224 bytes.
  RecordBuilder& attribute(std::uint16_t type, const std::vector<std::uint8_t>& body, std::uint8_t nameLength = 0) {
    const std::size_t length = (0x18 + body.size() + 7) / 8 * 8;
    bytes[next] = type & 0xFF;
    bytes[next + 1] = type >> 8;
    bytes[next + 4] = static_cast<std::uint8_t>(length);
    // Only the length of the name is set, with no name bytes written; that is enough to mark the
    // attribute as named.
    bytes[next + 9] = nameLength;
    bytes[next + 0x10] = static_cast<std::uint8_t>(body.size());
    bytes[next + 0x14] = 0x18;
    std::copy(body.begin(), body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(next + 0x18));
    next += length;
    // Marks the end of the list. The next call writes its type over the first two of these bytes.
    bytes[next] = bytes[next + 1] = bytes[next + 2] = bytes[next + 3] = 0xFF;
    return *this;
  }
};

// A $FILE_NAME value: 0x42 fixed bytes, then the name in UTF-16, so "both.txt" takes 66 + 16 = 82.
// `space` is the namespace: 1 Win32, 2 DOS, 3 both. Only the low 16 bits of `parent` are stored.
std::vector<std::uint8_t> fileNameValue(const std::u16string& name, std::uint8_t space, std::uint32_t parent) {
  std::vector<std::uint8_t> v(0x42 + 2 * name.size(), 0);
  v[0] = parent & 0xFF;
  v[1] = static_cast<std::uint8_t>(parent >> 8);
  v[0x40] = static_cast<std::uint8_t>(name.size());
  v[0x41] = space;
  for (std::size_t i = 0; i < name.size(); ++i) {
    v[0x42 + 2 * i] = name[i] & 0xFF;
    v[0x43 + 2 * i] = static_cast<std::uint8_t>(name[i] >> 8);
  }
  return v;
}

TEST(NtfsRecords, FindAttributeSkipsAttributesOfAnyType) {
  RecordBuilder r;
  r.attribute(kStandardInformation, std::vector<std::uint8_t>(0x30, 0))
      .attribute(kFileName, fileNameValue(u"REPORT~1.DOC", 2, 40))
      .attribute(kFileName, fileNameValue(u"Report for May.doc", 1, 41))
      .attribute(kData, {1, 2, 3})
      .attribute(kData, {9}, 4);  // a named stream: never returned
  // Answers with the namespace byte of the name found, which tells the two names apart.
  const auto nameOf = [&](int skip) -> std::string {
    const auto a = FindAttribute(r.bytes, kFileName, skip);
    if (!a) return "none";
    return std::to_string(a->value()[0x41]);
  };
  // `skip` counts attributes from the start of the record, whatever their type, not matches. The
  // DOS name is at index 1, so skipping 0 or 1 finds it, 2 finds the Win32 name, and 3 starts
  // behind both.
  EXPECT_EQ(nameOf(0), "2");
  EXPECT_EQ(nameOf(1), "2");
  EXPECT_EQ(nameOf(2), "1");
  EXPECT_EQ(nameOf(3), "none");
  const auto data = FindAttribute(r.bytes, kData, 0);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->dataSize(), 3);
  // Skipping four leaves just the named $DATA, which does not count as a match.
  EXPECT_FALSE(FindAttribute(r.bytes, kData, 4));

  // The two names have different parents, 40 and 41, so that the result shows which one was used.
  const ChosenName chosen = ChooseName(r.bytes);
  EXPECT_EQ(chosen.name, "Report for May.doc");  // Win32 before DOS
  EXPECT_EQ(chosen.parent, 41);                  // the last one visited

  RecordBuilder combined;
  combined.attribute(kFileName, fileNameValue(u"both.txt", 3, 5));
  EXPECT_EQ(ChooseName(combined.bytes).name, "both.txt");

  RecordBuilder broken;
  broken.attribute(kFileName, fileNameValue(u"x", 1, 5));
  broken.bytes[0x38 + 4] = 0;  // an attribute of length 0 ends the walk
  EXPECT_FALSE(FindAttribute(broken.bytes, kFileName, 0));
  // The length is now 0x03F0 = 1008, and 56 + 1008 = 1064 lies beyond the 1024 bytes.
  broken.bytes[0x38 + 4] = 0xF0;
  broken.bytes[0x38 + 5] = 0x03;  // past the record
  EXPECT_FALSE(FindAttribute(broken.bytes, kFileName, 0));
}

TEST(NtfsRecords, AttributeLengthsShorterThanAHeaderOrUnalignedEndTheWalk) {
  // A first attribute of the given length, then a $DATA 0x18 bytes on that no walk may reach.
  for (const std::uint8_t length : {std::uint8_t{8}, std::uint8_t{0x10}, std::uint8_t{0x19}, std::uint8_t{0x1C}}) {
    // 8 and 0x10 are shorter than the 0x18-byte header; 0x19 and 0x1C are long enough but no
    // multiple of 8.
    RecordBuilder r;
    r.attribute(kStandardInformation, {});
    r.bytes[0x38 + 4] = length;
    // Puts $DATA exactly where a step of that length would land, so a walk that accepted the
    // length would find it.
    r.next = 0x38 + length;
    r.attribute(kData, {1});
    EXPECT_FALSE(FindAttribute(r.bytes, kData, 0)) << int(length);
  }
  // The counterpart: an empty attribute of 0x18 bytes is the shortest valid one, and the walk must
  // pass over it.
  RecordBuilder aligned;
  aligned.attribute(kStandardInformation, {}).attribute(kData, {1});
  EXPECT_TRUE(FindAttribute(aligned.bytes, kData, 0));
}

TEST(NtfsRuns, FindRunStaysInsideTheAttributesRange) {
  // A non-resident $DATA: VCNs 0 to 19 in two runs, the second sparse.
  std::vector<std::uint8_t> a(0x48, 0);
  a[0x00] = 0x80;
  a[0x04] = 0x48;
  a[0x08] = 1;
  a[0x18] = 19;    // last VCN
  a[0x20] = 0x40;  // runs
  // Four clusters from 256, then sixteen sparse ones, then the end of the list.
  const std::uint8_t runs[] = {0x21, 0x04, 0x00, 0x01, 0x01, 0x10, 0x00};
  std::copy(std::begin(runs), std::end(runs), a.begin() + 0x40);
  const ntfs::Attribute attribute(a);
  struct Case {
    std::int64_t vcn;
    std::optional<std::pair<std::int64_t, std::int64_t>> place;
  };
  // The place is the cluster on the volume and how many are left in the run: VCN 3 is 256 + 3 =
  // 259 with 1 left. In the sparse run the cluster is 0. VCN 20 is past the last one and gives
  // nothing.
  const Case cases[] = {{0, {{256, 4}}}, {3, {{259, 1}}}, {4, {{0, 16}}}, {19, {{0, 1}}}, {20, {}}, {-1, {}}};
  for (const Case& c : cases) {
    const auto run = ntfs::FindRun(attribute, c.vcn);
    ASSERT_EQ(run.has_value(), c.place.has_value()) << c.vcn;
    if (run) {
      EXPECT_EQ(std::make_pair(run->lcn, run->clustersLeft), *c.place) << c.vcn;
    }
  }
  // The top byte of the 8-byte first VCN at 0x10, so this sets its sign bit.
  a[0x17] = 0x80;  // a first VCN below 0
  EXPECT_FALSE(ntfs::FindRun(ntfs::Attribute(a), 0));
}

TEST(NtfsRecords, FixupsReplaceTheLastTwoBytesOfEachStride) {
  RecordBuilder r;
  r.bytes[0x30] = 0x11;  // sequence number, then the saved bytes
  r.bytes[0x31] = 0x22;
  r.bytes[0x32] = 0xAA;
  r.bytes[0x33] = 0xBB;
  r.bytes[0x34] = 0xCC;
  r.bytes[0x35] = 0xDD;
  // As on disk, both strides end in the sequence number; the fixup puts AA BB and CC DD back in
  // its place and leaves the array itself as it is.
  r.bytes[510] = r.bytes[1022] = 0x11;
  r.bytes[511] = r.bytes[1023] = 0x22;
  std::vector<std::uint8_t> expected = r.bytes;
  expected[510] = 0xAA;
  expected[511] = 0xBB;
  expected[1022] = 0xCC;
  expected[1023] = 0xDD;
  ApplyFixups(r.bytes);
  EXPECT_EQ(r.bytes, expected);

  RecordBuilder hostile;
  // The array would start at 0x03FE = 1022, with 2 bytes left for 255 entries. The record must
  // stay untouched, not be changed in part.
  hostile.bytes[0x04] = 0xFE;  // the array past the record, and a huge count
  hostile.bytes[0x05] = 0x03;
  hostile.bytes[0x06] = 0xFF;
  const std::vector<std::uint8_t> before = hostile.bytes;
  ApplyFixups(hostile.bytes);
  EXPECT_EQ(hostile.bytes, before);
}

// Ticks are 100 ns, ten million to the second. 9999999 ticks after 1970 and as many before it both
// give 0; rounding down would give -1 for the second.
TEST(NtfsTimes, TicksAreTruncatedTowardsZero) {
  EXPECT_EQ(NtfsTimeToUnix(116444736000000000LL), 0);
  EXPECT_EQ(NtfsTimeToUnix(116444736009999999LL), 0);
  EXPECT_EQ(NtfsTimeToUnix(116444735990000001LL), 0);
  EXPECT_EQ(NtfsTimeToUnix(116444736010000000LL), 1);
  EXPECT_DOUBLE_EQ(NtfsTimeToDateTime(116444736000000000LL), 25569.0);
  EXPECT_DOUBLE_EQ(NtfsTimeToDateTime(116444736009999999LL), 25569.0);
  EXPECT_DOUBLE_EQ(NtfsTimeToDateTime(0), 25569.0 - 134774.0);  // 1601-01-01
}

// A byte with its top bit set is a negative power: 0xF6 is -10, so 2^10 = 1024. Otherwise it
// counts clusters: 2 * 1 * 512 = 1024. 0x81 is -127, a size that fits no 32-bit value; the volume
// still opens and reports 0.
TEST(NtfsGeometry, RecordSizeFromANegativeOrAPositiveByte) {
  struct Case {
    std::uint8_t sectorsPerCluster;
    std::uint8_t perRecord;
    std::int32_t recordBytes;
  };
  const Case cases[] = {{8, 0xF6, 1024}, {1, 0x02, 1024}, {8, 0xF4, 4096}, {8, 0x01, 4096}, {8, 0x81, 0}};
  for (const Case& c : cases) {
    ByteImage image(64 * 1024);
    // 128 sectors of 512 bytes match the 64 KiB of the image.
    image.bytes(3, "NTFS    ").u16(0x0B, 512).u8(0x0D, c.sectorsPerCluster).u64(0x28, 128).u8(0x40, c.perRecord);
    test::RecordingServices services;
    Program program(services);
    DriveInfo drive;
    drive.Letter = 'c';
    drive.Source = test::byteImage("geometry.img", image);
    program.catalogue.Drives.push_back(drive);
    const auto volume = NtfsVolume::open(program.context, drive);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->BytesPerRecord(), c.recordBytes) << int(c.perRecord);
  }
}

// Sums the clear bits of the volume bitmap through the scan's window, which
// reloads every 8192 clusters on a volume of 512-byte clusters.
TEST(NtfsBitmapWindow, CountsWhatNtfsClusterCountsAcrossReloads) {
  const std::string image = test::fixtureImage("dftt-8-jpeg-search.dd");
  test::RecordingServices services;
  Program program(services);
  DriveInfo drive;
  drive.Letter = 'c';
  drive.Source = image;
  program.catalogue.Drives.push_back(drive);
  const auto volume = NtfsVolume::open(program.context, drive);
  // Record zero describes the MFT itself, so it is loaded before the bitmap is asked for.
  ASSERT_TRUE(volume && volume->LoadMftRecordZero());
  ASSERT_GT(volume->TotalClusters(), 2 * 8192);  // three windows
  std::int64_t free = 0;
  // value() throws if a cluster's state could not be read, so a failed read ends the test and is
  // not counted as free or used.
  for (std::int64_t c = 0; c < volume->TotalClusters(); ++c) free += volume->ClusterInUse(c).value() ? 0 : 1;
  const std::string out = test::commandOutput("ntfscluster -i '" + image + "'");
  const std::size_t at = out.find("bytes of free space");
  // The number follows the phrase: the search for a digit starts there, and stoll stops at the
  // first character that is not one.
  const std::int64_t freeBytes = std::stoll(out.substr(out.find_first_of("0123456789", at)));
  EXPECT_EQ(free * volume->ClusterBytes(), freeBytes);
}

}  // namespace
}  // namespace nuvrel::ntfs
