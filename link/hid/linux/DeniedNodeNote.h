#pragma once
// What a user is told about a hidraw node that it may not open: the node, its tablet, the
// node's owner, group and mode, and what to do about it.
#include <string>

#include "link/hid/linux/HidrawSysfs.h"

// The group that the packages' udev rule gives the tablets' nodes to (a station's user joins
// it); the packages create it.
constexpr char kTabletAccessGroup[] = "varn-bootloader";

// "permission denied on /dev/hidraw5 (USB 1a2b:3cff at 1-2; owner root, group root, mode
// 0600): ..." with the remedy that fits the node's group: join `accessGroup` when the node
// is already that group's, else let the udev rule give access.
std::string DeniedNodeNote(const std::string& path, const HidrawUsbInfo& usb,
                           const std::string& accessGroup = kTabletAccessGroup);
