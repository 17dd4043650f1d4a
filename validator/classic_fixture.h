// Classic host BBS files written byte by byte from the layout, for tests: they are an
// independent source, never the door's own encoder. RENEGADE.DAT names C:\RG\DATA for
// USERS.DAT and C:\RG\LOGS\ for SYSOP.LOG, so the files belong under the directory of drive C.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace talmo::testbbs {

using Bytes = std::vector<uint8_t>;

inline void Poke(Bytes& bytes, size_t offset, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) bytes[offset++] = v;
}

inline void PokeCounted(Bytes& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<uint8_t>(text.size());
  std::memcpy(bytes.data() + offset + 1, text.data(), text.size());
}

// A 32-bit number, least significant byte first.
inline void PokeLong(Bytes& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One applicant's record of 1567 bytes; every byte not set here is distinctive filler.
struct User {
  std::string name;
  std::string phone = "212-634-5789";
  std::string birthDate = "03/15/80";
  std::string street = "12 Main Street";
  std::string zipCode = "12345-6789";

  Bytes Encode(uint8_t seed = 0) const {
    Bytes bytes(1567);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3 + seed);
    PokeCounted(bytes, 0, name);
    PokeCounted(bytes, 74, "OLDPASS");
    PokeCounted(bytes, 95, phone);
    PokeCounted(bytes, 108, birthDate);
    PokeCounted(bytes, 135, street);
    PokeCounted(bytes, 197, zipCode);
    PokeCounted(bytes, 316, "New applicant");
    Poke(bytes, 370, {0x01, 0x10, 0x20});  // flags 0, 12 and 21
    Poke(bytes, 375, {0x0C, 0, 0, 0});     // letters B and C
    Poke(bytes, 451, {5, 5});
    return bytes;
  }
};

// RENEGADE.DAT: USERS.DAT in C:\RG\DATA, SYSOP.LOG in C:\RG\LOGS\ (with its final backslash),
// level B "Regular User" (security 50) and level C "Visiting SysOp" (security 80, add only).
inline Bytes RenegadeDat() {
  Bytes block(9471, 0);
  PokeCounted(block, 0, "C:\\RG\\DATA");
  PokeCounted(block, 123, "C:\\RG\\LOGS\\");
  Poke(block, 2307 + 2 * 50, {0x34, 0x12});
  Poke(block, 2307 + 2 * 80, {0x78, 0x56});
  const size_t b = 7031 + 55, c = 7031 + 2 * 55;
  PokeCounted(block, b, "Regular User");
  Poke(block, b + 26, {50, 40, 0x02, 0, 0, 0, 0x20, 0, 0});  // letter A; flag 5
  Poke(block, b + 41, {30, 0});                              // 30 days
  PokeCounted(block, b + 46, "REGULAR");
  PokeCounted(block, c, "Visiting SysOp");
  Poke(block, c + 26, {80, 70, 0x00, 0x00, 0x00, 0x04});  // letter Z (code 90: byte 3, bit 2)
  Poke(block, c + 44, {1});
  PokeCounted(block, c + 46, "SYSOP");
  return block;
}

// What an accepted application leaves in a record of User::Encode() on this BBS: level B
// applied (letter A replaces B and C, flag 12 kept and flag 5 added), the given expiry time and
// the note.
inline void PokeAccepted(Bytes& record, uint32_t expiry) {
  Poke(record, 451, {50, 40});
  Poke(record, 375, {0x02, 0, 0, 0});
  Poke(record, 370, {0x20, 0x10, 0x00});
  Poke(record, 417, {0x34, 0x12});
  PokeLong(record, 1551, 0);
  PokeCounted(record, 352, "REGULAR");
  Poke(record, 1563, {0});
  PokeLong(record, 1559, expiry);
  PokeCounted(record, 316, "Validated by TALMO.");
}

// What a rejected application leaves in a record: both levels 10 and the note.
inline void PokeRejected(Bytes& record) {
  Poke(record, 451, {10, 10});
  PokeCounted(record, 316, "Rejected by TALMO.");
}

// Seconds from 1970 to the midnight that starts the day lying days after today's local date:
// the expiry time a level of that many days gives when it is applied today.
inline uint32_t ExpiryAfter(int days) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::tm midnight{};
  midnight.tm_year = local.tm_year;
  midnight.tm_mon = local.tm_mon;
  midnight.tm_mday = local.tm_mday + days;
  return static_cast<uint32_t>(timegm(&midnight));
}

// Users as USERS.DAT holds them, one after the other; each record gets its own filler.
inline Bytes UsersDat(const std::vector<User>& users) {
  Bytes bytes;
  uint8_t seed = 0;
  for (const User& user : users) {
    Bytes record = user.Encode(seed++);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

}  // namespace talmo::testbbs
