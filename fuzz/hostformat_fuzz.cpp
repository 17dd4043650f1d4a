// RENEGADE.DAT blocks and USERS.DAT records of the classic layout into the door's decoders and
// the scans that judge the application: nothing may read past a field, and a record written
// back unchanged must give back exactly the bytes that were read. In both layouts the searches'
// quick read of a record's name and phone must lie inside the record and agree with the full
// decoding of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "validator/hostformat.h"
#include "validator/scans.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talmo;
  const HostFormat& format = ClassicHostFormat();
  std::vector<uint8_t> block(data, data + size);
  block.resize(format.ConfigBlockSize());
  HostConfig host;
  format.DecodeConfig(block, host);

  std::vector<uint8_t> bytes(data, data + size);
  bytes.resize(format.UserRecordSize());
  UserRecord record = format.DecodeUser(bytes);
  if (format.EncodeUser(record) != bytes) std::abort();

  ApplicationFields fields = format.ReadApplication(record);
  ScanStreet(fields.street);
  ScanBirthDate(fields.birthDate, 1995);
  ScanBirthDate(fields.birthDate, 2026);
  ScanZipCode(fields.zipCode);
  ScanPhone(fields.phone);

  for (const HostFormat* each : {&ClassicHostFormat(), &CurrentHostFormat()}) {
    std::vector<uint8_t> user(data, data + size);
    user.resize(each->UserRecordSize());
    const NameAndPhone quick = each->ReadNameAndPhone(user);
    const uint8_t* first = user.data();
    const uint8_t* last = user.data() + user.size();
    for (std::string_view text : {quick.name, quick.phone}) {
      const auto* at = reinterpret_cast<const uint8_t*>(text.data());
      if (!text.empty() && (at < first || at + text.size() > last)) std::abort();
    }
    const UserRecord full = each->DecodeUser(user);
    if (quick.name != full.name || quick.phone != full.phone) std::abort();
    RecordTexts texts;
    each->ReadRecordTexts(user, &texts);
    const ApplicationFields application = each->ReadApplication(full);
    if (texts.name != full.name || texts.note != full.note || texts.street != application.street ||
        (texts.birthYear
             ? ScanBirthYear(*texts.birthYear, 2026) != ScanBirthDate(application.birthDate, 2026)
             : texts.birthDate != application.birthDate) ||
        texts.phone != application.phone || texts.zipCode != application.zipCode ||
        texts.securityLevel != full.primaryLevel)
      std::abort();
    each->Searchable(user, 1);
  }

  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    UserRecord changed = record;
    // A level the BBS would refuse leaves the record as it was: either way it encodes whole.
    static_cast<void>(ApplyLevel(host, letter, changed, 2450084));
    if (format.EncodeUser(changed).size() != format.UserRecordSize()) std::abort();
  }
  return 0;
}
