# The Windows program Quindel.exe, and the same file as qndld.exe, the
# command-line tool. A GUI program (WIN32 subsystem) with its resources.
enable_language(RC)

add_executable(Quindel WIN32
  App_win.cpp
  ${CMAKE_SOURCE_DIR}/res/Quindel.rc
)
target_link_libraries(Quindel PRIVATE qn_ui qn_app comctl32)
set_source_files_properties(${CMAKE_SOURCE_DIR}/res/Quindel.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/resource.h;${CMAKE_SOURCE_DIR}/res/Quindel.ico;${CMAKE_SOURCE_DIR}/res/Quindel.manifest")

add_custom_command(TARGET Quindel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Quindel> $<TARGET_FILE_DIR:Quindel>/qndld.exe
  COMMENT "Copying Quindel.exe to qndld.exe")
