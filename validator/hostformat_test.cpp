#include "validator/hostformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console/dates.h"

namespace talmo {
namespace {

using Bytes = std::vector<uint8_t>;

// A record whose every byte is distinctive, so that a stray write shows.
Bytes PatternRecord() {
  Bytes bytes(1567);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

void Poke(Bytes& bytes, size_t offset, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) bytes[offset++] = v;
}

void PokeCounted(Bytes& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<uint8_t>(text.size());
  std::memcpy(bytes.data() + offset + 1, text.data(), text.size());
}

// RENEGADE.DAT's block with level B set up by hand from the layout.
Bytes ConfigBlock(bool addOnly, uint8_t primary, uint16_t expiryDays) {
  Bytes block(9471, 0xEE);
  PokeCounted(block, 0, "C:\\RG\\DATA");
  PokeCounted(block, 123, "C:\\RG\\LOGS");
  Poke(block, 2307, {0xEF, 0xBE});  // word 0: never used
  Poke(block, 2307 + 2 * 50, {0x34, 0x12});
  const size_t b = 7031 + 55;  // level B
  PokeCounted(block, b, "Regular User");
  Poke(block, b + 26, {primary, 40});
  Poke(block, b + 28, {0x02, 0, 0, 0});  // letter A
  Poke(block, b + 32, {0x20, 0, 0});     // flag 5
  Poke(block, b + 37, {0xD4, 0xC3, 0xB2, 0xA1});
  Poke(block, b + 41, {static_cast<uint8_t>(expiryDays), static_cast<uint8_t>(expiryDays >> 8)});
  Poke(block, b + 43, {0x77, static_cast<uint8_t>(addOnly ? 1 : 0)});
  // A level text whose length byte claims 10 characters: only 8 fit in the field.
  PokeCounted(block, b + 46, "ABCDEFGHIJ");
  return block;
}

HostConfig Decode(const Bytes& block) {
  HostConfig host;
  ClassicHostFormat().DecodeConfig(block, host);
  return host;
}

TEST(ClassicFormatTest, DecodesTheConfigurationBlock) {
  HostConfig host = Decode(ConfigBlock(true, 50, 30));
  EXPECT_EQ(host.dataDir, "C:\\RG\\DATA");
  EXPECT_EQ(host.logDir, "C:\\RG\\LOGS");
  EXPECT_EQ(host.LevelWordTable[0], 0);
  EXPECT_EQ(host.LevelWordTable[50], 0x1234);
  EXPECT_EQ(host.LevelWordTable[51], 0xEEEE);
  const ValidationLevel& b = LevelOf(host, 'B');
  EXPECT_EQ(b.description, "Regular User");
  EXPECT_EQ(b.primaryLevel, 50);
  EXPECT_EQ(b.secondaryLevel, 40);
  EXPECT_EQ(b.levelLong, 0xA1B2C3D4u);
  EXPECT_EQ(b.expiryDays, 30);
  EXPECT_EQ(b.levelByte, 0x77);
  EXPECT_TRUE(b.addOnly);
  EXPECT_EQ(b.levelText, "ABCDEFGH");
  // Anything but 0 in the add-only byte is true.
  Bytes block = ConfigBlock(false, 50, 0);
  block[7031 + 55 + 44] = 0x80;
  EXPECT_TRUE(LevelOf(Decode(block), 'B').addOnly);
}

// The caller's record before validation: letters B and C, flags 0, 12 and 21 unless others
// are given.
Bytes ApplicantRecord(const std::array<uint8_t, 3>& flags = {0x01, 0x10, 0x20}) {
  Bytes bytes = PatternRecord();
  Poke(bytes, 375, {0x0C, 0, 0, 0});
  std::copy(flags.begin(), flags.end(), bytes.begin() + 370);
  return bytes;
}

TEST(ClassicFormatTest, ApplyLevelChangesOnlyTheNamedBytes) {
  struct Case {
    const char* what;
    bool addOnly;
    uint8_t primary;
    uint16_t expiryDays;
    std::initializer_list<uint8_t> letters;  // at 375
    std::initializer_list<uint8_t> flags;    // at 370
    std::initializer_list<uint8_t> levelWord;
    std::array<uint8_t, 3> flagsBefore = {0x01, 0x10, 0x20};
  };
  const Case cases[] = {
      // Replaced: letter A only; flag 12 survives, 0 and 21 go; flag 5 is added.
      {"replace", false, 50, 30, {0x02, 0, 0, 0}, {0x20, 0x10, 0x00}, {0x34, 0x12}},
      // Added: letters A, B and C; flags 0, 12 and 21 stay; flag 5 is added.
      {"add only", true, 50, 30, {0x0E, 0, 0, 0}, {0x21, 0x10, 0x20}, {0x34, 0x12}},
      // Level 0 takes word 0 as 0, whatever the file holds there; no expiry days.
      {"level 0", false, 0, 0, {0x02, 0, 0, 0}, {0x20, 0x10, 0x00}, {0, 0}},
      // Every flag set: a replacing level keeps exactly 10 to 19, then adds flag 5.
      {"all flags",
       false,
       50,
       0,
       {0x02, 0, 0, 0},
       {0x20, 0xFC, 0x0F},
       {0x34, 0x12},
       {0xFF, 0xFF, 0xFF}},
      {"all flags, add only",
       true,
       50,
       0,
       {0x0E, 0, 0, 0},
       {0xFF, 0xFF, 0xFF},
       {0x34, 0x12},
       {0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    HostConfig host = Decode(ConfigBlock(c.addOnly, c.primary, c.expiryDays));
    const Bytes before = ApplicantRecord(c.flagsBefore);
    UserRecord record = ClassicHostFormat().DecodeUser(before);
    ASSERT_TRUE(ApplyLevel(host, 'B', record, DayNumber(1, 1, 1996)));

    Bytes expected = before;
    Poke(expected, 451, {c.primary, 40});
    Poke(expected, 375, c.letters);
    Poke(expected, 370, c.flags);
    Poke(expected, 417, c.levelWord);
    Poke(expected, 1551, {0xD4, 0xC3, 0xB2, 0xA1});
    PokeCounted(expected, 352, "ABCDEFGH");
    Poke(expected, 1563, {0x77});
    // 823046400 seconds: midnight at the start of 31 January 1996.
    if (c.expiryDays) Poke(expected, 1559, {0x00, 0xB1, 0x0E, 0x31});
    EXPECT_EQ(ClassicHostFormat().EncodeUser(record), expected) << c.what;
  }
}

TEST(ClassicFormatTest, ExpiryWrapsIn32Bits) {
  HostConfig host = Decode(ConfigBlock(false, 50, 65535));
  UserRecord record = ClassicHostFormat().DecodeUser(ApplicantRecord());
  ASSERT_TRUE(ApplyLevel(host, 'B', record, DayNumber(1, 1, 2030)));
  const int64_t exact = (int64_t{DayNumber(1, 1, 2030)} - 2440588 + 65535) * 86400;
  EXPECT_EQ(record.expiryTime, static_cast<int32_t>(static_cast<uint32_t>(exact)));
  EXPECT_LT(record.expiryTime, 0);
}

TEST(ClassicFormatTest, CountedStringsLongerThanTheirFieldAreCutAndKept) {
  Bytes bytes = PatternRecord();
  PokeCounted(bytes, 0, "Joe Caller");
  bytes[95] = 200;  // phone: a length byte far past the field's 12 characters
  std::memcpy(bytes.data() + 96, "555-123-4567XYZ", 15);
  bytes[316] = 255;  // note
  UserRecord record = ClassicHostFormat().DecodeUser(bytes);
  EXPECT_EQ(record.name, "Joe Caller");
  EXPECT_EQ(record.phone, "555-123-4567");
  EXPECT_EQ(record.note.size(), 35u);

  // Changing the password writes its field only; the odd length bytes stay as they were.
  ClassicHostFormat().SetPassword(record, "B3XY7");
  Bytes expected = bytes;
  PokeCounted(expected, 74, "B3XY7");
  EXPECT_EQ(ClassicHostFormat().EncodeUser(record), expected);

  // A text longer than the field is cut to it when written; bytes after it stay.
  record.note = std::string(50, 'n');
  expected[316] = 35;
  std::memset(expected.data() + 317, 'n', 35);
  EXPECT_EQ(ClassicHostFormat().EncodeUser(record), expected);
}

TEST(ClassicFormatTest, RejectionChangesLevelsAndNoteOnly) {
  Bytes bytes = PatternRecord();
  PokeCounted(bytes, 316, "A note that is longer than the new one");
  UserRecord record = ClassicHostFormat().DecodeUser(bytes);
  ClassicHostFormat().MarkRejected(record);
  Bytes expected = bytes;
  Poke(expected, 451, {10, 10});
  PokeCounted(expected, 316, "Rejected by TALMO.");
  EXPECT_EQ(ClassicHostFormat().EncodeUser(record), expected);
}

TEST(ClassicFormatTest, ApplicationFieldsComeFromTheirOffsets) {
  Bytes bytes = PatternRecord();
  PokeCounted(bytes, 95, "212-555-1234");
  PokeCounted(bytes, 108, "03/15/80");
  PokeCounted(bytes, 135, "12 Main Street");
  PokeCounted(bytes, 197, "12345-6789");
  ApplicationFields fields =
      ClassicHostFormat().ReadApplication(ClassicHostFormat().DecodeUser(bytes));
  EXPECT_EQ(fields.phone, "212-555-1234");
  EXPECT_EQ(fields.birthDate, "03/15/80");
  EXPECT_EQ(fields.street, "12 Main Street");
  EXPECT_EQ(fields.zipCode, "12345-6789");
}

// The quick read of every record's texts must give what the full decoding gives, in both
// layouts, for filler, over-long length bytes, the BBS's blank answers and a missing birth date.
TEST(HostFormatTest, RecordTextsAgreeWithTheDecodedRecord) {
  Bytes current(562);
  for (size_t i = 0; i < current.size(); ++i) current[i] = static_cast<uint8_t>(i * 5 + 1);
  Bytes blanks = current;
  PokeCounted(blanks, 74, " ");
  PokeCounted(blanks, 168, " ");
  Poke(blanks, 418, {0x01, 0x80, 0x16, 0x80});  // -2145916799: not given
  Bytes dated = current;
  Poke(dated, 418, {0x01, 0x38, 0x30, 0x13});  // 321926401: 15 March 1980
  Bytes overLong = PatternRecord();
  for (size_t offset : {0u, 95u, 108u, 135u, 197u, 316u}) overLong[offset] = 255;
  const struct {
    const HostFormat& format;
    Bytes bytes;
  } cases[] = {{ClassicHostFormat(), PatternRecord()},
               {ClassicHostFormat(), overLong},
               {CurrentHostFormat(), current},
               {CurrentHostFormat(), blanks},
               {CurrentHostFormat(), dated}};
  for (const auto& c : cases) {
    RecordTexts texts;
    c.format.ReadRecordTexts(c.bytes, &texts);
    const UserRecord record = c.format.DecodeUser(c.bytes);
    const ApplicationFields fields = c.format.ReadApplication(record);
    EXPECT_EQ(texts.name, record.name);
    EXPECT_EQ(texts.note, record.note);
    EXPECT_EQ(texts.street, fields.street);
    if (texts.birthYear) {
      EXPECT_EQ(ScanBirthYear(*texts.birthYear, 2026), ScanBirthDate(fields.birthDate, 2026));
    } else {
      EXPECT_EQ(texts.birthDate, fields.birthDate);
    }
    EXPECT_EQ(texts.phone, fields.phone);
    EXPECT_EQ(texts.zipCode, fields.zipCode);
    EXPECT_EQ(texts.securityLevel, record.primaryLevel);
    // What lies past the end of the texts changes none of them.
    Bytes past = c.bytes;
    for (size_t i = c.format.RecordTextsEnd(); i < past.size(); ++i) past[i] ^= 0xFF;
    RecordTexts pastTexts;
    c.format.ReadRecordTexts(past, &pastTexts);
    EXPECT_EQ(
        std::tie(pastTexts.name, pastTexts.note, pastTexts.street, pastTexts.birthDate,
                 pastTexts.birthYear, pastTexts.phone, pastTexts.zipCode, pastTexts.securityLevel),
        std::tie(texts.name, texts.note, texts.street, texts.birthDate, texts.birthYear,
                 texts.phone, texts.zipCode, texts.securityLevel));
    for (int64_t index : {0, 1})
      EXPECT_EQ(c.format.Searchable(past, index), c.format.Searchable(c.bytes, index));
  }
  RecordTexts dateTexts;
  CurrentHostFormat().ReadRecordTexts(dated, &dateTexts);
  EXPECT_EQ(dateTexts.birthYear, 1980);
}

}  // namespace
}  // namespace talmo
