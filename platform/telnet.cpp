#include "platform/telnet.h"

namespace talmo {

using namespace telnet;

namespace {

void Reply(std::string* replies, uint8_t verb, uint8_t option) {
  replies->push_back(static_cast<char>(kIac));
  replies->push_back(static_cast<char>(verb));
  replies->push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetFilter::Offer() {
  std::string offer;
  Reply(&offer, kWill, kEcho);
  Reply(&offer, kWill, kSuppressGoAhead);
  return offer;
}

void TelnetFilter::Encode(uint8_t byte, std::string* out) {
  out->push_back(static_cast<char>(byte));
  if (byte == kIac) out->push_back(static_cast<char>(kIac));
}

void TelnetFilter::Negotiate(uint8_t verb, uint8_t option, std::string* replies) {
  // Each request is answered only when it would change an option's state, so that two sides
  // answering each other can never loop.
  bool* ours = option == kEcho              ? &ourEcho_
               : option == kSuppressGoAhead ? &ourSuppressGoAhead_
                                            : nullptr;
  switch (verb) {
    case kDo:
      if (ours == nullptr) {
        if (!refusedOurs_.test(option)) Reply(replies, kWont, option);
        refusedOurs_.set(option);
      } else if (!*ours) {
        *ours = true;
        Reply(replies, kWill, option);
      }
      break;
    case kDont:
      if (ours != nullptr && *ours) {
        *ours = false;
        Reply(replies, kWont, option);
      }
      break;
    case kWill:
      if (option != kSuppressGoAhead) {
        if (!refusedTheirs_.test(option)) Reply(replies, kDont, option);
        refusedTheirs_.set(option);
      } else if (!theirSuppressGoAhead_) {
        theirSuppressGoAhead_ = true;
        Reply(replies, kDo, option);
      }
      break;
    case kWont:
      if (option == kSuppressGoAhead && theirSuppressGoAhead_) {
        theirSuppressGoAhead_ = false;
        Reply(replies, kDont, option);
      }
      break;
    default:
      break;
  }
}

void TelnetFilter::Receive(std::string_view bytes, std::string* data, std::string* replies) {
  for (char c : bytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
          break;
        }
        if (afterCr_ && (byte == 0 || byte == '\n')) {
          afterCr_ = false;
          break;
        }
        afterCr_ = byte == '\r';
        data->push_back(c);
        break;
      case State::kCommand:
        if (byte == kIac) {
          // An escaped 255 is data.
          afterCr_ = false;
          data->push_back(c);
          state_ = State::kData;
        } else if (byte >= kWill) {
          verb_ = byte;
          state_ = State::kOption;
        } else if (byte == kSb) {
          state_ = State::kSub;
        } else {
          // NOP, GA, AYT, BRK and the other two-byte commands carry nothing for the door.
          state_ = State::kData;
        }
        break;
      case State::kOption:
        Negotiate(verb_, byte, replies);
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == kIac) state_ = State::kSubCommand;
        break;
      case State::kSubCommand:
        // IAC SE ends the subnegotiation; IAC IAC is an escaped byte inside it.
        state_ = byte == kSe ? State::kData : State::kSub;
        break;
    }
  }
}

}  // namespace talmo
