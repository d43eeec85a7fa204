/*
 * Builds the one-line message for a hidraw node that this user may not open, from the USB data
 * given and a fresh stat of the node, and picks the remedy by the node's group.
 */
#include "link/hid/linux/DeniedNodeNote.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace {
// Names through the reentrant calls: several tablets' threads may open nodes at once.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  // No such user gives 0 with a null result, so both are checked. Then, or on an error such as an
  // entry too long for the buffer, the number stands in for the name.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->gr_name;
  return std::to_string(gid);
}
}  // namespace

std::string DeniedNodeNote(const std::string& path, const HidrawUsbInfo& usb,
                           const std::string& accessGroup) {
  char identity[64];
  std::snprintf(identity, sizeof identity, "USB %04x:%04x", usb.vendorId, usb.productId);
  std::string note = "permission denied on " + path + " (" + identity +
                     (usb.location.empty() ? "" : " at " + usb.location);
  struct stat st {};
  std::string groupName;
  if (::stat(path.c_str(), &st) == 0) {
    char mode[8];
    // The mask drops the file type bits: a character device's 020600 is shown as "0600". At most
    // four digits are left, which fit the buffer.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    groupName = GroupName(st.st_gid);
    note += "; owner " + UserName(st.st_uid) + ", group " + groupName + ", mode " + mode;
  }
  note += "): ";
  const std::string& group = accessGroup;
  // If stat failed, the owner part is left out and the group name is still empty, so with a named
  // access group the udev rule's remedy is given.
  if (groupName == group) {
    // The rule has given the node to the station's group: this user is not in it.
    note += "this user is not in group " + group + "; add it (sudo usermod -aG " + group +
            " USER), log in again and run again";
  } else {
    note +=
        "the udev rule 70-varn-bootloader.rules has not given this user access; install it "
        "(see README) or add this user to group " +
        std::string(kTabletAccessGroup) + ", then unplug the tablet and plug it in again";
  }
  return note;
}
