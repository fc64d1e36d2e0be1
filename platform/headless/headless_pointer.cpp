/*
 * Turns a cursor script into steps and replays them: ParseCursorScript hands each line to
 * ParseLine through the shared timed-script reader, which refuses decreasing times, and
 * LoadCursorScript reads the file first. ScriptedPointer::Sample finds the step in force at the
 * given time, counted from the origin, by binary search, and adds any press that began since the
 * previous sample, so a click shorter than the polling interval is still seen.
 */
#include "platform/headless/headless_pointer.h"

#include "platform/headless/timed_script.h"
#include "platform/linux/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <sstream>
#include <unistd.h>

namespace vokrel {

namespace {

constexpr double LongestScript = 1e6; // guest seconds
constexpr int32_t LargestCoordinate = 1'000'000;

bool ParseCoordinate(const std::string& word, int32_t& value) {
    const char* end = word.data() + word.size();
    // The ptr == end test refuses trailing text such as "12px", and the range test refuses
    // negative values that from_chars accepts with a minus sign.
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0 && value <= LargestCoordinate;
}

// Only ever sets the flags, so the caller starts both false; repeated letters such as "LLR" are
// accepted.
bool ParseButtons(const std::string& word, bool& left, bool& right) {
    for (const char c : word) {
        if (c == 'L') {
            left = true;
        } else if (c == 'R') {
            right = true;
        } else {
            return false;
        }
    }
    return true;
}

// One script line; empty `error` and false result for a line that holds no step.
bool ParseLine(const std::string& line, double tstatesPerSecond, CursorStep& step, std::string& error) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    // Words from >> are never empty, so words[0][0] is in range.
    if (words.empty() || words[0][0] == '#') return false;

    char* end = nullptr;
    const double seconds = std::strtod(words[0].c_str(), &end);
    // The *end test refuses text such as "2s", and !(seconds >= 0) also refuses NaN.
    if (*end != '\0' || !(seconds >= 0) || seconds > LongestScript) {
        error = "bad time \"" + words[0] + "\"";
        return false;
    }
    // Example: at 3,500,000 T-states per second, 0.5 s rounds to 1,750,000 T-states.
    step = {uint64_t(std::llround(seconds * tstatesPerSecond)), false, 0, 0, false, false};

    size_t next = 1;
    // "out" is checked first, so an outside step keeps x and y at 0.
    if (words.size() > 1 && words[1] == "out") {
        next = 2;
    } else if (words.size() > 2 && ParseCoordinate(words[1], step.x) && ParseCoordinate(words[2], step.y)) {
        step.inside = true;
        next = 3;
    } else {
        error = "expected \"<x> <y>\" or \"out\" after the time";
        return false;
    }
    // At most one buttons word; next++ steps past it, so a fifth word such as in "1 10 5 L R" is
    // caught below.
    if (next < words.size() && !ParseButtons(words[next++], step.left, step.right)) {
        error = "buttons are a word of the letters L and R";
        return false;
    }
    if (next < words.size()) {
        error = "unexpected \"" + words[next] + "\"";
        return false;
    }
    return true;
}

} // namespace

bool ParseCursorScript(std::string_view text, double tstatesPerSecond, std::vector<CursorStep>& steps,
                       std::string& error) {
    return ParseTimedScript(
        text, steps, error,
        [tstatesPerSecond](std::string_view line, CursorStep& step, std::string& problem) {
            return ParseLine(std::string(line), tstatesPerSecond, step, problem);
        });
}

bool LoadCursorScript(const std::string& path, double tstatesPerSecond, std::vector<CursorStep>& steps,
                      std::string& error) {
    std::string text;
    return ReadRegularFile(path, CursorScriptLimit, text, error) &&
           ParseCursorScript(text, tstatesPerSecond, steps, error);
}

PointerSample ScriptedPointer::Sample(uint64_t machineTStates) {
    // Times before the origin clamp to 0, the script's start.
    const uint64_t guestTStates = machineTStates >= origin_ ? machineTStates - origin_ : 0;
    const auto startsAfter = [](uint64_t t, const CursorStep& s) { return t < s.at; };
    // Steps [from, to) began after the previous sample, up to and including now.
    const auto from = sampled_ ? std::upper_bound(steps_.begin(), steps_.end(), previousSample_, startsAfter)
                               : steps_.begin();
    // Steps at 0, 100 and 200 with a sample at 150: `to` points at the 200 step, so the 100 step
    // is in force; a step at exactly the sample time counts, because upper_bound stops only at t <
    // s.at.
    const auto to = std::upper_bound(steps_.begin(), steps_.end(), guestTStates, startsAfter);
    // Updated before the early return below, so the next sample looks only at steps after this
    // time.
    sampled_ = true;
    previousSample_ = guestTStates;

    PointerSample sample;
    if (to == steps_.begin()) return sample; // before the first step: outside, nothing held
    const CursorStep& now = *(to - 1);
    sample.inside = now.inside;
    sample.x = now.x;
    sample.y = now.y;
    sample.left = now.left;
    sample.right = now.right;
    // A press since the previous sample counts even if the button is up again now.
    for (auto it = from; it < to; ++it) {
        // A step is a press only if the step before it had the button up; the first step compares
        // against nothing held. Example: left at 10, released at 20, samples at 5 and 25: the
        // second sample covers both steps and reads left pressed though it is up now.
        const bool wasLeft = it != steps_.begin() && (it - 1)->left;
        const bool wasRight = it != steps_.begin() && (it - 1)->right;
        sample.left = sample.left || (it->left && !wasLeft);
        sample.right = sample.right || (it->right && !wasRight);
    }
    return sample;
}

} // namespace vokrel
