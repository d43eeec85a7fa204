/*
 * Finds a USB device by bus and address in a libusb context made for this one call, asks it for a
 * string descriptor and tears everything down again, so no state is left between calls.
 */
#include "link/hid/linux/UsbStringRequest.h"

#include <libusb.h>

#include <cstdio>

bool RequestUsbString(int busNumber, int deviceAddress, int index, uint8_t* buffer, size_t length) {
  // The index must fit the low byte of wValue and the length the 16-bit wLength.
  if (busNumber < 0 || deviceAddress < 0 || index < 0 || index > 255 || length > 0xFFFF) {
    return false;
  }
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0)
    return false;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  libusb_device_handle* handle = nullptr;
  int openError = 0;
  for (ssize_t i = 0; i < count; ++i) {
    if (libusb_get_bus_number(list[i]) == busNumber &&
        libusb_get_device_address(list[i]) == deviceAddress) {
      openError = libusb_open(list[i], &handle);
      break;
    }
  }
  // Freeing the list drops its device references; an open handle keeps its own.
  if (count >= 0)
    libusb_free_device_list(list, 1);
  if (openError == LIBUSB_ERROR_ACCESS) {
    std::fprintf(stderr,
                 "VarnBootLoader: permission denied on /dev/bus/usb/%03d/%03d; install "
                 "70-varn-bootloader.rules (see README)\n",
                 busNumber, deviceAddress);
  }
  bool answered = false;
  if (handle) {
    // The descriptor type goes in the high byte: index 2 gives (3 << 8) | 2 = 0x0302.
    const int r = libusb_control_transfer(
        handle, LIBUSB_ENDPOINT_IN | LIBUSB_REQUEST_TYPE_STANDARD | LIBUSB_RECIPIENT_DEVICE,
        LIBUSB_REQUEST_GET_DESCRIPTOR, static_cast<uint16_t>((LIBUSB_DT_STRING << 8) | index),
        kUsbLangEnglishUs, buffer, static_cast<uint16_t>(length), kUsbStringTimeoutMs);
    // A short answer counts too; the caller is not told its length.
    answered = r >= 0;
    libusb_close(handle);
  }
  libusb_exit(context);
  return answered;
}
