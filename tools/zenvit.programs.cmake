# The strip program and its copying personality: one source, the front end fixed here.
zeb_program(strip SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zenvit.cpp
            LIBS tools wrstabs debuginfo objfile utility DEFINES ZENVIT_IS_STRIP=1)
zeb_program(zenvit SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zenvit.cpp
            LIBS tools wrstabs debuginfo objfile utility DEFINES ZENVIT_IS_STRIP=0)
