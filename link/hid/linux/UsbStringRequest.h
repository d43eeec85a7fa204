#pragma once
// A standard GET_DESCRIPTOR request for a string, sent with libusb on endpoint 0 of the USB
// device at a bus address. No interface is claimed and no kernel driver detached: control
// transfers to the device need neither.
#include <cstddef>
#include <cstdint>

constexpr uint16_t kUsbLangEnglishUs = 0x0409;
constexpr unsigned kUsbStringTimeoutMs = 1000;

// True when the device answered; `buffer` then holds the descriptor's first bytes.
bool RequestUsbString(int busNumber, int deviceAddress, int index, uint8_t* buffer, size_t length);
