# HID backends on Windows: the Windows HID layer (SetupAPI, HidD_*, overlapped I/O,
# WM_DEVICECHANGE) and the emulator client over TCP.
set(_here ${CMAKE_CURRENT_LIST_DIR})
add_library(torva_hid_backends STATIC
  ${_here}/../EmulatorClientPort.cpp
  ${_here}/../RemovalWatcher.cpp
  ${_here}/StopSignal.cpp
  ${_here}/DeviceChangeWatcher.cpp
  ${_here}/HidPortFactory.cpp
  ${_here}/SystemHidApi.cpp
  ${_here}/UsbPlace.cpp
  ${_here}/WinHidPort.cpp)
target_link_libraries(torva_hid_backends PUBLIC torva_engine PRIVATE torva_emuwire hid setupapi)
