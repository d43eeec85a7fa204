// The report I/O of an opened Windows HID interface, on a pair of message pipes that stand in
// for the device: reports are whole messages, and the overlapped handle reads like a HID read.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "link/hid/win32/HidDll.h"
#include "link/hid/win32/Win32HidDevice.h"

namespace {
using Report = std::array<uint8_t, kHidReportSize>;

Report Pattern(uint8_t seed) {
  Report report;
  for (size_t i = 0; i < report.size(); ++i) {
    report[i] = static_cast<uint8_t>(seed + i);
  }
  return report;
}

// Two pipe instances: the device's plain handle talks to `writeEnd`, its overlapped handle
// to `readEnd`, as output and input reports go on a real interface.
class PipeDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = "\\\\.\\pipe\\vbl-hid-test-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(++s_counter);
    writeEnd_ = CreateInstance(name);
    ASSERT_NE(writeEnd_, INVALID_HANDLE_VALUE);
    HANDLE plain = Connect(name, 0);
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    readEnd_ = CreateInstance(name);
    ASSERT_NE(readEnd_, INVALID_HANDLE_VALUE);
    HANDLE overlapped = Connect(name, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(overlapped, INVALID_HANDLE_VALUE);
    device_ = std::make_unique<win32hid::Win32HidDevice>(hid_, plain, overlapped);
  }
  void TearDown() override {
    device_.reset();
    if (writeEnd_ != INVALID_HANDLE_VALUE)
      CloseHandle(writeEnd_);
    if (readEnd_ != INVALID_HANDLE_VALUE)
      CloseHandle(readEnd_);
  }

  static HANDLE CreateInstance(const std::string& name) {
    return CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 2, 4096, 4096, 0,
                            nullptr);
  }
  static HANDLE Connect(const std::string& name, DWORD flags) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  // Sends one input report to the device.
  void SendInput(const Report& report) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(readEnd_, report.data(), report.size(), &written, nullptr));
    ASSERT_EQ(written, report.size());
  }

  static inline int s_counter = 0;
  win32hid::HidDll hid_;
  HANDLE writeEnd_ = INVALID_HANDLE_VALUE;
  HANDLE readEnd_ = INVALID_HANDLE_VALUE;
  std::unique_ptr<win32hid::Win32HidDevice> device_;
};

TEST_F(PipeDevice, WriteReportSendsTheWhole65ByteReport) {
  const Report sent = Pattern(7);
  ASSERT_TRUE(device_->WriteReport(sent.data()));
  Report received{};
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(writeEnd_, received.data(), received.size(), &count, nullptr));
  EXPECT_EQ(count, kHidReportSize);
  EXPECT_EQ(received, sent);
}

TEST_F(PipeDevice, ReadReportDeliversAWaitingReport) {
  const Report sent = Pattern(40);
  SendInput(sent);
  Report received{};
  ASSERT_TRUE(device_->ReadReport(received.data(), kHidReadTimeoutMs));
  EXPECT_EQ(received, sent);
}

TEST_F(PipeDevice, ReadReportWaitsForAReportThatArrivesLater) {
  const Report sent = Pattern(90);
  std::thread sender([&] {
    Sleep(20);
    SendInput(sent);
  });
  Report received{};
  // A long wait: the report arrives well within it, however loaded the machine is.
  const bool got = device_->ReadReport(received.data(), 20000);
  sender.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(received, sent);
}

// A timed-out read is cancelled and finished before ReadReport returns: it must neither write
// into the caller's buffer nor swallow the report that comes next.
TEST_F(PipeDevice, TimedOutReadLeavesTheBufferAndLosesNothing) {
  Report buffer;
  buffer.fill(0xAA);
  EXPECT_FALSE(device_->ReadReport(buffer.data(), 1));
  EXPECT_FALSE(device_->ReadReport(buffer.data(), 0));
  Report untouched;
  untouched.fill(0xAA);
  EXPECT_EQ(buffer, untouched);

  const Report first = Pattern(1);
  const Report second = Pattern(2);
  SendInput(first);
  SendInput(second);
  Report received{};
  ASSERT_TRUE(device_->ReadReport(received.data(), 20000));
  EXPECT_EQ(received, first);
  ASSERT_TRUE(device_->ReadReport(received.data(), 20000));
  EXPECT_EQ(received, second);
}

// A read without a time limit ends when woken from another thread, and a wake that comes
// first ends the next read at once; neither loses the report that comes next.
TEST_F(PipeDevice, WakeEndsAReadWithoutLimitAndLosesNothing) {
  Report buffer{};
  std::thread waker([&] {
    Sleep(20);
    device_->WakeRead();
  });
  EXPECT_FALSE(device_->ReadReport(buffer.data(), -1));
  waker.join();
  device_->WakeRead();
  EXPECT_FALSE(device_->ReadReport(buffer.data(), -1));

  const Report sent = Pattern(60);
  SendInput(sent);
  Report received{};
  ASSERT_TRUE(device_->ReadReport(received.data(), -1));
  EXPECT_EQ(received, sent);
}

TEST_F(PipeDevice, ReadAndWriteFailOnceTheDeviceIsGone) {
  CloseHandle(readEnd_);
  readEnd_ = INVALID_HANDLE_VALUE;
  CloseHandle(writeEnd_);
  writeEnd_ = INVALID_HANDLE_VALUE;
  Report buffer{};
  EXPECT_FALSE(device_->ReadReport(buffer.data(), 10));
  EXPECT_FALSE(device_->WriteReport(Pattern(3).data()));
}

TEST_F(PipeDevice, AttributeAndStringRequestsFailOnANonHidHandle) {
  uint16_t vid = 0xBEEF;
  uint16_t pid = 0xBEEF;
  EXPECT_FALSE(device_->GetAttributes(&vid, &pid));
  uint8_t text[12] = {};
  EXPECT_FALSE(device_->GetIndexedString(200, text, sizeof text));
}

TEST(Win32HidDevice, WithoutHandlesNothingIsTouched) {
  win32hid::HidDll hid;
  win32hid::Win32HidDevice device(hid, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
  Report buffer{};
  EXPECT_FALSE(device.WriteReport(buffer.data()));
  EXPECT_FALSE(device.ReadReport(buffer.data(), 10));
  uint16_t vid = 0;
  uint16_t pid = 0;
  EXPECT_FALSE(device.GetAttributes(&vid, &pid));
}
}  // namespace
