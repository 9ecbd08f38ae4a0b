// A locale whose decimal separator is a comma, made the process's C and C++ global locale for a test's scope, as a
// GTK host on a German, French or Spanish desktop has it. For the tests that read and write numbers as text.
#pragma once

#include <clocale>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>

namespace pelora::testsupport {

class CommaLocale {
 public:
  // The first installed locale among a few with a decimal comma; none when the system has none of them
  // (scripts/deps.sh makes de_DE.UTF-8).
  static std::optional<std::string> available() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "es_ES.UTF-8", "de_DE", "fr_FR"}) {
      try {
        std::locale probe(name);
        if (std::use_facet<std::numpunct<char>>(probe).decimal_point() == ',') return std::string(name);
      } catch (const std::runtime_error&) {
        // not installed
      }
    }
    return std::nullopt;
  }

  // Switches to `name` (one available() returned); the destructor restores the classic locale.
  explicit CommaLocale(const std::string& name) {
    std::locale::global(std::locale(name));  // also sets the C library's locale, as GTK's start-up does
  }
  ~CommaLocale() { std::locale::global(std::locale::classic()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
};

}  // namespace pelora::testsupport
