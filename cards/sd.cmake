# Sources of the SD interface, SD cards and parallel-port bridge.
target_sources(vokrel_machine PRIVATE
    sd_card.cpp
    sd_interface.cpp
    lpt_bridge.cpp
)
