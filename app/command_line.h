// Command lines of Vokrel's programs, read with CLI11. Every program answers --help with its help
// text on standard output and exit status 0, and names a bad option or value in one line on
// standard error ("<program>: <what is wrong>") with exit status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vokrel {

constexpr int ExitUsage = 2;

// Parses the arguments into `app`'s options. Empty when the program goes on; otherwise the exit
// status to end with, the help text (or the version, for an app with a version flag) or the error
// line already printed.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv);

// Options whose values CLI11 would read too loosely by itself (it takes " -1" for the largest
// count, "010" for 8 and an empty text for 0). A count is decimal digits and nothing else; a
// number is a decimal number from `low` to `high`, with nothing before or after it.
CLI::Option* AddCountOption(CLI::App& app, const std::string& name, uint64_t& value,
                            const std::string& description);
CLI::Option* AddNumberOption(CLI::App& app, const std::string& name, double& value, double low, double high,
                             const std::string& description);

// For an option that names a file or a directory: an empty value names none and is refused, not
// taken for the option left out.
const CLI::Validator& NonEmptyName();

} // namespace vokrel
