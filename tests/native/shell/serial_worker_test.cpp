// The serial worker and the places a call's handler runs: order, nothing
// queued lost when the owner goes, no wait on itself, faults as rejections.
#include "shell/serial_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "call_probe.hpp"
#include "shell/main_loop.hpp"
#include "shell/placement.hpp"

using velmora::shell::runs_on;
using velmora::shell::serial_worker;

namespace {

// A flag one thread raises and another waits for, with a time limit.
class flag {
 public:
  void raise() {
    std::lock_guard lock(m_mutex);
    m_raised = true;
    m_changed.notify_all();
  }
  bool wait() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_raised; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_raised = false;
};

}  // namespace

TEST(serial_worker, jobs_run_in_order_and_an_owner_that_goes_runs_every_queued_job_first) {
  std::vector<int> ran;  // touched by the worker's thread only until it has gone
  flag gate;
  {
    serial_worker worker("test-worker");
    worker.post([&] { gate.wait(); });
    for (int i = 0; i < 1000; ++i) worker.post([&ran, i] { ran.push_back(i); });
    EXPECT_FALSE(worker.finished());
    gate.raise();
  }  // the owner goes while most jobs still wait in the queue
  ASSERT_EQ(ran.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ran[i], i);
}

TEST(serial_worker, once_stopped_and_joined_it_is_finished_and_takes_no_more_jobs) {
  serial_worker worker("test-worker");
  int ran = 0;
  for (int i = 0; i < 10; ++i) worker.post([&] { ++ran; });
  worker.stop();
  worker.join();
  EXPECT_TRUE(worker.finished());
  EXPECT_EQ(ran, 10);
  auto held = std::make_shared<int>(0);
  worker.post([held] { ++*held; });
  EXPECT_EQ(held.use_count(), 1) << "a job posted after the join is dropped, not kept";
  EXPECT_EQ(*held, 0);
}

TEST(serial_worker, a_job_that_drops_the_last_hold_on_its_worker_neither_waits_nor_loses_the_rest) {
  auto worker = std::make_shared<serial_worker>("test-worker");
  flag gate, rest_ran;
  worker->post([&gate, hold = worker]() mutable {
    gate.wait();
    hold.reset();  // the worker goes here, from its own thread
  });
  worker->post([&rest_ran] { rest_ran.raise(); });
  worker.reset();
  gate.raise();
  EXPECT_TRUE(rest_ran.wait()) << "the job queued behind it never ran";
}

TEST(placement, each_place_runs_the_handler_where_it_says_and_a_fault_rejects_the_call) {
  serial_worker queue("test-queue");
  for (runs_on where : {runs_on::main_loop, runs_on::worker, runs_on::in_order}) {
    velmora::testing::call_probe probe;
    std::promise<bool> on_main;
    velmora::shell::run_at(
        where,
        [&on_main](velmora::shell::call&) {
          on_main.set_value(velmora::shell::on_main_thread());
          throw std::runtime_error("the handler failed");
        },
        probe.make("plugin:test|op"), &queue);
    const auto& got = probe.wait();
    EXPECT_EQ(got.count, 1);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value, "the handler failed");
    EXPECT_EQ(on_main.get_future().get(), where == runs_on::main_loop);
  }
}
