# HID backends on Windows: the Windows HID layer (SetupAPI, HidD_*, overlapped I/O,
# WM_DEVICECHANGE) and the emulator client over TCP.
add_library(torva_hid_backends STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../EmulatorClientPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../RemovalWatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StopSignal.cpp)
target_link_libraries(torva_hid_backends PUBLIC torva_engine PRIVATE torva_emuwire)
