#pragma once
// The USB device descriptor a firmware carries in its flash (18 bytes: 12 01 bcdUSB class
// subclass protocol maxPacket0 idVendor idProduct bcdDevice ...). The release a firmware
// reports once it runs is that descriptor's bcdDevice, so it can be read from the image (and
// from a programmed flash) without running it.
#include <cstddef>
#include <cstdint>

constexpr size_t kDeviceDescriptorSize = 18;

// Finds the first device descriptor in `bytes` (a field-by-field check: length 18, type 1,
// bcdUSB 1.10 or 2.00, a packet size of 8, 16, 32 or 64, at least one configuration); with a
// `vendorId` / `productId` other than 0, only one with that identity. Stores its bcdDevice in
// *release and returns true; false when there is none.
bool FindDescriptorRelease(const uint8_t* bytes, size_t length, uint16_t vendorId,
                           uint16_t productId, uint16_t* release);

// The same over the data of an Intel HEX text (records of types 0, 2 and 4; contiguous records
// are joined, so a descriptor may straddle records). False when the text holds no descriptor
// or is not Intel HEX.
bool FindHexDescriptorRelease(const char* text, size_t length, uint16_t vendorId,
                              uint16_t productId, uint16_t* release);
