// The written IPv4 forms and what each reads as, shared by the Linux and the
// Windows unit tests: both platforms must read every one of them alike.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::testcases {

struct DottedQuadCase {
  const char* name;
  std::string text;
  std::optional<std::string> address;  // as written back; nullopt: refused
};

inline void PrintTo(const DottedQuadCase& c, std::ostream* os) { *os << c.name; }

inline const std::vector<DottedQuadCase>& DottedQuadCases() {
  static const std::vector<DottedQuadCase> cases{
      {"Plain", "192.168.1.20", "192.168.1.20"},
      {"Zeros", "0.0.0.0", "0.0.0.0"},
      {"Highest", "255.255.255.255", "255.255.255.255"},
      {"ThreeDigitParts", "100.200.250.199", "100.200.250.199"},
      {"Empty", "", std::nullopt},
      {"LeadingZero", "127.0.0.01", std::nullopt},
      {"LeadingZeros", "192.168.001.020", std::nullopt},
      {"DoubleZero", "10.00.0.1", std::nullopt},
      {"FourDigits", "10.0.0.0001", std::nullopt},
      {"PartAbove255", "127.0.0.256", std::nullopt},
      {"ShortForm", "127.1", std::nullopt},
      {"ThreeParts", "10.0.1", std::nullopt},
      {"OnePart", "2130706433", std::nullopt},
      {"FiveParts", "1.2.3.4.5", std::nullopt},
      {"EmptyPart", "1..2.3", std::nullopt},
      {"TrailingDot", "1.2.3.4.", std::nullopt},
      {"LeadingDot", ".1.2.3.4", std::nullopt},
      {"Hex", "0x7f.0.0.1", std::nullopt},
      {"Sign", "+1.2.3.4", std::nullopt},
      {"SpaceAround", " 1.2.3.4", std::nullopt},
      {"SpaceAfter", "1.2.3.4 ", std::nullopt},
      {"Letters", "a.b.c.d", std::nullopt},
      {"Ipv6", "::1", std::nullopt},
      {"MappedIpv6", "::ffff:1.2.3.4", std::nullopt},
      {"Port", "1.2.3.4:80", std::nullopt},
  };
  return cases;
}

}  // namespace corvane::testcases
