# The stabs writer: a library of its own, as it needs the debugging-information library
# that the shared tool support does not link.
zeb_library(wrstabs SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wrstabs.cpp
            LIBS debuginfo objfile utility)
