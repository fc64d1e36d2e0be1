// The browser side of the page's host layer, linked into vokrel.js as an Emscripten library: the
// canvas the frames are drawn on, message boxes as page dialogs, and the WebAudio player fed from
// the machine's sound ring. The page (web/page.js) reaches it through Module.vokrelHost.
mergeInto(LibraryManager.library, {
    $VokrelHost: {
        canvasContext: null,

        // Sound: buffers handed over by the machine, played in order, each given back
        // (_vokrel_audio_consumed) once played.
        sampleRate: 22050,
        context: null,
        processor: null,
        gain: null,
        volume: 1,
        muted: false,   // warping
        queue: [],      // {samples: Uint8Array, buffer: pointer}
        position: 0,    // in the first queued buffer, in samples (fractional when resampling)
        level: 0,       // the last sample played, held when the queue runs dry
        tap: null,      // an array that records every sample played, when a test sets one

        running: function() {
            return VokrelHost.context !== null && VokrelHost.context.state === 'running';
        },

        // Browsers start sound only from a user gesture: the page calls this on the first key
        // press, click or touch.
        startSound: function() {
            if (VokrelHost.context) {
                if (VokrelHost.context.state !== 'running') VokrelHost.context.resume();
                return;
            }
            const Context = window.AudioContext || window.webkitAudioContext;
            if (!Context) return;
            let context;
            try {
                context = new Context({sampleRate: VokrelHost.sampleRate});
            } catch (e) {
                context = new Context(); // a browser without a free choice of rate: resampled below
            }
            const step = VokrelHost.sampleRate / context.sampleRate;
            const processor = context.createScriptProcessor(1024, 0, 1);
            processor.onaudioprocess = function(event) {
                VokrelHost.play(event.outputBuffer.getChannelData(0), step);
            };
            // 8-bit samples are unsigned around 0x80 and the guest's tone sits below it: a
            // high-pass filter takes the constant part away, so that starting and stopping
            // do not click.
            const filter = context.createBiquadFilter();
            filter.type = 'highpass';
            filter.frequency.value = 10;
            const gain = context.createGain();
            gain.gain.value = VokrelHost.muted ? 0 : VokrelHost.volume;
            processor.connect(filter);
            filter.connect(gain);
            gain.connect(context.destination);
            VokrelHost.context = context;
            VokrelHost.processor = processor;
            VokrelHost.gain = gain;
            if (context.state !== 'running') context.resume();
        },

        play: function(out, step) {
            const queue = VokrelHost.queue;
            for (let i = 0; i < out.length; ++i) {
                if (queue.length > 0) {
                    const head = queue[0];
                    VokrelHost.level = head.samples[Math.floor(VokrelHost.position)];
                    if (VokrelHost.tap) VokrelHost.tap.push(VokrelHost.level);
                    VokrelHost.position += step;
                    if (VokrelHost.position >= head.samples.length) {
                        VokrelHost.position -= head.samples.length;
                        queue.shift();
                        Module._vokrel_audio_consumed(head.buffer);
                    }
                }
                out[i] = (VokrelHost.level - 128) / 128;
            }
        },

        mute: function(on) {
            VokrelHost.muted = on;
            if (VokrelHost.gain) VokrelHost.gain.gain.value = on ? 0 : VokrelHost.volume;
        },

        giveBackAll: function() {
            const queue = VokrelHost.queue;
            VokrelHost.queue = [];
            VokrelHost.position = 0;
            for (const entry of queue) Module._vokrel_audio_consumed(entry.buffer);
        },

        // Message boxes: a modal page dialog each, the caption as its title.
        message: function(host, text, caption, error) {
            const dialog = document.createElement('dialog');
            dialog.className = 'vokrel-message' + (error ? ' error' : ' information');
            const title = document.createElement('h2');
            title.textContent = caption;
            const body = document.createElement('p');
            body.textContent = text.replace(/\r\n/g, '\n');
            const ok = document.createElement('button');
            ok.textContent = 'OK';
            ok.addEventListener('click', function() { dialog.close(); });
            dialog.addEventListener('close', function() {
                dialog.remove();
                Module._vokrel_message_closed(host);
                if (Module.vokrelMessageClosed) Module.vokrelMessageClosed();
            });
            dialog.append(title, body, ok);
            document.body.append(dialog);
            dialog.showModal();
            ok.focus();
        },
    },

    vokrel_page_started__deps: ['$VokrelHost'],
    vokrel_page_started: function(session) {
        Module.vokrelHost = VokrelHost;
        if (Module.vokrelStarted) Module.vokrelStarted(session);
    },

    vokrel_canvas_draw__deps: ['$VokrelHost'],
    vokrel_canvas_draw: function(rgba) {
        if (!VokrelHost.canvasContext) VokrelHost.canvasContext = Module.canvas.getContext('2d');
        const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, 592 * 512 * 4);
        VokrelHost.canvasContext.putImageData(new ImageData(pixels, 592, 512), 0, 0);
    },

    vokrel_show_message__deps: ['$VokrelHost'],
    vokrel_show_message: function(host, text, caption, error) {
        VokrelHost.message(host, UTF8ToString(text), UTF8ToString(caption), error);
    },

    // A note on what just happened: the page shows it beside its toolbar (Module.vokrelStatus).
    vokrel_show_status: function(text) {
        if (Module.vokrelStatus) Module.vokrelStatus(UTF8ToString(text));
    },

    vokrel_audio_open__deps: ['$VokrelHost'],
    vokrel_audio_open: function(sampleRate) {
        VokrelHost.sampleRate = sampleRate;
        return (window.AudioContext || window.webkitAudioContext) ? 1 : 0;
    },

    vokrel_audio_volume__deps: ['$VokrelHost'],
    vokrel_audio_volume: function(gain) {
        VokrelHost.volume = gain;
        VokrelHost.mute(VokrelHost.muted);
    },

    vokrel_audio_queue__deps: ['$VokrelHost'],
    vokrel_audio_queue: function(samples, length, buffer) {
        if (!VokrelHost.running()) {
            Module._vokrel_audio_consumed(buffer); // no sound yet: played into the void
            return;
        }
        VokrelHost.queue.push({samples: HEAPU8.slice(samples, samples + length), buffer: buffer});
    },

    // SD cards the page keeps in the browser: web/card_store.js (Module.cardStore) holds them.
    vokrel_card_open: function(path, size) {
        const card = Module.cardStore ? Module.cardStore.openPath(UTF8ToString(path)) : null;
        if (!card) return -1;
        HEAPF64[size >> 3] = card.size;
        return card.id;
    },
    vokrel_card_read: function(card, position, destination, length) {
        return Module.cardStore.read(card, position, HEAPU8.subarray(destination, destination + length)) ? 1 : 0;
    },
    vokrel_card_write: function(card, position, source, length) {
        return Module.cardStore.write(card, position, HEAPU8.subarray(source, source + length)) ? 1 : 0;
    },

    vokrel_audio_close__deps: ['$VokrelHost'],
    vokrel_audio_close: function() {
        VokrelHost.giveBackAll();
    },
});
