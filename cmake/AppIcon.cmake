# The application icon is drawn once, as SVG (src/ui/icon/torva-updater.svg); every picture of
# it is made from that drawing at build time (src/ui/icon/CMakeLists.txt): the desktop's
# hicolor sizes, the Qt program's window icon and the Windows program's icon 128. A cross
# build runs the build machine's tools (the toolchains look for programs there alone).
set(TORVA_ICON_SVG ${PROJECT_SOURCE_DIR}/src/ui/icon/torva-updater.svg)
set(TORVA_ICON_DIR ${CMAKE_BINARY_DIR}/icon)
# What the desktop's icon theme and the Qt program get; software centres want 64 and 128.
set(TORVA_ICON_SIZES 16 24 32 48 64 128 256)
# The sizes Windows asks an application icon for (shell views, task bar, title bar at 100 to
# 200 % scale).
set(TORVA_WINDOWS_ICON_SIZES 16 20 24 32 48 256)
set(TORVA_WINDOWS_ICON ${TORVA_ICON_DIR}/torva-updater.ico)

# torva_icon_png(SIZE VAR): the path of the SIZE x SIZE picture.
function(torva_icon_png size var)
  set(${var} ${TORVA_ICON_DIR}/torva-updater-${size}.png PARENT_SCOPE)
endfunction()
