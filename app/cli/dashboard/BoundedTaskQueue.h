#pragma once
// The HTTP server's connections, each handled on a thread of a bounded pool: threads are started
// as connections need them, up to a bound, and a bounded number of connections waits for one.
// A connection beyond those is handled on the thread that accepts connections, which marks it
// (OnOverflowThread) so that it is only told "busy": the connections that come meanwhile wait in
// the system's backlog, so the connections held open are bounded however many come.
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BoundedTaskQueue final : public httplib::TaskQueue {
 public:
  BoundedTaskQueue(size_t threads, size_t queued);
  ~BoundedTaskQueue() override;

  void enqueue(std::function<void()> fn) override;
  // Lets the threads finish what is queued, and joins them.
  void shutdown() override;

 private:
  void Work();

  const size_t m_maxThreads;
  const size_t m_maxQueued;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_jobs;
  std::vector<std::thread> m_threads;
  size_t m_idle = 0;  // threads waiting for a connection
  bool m_stop = false;
};

// Whether this thread handles a connection beyond the bounds (answer it "busy").
bool OnOverflowThread();
