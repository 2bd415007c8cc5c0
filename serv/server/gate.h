// A one-shot gate: threads wait until another thread opens it, and once open it stays open until
// armed again. The service's stop latch is one: the service thread waits on it and the thread
// that handles the stop control opens it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class OneShotGate {
 public:
  // Closes the gate again.
  void arm() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = false;
  }
  // Opens the gate, releasing every waiter now and later.
  void open() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_open = true;
    }
    m_opened.notify_all();
  }
  bool isOpen() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open;
  }
  // Blocks until the gate is open.
  void wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_opened.wait(guard, [this] { return m_open; });
  }
  // Blocks until the gate is open or `limit` has passed; true when it is open.
  bool waitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_opened.wait_for(guard, limit, [this] { return m_open; });
  }

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_opened;
  bool m_open = false;
};
