# The listing programs: symbol lister, address-to-line program, section sizes, strings.
zeb_program(pindo SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pindo.cpp
            LIBS tools demangler objfile utility)
zeb_program(qorven SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qorven.cpp
            LIBS tools demangler objfile utility)
zeb_program(size SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/size.cpp
            LIBS tools objfile utility)
zeb_program(strings SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strings.cpp
            LIBS tools objfile utility)
