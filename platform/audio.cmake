# Audio output: the headless back end in vokrel_platform, the SDL2 back end in vokrel_platform_desktop.
target_sources(vokrel_platform PRIVATE headless_audio.cpp)

find_package(SDL2 REQUIRED)
if(NOT TARGET vokrel_platform_desktop)
    add_library(vokrel_platform_desktop STATIC)
    target_link_libraries(vokrel_platform_desktop PUBLIC vokrel_platform)
endif()
target_sources(vokrel_platform_desktop PRIVATE sdl_audio.cpp)
target_link_libraries(vokrel_platform_desktop PRIVATE SDL2::SDL2)
