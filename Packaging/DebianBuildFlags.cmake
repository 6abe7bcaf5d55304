# ZELTO_DEBIAN_BUILD_FLAGS: compile and link with Debian's hardening flags, as dpkg-buildflags
# gives them with every hardening feature on (stack protector, _FORTIFY_SOURCE, format checks,
# full RELRO with BIND_NOW). The `package` preset turns it on; the Debian package is built so.
#
# These flags land in CMAKE_<LANG>_FLAGS, which come before the project's own compile options on
# the command line, so the touch algorithm's -ffp-contract=off -fno-fast-math still have the last
# word: the package computes exactly what the tests check.
option(ZELTO_DEBIAN_BUILD_FLAGS "Compile and link with dpkg-buildflags' hardening flags" OFF)

if(ZELTO_DEBIAN_BUILD_FLAGS)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    # From the source folder, so that -ffile-prefix-map maps it to "." in the debug information.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE debian_${kind}
      OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(APPEND CMAKE_C_FLAGS " ${debian_CPPFLAGS} ${debian_CFLAGS}")
  string(APPEND CMAKE_CXX_FLAGS " ${debian_CPPFLAGS} ${debian_CXXFLAGS}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${debian_LDFLAGS}")
  endforeach()
  message(STATUS "Debian build flags: ${debian_CPPFLAGS} ${debian_CXXFLAGS} | ${debian_LDFLAGS}")
endif()
