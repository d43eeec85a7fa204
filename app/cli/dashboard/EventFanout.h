#pragma once
// The events on their way to the dashboard's live clients: one bounded queue per client, filled
// by the tablets' threads, emptied by each client's own HTTP thread. Pushing never waits for a
// client: a client whose queue is full is dropped (its page reconnects and reads the state
// afresh), and the number of clients is bounded.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EventFanout {
 public:
  using Message = std::shared_ptr<const std::string>;
  struct Client {
    std::deque<Message> queue;  // guarded by the fanout's mutex
    bool dropped = false;
  };
  enum class Wait { kMessages, kIdle, kEnd };

  EventFanout(size_t maxClients, size_t queueLimit);

  // A new client; null when there are as many as allowed, or once closed.
  std::shared_ptr<Client> Join();
  void Leave(const std::shared_ptr<Client>& client);
  // Queues `message` for every client. Any thread; never blocks on a client.
  void Push(Message message);
  // Waits up to `wait` for messages and takes them all: kMessages, kIdle (none came), or kEnd
  // (the client was dropped, or the fanout closed and its queue emptied).
  Wait Next(Client& client, std::chrono::milliseconds wait, std::vector<Message>* messages);
  // Waits `pause` unless the fanout is closed meanwhile; false once closed.
  bool Pause(std::chrono::milliseconds pause);
  // Ends every client's wait once its queue is written; no client joins any more.
  void Close();

  size_t Clients() const;
  uint64_t Dropped() const;

 private:
  const size_t m_maxClients;
  const size_t m_queueLimit;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;  // a message came, or the end
  std::condition_variable m_closing;  // the end alone: a pause is not cut short by messages
  std::vector<std::shared_ptr<Client>> m_clients;
  bool m_closed = false;
  uint64_t m_dropped = 0;
};
