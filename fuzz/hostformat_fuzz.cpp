// RENEGADE.DAT blocks and USERS.DAT records of the classic layout into the door's decoders and
// the scans that judge the application: nothing may read past a field, and a record written
// back unchanged must give back exactly the bytes that were read.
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

  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    UserRecord changed = record;
    ApplyLevel(host, letter, changed, 2450084);
    if (format.EncodeUser(changed).size() != format.UserRecordSize()) std::abort();
  }
  return 0;
}
