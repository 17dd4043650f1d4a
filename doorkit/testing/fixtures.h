// Why a test of the real Renegade 1.25 files skips where they are absent: they are used from the
// shared folder beside the repository, never copied into it, so a lone clone lacks them.
#pragma once

#define TALMO_NO_FIXTURES_REASON                                                     \
  "skipped: it needs the real Renegade 1.25 files, used from " TALMO_SHARED_FIXTURES \
  "/renegade-1.25 beside the repository, and they are not there"
