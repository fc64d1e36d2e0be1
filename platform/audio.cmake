# Audio output: the headless back end in vokrel_platform, the SDL2 back end in vokrel_platform_desktop.
