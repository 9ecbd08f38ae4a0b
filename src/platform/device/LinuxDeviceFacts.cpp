/*
 * Answers device queries from libc calls, environment variables and the platform layer's Screen
 * and Font. The file-local helpers turn raw system data into optionals or strings, and the methods
 * assemble those into the fact structs, so a failed lookup surfaces as an empty value. Two results
 * are kept: the uname record for the whole process and the interface list for each object. Locale,
 * time zone, screen and font sizes are read again on each call, so they follow later changes.
 */
#include "platform/device/LinuxDeviceFacts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"

namespace pelora::platform {
namespace {

// The system's name, release and machine can't change while the process runs, so the system is asked once.
const std::optional<utsname>& systemIdentity() {
  // A failed uname is remembered too: the static is initialised once, so the name, release and
  // machine then stay unavailable until the process ends.
  static const std::optional<utsname> identity = []() -> std::optional<utsname> {
    utsname info{};
    if (uname(&info) != 0) return std::nullopt;
    return info;
  }();
  return identity;
}

// The text getnameinfo(NI_NUMERICHOST) gives for an address. The scope of a link-local IPv6 address is named from
// the interface list already in hand: getnameinfo would open a socket per such address to ask for the name.
std::string numericHost(const sockaddr* address, const std::map<unsigned, std::string>& names) {
  // INET6_ADDRSTRLEN is also long enough for IPv4 text, so one buffer serves both branches.
  char text[INET6_ADDRSTRLEN] = {0};
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? std::string(text) : std::string();
  }
  // Any family but AF_INET is read as IPv6 here, so callers must pass only those two.
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
  if (!inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) return {};
  std::string out = text;
  const unsigned scope = in6->sin6_scope_id;
  if (scope == 0) return out;
  out += '%';
  // Only link-local scopes are interface indexes that can be named. With index 2 mapped to "eth0",
  // fe80::1 in scope 2 becomes "fe80::1%eth0"; an address of another kind, or an index with no
  // name, gets "%2".
  if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) || IN6_IS_ADDR_MC_LINKLOCAL(&in6->sin6_addr)) {
    auto name = names.find(scope);
    char asked[IF_NAMESIZE] = {0};
    if (name != names.end()) return out + name->second;
    if (if_indextoname(scope, asked) != nullptr) return out + asked;
  }
  return out + std::to_string(scope);
}

std::optional<std::string> unameField(std::string (*pick)(const utsname&)) {
  const auto& info = systemIdentity();
  if (!info) return std::nullopt;
  std::string value = pick(*info);
  if (value.empty()) return std::nullopt;
  return value;
}

// A variable set to nothing yields an empty string, which differs from the empty optional of an
// unset one.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The unsigned char matters: std::isalpha is undefined for negative values, which a plain char can
// hold for non-ASCII bytes. Empty text counts as false.
bool allAlpha(const std::string& s) {
  for (unsigned char c : s) {
    if (!std::isalpha(c)) return false;
  }
  return !s.empty();
}

bool allDigits(const std::string& s) {
  for (unsigned char c : s) {
    if (!std::isdigit(c)) return false;
  }
  return !s.empty();
}

struct LanguageTag {
  std::optional<std::string> language;
  std::optional<std::string> region;
};

// Reads "ll[_RR][.codeset][@modifier]" (also "ll-RR"). "C", "POSIX" and anything else unrecognised give nothing.
LanguageTag parsePosixLocale(const std::string& text) {
  // "de_CH.UTF-8@euro" is cut to "de_CH", then split into "de" and "CH". Without a separator the
  // whole core is the language.
  std::string core = text.substr(0, text.find_first_of(".@"));
  const auto sep = core.find_first_of("_-");
  std::string language = core.substr(0, sep);
  std::string region = sep == std::string::npos ? std::string() : core.substr(sep + 1);
  LanguageTag tag;
  // The length limit of two or three letters is what turns away "C" and "POSIX".
  if (language.size() < 2 || language.size() > 3 || !allAlpha(language)) return tag;
  for (auto& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  tag.language = language;
  // Two letters or three digits are accepted, so "es_419" keeps its region. In "zh_Hans_CN" the
  // remainder "Hans_CN" fits neither form, and only "zh" is kept.
  if ((region.size() == 2 && allAlpha(region)) || (region.size() == 3 && allDigits(region))) {
    for (auto& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    tag.region = region;
  }
  return tag;
}

// Requires tag.language to be set; both uses in locale() check it first.
std::string joined(const LanguageTag& tag) { return *tag.language + (tag.region ? "-" + *tag.region : ""); }

// The locale in force for messages, by POSIX precedence. Empty when none is set.
std::string effectiveLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty value counts as unset, so LC_ALL="" falls through to LC_MESSAGES.
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

}  // namespace

std::optional<std::string> LinuxDeviceFacts::osName() const {
  return unameField([](const utsname& u) { return std::string(u.sysname); });
}

std::optional<std::string> LinuxDeviceFacts::osVersion() const {
  return unameField([](const utsname& u) { return std::string(u.release); });
}

std::optional<std::string> LinuxDeviceFacts::machineIdentifier() const {
  return unameField([](const utsname& u) { return std::string(u.machine); });
}

std::optional<std::string> LinuxDeviceFacts::environmentVariable(const std::string& name) const {
  return env(name.c_str());
}

LocaleFacts LinuxDeviceFacts::locale() const {
  LocaleFacts facts;
  const LanguageTag current = parsePosixLocale(effectiveLocaleName());
  facts.languageCode = current.language;
  facts.regionCode = current.region;
  // GNU gettext's LANGUAGE lists the user's languages in order of preference.
  const std::string list = env("LANGUAGE").value_or("");
  size_t start = 0;
  // For "de_CH:en" (8 characters) the first pass ends at 5 and adds "de-CH", the second starts at
  // 6, ends at 8 and adds "en", and start becomes 9, ending the loop. An empty list takes one pass
  // that adds nothing.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    const LanguageTag tag = parsePosixLocale(list.substr(start, end - start));
    if (tag.language) facts.preferredLanguages.push_back(joined(tag));
    start = end + 1;
  }
  if (facts.preferredLanguages.empty() && current.language) facts.preferredLanguages.push_back(joined(current));
  return facts;
}

TimeZoneFacts LinuxDeviceFacts::timeZone() const {
  TimeZoneFacts facts;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // On failure the offset stays 0 with no abbreviation, so a missing abbreviation is the only hint
  // that the offset may not be real.
  if (localtime_r(&now, &local) == nullptr) return facts;
  facts.offsetSeconds = local.tm_gmtoff;
  if (local.tm_zone != nullptr && local.tm_zone[0] != '\0') facts.abbreviation = std::string(local.tm_zone);
  return facts;
}

std::vector<NetworkInterfaceAddress> LinuxDeviceFacts::networkInterfaces() const {
  // A failed listing is kept as an empty list and not retried. After this call nothing writes
  // interfaces_ again, so concurrent callers can copy it without a lock.
  std::call_once(interfacesListed_, [this] { interfaces_ = listNetworkInterfaces(); });
  return interfaces_;
}

std::vector<NetworkInterfaceAddress> LinuxDeviceFacts::listNetworkInterfaces() {
  std::vector<NetworkInterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  // Every link comes with a packet entry that carries its index.
  std::map<unsigned, std::string> names;
  // Names are gathered in a pass of their own because an address entry may precede the packet
  // entry of its link.
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr != nullptr && entry->ifa_name != nullptr && entry->ifa_addr->sa_family == AF_PACKET) {
      names.emplace(static_cast<unsigned>(reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr)->sll_ifindex),
                    entry->ifa_name);
    }
  }
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs leaves ifa_addr null for an interface without an address.
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    out.push_back({entry->ifa_name, family == AF_INET ? AddressFamily::ipv4 : AddressFamily::ipv6,
                   numericHost(entry->ifa_addr, names)});
  }
  freeifaddrs(list);
  return out;
}

std::optional<UserInterfaceIdiom> LinuxDeviceFacts::userInterfaceIdiom() const {
  switch (Screen::main().userInterfaceIdiom()) {
    case 0:
      return UserInterfaceIdiom::phone;
    case 1:
      return UserInterfaceIdiom::pad;
    case 2:
      return UserInterfaceIdiom::tv;
    case 3:
      return UserInterfaceIdiom::carPlay;
    case 5:
      return UserInterfaceIdiom::mac;
    // Value 4 has no counterpart in the enum and ends up here with anything else unknown.
    default:
      return UserInterfaceIdiom::unspecified;
  }
}

std::optional<ScreenFacts> LinuxDeviceFacts::mainScreen() const {
  const Screen& screen = Screen::main();
  const Rect bounds = screen.bounds();
  return ScreenFacts{bounds.size.width, bounds.size.height, screen.scale()};
}

FontFacts LinuxDeviceFacts::fonts() const {
  FontFacts facts;
  facts.systemFontName = Font::systemFontName;
  facts.systemFontFamilyNames = {Font::systemFontName, Font::boldSystemFontName};
  // The sizes the host set for its display (a phone's until it does).
  const Font::StandardSizes sizes = Font::standardSizes();
  facts.labelFontSize = sizes.label;
  facts.buttonFontSize = sizes.button;
  facts.smallSystemFontSize = sizes.smallSystem;
  facts.systemFontSize = sizes.system;
  return facts;
}

}  // namespace pelora::platform
