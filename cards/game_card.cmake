# The GameCard, its sound chip and the PS/2 mouse on its port.
target_sources(vokrel_machine PRIVATE
    game_card.cpp
    mouse.cpp
    ps2_line.cpp
    sound_chip.cpp
)
