# Every source of the portable libraries is compiled for Windows (mingw-w64, with mingw's
# own ODBC headers) as part of the build, so a Linux-only call fails the build here.
option(VODAREZUREV_WINDOWS_COMPILE_CHECK "Compile calendar/, db/ and migration/ for Windows with mingw-w64" ON)

function(vodarezurev_windows_compile_check)
  if(NOT VODAREZUREV_WINDOWS_COMPILE_CHECK)
    return()
  endif()
  find_program(MINGW_CXX x86_64-w64-mingw32-g++)
  if(NOT MINGW_CXX)
    message(FATAL_ERROR "x86_64-w64-mingw32-g++ not found (Debian: g++-mingw-w64-x86-64, installed by "
                        "scripts/setup); configure with -DVODAREZUREV_WINDOWS_COMPILE_CHECK=OFF to build without "
                        "the Windows check")
  endif()
  set(stamps)
  foreach(target IN LISTS ARGN)
    get_target_property(sources ${target} SOURCES)
    get_target_property(directory ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      set(input ${directory}/${source})
      set(stamp ${CMAKE_BINARY_DIR}/windows-check/${target}/${source}.checked)
      add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${MINGW_CXX} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I${PROJECT_SOURCE_DIR}
                -isystem ${VODAREZUREV_HEADER_ONLY}
                -MD -MF ${stamp}.d -MT ${stamp} ${input}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${input}
        DEPFILE ${stamp}.d
        COMMENT "Compiling ${target}/${source} for Windows (mingw-w64)"
        VERBATIM)
      list(APPEND stamps ${stamp})
    endforeach()
  endforeach()
  add_custom_target(windows_compile_check ALL DEPENDS ${stamps})
endfunction()
