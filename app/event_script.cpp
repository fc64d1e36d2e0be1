/*
 * Turns the event script's text into compact steps, then merges the typing of texts with the other
 * steps into one stream ordered by time. Each step keeps offsets into EventScript::text rather
 * than its own copy, so that text must not change after parsing. Break steps put their parsed
 * Breakpoint into a side vector, and the step holds its index. ScriptTimeline walks the steps with
 * two cursors, one over type steps and one over the rest. It also keeps a heap of active typists,
 * each holding the state of one text being typed and yielding one key message at a time. TakeDue
 * calls NextAt itself, so type steps that have come due are started before anything is taken.
 */
#include "app/event_script.h"

#include "core/emulation.h"
#include "core/keyboard.h"
#include "platform/headless/timed_script.h"
#include "platform/linux/regular_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vokrel {

namespace {

// 16 << 20 is 16,777,216 bytes, the 16 MiB stated for script files.
constexpr size_t ScriptLimit = size_t(16) << 20;

using namespace key;

// Pairs a name a script may use with the key code from the key namespace that it stands for.
struct KeyName {
    std::string_view name;
    int code;
};

// clang-format off
constexpr KeyName KeyNames[] = {
    {"Í", Oem102}, {"Ö", Oem3}, {"Ó", OemPlus}, {"Ü", Oem2}, {"Ő", Oem4}, {"Ú", Oem6},
    {"É", Oem1}, {"Á", Oem7}, {"Ű", Oem5},
    {",", OemComma}, {".", OemPeriod}, {"-", OemMinus},
    {"*", SymStar}, {"^", SymCaret}, {"@", SymAt}, {";", SymSemicolon}, {"[", SymLeftBracket},
    {"]", SymRightBracket}, {"<", SymLess}, {"\\", SymBackslash},
    {"Return", Return}, {"Space", Space}, {"Shift", Shift}, {"Control", Control}, {"Alt", Menu},
    {"Escape", Escape}, {"Delete", Delete}, {"CapsLock", Capital}, {"Left", Left}, {"Right", Right},
    {"Up", Up}, {"Down", Down}, {"Home", Home}, {"Insert", Insert},
};
// clang-format on

bool ParseSeconds(std::string_view word, uint64_t& tstates) {
    double seconds = 0;
    const auto [end, problem] = std::from_chars(word.data(), word.data() + word.size(), seconds);
    // !(seconds >= 0) refuses negative times and NaN, and the 1e6 cap limits how large the T-state
    // product can get.
    if (problem != std::errc() || end != word.data() + word.size() || !(seconds >= 0) || seconds > 1e6)
        return false;
    // Rounded to the nearest T-state, so "1.5" becomes 1.5 × TStatesPerSecond.
    tstates = uint64_t(std::llround(seconds * double(TStatesPerSecond)));
    return true;
}

// A word that must be `first` or `second`; `isFirst` says which it is.
bool OneOf(std::string_view word, std::string_view first, std::string_view second, bool& isFirst) {
    // isFirst is written even when the word is neither choice; callers read it only when true is
    // returned.
    isFirst = word == first;
    return isFirst || word == second;
}

// The first words of a line, split at blanks and tabs: one more than any action takes, enough to
// tell that there are too many (a type line's text may hold millions).
std::vector<std::string_view> Words(std::string_view line) {
    // The longest forms have four words (time, action and two operands), so a fifth word is enough
    // for count() to see that a line has too many.
    constexpr size_t MostWords = 5;
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size() && words.size() < MostWords) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// One line of `script`; false with `problem` set when it is wrong, false with it empty when it
// holds no step.
bool ParseLine(EventScript& script, std::string_view line, ScriptStep& step, std::string& problem,
               const SymbolTable* symbols) {
    const auto keep = [&](std::string_view text) {
        // The offset is taken from script.text. This holds only because `line` is a view into that
        // same string, as ParseEventScript passes it.
        step.textAt = uint32_t(text.data() - script.text.data());
        step.textSize = uint32_t(text.size());
    };
    // Drops the carriage return of a CRLF line ending, so scripts saved with Windows line endings
    // parse the same.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = Words(line);
    // The '#' test is made on the first word, so a comment line may be indented.
    if (words.empty() || words[0].front() == '#') return false;
    if (!ParseSeconds(words[0], step.at)) {
        problem = "\"" + std::string(words[0]) + "\" is no time in seconds";
        return false;
    }
    if (words.size() < 2) {
        problem = "an action must follow the time";
        return false;
    }
    const std::string_view action = words[1];
    // n counts the operands after the action. Since Words stops at five, a line with extra words
    // has exactly n + 3 words and is refused.
    const auto count = [&](size_t n, const char* form) {
        if (words.size() == n + 2) return true;
        problem = std::string("expected \"") + form + "\"";
        return false;
    };
    if (action == "type") {
        step.action = ScriptAction::Type;
        // The text is the rest of the line after one blank.
        const size_t from = size_t(action.data() - line.data()) + action.size() + 1;
        const std::string_view text = from < line.size() ? line.substr(from) : std::string_view();
        std::string bad;
        if (text.empty() || !TypeText(text, &bad)) {
            problem =
                text.empty() ? "type needs a text" : "the guest keyboard has no key for \"" + bad + "\"";
            return false;
        }
        keep(text);
        return true;
    }
    if (action == "break") {
        step.action = ScriptAction::Break;
        // Unlike type, no blank is skipped here: ParseBreakText gets the whole rest of the line,
        // separator included.
        const size_t from = size_t(action.data() - line.data()) + action.size();
        const std::string_view text = from < line.size() ? line.substr(from) : std::string_view();
        Breakpoint breakpoint;
        std::string error;
        if (!ParseBreakText(text, symbols, breakpoint, error)) {
            problem = "break: " + error;
            return false;
        }
        // keyCode is reused as the index of this break's entry in script.breakpoints, and Apply
        // looks it up there.
        step.keyCode = int32_t(script.breakpoints.size());
        script.breakpoints.push_back(std::move(breakpoint));
        return true;
    }
    if (action == "trace") {
        if (!count(2, "trace FILE N")) return false;
        step.action = ScriptAction::Trace;
        keep(words[2]);
        // count(2) above guarantees that words[3] exists. The file name is kept before the count
        // is checked, which does not matter, because a failing line ends the parse.
        const auto [end, bad] =
            std::from_chars(words[3].data(), words[3].data() + words[3].size(), step.count);
        if (bad != std::errc() || end != words[3].data() + words[3].size() || step.count == 0) {
            problem = "a trace writes a number of instructions, 1 or more";
            return false;
        }
        return true;
    }
    if (action == "key") {
        if (!count(2, "key NAME down|up")) return false;
        step.action = ScriptAction::Key;
        step.keyCode = KeyPositionByName(words[2]);
        if (step.keyCode < 0) {
            problem = "no key is named \"" + std::string(words[2]) + "\"";
            return false;
        }
        if (!OneOf(words[3], "down", "up", step.on)) {
            problem = "a key goes down or up";
            return false;
        }
        return true;
    }
    if (action == "reset") {
        step.action = ScriptAction::Reset;
        return count(0, "reset");
    }
    if (action == "mono") {
        if (!count(1, "mono on|off")) return false;
        step.action = ScriptAction::Mono;
        if (!OneOf(words[2], "on", "off", step.on)) {
            problem = "mono is on or off";
            return false;
        }
        return true;
    }
    if (action == "sd") {
        if (!count(2, "sd 0|1 FILE|none")) return false;
        step.action = ScriptAction::Sd;
        if (words[2] != "0" && words[2] != "1") {
            problem = "the SD socket is 0 or 1";
            return false;
        }
        step.socket = uint8_t(words[2][0] - '0');
        // With "none", textSize stays 0, so Text returns an empty view, which Apply takes for an
        // empty socket.
        if (words[3] != "none") keep(words[3]);
        return true;
    }
    // Actions whose only operand is a file name share one path: the name goes into the text and no
    // other field is set.
    const std::pair<std::string_view, ScriptAction> fileActions[] = {{"tape", ScriptAction::Tape},
                                                                     {"screenshot", ScriptAction::Screenshot},
                                                                     {"snapshot", ScriptAction::Snapshot}};
    for (const auto& [name, kind] : fileActions) {
        if (action != name) continue;
        const std::string form = std::string(name) + " FILE";
        if (!count(1, form.c_str())) return false;
        step.action = kind;
        keep(words[2]);
        return true;
    }
    problem = "no action is called \"" + std::string(action) + "\"";
    return false;
}

} // namespace

int KeyPositionByName(std::string_view name) {
    // A single capital letter or digit is its own ASCII code, so "A" gives 65. Lower case is not
    // accepted. The accented names in KeyNames are UTF-8 byte strings, compared byte by byte.
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
        return name[0];
    for (const KeyName& k : KeyNames) {
        if (k.name == name) return k.code;
    }
    return -1;
}

bool ParseEventScript(std::string text, EventScript& script, std::string& error, const SymbolTable* symbols) {
    // The text is moved in before parsing, so the views that ParseLine turns into offsets point
    // into script.text. Both vectors are cleared, so a reused EventScript keeps nothing from an
    // earlier parse.
    script.text = std::move(text);
    script.steps.clear();
    script.breakpoints.clear();
    return ParseTimedScript(
        script.text, script.steps, error,
        [&script, symbols](std::string_view line, ScriptStep& step, std::string& problem) {
            return ParseLine(script, line, step, problem, symbols);
        });
}

bool LoadEventScript(const std::string& path, EventScript& script, std::string& error,
                     const SymbolTable* symbols) {
    std::string text;
    // The parse runs only if the file was read. Either failure leaves its message in `error`.
    return ReadRegularFile(path, ScriptLimit, text, error) &&
           ParseEventScript(std::move(text), script, error, symbols);
}

ScriptTimeline::ScriptTimeline(const EventScript& script, std::string_view typed, uint64_t typedAt)
    : script_(script), typed_(typed), nextType_(NextOf(0, true)), nextStep_(NextOf(0, false)) {
    Push(0, TextTyping(typedAt));
}

size_t ScriptTimeline::NextOf(size_t from, bool type) const {
    while (from < script_.steps.size() && (script_.steps[from].action == ScriptAction::Type) != type) ++from;
    return from;
}

std::string_view ScriptTimeline::TextOf(uint32_t source) const {
    // Source numbers run 0 for `typed` and then 1 more than the step index, so lower numbers also
    // come earlier in the file.
    return source == 0 ? typed_ : script_.Text(script_.steps[source - 1]);
}

// The heap's order: std::push_heap keeps the greatest first, so the later message counts as less.
bool ScriptTimeline::Later::operator()(const Typist& a, const Typist& b) const {
    // At equal times the lower source is "greater" and so comes first in the heap: `typed` before
    // any script text, and script texts in line order.
    return a.at != b.at ? a.at > b.at : a.source > b.source;
}

void ScriptTimeline::Push(uint32_t source, TextTyping typing) {
    KeyEventAt message{};
    // A finished text is not put back, so the heap holds only texts that still have messages to
    // send.
    if (!typing.Next(TextOf(source), message)) return; // all typed
    typists_.push_back({message.at, source, typing});
    std::push_heap(typists_.begin(), typists_.end(), Later{});
}

uint64_t ScriptTimeline::NextAt() {
    const std::vector<ScriptStep>& steps = script_.steps;
    // Never stands in for "no more steps" so that std::min below can always compare.
    const uint64_t stepAt = nextStep_ < steps.size() ? steps[nextStep_].at : Never;
    // A type step begins typing once nothing is due before it: its first message may come before
    // another text's, or before a step at the same time.
    for (; nextType_ < steps.size(); nextType_ = NextOf(nextType_ + 1, true)) {
        const uint64_t keyAt = typists_.empty() ? Never : typists_.front().at;
        // Because the test is >, a type step at the same time as the earliest pending item still
        // starts now. Its messages then come before a step at that time. For example, with a
        // message pending at 100 and a step at 200, a type step at 150 starts, and one at 250
        // waits.
        if (steps[nextType_].at > std::min(keyAt, stepAt)) break;
        Push(uint32_t(nextType_ + 1), TextTyping(steps[nextType_].at));
    }
    // Type steps start only when due, so only the texts typing right now hold TextTyping state.
    return std::min(typists_.empty() ? Never : typists_.front().at, stepAt);
}

bool ScriptTimeline::TakeDue(uint64_t now, KeyEventAt& key, const ScriptStep*& step) {
    const uint64_t at = NextAt();
    if (at == Never || at > now) return false;
    // Key messages are checked first, so they win ties with steps at the same guest time.
    if (!typists_.empty() && typists_.front().at == at) {
        std::pop_heap(typists_.begin(), typists_.end(), Later{});
        Typist typist = typists_.back();
        typists_.pop_back();
        const std::string_view text = TextOf(typist.source);
        // Next reads the message the heap was ordered by. Advance moves past it, and Push re-files
        // the typist at its next message time or drops it once the text is done.
        typist.typing.Next(text, key);
        typist.typing.Advance(text);
        Push(typist.source, typist.typing);
        step = nullptr;
        return true;
    }
    // Reached only when `at` is not a typist's time. It must then be stepAt, so nextStep_ is in
    // range.
    step = &script_.steps[nextStep_];
    nextStep_ = NextOf(nextStep_ + 1, false);
    return true;
}

} // namespace vokrel
