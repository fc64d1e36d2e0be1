#include "platform/audio_resampler.h"

#include <algorithm>
#include <cmath>

namespace vokrel {

namespace {

// The correction for a queue a whole target above (or below) its target, before the limit; with
// the averaging below the queue settles within a few seconds without overshooting.
constexpr double Gain = 0.008;
// The integral part makes up a lasting clock difference over about this long.
constexpr double IntegralSeconds = 10.0;
// The queue's length is averaged over about this long.
constexpr double AveragingSeconds = 0.5;
// A queue that was dry for less than this was fed late, not held.
constexpr double LateSeconds = 0.1;
// A grown target shrinks again after this long without the queue running dry.
constexpr double RecoverSeconds = 300.0;
// A queue whose average stays this far above its target has the surplus cut.
constexpr double LagSeconds = 0.020;
// A queue this far above its target is cut back to it at once.
constexpr double CutSeconds = 0.1;

// A value of the 8-bit stream (0x80 the midpoint) as a 16-bit sample at `volume`.
double Scaled(double sample, uint16_t volume) {
    return (sample - 128.0) * 256.0 * double(volume) / 65535.0;
}

int16_t Clamped(double value) {
    return int16_t(std::clamp(std::lround(value), -32768L, 32767L));
}

} // namespace

void AudioResampler::Start(double inputRate, double outputRate, double targetSeconds) {
    inputRate_ = inputRate;
    outputRate_ = outputRate;
    smoothing_ = 1.0 / (AveragingSeconds * outputRate);
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    target_ = std::min(targetSeconds, MaxTargetSeconds) * inputRate;
    startTarget_ = target_;
    phase_ = 0;
    level_ = target_;
    integral_ = 0;
    waiting_ = true;
    hold_ = 0;
    clock_ = 0;
    dryAt_ = 0;
    shrinkAt_ = 0;
    for (auto* counter : {&underruns_, &dropped_, &cut_, &consumed_, &produced_})
        counter->store(0, std::memory_order_relaxed);
    correction_.store(0, std::memory_order_relaxed);
    targetSeconds_.store(target_ / inputRate, std::memory_order_relaxed);
}

void AudioResampler::Push(const uint8_t* samples, size_t count) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t room = Capacity - (tail - head_.load(std::memory_order_acquire));
    const size_t taken = std::min<uint64_t>(count, room);
    for (size_t i = 0; i < taken; ++i) ring_[(tail + i) % Capacity] = samples[i];
    tail_.store(tail + taken, std::memory_order_release);
    if (taken < count) dropped_.fetch_add(count - taken, std::memory_order_relaxed);
}

void AudioResampler::Pull(int16_t* out, size_t frames, uint16_t volume) {
    uint64_t head = head_.load(std::memory_order_relaxed);
    uint64_t queued = tail_.load(std::memory_order_acquire) - head;
    clock_ += frames;
    if (double(queued) > target_ + CutSeconds * inputRate_) {
        const uint64_t cut = queued - uint64_t(target_);
        head += cut;
        queued -= cut;
        level_ = target_;
        cut_.fetch_add(cut, std::memory_order_relaxed);
    }
    if (waiting_ && double(queued) >= target_) {
        waiting_ = false;
        level_ = target_;
        // Dry for a moment only: the samples came late, not never, and the queue must be longer
        // to cover that. A longer gap is a machine that was held.
        if (underruns_.load(std::memory_order_relaxed) > 0 &&
            double(clock_ - dryAt_) < LateSeconds * outputRate_) {
            target_ = std::min(target_ + TargetStepSeconds * inputRate_, MaxTargetSeconds * inputRate_);
            targetSeconds_.store(target_ / inputRate_, std::memory_order_relaxed);
        }
    }
    if (waiting_) {
        std::fill(out, out + frames, hold_);
        head_.store(head, std::memory_order_release);
        return;
    }

    const double seconds = double(frames) / outputRate_;
    // A target grown for late samples comes back down, a millisecond at a time, while the queue
    // has not run dry for a while: the host may have been busy only for a moment.
    if (target_ > startTarget_ && clock_ > shrinkAt_) {
        target_ = std::max(startTarget_, target_ - 0.001 * inputRate_);
        targetSeconds_.store(target_ / inputRate_, std::memory_order_relaxed);
        shrinkAt_ = clock_ + uint64_t(outputRate_); // again in a second
    }
    level_ += (double(queued) - level_) * std::min(1.0, double(frames) * smoothing_);
    if (level_ > target_ + LagSeconds * inputRate_) {
        // Lagging for good (a late emulation caught up in a rush, a device that started late):
        // the surplus is skipped rather than played out over many seconds.
        const uint64_t cut = std::min(queued - 2, uint64_t(level_ - target_));
        head += cut;
        queued -= cut;
        level_ -= double(cut);
        cut_.fetch_add(cut, std::memory_order_relaxed);
    }
    const double error = (level_ - target_) / target_;
    integral_ = std::clamp(integral_ + error * seconds / IntegralSeconds, -MaxCorrection / Gain,
                           MaxCorrection / Gain);
    const double correction = std::clamp(Gain * (error + integral_), -MaxCorrection, MaxCorrection);
    correction_.store(correction, std::memory_order_relaxed);
    const double step = inputRate_ / outputRate_ * (1.0 + correction);

    size_t made = 0;
    const uint64_t start = head;
    for (; made < frames; ++made) {
        // Each output sample lies between the sample at head and the next one.
        if (queued < 2) {
            waiting_ = true;
            dryAt_ = clock_;
            shrinkAt_ = clock_ + uint64_t(RecoverSeconds * outputRate_);
            underruns_.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        const double s0 = ring_[head % Capacity];
        const double s1 = ring_[(head + 1) % Capacity];
        hold_ = Clamped(Scaled(s0 + (s1 - s0) * phase_, volume));
        out[made] = hold_;
        phase_ += step;
        const double whole = std::floor(phase_);
        phase_ -= whole;
        const uint64_t passed = std::min<uint64_t>(queued, uint64_t(whole));
        head += passed;
        queued -= passed;
    }
    std::fill(out + made, out + frames, hold_);
    head_.store(head, std::memory_order_release);
    consumed_.fetch_add(head - start, std::memory_order_relaxed);
    produced_.fetch_add(made, std::memory_order_relaxed);
}

AudioResampler::Figures AudioResampler::Read() const {
    Figures f;
    f.underruns = underruns_.load(std::memory_order_relaxed);
    f.dropped = dropped_.load(std::memory_order_relaxed);
    f.cut = cut_.load(std::memory_order_relaxed);
    f.consumed = consumed_.load(std::memory_order_relaxed);
    f.produced = produced_.load(std::memory_order_relaxed);
    f.queued = int32_t(tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_relaxed));
    f.correction = correction_.load(std::memory_order_relaxed);
    f.targetSeconds = targetSeconds_.load(std::memory_order_relaxed);
    return f;
}

} // namespace vokrel
