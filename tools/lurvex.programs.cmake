# The dump program.
zeb_program(lurvex SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lurvex.cpp
            LIBS tools debuginfo opcodes demangler objfile utility)
