// The model runtime on OpenCV's dnn module, its thread pool and the
// configuration record's defaults.

#include "harlen/pose/runtime.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <opencv2/core.hpp>
#include <opencv2/core/parallel/parallel_backend.hpp>
#include <opencv2/dnn.hpp>

#include "harlen/pose/onnx_graph.hpp"

namespace harlen::pose::runtime {

// A fixed set of named worker threads that take parallel loops.
class ThreadPool {
 public:
  using Body = cv::parallel::ParallelForAPI::FN_parallel_for_body_cb_t;

  explicit ThreadPool(std::uint32_t n) {
    threads_.reserve(n);
    // Every thread carries its name once the pool is built.
    std::latch named(n);
    try {
      for (std::uint32_t i = 0; i < n; ++i) threads_.emplace_back([this, i, &named] { work(int(i), named); });
    } catch (...) {
      for (std::size_t i = threads_.size(); i < n; ++i) named.count_down();
      named.wait();
      stop();
      throw;
    }
    named.wait();
  }
  ~ThreadPool() { stop(); }

  int size() const { return int(threads_.size()); }

  // Runs tasks 0 .. tasks-1 over every worker; returns when all are done.
  void run(int tasks, Body body, void* data) {
    Loop loop;
    loop.tasks = tasks;
    loop.body = body;
    loop.data = data;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < threads_.size(); ++i) queue_.push_back(&loop);
    }
    wake_.notify_all();
    std::unique_lock lock(loop.mutex);
    loop.finished.wait(lock, [&] { return loop.workers_done == threads_.size(); });
  }

  static thread_local int t_index;

 private:
  struct Loop {
    int tasks = 0;
    Body body = nullptr;
    void* data = nullptr;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t workers_done = 0;
  };

  void work(int index, std::latch& named) {
    const std::string name = fmt::format("harlen-pose-{}", index);
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    t_index = index;
    named.count_down();
    for (;;) {
      Loop* loop = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        loop = queue_.front();
        queue_.pop_front();
      }
      for (int i = loop->next++; i < loop->tasks; i = loop->next++) {
        try {
          loop->body(i, i + 1, loop->data);
        } catch (...) {
          // OpenCV records a loop body's failure itself; nothing escapes here.
        }
      }
      {
        // Notified under the lock: the caller may end the loop's life as
        // soon as it sees the last worker done.
        std::lock_guard lock(loop->mutex);
        ++loop->workers_done;
        loop->finished.notify_all();
      }
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Loop*> queue_;
  bool stopping_ = false;
};

thread_local int ThreadPool::t_index = 0;

namespace {

// The pool of the run in progress on this thread; none outside runs and in
// runs without a pool.
thread_local ThreadPool* t_run_pool = nullptr;

// OpenCV's parallel loops, spread over the pool of the calling thread's run
// or kept on the calling thread.
class Backend final : public cv::parallel::ParallelForAPI {
 public:
  void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
    ThreadPool* pool = t_run_pool;
    if (pool == nullptr || tasks <= 1) {
      body(0, tasks, data);
      return;
    }
    pool->run(tasks, body, data);
  }
  int getThreadNum() const override { return ThreadPool::t_index; }
  int getNumThreads() const override { return t_run_pool ? t_run_pool->size() : 1; }
  int setNumThreads(int n) override { return std::exchange(requested_, n); }
  const char* getName() const override { return "harlen"; }

 private:
  int requested_ = 0;
};

void install_backend() {
  static std::once_flag once;
  std::call_once(once, [] { cv::parallel::setParallelForBackend(std::make_shared<Backend>(), false); });
}

// Sets the pool of this thread's run for its duration.
class RunPool {
 public:
  explicit RunPool(ThreadPool* p) : previous_(std::exchange(t_run_pool, p)) {}
  ~RunPool() { t_run_pool = previous_; }
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

 private:
  ThreadPool* previous_;
};

std::string cv_text(const cv::Exception& e) {
  std::string s = e.err.empty() ? std::string(e.what()) : e.err;
  if (!e.func.empty()) s += ": in " + e.func;
  return s;
}

std::atomic<std::uint64_t> g_imports{0};

// What a network may ask for its values at its input shape. The models we
// run have at most about a million in one layer's output and some tens of
// millions in all; a graph far past that (a convolution padded by millions,
// say) is refused before it is given the memory.
constexpr double kMaxLayerValues = double(std::uint64_t(1) << 26);
constexpr double kMaxNetworkValues = double(std::uint64_t(1) << 28);

// Why the network's layer outputs at its input shape are too large, or
// nothing when they fit. Shapes are computed without running anything.
std::optional<std::string> oversized(const cv::dnn::Net& net, const std::array<std::uint32_t, 4>& shape) {
  std::vector<int> ids;
  std::vector<std::vector<cv::dnn::MatShape>> ins, outs;
  net.getLayersShapes(cv::dnn::MatShape{int(shape[0]), int(shape[1]), int(shape[2]), int(shape[3])}, ids, ins, outs);
  double all = 0;
  for (std::size_t i = 0; i < outs.size(); ++i) {
    for (const auto& s : outs[i]) {
      double n = 1;
      for (const int d : s) n *= double(std::max(d, 0));
      if (n > kMaxLayerValues) {
        return fmt::format("a layer's output of {:.0f} values at the input shape (at most {:.0f})", n, kMaxLayerValues);
      }
      all += n;
    }
  }
  if (all > kMaxNetworkValues) {
    return fmt::format("layer outputs of {:.0f} values in all at the input shape (at most {:.0f})", all, kMaxNetworkValues);
  }
  return std::nullopt;
}

std::expected<cv::dnn::Net, std::string> import(const std::string& bytes, const std::string& input,
                                               const std::array<std::uint32_t, 4>& shape) {
  g_imports.fetch_add(1, std::memory_order_relaxed);
  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    if (net.empty()) return std::unexpected("the model has no layers");
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    net.setInputShape(input, {int(shape[0]), int(shape[1]), int(shape[2]), int(shape[3])});
    return net;
  } catch (const cv::Exception& e) {
    return std::unexpected(cv_text(e));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

// What a network's sessions share: the rewritten model bytes and its input,
// and at most one prepared run state that no session holds.
struct Plan {
  std::string name;
  std::string bytes;
  std::string input;
  std::vector<std::string> outputs;
  std::array<std::uint32_t, 4> shape{};
  std::size_t values = 0;

  // The spare is the import the load checked the model with, later one
  // that a dropped session gave back. The lock covers the hand-over only,
  // never an import.
  mutable std::mutex spare_mutex;
  mutable std::optional<cv::dnn::Net> spare;

  std::optional<cv::dnn::Net> take_spare() const {
    std::lock_guard lock(spare_mutex);
    return std::exchange(spare, std::nullopt);
  }
  // Keeps the run state as the spare when there is none; else it goes
  // (outside the lock).
  void give_back(cv::dnn::Net net) const {
    std::optional<cv::dnn::Net> extra(std::move(net));
    std::lock_guard lock(spare_mutex);
    if (!spare) spare.swap(extra);
  }
};

struct Session::State {
  std::shared_ptr<const Plan> plan;
  // Imported on the first run, or the plan's spare taken then.
  std::optional<cv::dnn::Net> net;
  InferencePool pool;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (plan && net) plan->give_back(std::move(*net));
  }
};

std::string shape_text(std::span<const std::int64_t> shape) {
  return fmt::format("[{}]", fmt::join(shape, ", "));
}

std::expected<InferencePool, Error> InferencePool::create(std::uint32_t threads) {
  InferencePool p;
  if (threads <= 1) return p;
  try {
    p.pool_ = std::make_shared<ThreadPool>(threads);
    p.threads_ = threads;
  } catch (const std::exception& e) {
    return std::unexpected(Error::model("inference pool", std::string("thread pool: ") + e.what()));
  }
  return p;
}

std::expected<Network, Error> Network::load(std::string_view name, std::span<const std::uint8_t> bytes,
                                            std::array<std::uint32_t, 4> input_shape) {
  install_backend();
  auto norm = normalise_model(bytes, input_shape);
  if (!norm) return std::unexpected(Error::model(name, norm.error()));
  auto plan = std::make_shared<Plan>();
  plan->name = std::string(name);
  plan->bytes = std::move(norm->bytes);
  plan->input = std::move(norm->input_name);
  plan->outputs = std::move(norm->output_names);
  plan->shape = input_shape;
  plan->values = std::size_t(input_shape[0]) * input_shape[1] * input_shape[2] * input_shape[3];
  auto net = import(plan->bytes, plan->input, plan->shape);
  if (!net) return std::unexpected(Error::model(name, net.error()));
  // One run on zeros completes OpenCV's shape analysis and allocation for the
  // fixed input, so that a model that cannot run at that shape fails here.
  try {
    if (auto why = oversized(*net, input_shape)) return std::unexpected(Error::model(name, *why));
    const int dims[4] = {int(input_shape[0]), int(input_shape[1]), int(input_shape[2]), int(input_shape[3])};
    cv::Mat zeros(4, dims, CV_32F, cv::Scalar(0));
    net->setInput(zeros, plan->input);
    std::vector<cv::Mat> outs;
    net->forward(outs, plan->outputs);
  } catch (const cv::Exception& e) {
    return std::unexpected(Error::model(name, cv_text(e)));
  } catch (const std::exception& e) {
    return std::unexpected(Error::model(name, e.what()));
  }
  // The checked import is prepared for the shape: the first session to run
  // takes it instead of importing again.
  plan->spare = std::move(*net);
  return Network(std::move(plan));
}

std::uint64_t model_imports() { return g_imports.load(std::memory_order_relaxed); }

const std::string& Network::name() const { return plan_->name; }
const std::array<std::uint32_t, 4>& Network::input_shape() const { return plan_->shape; }

std::expected<Session, Error> Network::session() const {
  auto st = std::make_unique<Session::State>();
  st->plan = plan_;
  return Session(std::move(st));
}

Session::Session(std::unique_ptr<State> s) : state_(std::move(s)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

const std::string& Session::name() const { return state_->plan->name; }
const std::array<std::uint32_t, 4>& Session::input_shape() const { return state_->plan->shape; }
std::uint32_t Session::threads() const { return state_->pool.threads(); }
bool Session::has_pool() const { return state_->pool.pool() != nullptr; }
void Session::set_pool(const InferencePool& pool) { state_->pool = pool; }

std::expected<Session, Error> Session::fork() const { return Network(state_->plan).session(); }

std::expected<std::vector<Output>, Error> Session::run(std::span<const float> input) {
  const Plan& plan = *state_->plan;
  if (input.size() != plan.values) {
    return std::unexpected(Error::model(plan.name, "Shape product must be equal to data length"));
  }
  if (!state_->net) {
    state_->net = plan.take_spare();
    if (!state_->net) {
      auto net = import(plan.bytes, plan.input, plan.shape);
      if (!net) return std::unexpected(Error::model(plan.name, net.error()));
      state_->net = std::move(*net);
    }
  }
  std::vector<cv::Mat> outs;
  try {
    const int dims[4] = {int(plan.shape[0]), int(plan.shape[1]), int(plan.shape[2]), int(plan.shape[3])};
    cv::Mat blob(4, dims, CV_32F);
    std::copy(input.begin(), input.end(), blob.ptr<float>());
    RunPool scope(state_->pool.pool().get());
    state_->net->setInput(blob, plan.input);
    state_->net->forward(outs, plan.outputs);
  } catch (const cv::Exception& e) {
    return std::unexpected(Error::model(plan.name, cv_text(e)));
  } catch (const std::exception& e) {
    return std::unexpected(Error::model(plan.name, e.what()));
  }
  std::vector<Output> result;
  result.reserve(outs.size());
  for (const auto& m : outs) {
    if (m.depth() != CV_32F) {
      return std::unexpected(Error::model(
          plan.name, fmt::format("Tensor datum type error: tensor is {}, accessed as f32", cv::depthToString(m.depth()))));
    }
    Output o;
    for (int i = 0; i < m.dims; ++i) o.shape.push_back(m.size[i]);
    const cv::Mat c = m.isContinuous() ? m : m.clone();
    const float* p = c.ptr<float>();
    o.data.assign(p, p + c.total());
    result.push_back(std::move(o));
  }
  return result;
}

}  // namespace harlen::pose::runtime

namespace harlen::pose {

std::uint32_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return std::uint32_t(n);
  }
  return std::thread::hardware_concurrency();
}

std::uint32_t PoseConfig::worker_count_for(std::optional<std::uint32_t> workers, std::uint32_t n) {
  if (workers) return *workers;
  if (n == 0) return 1;
  return std::min<std::uint32_t>(n, 8);
}

std::uint32_t PoseConfig::inference_threads_for(std::optional<std::uint32_t> threads, std::uint32_t n) {
  if (threads) return *threads;
  if (n <= 1) return 1;
  if (n < 8) return n / 2;
  return 4;
}

std::uint32_t PoseConfig::worker_count() const { return worker_count_for(workers, available_processors()); }
std::uint32_t PoseConfig::inference_thread_count() const {
  return inference_threads_for(inference_threads, available_processors());
}

}  // namespace harlen::pose
