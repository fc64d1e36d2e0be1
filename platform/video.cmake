# Frame sink: where finished pictures go (headless keeps the last one).
