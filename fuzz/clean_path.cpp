// The static files' path cleaning, fed as the server feeds it (the URL path
// after percent-decoding): the result is rooted, holds no "." or ".." and
// no empty segment, and cleaning it again changes nothing.
#include "check.h"
#include "http/context.h"
#include "http/static_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void checkClean(std::string_view input) {
  const std::string clean = corvane::http::CleanPath(input);
  FUZZ_CHECK(!clean.empty() && clean.front() == '/', "does not start with /");
  if (clean != "/") {
    FUZZ_CHECK(clean.back() != '/', "ends with /");
    std::size_t start = 1;
    while (start <= clean.size()) {
      std::size_t end = clean.find('/', start);
      if (end == std::string::npos) end = clean.size();
      const std::string_view segment(clean.data() + start, end - start);
      FUZZ_CHECK(!segment.empty(), "empty segment");
      FUZZ_CHECK(segment != "." && segment != "..", "dot segment");
      start = end + 1;
    }
  }
  FUZZ_CHECK(corvane::http::CleanPath(clean) == clean, "cleaning twice changes the path");
  FUZZ_CHECK(clean.size() <= input.size() + 1, "cleaning made the path longer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  checkClean(raw);
  if (auto decoded = corvane::http::UrlDecode(raw, false)) checkClean(*decoded);
  return 0;
}
