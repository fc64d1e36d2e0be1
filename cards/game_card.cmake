# Sources of the GameCard, its sound chip and the PS/2 mouse: target_sources(vokrel_machine PRIVATE ...)
