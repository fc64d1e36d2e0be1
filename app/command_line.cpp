/*
 * Wraps CLI11 so that each program reads its command line, prints help, version and errors, and
 * picks its exit status in the same way. ParseCommandLine turns CLI11's help, version and parse
 * exceptions into printed text and a status. The option helpers hand CLI11 only the raw text and
 * parse it strictly themselves, throwing ValidationError on bad input, which parse then reports
 * through the same one-line error path. The helpers write into the caller's variables by
 * reference, so those variables must outlive the parse.
 */
#include "app/command_line.h"

#include <charconv>
#include <cstdio>

namespace vokrel {

namespace {

bool ParseCount(const std::string& text, uint64_t& value) {
    const char* end = text.data() + text.size();
    // The first-character test refuses a sign, a blank or an empty text before from_chars sees it,
    // and from_chars reads base 10 only, so "010" is 10. A value past UINT64_MAX gives
    // result_out_of_range and is refused.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false; // no sign, no blank
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

// from_chars takes no blank and no '+' in front; NaN fails the range test.
bool ParseNumber(const std::string& text, double low, double high, double& value) {
    const char* end = text.data() + text.size();
    double parsed = 0;
    const auto [ptr, error] = std::from_chars(text.data(), end, parsed);
    // Written as a negated range test so that NaN, which compares false with everything, also
    // fails. For example, "2e6" with high 1e6 is refused, and value keeps its old contents.
    if (error != std::errc() || ptr != end || !(parsed >= low && parsed <= high)) return false;
    value = parsed;
    return true;
}

std::string Decimal(double value) {
    char text[32];
    // %.15g prints bounds without trailing zeros, so 0 shows as "0" and 1e6 as "1000000" in the
    // error text.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// What CLI11 says may run over several lines; the error line is one.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace

// In CLI11, CallForHelp and CallForVersion derive from ParseError, so they must be caught before
// it, or help and version would be reported as errors.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& version) { // set_version_flag's text
        std::puts(version.what());
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "%s: %s (--help lists the options)\n", app.get_name().c_str(),
                     OneLine(error.what()).c_str());
        return ExitUsage;
    }
    return std::nullopt;
}

CLI::Option* AddCountOption(CLI::App& app, const std::string& name, uint64_t& value,
                            const std::string& description) {
    // The lambda gets the option's text before any conversion by CLI11. It captures name by value
    // and value by reference.
    return app.add_option_function<std::string>(
        name,
        [name, &value](const std::string& text) {
            if (!ParseCount(text, value))
                throw CLI::ValidationError(name, "takes a whole number of 0 or more, not \"" + text + "\"");
        },
        description);
}

CLI::Option* AddNumberOption(CLI::App& app, const std::string& name, double& value, double low, double high,
                             const std::string& description) {
    return app.add_option_function<std::string>(
        name,
        [name, &value, low, high](const std::string& text) {
            if (!ParseNumber(text, low, high, value)) {
                throw CLI::ValidationError(name, "takes a number from " + Decimal(low) + " to " +
                                                     Decimal(high) + ", not \"" + text + "\"");
            }
        },
        description);
}

const CLI::Validator& NonEmptyName() {
    // Built once, on first use. A CLI11 validator accepts the value by returning an empty string;
    // otherwise the string it returns is the message.
    static const CLI::Validator validator(
        [](std::string& value) {
            return value.empty() ? std::string("takes a name, not an empty text") : std::string();
        },
        "", "NonEmptyName");
    return validator;
}

} // namespace vokrel
