#include "device/backends/linux/UsbSystem.h"

namespace torva {

// libusb's result codes are part of its stable interface; the table keeps the names apart
// from the library, so the backend's logic runs against a table of calls in the tests too.
const char* UsbErrorName(int result) {
  switch (result) {
    case 0:
      return "LIBUSB_SUCCESS";
    case -1:
      return "LIBUSB_ERROR_IO";
    case -2:
      return "LIBUSB_ERROR_INVALID_PARAM";
    case -3:
      return "LIBUSB_ERROR_ACCESS";
    case -4:
      return "LIBUSB_ERROR_NO_DEVICE";
    case -5:
      return "LIBUSB_ERROR_NOT_FOUND";
    case -6:
      return "LIBUSB_ERROR_BUSY";
    case -7:
      return "LIBUSB_ERROR_TIMEOUT";
    case -8:
      return "LIBUSB_ERROR_OVERFLOW";
    case -9:
      return "LIBUSB_ERROR_PIPE";
    case -10:
      return "LIBUSB_ERROR_INTERRUPTED";
    case -11:
      return "LIBUSB_ERROR_NO_MEM";
    case -12:
      return "LIBUSB_ERROR_NOT_SUPPORTED";
    default:
      return "LIBUSB_ERROR_OTHER";
  }
}

}  // namespace torva
