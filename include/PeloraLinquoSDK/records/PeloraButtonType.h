// The buttons whose look can be set, with their key texts.
#pragma once

namespace pelora {

enum class PeloraButtonType { submit, continue_, next, cancel, resend, close };

// "SUBMIT", "CONTINUE", "NEXT", "CANCEL", "RESEND", and the empty text for close.
inline const char* string(PeloraButtonType type) {
  switch (type) {
    case PeloraButtonType::submit:
      return "SUBMIT";
    case PeloraButtonType::continue_:
      return "CONTINUE";
    case PeloraButtonType::next:
      return "NEXT";
    case PeloraButtonType::cancel:
      return "CANCEL";
    case PeloraButtonType::resend:
      return "RESEND";
    case PeloraButtonType::close:
      return "";
  }
  return "";
}

}  // namespace pelora
