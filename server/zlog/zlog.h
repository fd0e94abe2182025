// The one process-wide structured logger.
//
// Every server package logs through `zlog::Logger` directly: one call gives a
// level, a fixed message and typed fields. A line is formatted by the caller's
// thread and handed to the destination as one write.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <cstddef>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

namespace corvane::zlog {

// Where a log call was made. The standard type where the library offers it;
// clang 14 with libstdc++ 12 (the fuzzing build) lacks the builtin that
// libstdc++'s version needs, so there the older builtins fill in.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint_least32_t line = __builtin_LINE()) noexcept {
    SourceLocation loc;
    loc.file_ = file;
    loc.line_ = line;
    return loc;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};
#endif

enum class Level { Debug = 0, Info, Warn, Error, Fatal };

// One key and its value, already encoded as compact JSON text.
struct Field {
  std::string key;
  std::string json;
};

// The most bytes of one text that a line quotes (a Str value, the message);
// the rest is left out and counted ("…(+1234 bytes)"). Much of what is
// logged comes from requests, which may be kilobytes long.
inline constexpr std::size_t kQuoteLimit = 300;

// A text value, at most kQuoteLimit bytes of it. Control characters (C0, DEL
// and the C1 range U+0080 to U+009F) and bytes that are not UTF-8 are
// escaped, so that no text can act on the console that shows the line.
Field Str(std::string_view key, std::string_view value);
// `text` as a line quotes a message: at most kQuoteLimit bytes, escaped as Str
// escapes (quotes left as they are). For lines written outside the logger.
std::string Quoted(std::string_view text);
Field Int(std::string_view key, std::int64_t value);
// Any record: written as compact JSON (byte lists are expected in Base64 already).
Field Any(std::string_view key, const boost::json::value& value);

// Receives each finished line (line ending included). Returns false when the
// line could not be written.
using Sink = std::function<bool(std::string_view line)>;

struct Options {
  bool dev = false;          // colours, source position, threshold DEBUG
  bool colour = true;        // dev: level names in colour (off where the console shows escapes raw)
  Level threshold = Level::Warn;
  Sink sink;                 // where lines go; empty means standard output
};

class ZLogger {
 public:
  ZLogger();

  // Replaces the configuration. Called once at start-up (and by tests).
  void Configure(Options options);

  void Debug(std::string_view msg, std::initializer_list<Field> fields = {},
             SourceLocation loc = SourceLocation::current());
  void Info(std::string_view msg, std::initializer_list<Field> fields = {},
            SourceLocation loc = SourceLocation::current());
  void Warn(std::string_view msg, std::initializer_list<Field> fields = {},
            SourceLocation loc = SourceLocation::current());
  // For fields gathered at run time.
  void Warn(std::string_view msg, std::span<const Field> fields, SourceLocation loc = SourceLocation::current());
  void Error(std::string_view msg, std::initializer_list<Field> fields = {},
             SourceLocation loc = SourceLocation::current());
  // Writes the line, then ends the process with status 1.
  [[noreturn]] void Fatal(std::string_view msg, std::initializer_list<Field> fields = {},
                          SourceLocation loc = SourceLocation::current());

  bool Enabled(Level level) const;

  // The text of one line, exactly as it is written (exposed for tests). The
  // message is quoted as Str quotes a value, without the JSON quotes.
  std::string Format(Level level, std::string_view msg, std::initializer_list<Field> fields,
                     const SourceLocation& loc) const;

 private:
  void write(Level level, std::string_view msg, std::span<const Field> fields, const SourceLocation& loc);

  std::shared_ptr<const Options> options_;
};

// The process-wide logger. Until start-up configures it, it writes warnings and
// worse to standard error in the product layout (standard output is kept for
// the version block, the data-folder line and the banner).
extern ZLogger Logger;

// The configuration the logger has before Init: product layout, WARN and
// worse, standard error.
Options StartupOptions();

struct RotateConfig;
// A sink writing to a size-rotating file (see rotate.h); a line that cannot be
// written is lost alone and the reason goes to standard error.
Sink RotatingFile(RotateConfig config);

// Builds the logger for a run mode: "dev" logs every level to standard output;
// any other mode logs warnings and worse to the rotating file at logPath.
void Init(std::string_view mode, const std::string& logPath);

}  // namespace corvane::zlog
