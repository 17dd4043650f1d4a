// The telnet layer of a caller link on a TCP socket: strips commands and option negotiation from
// what the caller sends, answers the options it is asked about, and escapes byte 255 on output.
// Pure byte transformation; the link device does the I/O.
//
// Where it departs from a full implementation: the only options it performs are ECHO and
// SUPPRESS-GO-AHEAD on its own side (offered at open) and SUPPRESS-GO-AHEAD on the caller's side;
// every other request is refused the first time it comes, and then ignored: a caller repeating a
// request it has had its answer to cannot make the door queue answers without end. Subnegotiations
// are read and dropped whole. A lone CR in output is sent as it is (terminals take it without the
// NUL).
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace talmo {

namespace telnet {
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

class TelnetFilter {
 public:
  // What the link sends when it opens: IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD.
  static std::string Offer();

  // Appends byte to out as it must travel on the wire (255 doubled).
  static void Encode(uint8_t byte, std::string* out);

  // Takes bytes as they arrive (split anywhere): the caller's data goes to data, answers to the
  // caller's option requests go to replies.
  void Receive(std::string_view bytes, std::string* data, std::string* replies);

 private:
  enum class State : uint8_t { kData, kCommand, kOption, kSub, kSubCommand };
  void Negotiate(uint8_t verb, uint8_t option, std::string* replies);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  // The byte before was a CR of the caller's data: a NUL or LF after it is dropped.
  bool afterCr_ = false;
  // Our side's ECHO and SUPPRESS-GO-AHEAD (offered, so on), and the caller's SUPPRESS-GO-AHEAD.
  bool ourEcho_ = true;
  bool ourSuppressGoAhead_ = true;
  bool theirSuppressGoAhead_ = false;
  // Options of each side already refused (WONT sent for a DO, DONT for a WILL).
  std::bitset<256> refusedOurs_;
  std::bitset<256> refusedTheirs_;
};

}  // namespace talmo
