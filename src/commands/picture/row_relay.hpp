// Hands decoded rows to a consumer on a helper thread, in order, so that turning and
// resampling a large picture overlap its decoding instead of following it. The
// consumer sees exactly the rows, in exactly the order, that it would see without
// the helper, so the result does not depend on it. When no thread can be started,
// the rows are consumed on the calling thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::commands::picture {

class row_relay {
 public:
  using consumer = std::function<void(const std::uint8_t* row)>;

  row_relay(std::size_t row_bytes, consumer consume);
  ~row_relay();
  row_relay(const row_relay&) = delete;
  row_relay& operator=(const row_relay&) = delete;

  // `row` may be the place that row_space() gave, which spares the copy.
  void push(const std::uint8_t* row);
  std::uint8_t* row_space();
  // Hands over the last rows and waits until the consumer has taken them all;
  // rethrows what the consumer threw.
  void finish();

 private:
  struct batch {
    std::vector<std::uint8_t> bytes;
    std::size_t rows = 0;
  };

  void run();

  std::size_t m_row_bytes;
  std::size_t m_batch_rows;
  consumer m_consume;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<batch> m_pool;
  std::deque<batch*> m_full;
  std::vector<batch*> m_free;
  batch* m_current = nullptr;
  bool m_closed = false;
  bool m_finished = false;
  std::exception_ptr m_failure;
  std::thread m_helper;
};

}  // namespace velmora::commands::picture
