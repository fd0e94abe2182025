// The label file: whatever the file holds, what loads from it saves as a
// strict JSON document that loads back to the same map and saves to the
// same text.
#include "check.h"
#include "store/storage.h"

#include <boost/json/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::QuietLogger();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  corvane::store::StorageST first("/nonexistent/labels.json");
  // A decoding error keeps what was read before it; that map is saved too.
  first.Decode(text);
  const std::string saved = first.Encode();

  boost::system::error_code ec;
  boost::json::parse(saved, ec);  // strict: valid UTF-8, no comments
  FUZZ_CHECK(!ec, "the saved file is not JSON");

  corvane::store::StorageST second("/nonexistent/labels.json");
  FUZZ_CHECK(!second.Decode(saved), "the saved file does not load");
  FUZZ_CHECK(second.Labels() == first.Labels(), "the saved file loads another map");
  FUZZ_CHECK(second.Encode() == saved, "saving again gives another text");
  return 0;
}
