/*
 * Records calls made on the window as text, then passes them to the QueuedWindow base, so a test
 * can check both the order of calls and the state the base keeps. The callbacks for progress,
 * message boxes and help only record and forward nothing. Posted messages are kept in a separate
 * list under a mutex, because other threads may post while the test counts. The other records have
 * no lock.
 */
#include "tests/app/FakeWindow.h"

bool FakeWindow::Press(int id) {
  if (!IsItemEnabled(id))
    return false;
  // The high half of wParam carries the notification and the low half the id. The cast to 16 bits
  // keeps a negative id from setting the bits above: -1 becomes 0xFFFF.
  Dispatch(wm::kCommand, (uintptr_t{wm::kBnClicked} << 16) | static_cast<uint16_t>(id), 0);
  return true;
}

size_t FakeWindow::Posted(uint32_t message, uintptr_t wParam) const {
  std::lock_guard<std::mutex> lock(m_postedMutex);
  size_t count = 0;
  for (const auto& posted : m_posted)
    count += posted.first == message && posted.second == wParam ? 1 : 0;
  return count;
}

void FakeWindow::PostWindowMessage(uint32_t message, uintptr_t wParam, const uint8_t* data,
                                   size_t size) {
  // The base queues the message before it is counted. In the other order a test could see the
  // count and pump a queue that does not hold the message yet.
  QueuedWindow::PostWindowMessage(message, wParam, data, size);
  std::lock_guard<std::mutex> lock(m_postedMutex);
  m_posted.emplace_back(message, wParam);
}

void FakeWindow::SetItemText(int id, const std::string& text) {
  events.push_back("SetItemText:" + std::to_string(id) + ":" + text);
  if (id == ctl::kStatus)
    statuses.push_back(text);
  QueuedWindow::SetItemText(id, text);
}

void FakeWindow::EnableItem(int id, bool enable) {
  events.push_back("EnableItem:" + std::to_string(id) + ":" + (enable ? "1" : "0"));
  QueuedWindow::EnableItem(id, enable);
}

void FakeWindow::MoveItem(int id, int x, int y, int width, int height) {
  events.push_back("MoveItem:" + std::to_string(id) + ":" + std::to_string(x) + "," +
                   std::to_string(y) + "," + std::to_string(width) + "," + std::to_string(height));
  QueuedWindow::MoveItem(id, x, y, width, height);
}

void FakeWindow::SetTitle(const std::string& title) {
  events.push_back("SetTitle:" + title);
  QueuedWindow::SetTitle(title);
}

void FakeWindow::MoveWindow(int x, int y, int width, int height) {
  events.push_back("MoveWindow:" + std::to_string(x) + "," + std::to_string(y) + "," +
                   std::to_string(width) + "," + std::to_string(height));
  QueuedWindow::MoveWindow(x, y, width, height);
}

void FakeWindow::SetIcons() {
  events.push_back("SetIcons");
  QueuedWindow::SetIcons();
}

void FakeWindow::StartTimer(unsigned id, unsigned periodMs) {
  events.push_back("StartTimer:" + std::to_string(id) + ":" + std::to_string(periodMs));
  QueuedWindow::StartTimer(id, periodMs);
}

void FakeWindow::PostClose() {
  events.push_back("PostClose");
  ++postCloseCount;
  QueuedWindow::PostClose();
}

void FakeWindow::EndDialog(int result) {
  events.push_back("EndDialog:" + std::to_string(result));
  QueuedWindow::EndDialog(result);
}

void FakeWindow::OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Not added to events, so its place among the window calls is not kept.
  progress.push_back({message, wParam, lParam});
}

void FakeWindow::OnMessageBox(const std::string& text) {
  // Kept twice: events holds its place among the window calls, messageBoxes the bare text.
  events.push_back("MessageBox:" + text);
  messageBoxes.push_back(text);
}

void FakeWindow::OnHelpDialog(const std::string& usageText) {
  helpTexts.push_back(usageText);
}
