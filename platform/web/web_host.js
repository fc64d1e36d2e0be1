// The browser side of the page's host layer, linked into vokrel.js as an Emscripten library: the
// canvas the frames are drawn on, message boxes as page dialogs, and the WebAudio player fed from
// the machine's sound ring. The page (web/page.js) reaches it through Module.vokrelHost.
mergeInto(LibraryManager.library, {
    $VokrelHost: {
        canvasContext: null,

        // Sound: buffers handed over by the machine are copied to the page's AudioWorklet
        // (web/sound_worklet.js), which plays them on the audio thread, and given back at once.
        sampleRate: 22050,
        GuestRate: 3125000 / 141, // samples the guest makes a second
        // Guest samples the worklet keeps queued on average: buffers of 1,024 come every 46 ms, so
        // the queue falls from a buffer and a little to the little between them; 64 samples (3 ms)
        // are left when the next buffer comes.
        QueueTarget: 512 + 64,
        QueueLimit: 1024 + 512, // ... and at most

        context: null,
        node: null,
        gain: null,
        volume: 1,
        muted: false,     // warping
        tap: null,        // an array that records every sample played, when a test sets one
        lags: null,       // ... and the samples queued at each of the worklet's calls
        steps: null,      // ... and its step through the guest's samples

        running: function() {
            return VokrelHost.node !== null && VokrelHost.context.state === 'running';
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
                context = new Context({sampleRate: VokrelHost.sampleRate, latencyHint: 'interactive'});
            } catch (e) {
                context = new Context(); // a browser without a free choice of rate: resampled
            }
            VokrelHost.context = context;
            if (context.state !== 'running') context.resume();
            if (!context.audioWorklet) return;
            context.audioWorklet.addModule('sound_worklet.js').then(function() {
                const node = new AudioWorkletNode(context, 'vokrel-sound', {
                    numberOfInputs: 0,
                    outputChannelCount: [1],
                    processorOptions: {step: VokrelHost.GuestRate / context.sampleRate,
                                       target: VokrelHost.QueueTarget, limit: VokrelHost.QueueLimit},
                });
                node.port.onmessage = function(event) {
                    if (!VokrelHost.tap) return;
                    for (const sample of event.data.played) VokrelHost.tap.push(sample);
                    VokrelHost.lags.push(event.data.queued);
                    VokrelHost.steps.push(event.data.step);
                };
                // 8-bit samples are unsigned around 0x80 and the guest's tone sits below it: a
                // high-pass filter takes the constant part away, so that starting and stopping
                // do not click.
                const filter = context.createBiquadFilter();
                filter.type = 'highpass';
                filter.frequency.value = 10;
                const gain = context.createGain();
                gain.gain.value = VokrelHost.muted ? 0 : VokrelHost.volume;
                node.connect(filter);
                filter.connect(gain);
                gain.connect(context.destination);
                VokrelHost.node = node;
                VokrelHost.gain = gain;
                if (VokrelHost.tap) node.port.postMessage({tap: true});
            }, function(error) {
                console.error('vokrel: no sound', error);
            });
        },

        // A test records what is played from now on.
        startTap: function() {
            VokrelHost.tap = [];
            VokrelHost.lags = [];
            VokrelHost.steps = [];
            if (VokrelHost.node) VokrelHost.node.port.postMessage({tap: true});
        },

        mute: function(on) {
            VokrelHost.muted = on;
            if (VokrelHost.gain) VokrelHost.gain.gain.value = on ? 0 : VokrelHost.volume;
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
        // Without sound yet the buffer is played into the void.
        if (VokrelHost.running()) VokrelHost.node.port.postMessage({samples: HEAPU8.slice(samples, samples + length)});
        Module._vokrel_audio_consumed(buffer);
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

    // Every buffer is given back as soon as it is queued.
    vokrel_audio_close: function() {},
});
