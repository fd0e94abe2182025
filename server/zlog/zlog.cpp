#include "zlog/zlog.h"

#include "zlog/console.h"
#include "zlog/rotate.h"

#include <boost/json/serialize.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace corvane::zlog {

namespace {

constexpr std::string_view kLevelNames[] = {"DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
constexpr int kLevelColours[] = {35, 34, 33, 31, 31};

// Hands our finished lines to the rotating file. The writer holds its own
// lock across check, rotation and write, so the sink needs none.
class RotatingFileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit RotatingFileSink(RotateConfig config) : writer_(std::move(config)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (auto err = writer_.Write(std::string_view(msg.payload.data(), msg.payload.size()))) {
      throw spdlog::spdlog_ex(*err);
    }
  }
  void flush_() override {}

 private:
  RotateWriter writer_;
};

// A console sink that writes each line exactly as given: the layout is ours,
// the sink only does the single write and flush.
std::shared_ptr<spdlog::sinks::sink> consoleSink(std::FILE* stream) {
  std::shared_ptr<spdlog::sinks::sink> sink;
  if (stream == stderr) {
    sink = std::make_shared<spdlog::sinks::stderr_sink_st>();
  } else {
    sink = std::make_shared<spdlog::sinks::stdout_sink_st>();
  }
  sink->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, ""));
  return sink;
}

// Adapts a spdlog sink to our line sink. A line that cannot be written is
// lost alone, and the reason goes to standard error.
Sink lineSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  return [sink = std::move(sink)](std::string_view line) {
    spdlog::details::log_msg msg(spdlog::source_loc{}, spdlog::string_view_t{},
                                 spdlog::level::info,
                                 spdlog::string_view_t(line.data(), line.size()));
    try {
      sink->log(msg);
      return true;
    } catch (const std::exception& e) {
      std::fputs(fmt::format("zlog: {}\n", e.what()).c_str(), stderr);
      return false;
    }
  };
}

const Sink& standardOutput() {
  static const Sink sink = lineSink(consoleSink(stdout));
  return sink;
}

// "lastfolder/file.cpp:line" from whatever path the compiler recorded.
std::string_view shortFile(std::string_view path) {
  auto last = path.find_last_of("/\\");
  if (last == std::string_view::npos) return path;
  auto prev = path.find_last_of("/\\", last == 0 ? 0 : last - 1);
  if (prev == std::string_view::npos || last == 0) return path;
  return path.substr(prev + 1);
}

// Length of the UTF-8 sequence at the start of `text`, or 0 when it is none
// (a stray byte, a truncated or overlong sequence, a surrogate).
std::size_t utf8Length(std::string_view text) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto cont = [&](std::size_t i) { return i < text.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Appends `text`, at most kQuoteLimit bytes of it, with every control
// character and every byte that is not UTF-8 escaped: as JSON escapes when
// `json` (the text then goes between quotes), else in the same notation
// without escaping quotes.
void appendQuoted(fmt::memory_buffer& out, std::string_view text, bool json) {
  std::size_t cut = std::min(text.size(), kQuoteLimit);
  // Never in the middle of a character.
  while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  auto hex = [&](unsigned value) { fmt::format_to(std::back_inserter(out), "\\u{:04x}", value); };
  for (std::size_t i = 0; i < cut;) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = utf8Length(text.substr(i, cut - i));
    if (n == 0) {
      hex(c);  // a byte that is no character: its value
      ++i;
      continue;
    }
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      hex(static_cast<unsigned char>(text[i + 1]));  // C1 control
    } else if (n > 1) {
      out.append(text.substr(i, n));
    } else if (c == '"' && json) {
      out.append(std::string_view("\\\""));
    } else if (c == '\\') {
      out.append(std::string_view("\\\\"));
    } else if (c == '\n') {
      out.append(std::string_view("\\n"));
    } else if (c == '\r') {
      out.append(std::string_view("\\r"));
    } else if (c == '\t') {
      out.append(std::string_view("\\t"));
    } else if (c == '\b') {
      out.append(std::string_view("\\b"));
    } else if (c == '\f') {
      out.append(std::string_view("\\f"));
    } else if (c < 0x20 || c == 0x7F) {
      hex(c);
    } else {
      out.push_back(static_cast<char>(c));
    }
    i += n;
  }
  if (cut < text.size()) fmt::format_to(std::back_inserter(out), "\u2026(+{} bytes)", text.size() - cut);
}

// One finished line, line ending included.
std::string formatLine(bool dev, bool colour, Level level, std::string_view msg, std::span<const Field> fields,
                       const SourceLocation& loc) {
  auto index = static_cast<std::size_t>(level);

  fmt::memory_buffer out;
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  fmt::format_to(std::back_inserter(out), "[{:%Y-%m-%d %H:%M:%S}]\t", fmt::localtime(now));
  if (dev && colour) {
    fmt::format_to(std::back_inserter(out), "\x1b[{}m{}\x1b[0m\t{}:{}\t", kLevelColours[index],
                   kLevelNames[index], shortFile(loc.file_name()), loc.line());
  } else if (dev) {
    fmt::format_to(std::back_inserter(out), "{}\t{}:{}\t", kLevelNames[index], shortFile(loc.file_name()),
                   loc.line());
  } else {
    fmt::format_to(std::back_inserter(out), "{}\t", kLevelNames[index]);
  }
  // A message may end in a line feed of its own (the frame dump does);
  // every other control in it is escaped like outside text.
  const bool ownLineFeed = msg.ends_with('\n');
  appendQuoted(out, ownLineFeed ? msg.substr(0, msg.size() - 1) : msg, false);
  if (ownLineFeed) out.push_back('\n');
  if (fields.size() != 0) {
    out.append(std::string_view("\t{"));
    bool first = true;
    for (const Field& f : fields) {
      if (!first) out.append(std::string_view(", "));
      first = false;
      out.append(boost::json::serialize(boost::json::string_view(f.key)));
      out.append(std::string_view(": "));
      out.append(f.json);
    }
    out.push_back('}');
  }
  out.push_back('\n');
  return fmt::to_string(out);
}

}  // namespace

Field Str(std::string_view key, std::string_view value) {
  fmt::memory_buffer out;
  out.push_back('"');
  appendQuoted(out, value, true);
  out.push_back('"');
  return {std::string(key), fmt::to_string(out)};
}

std::string Quoted(std::string_view text) {
  fmt::memory_buffer out;
  appendQuoted(out, text, false);
  return fmt::to_string(out);
}

Field Int(std::string_view key, std::int64_t value) {
  return {std::string(key), fmt::format("{}", value)};
}

Field Any(std::string_view key, const boost::json::value& value) {
  return {std::string(key), boost::json::serialize(value)};
}

Options StartupOptions() {
  static const Sink toStandardError = lineSink(consoleSink(stderr));
  return Options{.dev = false, .threshold = Level::Warn, .sink = toStandardError};
}

ZLogger::ZLogger() : options_(std::make_shared<const Options>(StartupOptions())) {}

void ZLogger::Configure(Options options) {
  std::atomic_store(&options_, std::make_shared<const Options>(std::move(options)));
}

bool ZLogger::Enabled(Level level) const {
  return level >= std::atomic_load(&options_)->threshold;
}

std::string ZLogger::Format(Level level, std::string_view msg, std::initializer_list<Field> fields,
                            const SourceLocation& loc) const {
  auto options = std::atomic_load(&options_);
  return formatLine(options->dev, options->colour, level, msg, std::span<const Field>(fields.begin(), fields.size()),
                    loc);
}

void ZLogger::write(Level level, std::string_view msg, std::span<const Field> fields, const SourceLocation& loc) {
  auto options = std::atomic_load(&options_);
  if (level < options->threshold) return;
  std::string line = formatLine(options->dev, options->colour, level, msg, fields, loc);
  const Sink& sink = options->sink ? options->sink : standardOutput();
  sink(line);
}

void ZLogger::Debug(std::string_view msg, std::initializer_list<Field> fields,
                    SourceLocation loc) {
  write(Level::Debug, msg, std::span<const Field>(fields.begin(), fields.size()), loc);
}

void ZLogger::Info(std::string_view msg, std::initializer_list<Field> fields,
                   SourceLocation loc) {
  write(Level::Info, msg, std::span<const Field>(fields.begin(), fields.size()), loc);
}

void ZLogger::Warn(std::string_view msg, std::initializer_list<Field> fields,
                   SourceLocation loc) {
  write(Level::Warn, msg, std::span<const Field>(fields.begin(), fields.size()), loc);
}

void ZLogger::Warn(std::string_view msg, std::span<const Field> fields, SourceLocation loc) {
  write(Level::Warn, msg, fields, loc);
}

void ZLogger::Error(std::string_view msg, std::initializer_list<Field> fields,
                    SourceLocation loc) {
  write(Level::Error, msg, std::span<const Field>(fields.begin(), fields.size()), loc);
}

void ZLogger::Fatal(std::string_view msg, std::initializer_list<Field> fields,
                    SourceLocation loc) {
  write(Level::Fatal, msg, std::span<const Field>(fields.begin(), fields.size()), loc);
  // Other threads may still be running and logging: skip static destructors,
  // but let whatever the process printed so far (the listen error) get out.
  std::fflush(nullptr);
  std::_Exit(1);
}

ZLogger Logger;

Sink RotatingFile(RotateConfig config) {
  return lineSink(std::make_shared<RotatingFileSink>(std::move(config)));
}

void Init(std::string_view mode, const std::string& logPath) {
  if (mode == "dev") {
    Logger.Configure(Options{
        .dev = true, .colour = PrepareConsoleColours(), .threshold = Level::Debug, .sink = standardOutput()});
  } else {
    RotateConfig file;
    file.filename = logPath;
    Logger.Configure(
        Options{.dev = false, .threshold = Level::Warn, .sink = RotatingFile(std::move(file))});
  }
}

}  // namespace corvane::zlog
