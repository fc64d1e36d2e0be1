// The sound's lag as a user hears it: our firmware at real time with the desktop program's sound
// device (SDL audio and its rate-controlled resampler), BEEP typed at the prompt again and again,
// and for each the time from the Return key's press to the first sample of the tone leaving the
// resampler for the device, at its place in the block the device took. Beside it, over the whole
// run: how often the device found the queue dry, what was dropped or cut, the rate correction,
// and the tone's pitch as it comes out against the guest's 976.6 Hz. The guest's own part of the
// lag (the firmware reading the key and starting the tone) is measured apart, in guest time, and
// shown beside it.
//
//   beep_latency RUN_DIR [SECONDS] [BEEPS]
//
// SECONDS (default 20) is how long to keep going; BEEPS (default 0: as many as fit) stops earlier.
// SDL_AUDIODRIVER picks the device: a real one on a desktop (pulseaudio, pipewire, alsa), "dummy"
// without a sound card (its pace is SDL's sleeps, a few per cent off real time).
#include "core/emulation.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/settings_file.h"
#include "platform/headless/headless_frame_sink.h"
#include "platform/headless/headless_host.h"
#include "platform/sdl/sdl_audio.h"
#include "sound/sound.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vokrel::Machine;

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The guest's tone: divider 3896 gives 3,125,000 / (16 x 200) Hz.
constexpr double BeepHertz = 3'125'000.0 / (16.0 * (4096 - 3896));
constexpr double CaptureSeconds = 0.25; // of the tone's 0.3 s

// Watches the device's output on SDL's audio thread: once armed with the key's time, finds the
// first sample that leaves the steady level, notes when it leaves, and keeps what follows.
struct Observer {
    std::atomic<int64_t> armedAt{0};
    std::atomic<bool> done{false};
    int32_t rate = 0;
    // Written by the audio thread between arming and done.
    int16_t steady = 0;
    bool haveSteady = false;
    int64_t onsetAt = 0;
    std::vector<int16_t> capture;
    size_t captured = 0;

    static void Probe(void* self, const int16_t* samples, int32_t count) {
        static_cast<Observer*>(self)->Look(samples, count);
    }

    void Look(const int16_t* samples, int32_t count) {
        const int64_t now = Now();
        if (armedAt.load(std::memory_order_acquire) == 0 || done.load(std::memory_order_relaxed)) {
            if (count > 0) {
                steady = samples[count - 1];
                haveSteady = true;
            }
            return;
        }
        int32_t i = 0;
        if (onsetAt == 0) {
            for (; i < count && (!haveSteady || std::abs(samples[i] - steady) < 2000); ++i) {
            }
            if (i == count) return;
            onsetAt = now + int64_t(i) * 1'000'000'000 / rate;
        }
        for (; i < count && captured < capture.size(); ++i) capture[captured++] = samples[i];
        if (captured == capture.size()) done.store(true, std::memory_order_release);
    }

    void Arm(int64_t at) {
        onsetAt = 0;
        captured = 0;
        done.store(false, std::memory_order_relaxed);
        armedAt.store(at, std::memory_order_release);
    }
};

// The tone's frequency from its rising crossings of the midpoint between its two levels, each
// placed between two samples by linear interpolation, fitted by least squares.
double MeasuredHertz(const std::vector<int16_t>& samples, int32_t rate) {
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    const double middle = (double(*low) + double(*high)) / 2;
    std::vector<double> at;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < middle && samples[i] >= middle)
            at.push_back(double(i - 1) + (middle - samples[i - 1]) / double(samples[i] - samples[i - 1]));
    }
    if (at.size() < 2) return 0;
    // The period is the slope of crossing time over crossing number.
    const double n = double(at.size());
    double sumK = 0, sumT = 0, sumKK = 0, sumKT = 0;
    for (size_t k = 0; k < at.size(); ++k) {
        sumK += double(k);
        sumT += at[k];
        sumKK += double(k) * double(k);
        sumKT += double(k) * at[k];
    }
    const double period = (n * sumKT - sumK * sumT) / (n * sumKK - sumK * sumK);
    return rate / period;
}

// A sound device that keeps every sample, for the guest's own part.
class KeptAudio : public vokrel::AudioOutput {
public:
    std::vector<uint8_t> samples;
    bool Open() override { return true; }
    void SetVolume(uint16_t) override {}
    void Write(vokrel::AudioBuffer& buffer) override {
        samples.insert(samples.end(), buffer.data.begin(), buffer.data.begin() + buffer.length);
        buffer.done.store(true, std::memory_order_release);
    }
    bool Close() override { return true; }
};

// The guest's own part of the lag, in guest time: the same firmware driven without a thread, BEEP
// typed, Return pressed at a frame's start (where the desktop's keys land: the emulation thread
// sleeps out the rest of each frame), and the time to the first sample of the tone.
double GuestReactionMilliseconds(const char* runDir) {
    using namespace vokrel;
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    HeadlessHost host(false);
    HeadlessFrameSink frames;
    KeptAudio audio;
    m.platform.host = &host;
    m.platform.frames = &frames;
    m.platform.audio = &audio;
    ClearSocketSettings(m.settings);
    m.StartDirectory = runDir;
    LoadConfig(m);
    EmulationPrepare(m);
    EmulationBegin(m);
    const auto runFor = [&m](double seconds) {
        RunUntil(m, m.TotalTStates + uint64_t(seconds * TStatesPerSecond));
    };
    runFor(2);
    for (int letter : {'B', 'E', 'E', 'P'}) {
        KeyboardEvent(m, letter, 0, KeyMessage::KeyDown);
        runFor(0.06);
        KeyboardEvent(m, letter, 0, KeyMessage::KeyUp);
        runFor(0.06);
    }
    const uint64_t frame = m.FramesCompleted;
    while (m.FramesCompleted == frame) RunInstructions(m, 1);
    const uint64_t pressed = m.TotalTStates;
    KeyboardEvent(m, key::Return, 0, KeyMessage::KeyDown);
    runFor(0.06);
    KeyboardEvent(m, key::Return, 0, KeyMessage::KeyUp);
    runFor(0.2);
    EmulationStop(m);
    // Sample n is taken at T-state (n + 1) x 141; none is dropped.
    const size_t from = size_t(pressed / SoundSamplePeriod);
    for (size_t n = from; n < audio.samples.size(); ++n) {
        if (audio.samples[n] != audio.samples[from])
            return double((n + 1) * SoundSamplePeriod - pressed) * 1000.0 / TStatesPerSecond;
    }
    return -1;
}

void Key(Machine& m, int virtualKey) {
    vokrel::KeyboardEvent(m, virtualKey, 0, vokrel::KeyMessage::KeyDown);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    vokrel::KeyboardEvent(m, virtualKey, 0, vokrel::KeyMessage::KeyUp);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: beep_latency RUN_DIR [SECONDS] [BEEPS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::stod(argv[2]) : 20;
    const int maxBeeps = argc > 3 ? std::stoi(argv[3]) : 0;
    const double guest = GuestReactionMilliseconds(argv[1]);

    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    vokrel::HeadlessHost host;
    vokrel::HeadlessFrameSink frames;
    vokrel::SdlAudio audio;
    Observer observer;
    audio.SetOutputProbe(&Observer::Probe, &observer);
    m.platform.host = &host;
    m.platform.frames = &frames;
    m.platform.audio = &audio;
    vokrel::ClearSocketSettings(m.settings);
    m.StartDirectory = argv[1];
    if (!vokrel::LoadConfig(m)) {
        std::fprintf(stderr, "beep_latency: no emu.ini in %s\n", argv[1]);
        return 2;
    }
    vokrel::EmulationStart(m);
    if (!m.sound.DeviceOpen) {
        vokrel::EmulationStop(m);
        std::fprintf(stderr, "beep_latency: no sound device\n");
        return 1;
    }
    observer.rate = audio.DeviceRate();
    observer.capture.resize(size_t(CaptureSeconds * observer.rate));

    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the firmware's start
    std::mt19937 random(23);
    std::vector<double> latencies, pitchErrors;
    int missed = 0;
    double worstCorrection = 0;
    while (Clock::now() - start < std::chrono::duration<double>(seconds) &&
           (maxBeeps == 0 || int(latencies.size()) + missed < maxBeeps)) {
        for (int letter : {'B', 'E', 'E', 'P'}) Key(m, letter);
        // The Return key at a random moment of the guest's frame.
        std::this_thread::sleep_for(std::chrono::microseconds(200'000 + random() % 40'000));
        const int64_t pressed = Now();
        observer.Arm(pressed);
        vokrel::KeyboardEvent(m, vokrel::key::Return, 0, vokrel::KeyMessage::KeyDown);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        vokrel::KeyboardEvent(m, vokrel::key::Return, 0, vokrel::KeyMessage::KeyUp);
        const auto waitFrom = Clock::now();
        while (!observer.done.load(std::memory_order_acquire) &&
               Clock::now() - waitFrom < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (observer.done.load(std::memory_order_acquire)) {
            latencies.push_back(double(observer.onsetAt - pressed) / 1e6);
            pitchErrors.push_back(MeasuredHertz(observer.capture, observer.rate) / BeepHertz - 1);
        } else {
            ++missed;
        }
        observer.armedAt.store(0, std::memory_order_release);
        worstCorrection = std::max(worstCorrection, std::abs(audio.Figures().correction));
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the rest of the tone, the prompt
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const vokrel::AudioResampler::Figures f = audio.Figures();
    vokrel::EmulationStop(m);
    if (latencies.empty()) {
        std::fprintf(stderr, "beep_latency: no BEEP was heard (%d missed)\n", missed);
        return 1;
    }

    double sum = 0, worstPitch = 0, pitchSum = 0;
    for (double l : latencies) sum += l;
    for (double p : pitchErrors) {
        worstPitch = std::max(worstPitch, std::abs(p));
        pitchSum += p;
    }
    std::printf("%-52s %12s\n", "figure", "value");
    std::printf("%-52s %12d\n", "device rate (samples a second)", audio.DeviceRate());
    std::printf("%-52s %9.1f ms\n", "device block", 1000.0 * audio.DeviceFrames() / audio.DeviceRate());
    std::printf("%-52s %12zu\n", "BEEPs heard", latencies.size());
    std::printf("%-52s %12d\n", "BEEPs not heard within 2 s", missed);
    std::printf("%-52s %9.1f ms\n", "key to sound: fastest", Percentile(latencies, 0));
    std::printf("%-52s %9.1f ms\n", "key to sound: median", Percentile(latencies, 0.5));
    std::printf("%-52s %9.1f ms\n", "key to sound: mean", sum / double(latencies.size()));
    std::printf("%-52s %9.1f ms\n", "key to sound: 95th percentile", Percentile(latencies, 0.95));
    std::printf("%-52s %9.1f ms\n", "key to sound: slowest", Percentile(latencies, 1));
    std::printf("%-52s %9.1f ms\n", "of which the guest's own (key at a frame start)", guest);
    std::printf("%-52s %9.1f ms\n", "the host's part: median", Percentile(latencies, 0.5) - guest);
    std::printf("%-52s %10.3f %%\n", "BEEP pitch error: mean", 100 * pitchSum / double(pitchErrors.size()));
    std::printf("%-52s %10.3f %%\n", "BEEP pitch error: largest", 100 * worstPitch);
    std::printf("%-52s %10.3f %%\n", "rate correction: largest seen", 100 * worstCorrection);
    std::printf("%-52s %9.1f s\n", "run", wall);
    std::printf("%-52s %12llu\n", "underruns (queue found dry)", (unsigned long long)f.underruns);
    std::printf("%-52s %12llu\n", "samples dropped (queue full)", (unsigned long long)f.dropped);
    std::printf("%-52s %12llu\n", "samples cut (queue lagging)", (unsigned long long)f.cut);
    std::printf("%-52s %9.1f ms\n", "queue now", 1000.0 * f.queued / vokrel::MachineSampleRate);
    std::printf("%-52s %9.1f ms\n", "queue target now", 1000.0 * f.targetSeconds);
    return 0;
}
