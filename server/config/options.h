// The command line: -v, -licenses, -port and -h, in the usual single- and double-dash forms
// (-port 8080, -port=8080, --port 8080, --port=8080, -v, --v, -v=false).
// Parsing stops at the first argument that is not an option, or after "--".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::config {

struct CommandLine {
  bool version = false;
  bool licenses = false;  // print the third-party notices and end
  int port = 0;  // preset with the default before parsing
};

enum class ParseStatus { Ok, Help, Error };

struct ParseResult {
  ParseStatus status = ParseStatus::Ok;
  std::string error;  // the message for ParseStatus::Error
};

// Parses the arguments after the program name into cl.
ParseResult ParseCommandLine(const std::vector<std::string_view>& args, CommandLine& cl);

// The usage text for program (the path as typed): every option, -h included.
std::string Usage(std::string_view program);

}  // namespace corvane::config
