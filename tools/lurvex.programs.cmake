# The dump program.
if(TARGET tools AND TARGET opcodes AND TARGET demangler AND TARGET objfile AND TARGET debuginfo)
  zeb_program(lurvex SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lurvex.cpp
              LIBS tools debuginfo opcodes demangler objfile utility)
endif()
