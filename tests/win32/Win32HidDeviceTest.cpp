// An opened Windows HID collection, on a named pipe that stands in for the device: reports are
// whole messages both ways, and the device opens the pipe for reading and writing with its
// first report as it opens a collection. The driver calls go to a stand-in (FakeHidCalls).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/hid/win32/Win32HidDevice.h"
#include "tests/win32/FakeHidCalls.h"

namespace {
using Report = std::array<uint8_t, kHidReportSize>;
using win32hid::Win32HidDevice;

Report Pattern(uint8_t seed) {
  Report report;
  for (size_t i = 0; i < report.size(); ++i) {
    report[i] = static_cast<uint8_t>(seed + i);
  }
  return report;
}

std::string UniquePipeName() {
  static int counter = 0;
  return "\\\\.\\pipe\\vbl-hid-test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

// `bufferSize` 0: the pipe takes no report until the test reads one, as a device that has
// stopped taking reports.
HANDLE CreatePipeEnd(const std::string& name, DWORD bufferSize) {
  return CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, bufferSize,
                          bufferSize, 0, nullptr);
}

// Whether a client has opened the pipe end (without waiting for one).
bool HasClient(HANDLE pipe) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const BOOL connected = ConnectNamedPipe(pipe, &overlapped);
  const DWORD error = GetLastError();
  bool result = connected != FALSE || error == ERROR_PIPE_CONNECTED;
  if (!result && error == ERROR_IO_PENDING) {
    CancelIoEx(pipe, &overlapped);
    DWORD count = 0;
    result = GetOverlappedResult(pipe, &overlapped, &count, TRUE) != FALSE;
  }
  CloseHandle(overlapped.hEvent);
  return result;
}

template <typename T>
bool EndsInTime(std::future<T>& future) {
  // Generous: only a hang reaches it.
  return future.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

class PipeDevice : public ::testing::Test {
 protected:
  void Open(DWORD bufferSize = 4096) {
    name_ = UniquePipeName();
    pipe_ = CreatePipeEnd(name_, bufferSize);
    ASSERT_NE(pipe_, INVALID_HANDLE_VALUE);
    // Any handle does as the no-access one: only the stand-in driver sees it.
    identity_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    device_ = std::make_unique<Win32HidDevice>(hid_, name_, identity_);
  }
  void SetUp() override { Open(); }
  void TearDown() override {
    device_.reset();
    if (pipe_ != INVALID_HANDLE_VALUE)
      CloseHandle(pipe_);
  }
  void SendInput(const Report& report) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    if (!WriteFile(pipe_, report.data(), report.size(), nullptr, &overlapped)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    ASSERT_TRUE(GetOverlappedResult(pipe_, &overlapped, &written, TRUE));
    CloseHandle(overlapped.hEvent);
    ASSERT_EQ(written, report.size());
  }
  Report ReceiveOutput() {
    Report received{};
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD count = 0;
    if (!ReadFile(pipe_, received.data(), received.size(), nullptr, &overlapped)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    EXPECT_TRUE(GetOverlappedResult(pipe_, &overlapped, &count, TRUE));
    CloseHandle(overlapped.hEvent);
    EXPECT_EQ(count, kHidReportSize);
    return received;
  }

  FakeHidCalls hid_;
  std::string name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE identity_ = nullptr;  // owned by the device
  std::unique_ptr<Win32HidDevice> device_;
};

TEST_F(PipeDevice, WriteReportSendsTheWhole65ByteReport) {
  const Report sent = Pattern(7);
  ASSERT_TRUE(device_->WriteReport(sent.data()));
  EXPECT_EQ(ReceiveOutput(), sent);
  EXPECT_EQ(device_->LastError(), "");
}

TEST_F(PipeDevice, ReadReportDeliversAWaitingReport) {
  Report buffer{};
  EXPECT_FALSE(device_->ReadReport(buffer.data(), 0));  // opens the pipe
  const Report sent = Pattern(40);
  SendInput(sent);
  Report received{};
  ASSERT_TRUE(device_->ReadReport(received.data(), 20000));
  EXPECT_EQ(received, sent);
}

TEST_F(PipeDevice, ReadReportWaitsForAReportThatArrivesLater) {
  const Report sent = Pattern(90);
  Report received{};
  auto read =
      std::async(std::launch::async, [&] { return device_->ReadReport(received.data(), 60000); });
  while (!HasClient(pipe_))
    Sleep(1);
  SendInput(sent);
  ASSERT_TRUE(EndsInTime(read));
  ASSERT_TRUE(read.get());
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
  auto read =
      std::async(std::launch::async, [&] { return device_->ReadReport(buffer.data(), -1); });
  while (!HasClient(pipe_))
    Sleep(1);
  device_->WakeRead();
  ASSERT_TRUE(EndsInTime(read));
  EXPECT_FALSE(read.get());
  device_->WakeRead();
  EXPECT_FALSE(device_->ReadReport(buffer.data(), -1));

  const Report sent = Pattern(60);
  SendInput(sent);
  Report received{};
  ASSERT_TRUE(device_->ReadReport(received.data(), -1));
  EXPECT_EQ(received, sent);
}

TEST_F(PipeDevice, ReadAndWriteFailOnceTheDeviceIsGoneAndSaySo) {
  Report buffer{};
  EXPECT_FALSE(device_->ReadReport(buffer.data(), 0));  // opens the pipe
  CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(device_->ReadReport(buffer.data(), 10));
  EXPECT_FALSE(device_->WriteReport(Pattern(3).data()));
  EXPECT_NE(device_->LastError().find("writing a report to " + name_ + " failed: "),
            std::string::npos)
      << device_->LastError();
}

// The driver calls go through DeviceIoControl without an OVERLAPPED record: they use the
// no-access handle, never the overlapped report handle, even while a read is in flight on it.
TEST_F(PipeDevice, DriverCallsUseTheNoAccessHandleEvenWhileAReadIsInFlight) {
  Report buffer{};
  auto read =
      std::async(std::launch::async, [&] { return device_->ReadReport(buffer.data(), -1); });
  while (!HasClient(pipe_))
    Sleep(1);
  uint16_t vid = 0;
  uint16_t pid = 0;
  EXPECT_TRUE(device_->GetAttributes(&vid, &pid));
  EXPECT_EQ(vid, 0x1A2B);
  EXPECT_EQ(pid, 0x3CFF);
  uint8_t text[12] = {};
  EXPECT_TRUE(device_->GetIndexedString(200, text, sizeof text));
  device_->WakeRead();
  ASSERT_TRUE(EndsInTime(read));
  for (HANDLE handle : hid_.Handles())
    EXPECT_EQ(handle, identity_);
  EXPECT_GE(hid_.Handles().size(), 3u);  // the caps, the attributes, the string
}

TEST_F(PipeDevice, ARefusedStringRequestGivesTheSystemsReason) {
  hid_.stringError = ERROR_GEN_FAILURE;
  uint8_t text[12] = {};
  EXPECT_FALSE(device_->GetIndexedString(200, text, sizeof text));
  EXPECT_EQ(device_->LastError(), "the request for string 200 of " + name_ +
                                      " failed: " + win32hid::SystemErrorText(ERROR_GEN_FAILURE));
}

// Only a collection whose caps show 64-byte reports plus the report ID is opened for reports;
// another is refused with its lengths named, and nothing is written to it.
TEST_F(PipeDevice, ACollectionThatCannotCarryTheFramesIsRefusedUnopened) {
  struct Case {
    USHORT input;
    USHORT output;
    bool carries;
  } cases[] = {{65, 65, true},  {9, 9, false},    {65, 9, false},
               {64, 64, false}, {129, 65, false}, {65, 129, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + "/" + std::to_string(c.output));
    TearDown();
    Open();
    hid_.inputLength = c.input;
    hid_.outputLength = c.output;
    Report buffer{};
    EXPECT_EQ(device_->WriteReport(Pattern(5).data()), c.carries);
    EXPECT_FALSE(device_->ReadReport(buffer.data(), 0));
    EXPECT_EQ(HasClient(pipe_), c.carries);
    if (!c.carries) {
      EXPECT_EQ(device_->LastError(),
                "the HID collection " + name_ +
                    " cannot carry the bootloader's frames: its input reports are " +
                    std::to_string(c.input) + " bytes and its output reports " +
                    std::to_string(c.output) + " bytes, report ID included (65 needed both ways)");
    }
  }
  TearDown();
  Open();
  hid_.capsError = ERROR_INVALID_FUNCTION;
  EXPECT_FALSE(device_->WriteReport(Pattern(5).data()));
  EXPECT_FALSE(HasClient(pipe_));
  EXPECT_EQ(device_->LastError(), "reading the report lengths of " + name_ + " failed: " +
                                      win32hid::SystemErrorText(ERROR_INVALID_FUNCTION));
}

// Windows counts the report ID byte in the lengths whether or not the collection uses report
// IDs: a collection whose items carry report IDs takes no report ID 0 write, so it is refused
// as the report descriptor's check refuses it elsewhere.
TEST_F(PipeDevice, ACollectionWhoseReportsCarryReportIdsIsRefusedUnopened) {
  struct Case {
    std::vector<UCHAR> ids;
    bool carries;
  } cases[] = {{{}, true}, {{0}, true}, {{0, 0, 0}, true}, {{1}, false}, {{0, 2}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.size());
    TearDown();
    Open();
    hid_.reportIds = c.ids;
    HidReportSizes sizes;
    ASSERT_TRUE(device_->GetReportSizes(&sizes));
    EXPECT_EQ(sizes.reportIds, !c.carries);
    EXPECT_EQ(sizes.input, 64u);
    EXPECT_EQ(sizes.output, 64u);
    EXPECT_EQ(device_->WriteReport(Pattern(5).data()), c.carries);
    EXPECT_EQ(HasClient(pipe_), c.carries);
    if (!c.carries) {
      EXPECT_EQ(device_->LastError(), "the HID collection " + name_ +
                                          " cannot carry the bootloader's frames: its reports "
                                          "carry report IDs (a frame goes with report ID 0)");
    }
  }
}

// A device that takes no more reports: the write is cancelled after its bounded wait, and the
// link goes on (the next write does the same; nothing hangs).
TEST_F(PipeDevice, AWriteTheDeviceDoesNotTakeIsCancelled) {
  TearDown();
  Open(0);
  for (int round = 0; round < 2; ++round) {
    auto write =
        std::async(std::launch::async, [&] { return device_->WriteReport(Pattern(9).data()); });
    ASSERT_TRUE(EndsInTime(write));
    EXPECT_FALSE(write.get());
    EXPECT_EQ(device_->LastError(),
              "a report write to " + name_ + " was not taken within 1000 ms and was cancelled");
  }
}

// Stopping the link wakes the reader: a write that waits on the device ends at once too, and
// the wake still ends the read that follows.
TEST_F(PipeDevice, AWakeEndsAWriteTheDeviceDoesNotTakeAndTheNextRead) {
  TearDown();
  Open(0);
  // A wake before the write is kept for it, so the test does not depend on when the wake lands.
  device_->WakeRead();
  auto write =
      std::async(std::launch::async, [&] { return device_->WriteReport(Pattern(9).data()); });
  ASSERT_TRUE(EndsInTime(write));
  EXPECT_FALSE(write.get());
  EXPECT_EQ(device_->LastError(), "a report write to " + name_ + " was cancelled for a wake");
  Report buffer{};
  auto read =
      std::async(std::launch::async, [&] { return device_->ReadReport(buffer.data(), -1); });
  ASSERT_TRUE(EndsInTime(read));
  EXPECT_FALSE(read.get());
}

// A collection that Windows or another program holds exclusively still gives its identity
// and takes the bootloader request on a handle with no access; only its reports are refused,
// with the system's words.
TEST(Win32HidDeviceOpen, AnExclusivelyHeldCollectionOpensForItsIdentity) {
  char folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
  const std::string path =
      std::string(folder) + "vbl-held-" + std::to_string(GetCurrentProcessId()) + ".bin";
  const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  FakeHidCalls hid;
  {
    std::unique_ptr<IHidDevice> device = win32hid::OpenHidDevice(hid, path);
    ASSERT_NE(device, nullptr);
    uint16_t vid = 0;
    uint16_t pid = 0;
    EXPECT_TRUE(device->GetAttributes(&vid, &pid));
    uint8_t text[12] = {};
    EXPECT_TRUE(device->GetIndexedString(200, text, sizeof text));
    EXPECT_EQ(device->LastError(), "");  // nothing asked for read or write access yet

    EXPECT_FALSE(device->WriteReport(Pattern(1).data()));
    const std::string expected = "cannot open " + path + " for reading and writing: " +
                                 win32hid::SystemErrorText(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(device->LastError().substr(0, expected.size()), expected);
    Report buffer{};
    EXPECT_FALSE(device->ReadReport(buffer.data(), 0));
  }
  CloseHandle(holder);
}

TEST(Win32HidDeviceOpen, AMissingPathGivesNoDevice) {
  FakeHidCalls hid;
  EXPECT_EQ(win32hid::OpenHidDevice(hid, "\\\\?\\hid#vid_7a11&pid_0e5c#0&0&0#{no-such-device}"),
            nullptr);
}

TEST(Win32HidDevice, WithoutHandlesNothingIsTouched) {
  FakeHidCalls hid;
  Win32HidDevice device(hid, "\\\\?\\nothing", INVALID_HANDLE_VALUE);
  Report buffer{};
  EXPECT_FALSE(device.WriteReport(buffer.data()));
  EXPECT_FALSE(device.ReadReport(buffer.data(), 10));
  uint16_t vid = 0;
  uint16_t pid = 0;
  EXPECT_FALSE(device.GetAttributes(&vid, &pid));
  EXPECT_TRUE(hid.Handles().empty());
}
}  // namespace
