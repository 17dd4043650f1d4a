#include "doorkit/terminal/input.h"

#include <algorithm>
#include <string>
#include <vector>

namespace talmo {

bool ReadLocalKeyboard(const Input& in) {
  InputState& input = in.state;
  Clock& clock = in.comm.timer.clock;
  std::vector<Key> keys;
  bool took = false;
  // A byte decodes to a key at most, bar an ESC that a byte after it shows to be alone.
  const size_t room = kLocalKeyCapacity - std::min(kLocalKeyCapacity, input.localKeys.size() + 1);
  if (!input.localEnded && room > 0) {
    std::string bytes;
    if (!in.console.ReadAvailable(&bytes, room)) input.localEnded = true;
    took = !bytes.empty();
    if (took) {
      input.decoder.Feed(bytes, keys);
      input.lastLocalBytesMicros = clock.MonotonicMicros();
    }
  }
  // A full buffer leaves the rest of a sequence unread: it is not late.
  if (input.decoder.Pending() && (room > 0 || input.localEnded) &&
      (input.localEnded ||
       clock.MonotonicMicros() - input.lastLocalBytesMicros >= kLoneEscapeMicros))
    input.decoder.Timeout(keys);
  input.localKeys.insert(input.localKeys.end(), keys.begin(), keys.end());
  return took;
}

Key TakeLocalKey(InputState& input) {
  const Key key = input.localKeys.front();
  input.localKeys.pop_front();
  return key;
}

void CheckSignals(const Input& input) {
  DoorSession& session = input.comm.session;
  EndIfTerminationRequested(session, input.comm.waiter);
  if (input.comm.waiter.HangupReceived() && !session.Local) input.state.hangupSignalled = true;
}

bool CarrierPresent(const Input& input) {
  DoorSession& session = input.comm.session;
  if (session.Local) return !input.state.localEnded;
  if (input.state.hangupSignalled && session.CheckCarrier) {
    session.HungUp = true;
    return false;
  }
  return CarrierDetect(input.comm);
}

int64_t LocalKeyDeadlineMicros(const Input& in) {
  const InputState& input = in.state;
  if (!input.decoder.Pending() || input.localEnded) return -1;
  return input.lastLocalBytesMicros + kLoneEscapeMicros;
}

}  // namespace talmo
