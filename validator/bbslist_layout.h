// Where the fields lie in the records of the two BBS lists, for the door that writes them and
// talmo-show that reads them.
#pragma once

#include <cstddef>

#include "validator/hostbytes.h"

namespace talmo {

// BBSBASE.DAT, the classic list: 145-byte records of counted strings alone.
namespace bbsbase_record {
inline constexpr size_t kSize = 145;
inline constexpr hostbytes::CountedField kName{0, 40}, kNumber{41, 12}, kSoftware{54, 8},
    kMaxBaud{63, 5}, kFeatures{69, 75};
static_assert(kFeatures.End() == kSize);
}  // namespace bbsbase_record

// BBSLIST.DAT, the present-day list: 595-byte records; numbers are little-endian longs.
namespace bbslist_record {
inline constexpr size_t kSize = 595;
inline constexpr size_t kNumber = 0, kUserId = 4, kDateAdded = 353, kDateEdited = 357;
inline constexpr hostbytes::CountedField kName{8, 30}, kSysop{39, 30}, kTelnet{70, 60},
    kWeb{131, 60}, kPhone{192, 20}, kSoftware{213, 8}, kSpeed{222, 8}, kDescription1{231, 60},
    kDescription2{292, 60};
static_assert(kName.End() == kSysop.offset && kDescription2.End() == kDateAdded);
}  // namespace bbslist_record

}  // namespace talmo
