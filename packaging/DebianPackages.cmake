# The Debian packages (CPack), one per component of the install: see CMakeLists.txt. They come
# from one source, torva-lx2-updater, whose name the combined package of earlier builds bore:
# each of them takes over its files from that package.
set(CPACK_PACKAGE_NAME torva-lx2-updater)
set(CPACK_PACKAGE_VENDOR "ZORVIK")
set(CPACK_PACKAGE_CONTACT "TORVA-LX2 Updater maintainers <maintainers@users.noreply.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${_packages})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE torva-lx2-updater)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TORVA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A cross build's packages are for the architecture its toolchain names (dpkg-shlibdeps finds
# that architecture's libraries by the programs' own ELF headers).
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TORVA_DEBIAN_ARCH})
endif()
# Debug symbols stay in the build tree; the packages carry stripped programs.
set(CPACK_STRIP_FILES ON)

# torva_deb_package(NAME SUMMARY DESCRIPTION [DEPENDS ...] [RECOMMENDS ...] [CONTROL ...]):
# the package of component NAME. DESCRIPTION is the extended description under the summary.
function(torva_deb_package name summary description)
  cmake_parse_arguments(ARG "" "" "DEPENDS;RECOMMENDS;CONTROL" ${ARGN})
  string(TOUPPER ${name} var)
  set(prefix CPACK_DEBIAN_${var}_PACKAGE)
  set(CPACK_DEBIAN_${var}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
  set(${prefix}_NAME ${name} PARENT_SCOPE)
  set(${prefix}_CONFLICTS torva-lx2-updater PARENT_SCOPE)
  set(${prefix}_REPLACES torva-lx2-updater PARENT_SCOPE)
  string(JOIN ", " depends ${ARG_DEPENDS})
  set(${prefix}_DEPENDS "${depends}" PARENT_SCOPE)
  string(JOIN ", " recommends ${ARG_RECOMMENDS})
  set(${prefix}_RECOMMENDS "${recommends}" PARENT_SCOPE)
  set(${prefix}_CONTROL_EXTRA "${ARG_CONTROL}" PARENT_SCOPE)
endfunction()

torva_deb_package(torva-update
  "Firmware updater for the TORVA-LX2 USB HID device (console)"
  "Updates the main microcontroller and the system-on-chip of a TORVA-LX2\n\
from the console, for production lines, SSH sessions and scripts: it\n\
waits for the device, prints progress and every message (or JSON) and\n\
exits with a status per outcome. The udev rule gives the logged-in user\n\
access to the device."
  RECOMMENDS udev
  CONTROL ${CMAKE_CURRENT_SOURCE_DIR}/debian/torva-update/postinst)
torva_deb_package(torva-updater
  "Firmware updater for the TORVA-LX2 USB HID device (dialog)"
  "Updates the main microcontroller and the system-on-chip of a TORVA-LX2\n\
from a small dialog: plug the device in, compare the versions it reports\n\
with the versions the updater carries, and press Update. With it comes\n\
torva-station, a production station's window: units are updated as they\n\
are plugged in, with a tile for each port that shows the result in large\n\
type and colour."
  DEPENDS "torva-update (= ${PROJECT_VERSION})")
torva_deb_package(torva-device-emu
  "Emulated TORVA-LX2 device for trying the firmware updater"
  "A behavioural model of the TORVA-LX2 in both of its modes, served on a\n\
Unix socket or TCP, or as a real USB device through a USB device\n\
controller, for trying torva-update and torva-updater without hardware\n\
and for testing against fault switches.")
include(CPack)
