/*
 * Passes rows from the calling thread to a consumer on a helper thread, packed in batches that
 * circulate between two lists. The caller fills a free batch through row_space() and push() and
 * queues it when full; run() takes batches from the front, consumes their rows and returns them to
 * the free list. With all batches in use the caller waits, which bounds the memory. finish() must
 * come last, as it hands over the partly filled batch and reports the consumer's failure.
 */
#include "commands/picture/row_relay.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace velmora::commands::picture {
namespace {

constexpr std::size_t batch_bytes = 256 * 1024;  // a few rows, small enough to stay in cache
constexpr std::size_t pool_size = 4;

}  // namespace

row_relay::row_relay(std::size_t row_bytes, consumer consume)
    : m_row_bytes(row_bytes),
      m_batch_rows(std::max<std::size_t>(1, batch_bytes / std::max<std::size_t>(1, row_bytes))),
      m_consume(std::move(consume)),
      m_pool(pool_size) {
  for (auto& b : m_pool) {
    b.bytes.resize(m_batch_rows * m_row_bytes);
    m_free.push_back(&b);
  }
  try {
    m_helper = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No helper: push() consumes each row at once.
  }
}

row_relay::~row_relay() {
  try {
    finish();
  } catch (...) {
    // A failure that nobody asked for any more is dropped with the relay.
  }
}

std::uint8_t* row_relay::row_space() {
  if (!m_helper.joinable()) return nullptr;
  // m_current belongs to the calling thread alone, so only the lists need the lock.
  if (m_current == nullptr) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    m_current = m_free.back();
    m_free.pop_back();
    m_current->rows = 0;
  }
  return m_current->bytes.data() + m_current->rows * m_row_bytes;
}

void row_relay::push(const std::uint8_t* row) {
  if (!m_helper.joinable()) {
    m_consume(row);
    return;
  }
  std::uint8_t* space = row_space();
  if (row != space) std::memcpy(space, row, m_row_bytes);
  if (++m_current->rows == m_batch_rows) {
    {
      std::lock_guard lock(m_mutex);
      m_full.push_back(m_current);
    }
    m_current = nullptr;
    m_changed.notify_all();
  }
}

void row_relay::finish() {
  // Set before anything can throw, so the destructor does not raise the same failure again.
  if (m_finished) return;
  m_finished = true;
  if (m_helper.joinable()) {
    {
      std::lock_guard lock(m_mutex);
      if (m_current != nullptr) m_full.push_back(m_current);
      m_current = nullptr;
      m_closed = true;
    }
    m_changed.notify_all();
    m_helper.join();
  }
  // The helper writes m_failure without the lock; reading it is sound only after the join.
  if (m_failure) std::rethrow_exception(m_failure);
}

void row_relay::run() {
  while (true) {
    batch* next;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return !m_full.empty() || m_closed; });
      // Closing alone does not end the loop: queued batches are consumed first.
      if (m_full.empty()) return;
      next = m_full.front();
      m_full.pop_front();
    }
    // After a failure batches are still taken and freed, or a caller waiting in row_space() would
    // never wake.
    if (!m_failure) {
      try {
        for (std::size_t r = 0; r < next->rows; ++r)
          m_consume(next->bytes.data() + r * m_row_bytes);
      } catch (...) {
        m_failure = std::current_exception();
      }
    }
    {
      std::lock_guard lock(m_mutex);
      m_free.push_back(next);
    }
    m_changed.notify_all();
  }
}

}  // namespace velmora::commands::picture
