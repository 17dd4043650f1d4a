// Present-day Renegade files into the door's decoders: the first byte picks the file kind, the
// rest is the file. Any bytes must decode without reading past a field, and a level applied to
// a record must leave the record's size alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "doorkit/session/le_bytes.h"
#include "validator/current_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talmo;
  if (size == 0) return 0;
  std::span<const uint8_t> body(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      std::vector<uint8_t> config(body.begin(), body.end());
      config.resize(kCurrentConfigSize);
      DecodeCurrentConfig(config);
      break;
    }
    case 1: {
      // A user record followed by a VALIDATE.DAT.
      std::vector<uint8_t> record(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                   body.size(), kCurrentUserSize)));
      record.resize(kCurrentUserSize);
      auto levels =
          DecodeCurrentLevels(body.size() > kCurrentUserSize ? body.subspan(kCurrentUserSize)
                                                             : std::span<const uint8_t>());
      DecodeCurrentApplication(record);
      std::array<int32_t, 256> timeAllow{};
      for (const CurrentLevel& level : levels) {
        ApplyCurrentLevel(record, levels, level.key, timeAllow, 0);
      }
      if (record.size() != kCurrentUserSize) std::abort();
      break;
    }
    case 2: {
      std::vector<uint8_t> list = AddToBbsList(body, CurrentBbsListEntry{});
      if (list.size() != body.size() + kCurrentBbsListSize) std::abort();
      break;
    }
    default:
      FindNodeOfUser(body, 1, "A");
      BirthDateText(body.size() >= 4 ? le::ReadI32(body, 0) : 0);
      break;
  }
  return 0;
}
