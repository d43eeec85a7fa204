#include "link/hid/linux/HidrawDevice.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "link/hid/ReportDescriptor.h"
#include "link/hid/linux/UsbStringRequest.h"

namespace {
// poll() without limit for a negative wait, retried across signals.
int PollFor(pollfd* fds, nfds_t count, int timeoutMs) {
  for (;;) {
    const int r = ::poll(fds, count, timeoutMs < 0 ? -1 : timeoutMs);
    if (r >= 0 || errno != EINTR)
      return r;
  }
}
}  // namespace

int OpenHidrawNode(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return -1;
  hidraw_devinfo info = {};
  if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

HidrawDevice::HidrawDevice(int fd, const HidrawUsbInfo& usb)
    : m_fd(fd), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_usb(usb) {}

HidrawDevice::~HidrawDevice() {
  ::close(m_fd);
  if (m_wakeFd >= 0)
    ::close(m_wakeFd);
}

bool HidrawDevice::GetAttributes(uint16_t* vendorId, uint16_t* productId, uint16_t* releaseNumber) {
  hidraw_devinfo info = {};
  if (::ioctl(m_fd, HIDIOCGRAWINFO, &info) < 0) {
    m_lastErrno = errno;
    return false;
  }
  *vendorId = static_cast<uint16_t>(info.vendor);
  *productId = static_cast<uint16_t>(info.product);
  // hidraw does not tell the release; sysfs gave the USB device's when the node was opened.
  if (releaseNumber)
    *releaseNumber = m_usb.releaseNumber;
  return true;
}

bool HidrawDevice::GetReportSizes(HidReportSizes* sizes) {
  int size = 0;
  if (::ioctl(m_fd, HIDIOCGRDESCSIZE, &size) < 0) {
    m_lastErrno = errno;
    return false;
  }
  hidraw_report_descriptor descriptor = {};
  descriptor.size = static_cast<__u32>(size < 0 ? 0 : size);
  if (descriptor.size > sizeof descriptor.value)
    descriptor.size = sizeof descriptor.value;
  if (::ioctl(m_fd, HIDIOCGRDESC, &descriptor) < 0) {
    m_lastErrno = errno;
    return false;
  }
  return ParseReportSizes(descriptor.value, descriptor.size, sizes);
}

std::string HidrawDevice::LastError() const {
  const int error = m_lastErrno;
  return error == 0 ? std::string() : std::string(std::strerror(error));
}

bool HidrawDevice::GetIndexedString(int index, uint8_t* buffer, size_t length) {
  return RequestUsbString(m_usb.busNumber, m_usb.deviceAddress, index, buffer, length);
}

bool HidrawDevice::WriteReport(const uint8_t report[kHidReportSize]) {
  // Report ID 0 first: hidraw passes the 64 bytes after it to the device.
  for (;;) {
    const ssize_t n = ::write(m_fd, report, kHidReportSize);
    if (n >= 0)
      return true;
    if (errno != EINTR) {
      m_lastErrno = errno;  // EPIPE: the device stalled the report
      return false;
    }
  }
}

void HidrawDevice::TakeWake() {
  uint64_t count = 0;
  ssize_t ignored = ::read(m_wakeFd, &count, sizeof count);  // non-blocking: empty is fine
  (void)ignored;
}

void HidrawDevice::WaitForWake(int timeoutMs) {
  pollfd wake = {m_wakeFd, POLLIN, 0};
  PollFor(&wake, 1, timeoutMs);
  TakeWake();
}

bool HidrawDevice::ReadReport(uint8_t report[kHidReportSize], int timeoutMs) {
  if (m_wakeFd < 0)
    return false;
  if (m_gone) {
    // A node that has gone fails at once; wait out the read time all the same (or a wake), so
    // that a reader looping on a removed device does not spin until the port is closed.
    WaitForWake(timeoutMs);
    return false;
  }
  pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
  if (PollFor(fds, 2, timeoutMs) <= 0) {
    TakeWake();
    return false;
  }
  TakeWake();
  if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
    m_gone = true;
    return false;
  }
  if (!(fds[0].revents & POLLIN))
    return false;  // woken
  // The device uses no report IDs, so hidraw hands over the 64-byte body alone; the caller's
  // report carries a report ID byte in front of it.
  uint8_t body[kHidReportSize - 1];
  ssize_t n = -1;
  do {
    n = ::read(m_fd, body, sizeof body);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    m_gone = errno != EAGAIN;
    return false;
  }
  if (n == 0)
    return false;
  std::memset(report, 0, kHidReportSize);
  std::memcpy(report + 1, body, static_cast<size_t>(n));
  return true;
}

void HidrawDevice::WakeRead() {
  const uint64_t one = 1;
  ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
  (void)ignored;
}
