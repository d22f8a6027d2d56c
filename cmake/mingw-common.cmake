# Prefer the POSIX-thread flavour of the cross compiler when it is installed
# (it has std::thread); fall back to the default one.
find_program(QN_MINGW_CXX NAMES ${QN_MINGW_PREFIX}-g++-posix ${QN_MINGW_PREFIX}-g++ REQUIRED)
find_program(QN_MINGW_CC NAMES ${QN_MINGW_PREFIX}-gcc-posix ${QN_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QN_MINGW_CXX})
if(QN_MINGW_CC)
  set(CMAKE_C_COMPILER ${QN_MINGW_CC})
endif()
set(CMAKE_RC_COMPILER ${QN_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
