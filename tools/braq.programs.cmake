# The archiver, and velmo: the same code built with the index-only flag set.
zeb_program(braq SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/braq.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/braqsup.cpp
            LIBS tools objfile utility)
zeb_program(velmo SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/braq.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/braqsup.cpp
            LIBS tools objfile utility DEFINES BRAQ_IS_VELMO=1)
