// The host's side of the sound: the machine's samples, made at 3,125,000 / 141 = 22,163 a second
// of guest time, played at the device's own rate with no growing lag. The emulation thread pushes
// samples into a queue as soon as they are made (a frame's worth at a time); the device's thread
// pulls them out in blocks through a linear-interpolating resampler whose step is the nominal
// rate ratio with a small, steady correction (at most ±0.4 %) that keeps the queue near its
// target length: a queue above its target is played a little faster, one below it a little slower
// (dynamic rate control). The correction follows the queue's length averaged over about half a
// second, so that the bursts of samples do not make the pitch wobble, and has a slow integral part,
// so that a lasting difference between the host's clock and the device's leaves the queue at its
// target rather than beside it.
//
// The target covers half a burst of the producer, a block of the device and a late wake-up of the
// producer (AudioQueueTarget). When the queue runs dry the last output value is held (no click) and play
// resumes once the queue has its target length again; that counts as one underrun. When it was
// dry for a moment only, the samples came late (a host that wakes the emulation late, a guest
// whose frames are longer) and the target grows by 5 ms, up to 100 ms, to shrink back by 1 ms a
// second once the queue has not run dry for five minutes; after a longer gap (the machine held)
// it stays. A queue whose average stays more than 20 ms above its target (a late emulation that
// caught up in a rush) has the surplus cut, and one far above it (after warp, when the machine
// ran many times faster than real time) is cut back to the target at once.
//
// One producer thread (Push) and one consumer thread (Pull); Start while neither runs. The
// figures can be read from any thread. Nothing here allocates or locks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vokrel {

// The machine's sample rate: one sample every 141 T-states of the 3.125 MHz clock.
constexpr double MachineSampleRate = 3'125'000.0 / 141.0;

// The queue's first target, in seconds, for a producer that pushes every `burstSeconds` and a
// device that takes `blockSeconds` at a time: half a burst, a block, and 12 ms to spare, as a busy
// host may wake the producer that much later than it asked.
constexpr double AudioQueueTarget(double burstSeconds, double blockSeconds) {
    return burstSeconds / 2 + blockSeconds + 0.012;
}

class AudioResampler {
public:
    // Samples the queue holds; beyond them a push is dropped. About 0.74 s of the machine's sound.
    static constexpr uint32_t Capacity = 16384;
    // The largest rate correction: the pitch never moves further from the guest's than this.
    static constexpr double MaxCorrection = 0.004;
    // How far the target grows after the queue ran dry for a moment, and its limit.
    static constexpr double TargetStepSeconds = 0.005;
    static constexpr double MaxTargetSeconds = 0.100;

    // Empties the queue and sets the rates and the queue's target length in seconds of input.
    void Start(double inputRate, double outputRate, double targetSeconds);

    // Producer: appends unsigned 8-bit samples (0x80 the midpoint). What does not fit is dropped.
    void Push(const uint8_t* samples, size_t count);

    // Consumer: `frames` signed 16-bit output samples, scaled by `volume` (0 silent, 0xFFFF full).
    void Pull(int16_t* out, size_t frames, uint16_t volume);

    // Figures for measurements and tests, from any thread.
    struct Figures {
        uint64_t underruns = 0;   // times the queue ran dry while playing
        uint64_t dropped = 0;     // input samples pushed into a full queue
        uint64_t cut = 0;         // input samples cut from a queue that lagged
        uint64_t consumed = 0;    // input samples played
        uint64_t produced = 0;    // output samples made while playing (not while waiting)
        int32_t queued = 0;       // input samples in the queue now
        double correction = 0;    // the rate correction in force now
        double targetSeconds = 0; // the queue's target length now
    };
    Figures Read() const;

private:
    double inputRate_ = MachineSampleRate;
    double outputRate_ = 48000;
    double smoothing_ = 0; // the averaging's weight per output sample

    // The queue: the producer alone moves tail_, the consumer alone head_.
    std::array<uint8_t, Capacity> ring_{};
    std::atomic<uint64_t> head_{0};
    std::atomic<uint64_t> tail_{0};

    // The consumer's own state.
    double target_ = 0; // input samples
    double startTarget_ = 0;
    double phase_ = 0;      // position between the sample at head_ and the next, 0 <= phase_ < 1
    double level_ = 0;      // the queue's length, averaged
    double integral_ = 0;   // the correction's integral part
    bool waiting_ = true;   // holding the last value until the queue reaches its target
    int16_t hold_ = 0;      // the last value output
    uint64_t clock_ = 0;    // output samples asked for so far: the device's time
    uint64_t dryAt_ = 0;    // clock_ when the queue last ran dry
    uint64_t shrinkAt_ = 0; // clock_ from which a grown target may shrink by a step

    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> cut_{0};
    std::atomic<uint64_t> consumed_{0};
    std::atomic<uint64_t> produced_{0};
    std::atomic<double> correction_{0};
    std::atomic<double> targetSeconds_{0};
};

} // namespace vokrel
