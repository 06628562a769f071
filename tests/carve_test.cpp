// The recognisers on files made by real encoders, laid in free space between
// other bytes, and on hostile content that must end within bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "carve/recognise.h"
#include "support/test_volumes.h"

namespace nuvrel::carve {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Free space as the search reads it: the bytes from a possible start onwards.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::span<const std::uint8_t> bytes, std::size_t start) : m_bytes(bytes.subspan(start)) {}
  std::size_t read(std::int64_t offset, std::span<std::uint8_t> into) override {
    if (offset < 0 || static_cast<std::size_t>(offset) >= m_bytes.size()) return 0;
    const std::size_t count = std::min(into.size(), m_bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(into.data(), m_bytes.data() + offset, count);
    return count;
  }

 private:
  std::span<const std::uint8_t> m_bytes;
};

// A start followed by one byte repeated without end: content that never ends.
class EndlessSource final : public ByteSource {
 public:
  EndlessSource(Bytes start, std::uint8_t filler) : m_start(std::move(start)), m_filler(filler) {}
  std::size_t read(std::int64_t offset, std::span<std::uint8_t> into) override {
    for (std::size_t i = 0; i < into.size(); ++i) {
      const auto at = static_cast<std::size_t>(offset) + i;
      into[i] = at < m_start.size() ? m_start[at] : m_filler;
    }
    return into.size();
  }

 private:
  Bytes m_start;
  std::uint8_t m_filler;
};

std::optional<Recognised> RecogniseAt(std::span<const std::uint8_t> space, std::size_t start, ByteSource& source) {
  return Recognise(space.subspan(start, std::min<std::size_t>(512, space.size() - start)), source);
}

std::optional<Recognised> RecogniseBytes(const Bytes& file) {
  MemorySource source(file, 0);
  return RecogniseAt(file, 0, source);
}

Bytes Junk(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell script in a folder of its own under the scratch folder and
// returns the bytes of the file it made there.
Bytes MadeBy(const std::string& name, const std::string& script) {
  const std::string dir = test::scratchDir() + "/carve-" + name;
  test::commandOutput("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cd '" + dir + "' && { " + script +
                      "; } >/dev/null 2>&1");
  Bytes bytes = ReadFile(dir + "/" + name);
  EXPECT_FALSE(bytes.empty()) << name << " was not made";
  return bytes;
}

// 2021-07-14 09:26:53, the time the pictures' EXIF blocks are given.
constexpr std::int64_t kPictureTime = 1626254813;
constexpr const char* kExifTime = "'2021:07:14 09:26:53'";
// 2020-01-02 03:04:05 UTC, the creation time the videos and the PDF are given.
constexpr std::int64_t kDocumentTime = 1577934245;

const std::string kPicture = "convert -seed 7 -size 160x120 plasma:fractal ";
const std::string kVideo =
    "ffmpeg -nostdin -y -f lavfi -i testsrc=duration=1:size=96x64:rate=10 -f lavfi -i "
    "sine=duration=1 -metadata creation_time=2020-01-02T03:04:05Z ";
const std::string kOfficeParts =
    "mkdir -p _rels word && printf '<?xml version=\"1.0\"?><Types/>' > '[Content_Types].xml' && "
    "printf '<Relationships/>' > _rels/.rels && printf '<document>Minutes of the meeting</document>' > "
    "word/document.xml";

struct MadeCase {
  const char* file;       // the name the script makes
  std::string script;     // the real encoder's command line
  const char* extension;  // what the recogniser must call it
  std::int64_t made;
  bool madeIsUtc;
};

std::string CaseName(const testing::TestParamInfo<MadeCase>& info) {
  std::string name = info.param.file;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
  return name;
}

class MadeFileTest : public testing::TestWithParam<MadeCase> {};

TEST_P(MadeFileTest, FoundWhole) {
  const MadeCase& c = GetParam();
  const Bytes file = MadeBy(c.file, c.script);
  ASSERT_FALSE(file.empty());
  // Junk before (as the cluster before a start) and after, then zeros.
  Bytes space = Junk(3000, 1);
  const std::size_t start = space.size();
  space.insert(space.end(), file.begin(), file.end());
  const Bytes after = Junk(5000, 2);
  space.insert(space.end(), after.begin(), after.end());
  space.resize(space.size() + 4096, 0);

  MemorySource source(space, start);
  const auto found = RecogniseAt(space, start, source);
  ASSERT_TRUE(found) << c.file;
  EXPECT_STREQ(found->extension, c.extension);
  EXPECT_EQ(found->length, static_cast<std::int64_t>(file.size()));
  EXPECT_TRUE(found->endFound);
  EXPECT_TRUE(found->validated);
  EXPECT_EQ(found->made, c.made);
  EXPECT_EQ(found->madeIsUtc, c.madeIsUtc);
}

INSTANTIATE_TEST_SUITE_P(
    RealEncoders, MadeFileTest,
    testing::Values(
        MadeCase{"photo.jpg",
                 kPicture + "photo.jpg && exiftool -q -overwrite_original -DateTimeOriginal=" + std::string(kExifTime) +
                     " photo.jpg",
                 "jpg", kPictureTime, false},
        // A thumbnail in the EXIF block is a whole JPEG that must not end the photo.
        MadeCase{"thumbnailed.jpg",
                 kPicture +
                     "-interlace Plane thumbnailed.jpg && convert thumbnailed.jpg -resize "
                     "32x24 thumb.jpg && exiftool -q -overwrite_original "
                     "'-ThumbnailImage<=thumb.jpg' -DateTimeOriginal=" +
                     std::string(kExifTime) + " thumbnailed.jpg",
                 "jpg", kPictureTime, false},
        MadeCase{"picture.png", kPicture + "picture.png", "png", 0, false},
        MadeCase{"moving.gif", "convert -delay 10 -size 48x32 xc:red plasma:fractal xc:blue moving.gif", "gif", 0,
                 false},
        MadeCase{"picture.bmp", kPicture + "picture.bmp", "bmp", 0, false},
        // This seed's strip has an odd length, which exiftool pads with a zero byte.
        MadeCase{
            "picture.tif",
            "convert -seed 1 -size 160x120 plasma:fractal -compress lzw picture.tif && exiftool -q -overwrite_original "
            "-DateTimeOriginal=" +
                std::string(kExifTime) + " picture.tif",
            "tif", kPictureTime, false},
        MadeCase{"clip.mp4", kVideo + "-c:v mpeg4 -c:a aac clip.mp4", "mp4", kDocumentTime, true},
        MadeCase{"clip.mov", kVideo + "-c:v mpeg4 -c:a aac clip.mov", "mov", kDocumentTime, true},
        MadeCase{"clip.3gp", kVideo + "-c:v mpeg4 -c:a aac -ar 16000 -ac 1 clip.3gp", "3gp", kDocumentTime, true},
        MadeCase{"clip.avi", kVideo + "-c:v mpeg4 -c:a pcm_s16le clip.avi", "avi", 0, false},
        MadeCase{"tone.m4a",
                 "ffmpeg -nostdin -y -f lavfi -i sine=duration=1 -c:a aac -metadata "
                 "creation_time=2020-01-02T03:04:05Z tone.m4a",
                 "m4a", kDocumentTime, true},
        MadeCase{"tone.wav", "ffmpeg -nostdin -y -f lavfi -i sine=duration=1 tone.wav", "wav", 0, false},
        MadeCase{"tone.mp3",
                 "ffmpeg -nostdin -y -f lavfi -i sine=duration=2 -c:a libmp3lame -metadata title=Tone tone.mp3", "mp3",
                 0, false},
        // Without an ID3 tag: found by the chain of its frames.
        MadeCase{"untagged.mp3",
                 "ffmpeg -nostdin -y -f lavfi -i sine=duration=2 -c:a libmp3lame -id3v2_version 0 untagged.mp3", "mp3",
                 0, false},
        // A QuickTime movie as written before ftyp existed: the encoder's
        // movie with its first box (ftyp) taken off, starting at wide.
        MadeCase{"bare.mov",
                 kVideo + "-c:v mpeg4 -c:a aac full.mov && size=$(od -An -N4 -tx1 full.mov | tr -d ' \\n') && "
                          "tail -c +$((0x$size + 1)) full.mov > bare.mov",
                 "mov", kDocumentTime, true},
        MadeCase{"photo.heic", kPicture + "photo.heic", "heic", 0, false},
        MadeCase{
            "letter.pdf",
            "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o letter.pdf -c \"[ /CreationDate (D:20200102040405+01'00') "
            "/DOCINFO pdfmark /Helvetica findfont 12 scalefont setfont 72 72 moveto (Dear reader) show "
            "showpage\"",
            "pdf", kDocumentTime, true},
        MadeCase{"bundle.zip",
                 "head -c 20000 /dev/urandom > noise.bin && seq 1 5000 > numbers.txt && zip -q bundle.zip noise.bin "
                 "numbers.txt",
                 "zip", 0, false},
        // The sizes and CRCs after each entry's data, as zip writes when it streams.
        MadeCase{"streamed.zip",
                 "seq 1 5000 > numbers.txt && seq 7 9000 > more.txt && zip -q -fd - numbers.txt "
                 "more.txt > streamed.zip",
                 "zip", 0, false},
        // No Debian tool writes these offline: the members a word processor writes, packed by zip.
        MadeCase{"minutes.docx", kOfficeParts + " && zip -q -r minutes.docx '[Content_Types].xml' _rels word", "docx",
                 0, false},
        MadeCase{"sheet.ods",
                 "printf 'application/vnd.oasis.opendocument.spreadsheet' > mimetype && mkdir META-INF && printf "
                 "'<manifest/>' > META-INF/manifest.xml && printf '<document/>' > content.xml && zip -q -X -0 "
                 "sheet.ods mimetype && zip -q -X -r sheet.ods META-INF content.xml",
                 "ods", 0, false},
        MadeCase{"notes.sqlite",
                 "sqlite3 notes.sqlite 'create table note(body text); insert into note values (\"remember\"); "
                 "create index by_body on note(body);'",
                 "sqlite", 0, false}),
    CaseName);

// The raw formats of cameras are TIFF structures with their makers' marks.
struct RawCase {
  const char* file;
  std::string marks;  // the exiftool arguments or byte patch that make the raw file
  const char* extension;
  std::int64_t made;
};

class RawFormatTest : public testing::TestWithParam<RawCase> {};

TEST_P(RawFormatTest, NamedFromTheStructure) {
  const RawCase& c = GetParam();
  const Bytes file = MadeBy(c.file, kPicture + "-compress none " + c.file + " && " + c.marks);
  const auto found = RecogniseBytes(file);
  ASSERT_TRUE(found);
  EXPECT_STREQ(found->extension, c.extension);
  EXPECT_EQ(found->length, static_cast<std::int64_t>(file.size()));
  EXPECT_TRUE(found->validated);
  EXPECT_EQ(found->made, c.made);
}

INSTANTIATE_TEST_SUITE_P(
    TiffStructure, RawFormatTest,
    testing::Values(
        // Without DateTimeOriginal, the time of the last change stands for it.
        RawCase{"nikon.tif",
                "exiftool -q -overwrite_original -Make='NIKON CORPORATION' -ModifyDate=" + std::string(kExifTime) +
                    " nikon.tif",
                "nef", kPictureTime},
        RawCase{"sony.tif",
                "exiftool -q -overwrite_original -Make=SONY -ModifyDate=" + std::string(kExifTime) + " sony.tif", "arw",
                kPictureTime},
        RawCase{"negative.tif",
                "exiftool -q -overwrite_original -DNGVersion='1 4 0 0' -Make=Canon -DateTimeOriginal=" +
                    std::string(kExifTime) + " negative.tif",
                "dng", kPictureTime},
        // The mark after the header, over the first pixels (as this writer puts the strip first, the
        // directory last); exiftool would move the directory there, so this one has no time.
        RawCase{"canon.tif", "printf 'CR\\002\\000' | dd of=canon.tif bs=1 seek=8 conv=notrunc", "cr2", 0}),
    [](const testing::TestParamInfo<RawCase>& info) { return std::string(info.param.extension); });

TEST(RecogniseTest, NothingWhereNoFileStarts) {
  // One MPEG audio frame header, and a box chain without a movie box, are no file without a tag or ftyp.
  Bytes oneFrame = {0xFF, 0xFB, 0x90, 0x64};
  oneFrame.resize(4096, 0);
  Bytes boxes = {0, 0, 0, 16, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 'm', 'd', 'a', 't'};
  boxes.resize(4096, 0x20);
  for (const Bytes& space : {Bytes(4096, 0), Junk(4096, 3), Bytes{'P', 'K'}, Bytes{0xFF, 0xD8}, oneFrame, boxes}) {
    EXPECT_FALSE(RecogniseBytes(space));
  }
  // The middle of a photo is no start.
  const Bytes photo = MadeBy("middle.jpg", kPicture + "middle.jpg");
  MemorySource source(photo, photo.size() / 2);
  EXPECT_FALSE(RecogniseAt(photo, photo.size() / 2, source));
}

// --- Hostile and damaged content ---------------------------------------------

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t FindLast(const Bytes& bytes, std::string_view text) {
  const auto same = [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); };
  const auto it = std::find_end(bytes.begin(), bytes.end(), text.begin(), text.end(), same);
  EXPECT_NE(it, bytes.end()) << text;
  return static_cast<std::size_t>(it - bytes.begin());
}

// A photo counts as whole only when its scans decode block by block to the
// last one and end where the next marker begins: real encoders' layouts.
struct JpegCase {
  const char* file;
  std::string script;
  bool checkable;  // arithmetic coding is not followed: such a photo is found, not checked
};

class JpegScanTest : public testing::TestWithParam<JpegCase> {};

TEST_P(JpegScanTest, WholeOnlyWhenEveryBlockDecodes) {
  const JpegCase& c = GetParam();
  const Bytes photo = MadeBy(c.file, c.script);
  ASSERT_FALSE(photo.empty());
  const auto whole = RecogniseBytes(photo);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->length, static_cast<std::int64_t>(photo.size()));
  EXPECT_TRUE(whole->endFound);
  EXPECT_EQ(whole->validated, c.checkable);

  // Cut inside the scan data and continued by another photo's second half
  // (its markers, its end), as when the next cluster belongs to another file.
  const Bytes other = MadeBy(std::string("other-") + c.file, "convert -seed 99 -size 320x240 plasma:fractal ppm:- | " +
                                                                 std::string("cjpeg -outfile 'other-") + c.file + "'");
  const std::size_t scan = FindLast(photo, "\xFF\xDA");
  const std::size_t cut = scan + (photo.size() - scan) / 2;
  Bytes joined(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(cut));
  joined.insert(joined.end(), other.begin() + static_cast<std::ptrdiff_t>(other.size() / 2), other.end());
  // And the same photo with a cluster's worth of its data overwritten by other bytes.
  Bytes overwritten = photo;
  const Bytes junk = Junk(4096, 5);
  const std::size_t from = std::min(cut, photo.size() - 2 - junk.size());
  std::copy(junk.begin(), junk.end(), overwritten.begin() + static_cast<std::ptrdiff_t>(from));
  for (const Bytes* broken : {&joined, &overwritten}) {
    const auto found = RecogniseBytes(*broken);
    ASSERT_TRUE(found);
    EXPECT_STREQ(found->extension, "jpg");
    EXPECT_FALSE(found->validated) << (broken == &joined ? "joined" : "overwritten");
  }
}

const std::string kPhotoSource = "convert -seed 11 -size 333x251 plasma:fractal ";

INSTANTIATE_TEST_SUITE_P(
    Layouts, JpegScanTest,
    testing::Values(
        JpegCase{"subsampled.jpg", kPhotoSource + "-sampling-factor 2x2 -quality 85 subsampled.jpg", true},
        JpegCase{"full.jpg", kPhotoSource + "-sampling-factor 1x1 -quality 95 full.jpg", true},
        JpegCase{"grey.jpg", kPhotoSource + "-colorspace Gray grey.jpg", true},
        JpegCase{"cmyk.jpg", kPhotoSource + "-colorspace CMYK cmyk.jpg", true},
        JpegCase{"progressive.jpg", kPhotoSource + "-interlace Plane progressive.jpg", true},
        JpegCase{"restarts.jpg", kPhotoSource + "ppm:- | cjpeg -restart 3B -optimize -outfile restarts.jpg", true},
        JpegCase{"progressive-restarts.jpg",
                 kPhotoSource + "ppm:- | cjpeg -progressive -restart 1 -outfile progressive-restarts.jpg", true},
        JpegCase{"arithmetic.jpg", kPhotoSource + "ppm:- | cjpeg -arithmetic -outfile arithmetic.jpg", false}),
    [](const testing::TestParamInfo<JpegCase>& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(HostileTest, TruncatedFilesAreCutWhereTheSourceEnds) {
  const Bytes photo = MadeBy("whole.jpg", kPicture + "whole.jpg");
  const Bytes picture = MadeBy("whole.png", kPicture + "whole.png");
  const Bytes archive = MadeBy("whole.zip", "seq 1 9000 > n.txt && zip -q whole.zip n.txt");
  const Bytes clip = MadeBy("whole.mp4", kVideo + "-c:v mpeg4 -c:a aac whole.mp4");
  const Bytes tone = MadeBy("whole.mp3", "ffmpeg -nostdin -y -f lavfi -i sine=duration=1 -c:a libmp3lame whole.mp3");
  // The directory first and its strip far after it: only the read at the strip's end meets the source's end.
  const Bytes tiff = MadeBy("whole.tif",
                            "convert -size 640x480 gradient: whole.tif && exiftool -q -overwrite_original -Make=SONY "
                            "whole.tif");
  const Bytes letter = MadeBy("whole.pdf", "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o whole.pdf -c showpage");
  const Bytes notes = MadeBy("whole.sqlite", "sqlite3 whole.sqlite 'create table t(x); insert into t values (1);'");
  for (const Bytes* file : {&photo, &picture, &archive, &clip, &tone, &tiff, &letter, &notes}) {
    const Bytes half = Cut(*file, file->size() / 2 + 1);
    const auto found = RecogniseBytes(half);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->endFound) << found->extension;
    EXPECT_FALSE(found->validated) << found->extension;
    EXPECT_EQ(found->length, static_cast<std::int64_t>(half.size())) << found->extension;
  }
}

TEST(HostileTest, EndlessContentStopsAtTheTypesBound) {
  // A JPEG whose scan data never meets a marker, a GIF whose data blocks
  // never end, and a movie box of size 2^64.
  const Bytes photo = MadeBy("endless.jpg", kPicture + "endless.jpg");
  const std::size_t scan = FindLast(photo, "\xFF\xDA");
  const std::size_t scanData = scan + 2 + ((std::size_t{photo[scan + 2]} << 8) | photo[scan + 3]);
  Bytes movie = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 0, 0, 0, 1, 'm', 'd', 'a', 't'};
  movie.resize(movie.size() + 8, 0xFF);
  struct Case {
    Bytes start;
    std::uint8_t filler;
    std::int64_t atMost;
  };
  for (const Case& c :
       {Case{Cut(photo, scanData), 0x55, 64 << 20},
        Case{Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2}, 0x10,
             64 << 20},
        Case{movie, 0, std::int64_t{4} << 30}}) {
    EndlessSource source(c.start, c.filler);
    const auto found = Recognise(c.start, source);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->endFound) << found->extension;
    EXPECT_GT(found->length, 0) << found->extension;
    EXPECT_LE(found->length, c.atMost) << found->extension;
  }
}

TEST(HostileTest, BrokenStructureIsNotValidated) {
  const Bytes archive =
      MadeBy("pointing.zip", "seq 1 9000 > n.txt && seq 5 50 > m.txt && zip -q pointing.zip n.txt m.txt");
  // The end record's directory offset, and a central record's local header offset, pointing backwards.
  Bytes backwardsEnd = archive;
  PutLe32(backwardsEnd, FindLast(archive, "PK\x05\x06") + 16, 0);
  Bytes backwardsRecord = archive;
  PutLe32(backwardsRecord, FindLast(archive, "PK\x01\x02") + 42, 0);
  Bytes badCrc = MadeBy("damaged.png", kPicture + "damaged.png");
  badCrc[FindLast(badCrc, "IDAT") + 20] ^= 0x01;
  for (const Bytes* file : {&backwardsEnd, &backwardsRecord, &badCrc}) {
    const auto found = RecogniseBytes(*file);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->endFound) << found->extension;
    EXPECT_FALSE(found->validated) << found->extension;
    EXPECT_EQ(found->length, static_cast<std::int64_t>(file->size())) << found->extension;
  }
}

TEST(HostileTest, TiffDirectoryLoopsAndHugeCountsEnd) {
  // Little-endian TIFF: one directory at 8 with a strip, whose next pointer
  // comes back to itself; then the same with a count that reaches past any bound.
  Bytes loop = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto entry = [&loop](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    for (const std::uint32_t v : {std::uint32_t{tag} | (std::uint32_t{type} << 16), count, value}) {
      loop.resize(loop.size() + 4);
      PutLe32(loop, loop.size() - 4, v);
    }
  };
  loop.push_back(3);
  loop.push_back(0);
  entry(256, 4, 1, 4);
  entry(273, 4, 1, 64);
  entry(279, 4, 1, 16);
  loop.resize(loop.size() + 4);
  PutLe32(loop, loop.size() - 4, 8);  // the next directory is this one
  loop.resize(80, 0x77);
  const auto looped = RecogniseBytes(loop);
  ASSERT_TRUE(looped);
  EXPECT_TRUE(looped->endFound);
  EXPECT_EQ(looped->length, 80);

  Bytes huge = loop;
  PutLe32(huge, 10 + 12 + 4, 0xFFFFFFFFU);  // the strip offsets' count
  const auto cut = RecogniseBytes(huge);
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->endFound);
  EXPECT_FALSE(cut->validated);
  EXPECT_EQ(cut->length, static_cast<std::int64_t>(huge.size()));
}

TEST(HostileTest, MovieBoxesOfUnknownEndAreCut) {
  // A box of size 0 runs to the end of the file, which free space does not show.
  Bytes open = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 0, 0, 0, 0, 'm', 'd', 'a', 't'};
  open.resize(5000, 0x42);
  const auto found = RecogniseBytes(open);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->endFound);
  EXPECT_EQ(found->length, 5000);
}

}  // namespace
}  // namespace nuvrel::carve
