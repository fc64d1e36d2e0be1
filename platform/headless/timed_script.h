// Scripts of steps at guest times, one step a line, as the runner's cursor and event scripts are:
// each line is read by the script's own line parser, lines without a step (blank, comments) are
// skipped, times never decrease, and a fault is reported as "line N: what is wrong", with the
// line's control characters and bytes that are no UTF-8 shown escaped, so that the report stays
// one readable line whatever the file holds.
#pragma once

#include "platform/utf8.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vokrel {

// `parseLine(line, step, problem)` returns true for a step; false with `problem` empty for a line
// without one, false with `problem` set for a bad line. `line` is a view into `text`, without its
// line end. Steps carry their guest time as `at`.
template <class Step, class ParseLine>
bool ParseTimedScript(std::string_view text, std::vector<Step>& steps, std::string& error,
                      ParseLine parseLine) {
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        Step step{};
        std::string problem;
        if (!parseLine(line, step, problem)) {
            if (problem.empty()) continue;
            error = "line " + std::to_string(number) + ": " + EscapedForMessage(problem);
            return false;
        }
        if (!steps.empty() && step.at < steps.back().at) {
            error = "line " + std::to_string(number) + ": time goes backwards";
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

} // namespace vokrel
