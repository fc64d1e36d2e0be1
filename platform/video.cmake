# Frame sink: where finished pictures go (headless keeps the last one).
target_sources(vokrel_platform PRIVATE headless_frame_sink.cpp)
