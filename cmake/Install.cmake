# The install step: `cmake --install BUILD --prefix P` (scripts/install.sh
# runs it with P = ~/.local) gives
#
#   P/bin/tarnwick                  a link to the program below
#   P/lib/tarnwick/                 the program with what it loads beside it:
#                                   the plug-in module (Tarnwick.dlu), the
#                                   Granny runtime (granny2.dll) and the
#                                   shared libraries of the layers
#   P/share/tarnwick/blender/tarnwick_nwn2   the Blender add-on
#   P/share/tarnwick/install-blender-addon.sh
#
# The program finds its module and runtime beside itself (through the link)
# and the add-on at ../../share/tarnwick/blender from its folder; a build
# tree has the add-on at share/tarnwick/blender too, copied at build time.
set(TARNWICK_ADDON_SOURCE ${CMAKE_SOURCE_DIR}/blender/tarnwick_nwn2)
add_custom_target(tarnwick_blender_addon ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${TARNWICK_ADDON_SOURCE}
          ${CMAKE_BINARY_DIR}/share/tarnwick/blender/tarnwick_nwn2
  COMMENT "Copying the Blender add-on beside the program")

if(TARGET tarnwick)
  install(TARGETS tarnwick RUNTIME DESTINATION lib/tarnwick)
  # The modules and shared libraries the build put beside the program,
  # whichever the layers make shared.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/ DESTINATION lib/tarnwick USE_SOURCE_PERMISSIONS
          FILES_MATCHING PATTERN "*.so" PATTERN "*.so.*" PATTERN "*.dlu" PATTERN "*.dll"
          PATTERN "plugcfg" EXCLUDE)
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(REMOVE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tarnwick\")
    file(CREATE_LINK ../lib/tarnwick/tarnwick \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tarnwick\" SYMBOLIC)
    message(STATUS \"Linking: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tarnwick -> ../lib/tarnwick/tarnwick\")")
endif()
install(DIRECTORY ${TARNWICK_ADDON_SOURCE} DESTINATION share/tarnwick/blender PATTERN "__pycache__" EXCLUDE)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/install-blender-addon.sh DESTINATION share/tarnwick)
