// The page's sound on the browser's audio thread (an AudioWorklet): the machine's 8-bit samples,
// handed over by the page a buffer at a time (platform/web/web_host.js), played in order and
// resampled to the device's rate, the last level held when they run dry. The guest makes a little
// more than 22,050 samples a second, and the page's frames hand them over in bursts: the step
// through them is corrected by at most RateRange, steadily, so that the queue stays near `target`
// samples and the sound keeps close behind the guest without a jump in pitch. Only a queue far
// over its limit (a tab that was in the background, a page that stalled) loses its oldest buffers.
'use strict';

const RateRange = 0.005;

class VokrelSound extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.nominal = options.processorOptions.step; // guest samples per device sample
        this.step = this.nominal;
        this.target = options.processorOptions.target; // guest samples queued, aimed at
        this.limit = options.processorOptions.limit;   // guest samples queued at most
        this.average = this.target;                    // the queue, smoothed over a third of a second
        this.queue = [];
        this.queued = 0;    // samples in the queue not yet played
        this.position = 0;  // in the first buffer, fractional when resampling
        this.level = 128;
        this.tap = false;   // a test records what is played
        this.port.onmessage = event => {
            const message = event.data;
            if (message.samples) {
                this.queue.push(message.samples);
                this.queued += message.samples.length;
                while (this.queued > this.limit && this.queue.length > 1) this.dropFirst();
            }
            if (message.tap !== undefined) this.tap = message.tap;
        };
    }

    dropFirst() {
        this.queued -= this.queue[0].length - Math.floor(this.position);
        this.position = 0;
        this.queue.shift();
    }

    // Rate control: a step a little longer while the queue is longer than the target, shorter while
    // it is shorter, from the queue smoothed over many calls.
    adjust() {
        this.average += (this.queued - this.average) / 64;
        const error = (this.average - this.target) / this.target;
        this.step = this.nominal * (1 + Math.max(-RateRange, Math.min(RateRange, error * RateRange)));
    }

    process(inputs, outputs) {
        this.adjust();
        const out = outputs[0][0];
        const played = this.tap ? new Uint8Array(out.length) : null;
        let count = 0;
        for (let i = 0; i < out.length; ++i) {
            if (this.queue.length > 0) {
                const head = this.queue[0];
                const before = Math.floor(this.position);
                this.level = head[before];
                if (played) played[count++] = this.level;
                this.position += this.step;
                this.queued -= Math.floor(this.position) - before;
                if (this.position >= head.length) {
                    this.position -= head.length;
                    this.queue.shift();
                }
            }
            out[i] = (this.level - 128) / 128;
        }
        if (played) this.port.postMessage({played: played.subarray(0, count), queued: this.queued, step: this.step});
        return true;
    }
}

registerProcessor('vokrel-sound', VokrelSound);
