/*
 * Passes messages from the threads that push them to one queue per client, with queues, client
 * list and flags under a single mutex. A client comes from Join, calls Next until it answers kEnd,
 * and is taken off the list with Leave. Messages are shared pointers, so a text queued for many
 * clients is stored once. Close is final: nothing here clears m_closed again.
 */
#include "app/cli/dashboard/EventFanout.h"

#include <algorithm>

EventFanout::EventFanout(size_t maxClients, size_t queueLimit)
    : m_maxClients(maxClients), m_queueLimit(queueLimit) {}

std::shared_ptr<EventFanout::Client> EventFanout::Join() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed || m_clients.size() >= m_maxClients)
    return nullptr;
  m_clients.push_back(std::make_shared<Client>());
  return m_clients.back();
}

void EventFanout::Leave(const std::shared_ptr<Client>& client) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A client that Push has already dropped is no longer listed; nothing matches then, and the call
  // changes nothing.
  m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

void EventFanout::Push(Message message) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
      Client& client = **it;
      // Tested before the append, so a queue never exceeds the limit: with a limit of 2, the third
      // unread message drops the client. The flag is set before the erase, since the list may hold
      // the last reference; a thread still waiting in Next finds the flag and gets kEnd.
      if (client.queue.size() >= m_queueLimit) {
        client.dropped = true;
        client.queue.clear();
        ++m_dropped;
        it = m_clients.erase(it);
        continue;
      }
      client.queue.push_back(message);
      ++it;
    }
  }
  // All clients wait on this one condition, so all are woken and each looks at its own queue. The
  // lock is released first, so that they can take it at once.
  m_changed.notify_all();
}

EventFanout::Wait EventFanout::Next(Client& client, std::chrono::milliseconds wait,
                                    std::vector<Message>* messages) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The condition is checked before sleeping too, so messages queued between two calls are
  // returned without a wait.
  m_changed.wait_for(lock, wait,
                     [&] { return m_closed || client.dropped || !client.queue.empty(); });
  // What was queued before the end is still written.
  if (client.dropped || (m_closed && client.queue.empty()))
    return Wait::kEnd;
  if (client.queue.empty())
    return Wait::kIdle;
  messages->assign(client.queue.begin(), client.queue.end());
  client.queue.clear();
  return Wait::kMessages;
}

bool EventFanout::Pause(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // wait_for returns the condition's last value, true when closed, hence the negation.
  return !m_closing.wait_for(lock, pause, [&] { return m_closed; });
}

void EventFanout::Close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
  }
  m_changed.notify_all();
  m_closing.notify_all();
}

size_t EventFanout::Clients() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clients.size();
}

uint64_t EventFanout::Dropped() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dropped;
}
