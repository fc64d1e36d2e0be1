// Everything the machine hands to the host, gathered in one place. Each service is a small
// interface of its own; the desktop program fills these with Qt/SDL implementations, tests and
// vokrel-headless with the headless ones. All of them are called at most a few times per frame,
// never per instruction.
#pragma once

namespace vokrel {

class Host;
class FrameSink;
class AudioOutput;
class PointerSource;
class ParallelPort;

struct Platform {
    Host* host = nullptr;                 // message boxes, time, sleep (never null while the machine runs)
    FrameSink* frames = nullptr;          // finished pictures; null: frames are not shown anywhere
    AudioOutput* audio = nullptr;         // the sound device; null: no device, every sample is dropped
    PointerSource* pointer = nullptr;     // host cursor and buttons for the PS/2 mouse; null: none
    ParallelPort* parallelPort = nullptr; // the SD board adapter; null: the host's port via ppdev
};

} // namespace vokrel
