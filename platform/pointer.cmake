# Host cursor and buttons for the PS/2 mouse: the scripted cursor of vokrel-headless and tests.
target_sources(vokrel_platform PRIVATE headless_pointer.cpp)
