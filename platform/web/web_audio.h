// The sound device of the page: WebAudio, fed from the machine's ring of five 1024-byte buffers.
// A buffer handed over is queued in the page and given back (its done flag set) once WebAudio has
// played it, so the ring throttles the stream as a wave-out device does and the surplus of the
// guest's 22,163 samples a second over the 22,050 played is dropped by the machine. Browsers start
// sound only after a user gesture; until then every buffer is given back at once, unplayed.
#pragma once

#include "platform/audio_output.h"

namespace vokrel {

class WebAudio final : public AudioOutput {
public:
    bool Open() override;
    void SetVolume(uint16_t volume) override;
    void Write(AudioBuffer& buffer) override;
    bool Close() override;
};

// The page has played the buffer: it is free for the machine again.
void WebAudioConsumed(AudioBuffer& buffer);

} // namespace vokrel
