/*
 * Runs queued jobs on threads started on demand, and runs a job on the caller's own thread when
 * the queue is full or stopping. One mutex guards jobs, threads and the idle count, and is
 * released while a job runs.
 */
#include "app/cli/dashboard/BoundedTaskQueue.h"

#include <utility>

namespace {
thread_local bool t_overflow = false;
}  // namespace

bool OnOverflowThread() {
  return t_overflow;
}

BoundedTaskQueue::BoundedTaskQueue(size_t threads, size_t queued)
    : m_maxThreads(threads), m_maxQueued(queued) {}

BoundedTaskQueue::~BoundedTaskQueue() {
  shutdown();
}

void BoundedTaskQueue::enqueue(std::function<void()> fn) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_stop || m_jobs.size() >= m_maxQueued) {
    lock.unlock();
    t_overflow = true;
    fn();
    t_overflow = false;
    return;
  }
  m_jobs.push_back(std::move(fn));
  // A woken thread counts as idle until it runs, so idle threads are compared with waiting jobs:
  // one idle and two queued starts another.
  if (m_idle < m_jobs.size() && m_threads.size() < m_maxThreads)
    m_threads.emplace_back([this] { Work(); });
  m_changed.notify_one();
}

void BoundedTaskQueue::shutdown() {
  std::vector<std::thread> threads;
  {
    // The threads are moved out so that joining happens without the mutex, which they need to
    // finish; a second call finds none.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    threads.swap(m_threads);
  }
  m_changed.notify_all();
  for (std::thread& thread : threads)
    thread.join();
}

void BoundedTaskQueue::Work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    ++m_idle;
    m_changed.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
    --m_idle;
    if (m_jobs.empty())
      return;  // stopping, nothing left
    std::function<void()> fn = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
}
