// vokrel-web: the machine on a web page. main() starts it as the desktop program does (settings,
// sockets, reset) in the page's file system, whose start directory the page has filled with the
// built-in firmware, emu.ini and the card kept in the browser; then the page's frame callback
// (requestAnimationFrame) runs the guest with the synchronous drive, up to the wall time that has
// passed, and draws the newest frame. The functions below are what the page (web/page.js) calls:
// keys, pointer, toolbar commands, files, the settings dialog, and a few looks inside for tests and
// benchmarks.
#include "cards/sd_interface.h"
#include "core/emulation.h"
#include "core/host_keyboard.h"
#include "core/image_loader.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/program_start.h"
#include "core/rewind.h"
#include "core/settings_change.h"
#include "core/settings_file.h"
#include "core/snapshot.h"
#include "platform/pointer_recorder.h"
#include "platform/web/frame_clock.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_frame_sink.h"
#include "platform/web/web_host.h"
#include "platform/web/web_keys.h"
#include "ui/list_entry.h"
#include "ui/settings_pages.h"
#include "ui/toolbar_commands.h"
#include "video/scaler.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace vokrel;

extern "C" {
// platform/web/web_host.js
void vokrel_canvas_draw(const uint8_t* rgba);
// web/page.js: the machine is ready; `session` goes with every call below.
void vokrel_page_started(void* session);
}

namespace {

// The page's start directory, filled by the page before main() runs.
constexpr const char* StartDirectory = "/vokrel";
// The settings the user changed on the page, kept in the browser with the page's other files;
// emu.ini includes it (web/page.js).
constexpr const char* PageSettingsFile = "store/settings.ini";

struct WebSession {
    Machine m;
    WebHost host;
    WebFrameSink frames;
    WebAudio audio;
    PointerRecorder pointer;
    HostKeyboard keyboard{m};
    FrameClock clock;
    bool running = true;           // false: the page holds the guest (tests step it themselves)
    bool warp = false;             // F12: as fast as the page can without stalling it
    double warpSince = 0;          // when the speed shown was last measured, ms
    uint64_t warpTStates = 0;      // ... and the guest time then
    std::vector<uint8_t> snapshot; // the latest snapshot made, for the page to keep
    SettingChanges settingChanges; // given by the settings dialog, for its OK
    SettingKeys changedSettings;   // the keys the page's settings file holds
    RewindState rewind;            // the last minute, a snapshot a second, for F6
    uint64_t rewound = 0;          // guest time stepped back by the F6 presses in a row
    double lastStepBack = 0;       // when F6 was last pressed, ms

    WebSession() {
        m.platform.host = &host;
        m.platform.frames = &frames;
        m.platform.audio = &audio;
        m.platform.pointer = &pointer;
        m.Pacing = false; // the frame callback paces the guest
    }
};

// How long a line in the status stays; F6 presses closer than this add up in it.
constexpr double StatusMs = 4000;

// F6: back a second of guest time. The page runs the guest between its frame callbacks only, so the
// step is made here, between two instructions.
void StepBack(WebSession& s) {
    const double now = emscripten_get_now();
    if (now - s.lastStepBack > StatusMs) s.rewound = 0;
    s.lastStepBack = now;
    std::string error;
    const uint64_t back = RewindStep(s.m, TStatesPerSecond, error);
    if (back == 0) {
        s.host.ShowStatus(error.empty() ? "Visszatekerés: nincs korábbi állapot" : error);
        return;
    }
    s.rewound += back;
    s.host.ShowStatus("Visszatekerés: -" +
                      std::to_string((s.rewound + TStatesPerSecond / 2) / TStatesPerSecond) + " s");
}

void DrawNewest(WebSession& s) {
    if (s.frames.TakeFresh()) vokrel_canvas_draw(reinterpret_cast<const uint8_t*>(s.frames.Rgba().data()));
}

// Warping runs whole guest frames for this long at each callback, so the page still draws and
// answers between them; the speed is shown twice a second, as the desktop's title does.
constexpr double WarpSliceMs = 12;
constexpr double WarpNoteMs = 500;
constexpr uint64_t GuestFrameTStates = TStatesPerSecond / 50;

void RunWarp(WebSession& s, double timeMs) {
    const double end = emscripten_get_now() + WarpSliceMs;
    do {
        RunUntil(s.m, s.m.TotalTStates + GuestFrameTStates);
    } while (emscripten_get_now() < end && !s.host.Holding());
    if (timeMs - s.warpSince >= WarpNoteMs) {
        const double speed =
            double(s.m.TotalTStates - s.warpTStates) / TStatesPerSecond / ((timeMs - s.warpSince) / 1000);
        char note[32];
        std::snprintf(note, sizeof note, "%.1f×", speed);
        if (s.warpSince > 0) s.host.ShowStatus(note);
        s.warpSince = timeMs;
        s.warpTStates = s.m.TotalTStates;
    }
}

EM_BOOL OnAnimationFrame(double timeMs, void* data) {
    WebSession& s = *static_cast<WebSession*>(data);
    if (!s.running || s.host.Holding()) {
        FrameClockRestart(s.clock);
    } else if (s.warp) {
        RunWarp(s, timeMs);
        FrameClockRestart(s.clock);
    } else {
        RunUntil(s.m, FrameClockTarget(s.clock, timeMs, s.m.TotalTStates));
    }
    DrawNewest(s);
    return EM_TRUE;
}

// A JSON string.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The settings dialog's pages for the page's own dialog: page titles, groups (page, title), fields
// (page, group, kind, key, text) and the slot choices.
std::string SettingsPagesJson() {
    using namespace settings_pages;
    constexpr const char* Kinds[] = {"file", "check", "slot", "address"};
    std::string pages, groups, fields, slots;
    for (const char* title : PageTitles) pages += (pages.empty() ? "" : ",") + Quoted(title);
    for (const SettingsGroup& g : Groups)
        groups += std::string(groups.empty() ? "" : ",") + "{\"page\":" + std::to_string(g.page) +
                  ",\"title\":" + Quoted(g.title) + "}";
    for (const SettingsField& f : Fields) {
        size_t group = 0;
        while (group + 1 < std::size(Groups) &&
               (Groups[group].page != f.page || f.y >= Groups[group].y + Groups[group].height))
            ++group;
        fields += std::string(fields.empty() ? "" : ",") + "{\"page\":" + std::to_string(f.page) +
                  ",\"group\":" + std::to_string(group) + ",\"kind\":" + Quoted(Kinds[int(f.kind)]) +
                  ",\"key\":" + Quoted(f.key) + ",\"text\":" + Quoted(f.text) + "}";
    }
    for (const char* text : SlotTexts) slots += (slots.empty() ? "" : ",") + Quoted(text);
    return "{\"caption\":" + Quoted(Caption) + ",\"pages\":[" + pages + "],\"groups\":[" + groups +
           "],\"fields\":[" + fields + "],\"slots\":[" + slots + "]}";
}

} // namespace

extern "C" {

// Keys: KeyboardEvent.code and .key. Returns what the page is to do: 1 switch full screen (F11), 2
// switch the keyboard mapping (Ctrl+Shift+K), 3 save a snapshot (F5), 4 restore it (F8), 5 show
// that warp (F12) went on, 6 off. F9 resets and F6 steps back a second here; the page pastes on
// Ctrl+Shift+V itself.
EMSCRIPTEN_KEEPALIVE int vokrel_key(WebSession* s, const char* code, const char* key, int down, int repeat) {
    const HostKey hostKey = DomHostKey(code, key);
    if (!down) {
        s->keyboard.Release(hostKey, repeat != 0);
        return 0;
    }
    switch (s->keyboard.Press(hostKey, repeat != 0)) {
    case WindowKey::Reset: RequestReset(s->m); return 0;
    case WindowKey::FullScreen: return 1;
    case WindowKey::SwitchMode: return 2;
    case WindowKey::SaveSnapshot: return 3;
    case WindowKey::LoadSnapshot: return 4;
    case WindowKey::Warp:
        s->warp = !s->warp;
        s->warpSince = 0;
        if (!s->warp) s->host.ShowStatus("");
        return s->warp ? 5 : 6;
    case WindowKey::Rewind: StepBack(*s); return 0;
    case WindowKey::Paste:
    case WindowKey::None: return 0;
    }
    return 0;
}

// The keyboard mapping: 0 by the characters the keys type, 1 by their places; -1 asks. Returns the
// mapping in force.
EMSCRIPTEN_KEEPALIVE int vokrel_keyboard_mode(WebSession* s, int mode) {
    if (mode == 0 || mode == 1) s->keyboard.SetMode(KeyboardMode(mode));
    return int(s->keyboard.Mode());
}

// Text pasted on the page, typed into the guest. Returns how many characters were skipped.
EMSCRIPTEN_KEEPALIVE int vokrel_paste(WebSession* s, const char* text) {
    return int(s->keyboard.Paste(text));
}

// The page lost the focus: the keys and buttons released meanwhile never reach it.
EMSCRIPTEN_KEEPALIVE void vokrel_focus_lost(WebSession* s) {
    s->keyboard.ReleaseAll();
    s->pointer.ReleaseButtons();
}

// The cursor over the picture, in picture pixels (the unscaled 592 x 512 frame).
EMSCRIPTEN_KEEPALIVE void vokrel_pointer_move(WebSession* s, int x, int y) {
    s->pointer.Moved(x, y);
}
EMSCRIPTEN_KEEPALIVE void vokrel_pointer_leave(WebSession* s) {
    s->pointer.Left();
}
EMSCRIPTEN_KEEPALIVE void vokrel_pointer_button(WebSession* s, int left, int pressed) {
    s->pointer.Button(left != 0, pressed != 0);
}

// Toolbar commands.
EMSCRIPTEN_KEEPALIVE void vokrel_reset(WebSession* s) {
    RequestReset(s->m);
}
// Returns the new state: 1 grey, 0 colour.
EMSCRIPTEN_KEEPALIVE int vokrel_colour_switch(WebSession* s) {
    const bool mono = !s->m.MonoDisplay.load(std::memory_order_relaxed);
    s->m.MonoDisplay.store(mono, std::memory_order_relaxed);
    return mono ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void vokrel_load_tape(WebSession* s, const char* path) {
    RequestTapeLoad(s->m, path);
}
// Socket 0 with the image at `path`, or empty for "".
EMSCRIPTEN_KEEPALIVE void vokrel_sd_card(WebSession* s, const char* path) {
    Settings& settings = s->m.settings;
    settings.SDImage0 = path;
    settings.SDState0 = *path ? SdSocketImage : SdSocketEmpty;
    SdSocketsApply(s->m, {settings.SDImage0, settings.SDImage1}, {settings.SDState0, settings.SDState1}, 1);
}
// The settings dialog: its pages (JSON), each setting's value in force as emu.ini holds it, the
// changes made (one call each), and OK. vokrel_settings_refused says why the changes given cannot
// be made, in a box, and returns the key it is about (they are then dropped); "" when they can.
// vokrel_settings_apply makes them: the machine takes them as the desktop's does (one reset where
// one is needed, a note), and the page's settings file keeps every key changed on the page.
// `imagesGiven`: the page has put new ROM images in place.
EMSCRIPTEN_KEEPALIVE const char* vokrel_settings_pages() {
    static const std::string json = SettingsPagesJson();
    return json.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* vokrel_setting(WebSession* s, const char* key) {
    static std::string value;
    const SettingsTableType table = SettingsTable(s->m.settings);
    const SettingEntry* e = FindSetting(table, key);
    value = e ? SettingValueText(*e) : "";
    return value.c_str();
}
EMSCRIPTEN_KEEPALIVE void vokrel_settings_change(WebSession* s, const char* key, const char* value) {
    s->settingChanges.push_back({key, value});
}
EMSCRIPTEN_KEEPALIVE const char* vokrel_settings_refused(WebSession* s) {
    static std::string key;
    const std::string problem = SettingsProblem(s->m.settings, s->settingChanges, key);
    if (!problem.empty()) {
        s->settingChanges.clear();
        s->host.ShowMessage(problem, settings_pages::Caption, MessageIcon::Error);
    }
    return key.c_str();
}
EMSCRIPTEN_KEEPALIVE void vokrel_settings_apply(WebSession* s, int imagesGiven) {
    const SettingKeys changed = ChangedKeys(s->m.settings, s->settingChanges);
    const bool reset = ApplySettings(s->m, s->settingChanges);
    s->settingChanges.clear();
    // A ROM image of the user's own replaced by another keeps its name: it is loaded by a reset all
    // the same.
    if (imagesGiven && !reset) {
        RequestReset(s->m);
        s->host.ShowStatus(SettingsAppliedResetNote);
    }
    if (changed.empty()) return;
    s->changedSettings.insert(changed.begin(), changed.end());
    if (!WriteSettingsFile(SettingsTable(s->m.settings), StartDirectory, PageSettingsFile,
                           s->changedSettings))
        s->host.ShowMessage("Beállítások elmentése sikertelen.", settings_pages::Caption, MessageIcon::Error);
}
// Snapshots, in the desktop's format: vokrel_snapshot_make makes one of the machine as it is now and
// returns its size (its bytes at vokrel_snapshot_bytes), or 0 after a box saying why not;
// vokrel_snapshot_restore puts one back, or says in a box why not and leaves the machine as it was.
EMSCRIPTEN_KEEPALIVE int vokrel_snapshot_make(WebSession* s) {
    std::string error;
    if (MakeSnapshot(s->m, s->snapshot, error)) return int(s->snapshot.size());
    s->host.ShowMessage(error, SnapshotCaption, MessageIcon::Error);
    return 0;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* vokrel_snapshot_bytes(WebSession* s) {
    return s->snapshot.data();
}
EMSCRIPTEN_KEEPALIVE int vokrel_snapshot_restore(WebSession* s, const uint8_t* bytes, int length) {
    std::string error;
    if (RestoreSnapshot(s->m, {bytes, size_t(length)}, error)) {
        FrameClockRestart(s->clock);
        return 1;
    }
    s->host.ShowMessage(error, SnapshotCaption, MessageIcon::Error);
    return 0;
}

// Where the picture goes in an area of width x height: x, y, width, height into `out`.
EMSCRIPTEN_KEEPALIVE void vokrel_fit(int width, int height, int32_t* out) {
    const ScaledGeometry g = FitVideoGeometry(width, height);
    out[0] = g.ScaledX;
    out[1] = g.ScaledY;
    out[2] = g.ScaledWidth;
    out[3] = g.ScaledHeight;
}
// The desktop's tooltip of a toolbar command.
EMSCRIPTEN_KEEPALIVE const char* vokrel_tooltip(int command) {
    return ListEntry(ToolbarTooltips, command - CommandLoadTape).data();
}

// Page dialogs and sound.
EMSCRIPTEN_KEEPALIVE void vokrel_message_closed(WebHost* host) {
    host->MessageClosed();
}
EMSCRIPTEN_KEEPALIVE void vokrel_audio_consumed(AudioBuffer* buffer) {
    WebAudioConsumed(*buffer);
}

// Looks inside, for tests and benchmarks: guest time, holding and stepping the guest, memory.
EMSCRIPTEN_KEEPALIVE double vokrel_guest_tstates(WebSession* s) {
    return double(s->m.TotalTStates);
}
EMSCRIPTEN_KEEPALIVE double vokrel_guest_frames(WebSession* s) {
    return double(s->m.FramesCompleted);
}
EMSCRIPTEN_KEEPALIVE void vokrel_set_running(WebSession* s, int running) {
    s->running = running != 0;
}
// Runs `count` times 20 ms of guest time as the page's animation frames do (the loop's own passes,
// not one instruction at a time), then draws the newest picture: for measuring the page's speed.
EMSCRIPTEN_KEEPALIVE void vokrel_run_guest_frames(WebSession* s, int count) {
    for (int i = 0; i < count; ++i) RunUntil(s->m, s->m.TotalTStates + GuestFrameTStates);
    DrawNewest(*s);
}
// Runs the guest to the end of its `count`-th next frame and draws it.
EMSCRIPTEN_KEEPALIVE void vokrel_run_frames(WebSession* s, int count) {
    const uint64_t end = s->m.FramesCompleted + uint64_t(count);
    while (s->m.FramesCompleted < end) EmulationPass(s->m);
    DrawNewest(*s);
}
EMSCRIPTEN_KEEPALIVE const uint8_t* vokrel_main_ram(WebSession* s) {
    return s->m.MainRam.data();
}
EMSCRIPTEN_KEEPALIVE int vokrel_peek(WebSession* s, int address) {
    return PeekMemory(s->m, uint16_t(address));
}

} // extern "C"

int main() {
    // The session lives as long as the page.
    auto* session = new WebSession;
    StartMachine(session->m, StartDirectory);
    RewindAttach(session->m, &session->rewind);
    session->keyboard.SetMode(session->m.settings.KeyboardMode == 1 ? KeyboardMode::Positions
                                                                    : KeyboardMode::Characters);
    session->changedSettings =
        SettingsFileKeys(SettingsTable(session->m.settings), StartDirectory, PageSettingsFile);
    vokrel_page_started(session);
    emscripten_request_animation_frame_loop(OnAnimationFrame, session);
    return 0;
}
