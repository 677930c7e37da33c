// The model runtime: thread counts, the inference pool, loading, running,
// forks, and the rewrite of graph forms OpenCV would refuse or miscompute.

#include <gtest/gtest.h>

#include <onnx.pb.h>
#include <opencv2/dnn.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "harlen/pose/onnx_graph.hpp"
#include "harlen/pose/runtime.hpp"
#include "support/pose_models.hpp"

namespace {

using harlen::Error;
using harlen::pose::PoseConfig;
using harlen::pose::runtime::InferencePool;
using harlen::pose::runtime::Network;
using harlen::testing::pose_model_dir;
using harlen::testing::read_bytes;
using harlen::testing::read_floats;

TEST(PoseConfig, ThreadAndWorkerCountsFollowTheProcessors) {
  struct Case {
    std::uint32_t processors, threads, workers;
  };
  for (const Case c : {Case{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 2, 4}, {5, 2, 5}, {7, 3, 7}, {8, 4, 8}, {32, 4, 8},
                       {64, 4, 8}, {0, 1, 1}}) {
    EXPECT_EQ(PoseConfig::inference_threads_for(std::nullopt, c.processors), c.threads) << c.processors;
    EXPECT_EQ(PoseConfig::worker_count_for(std::nullopt, c.processors), c.workers) << c.processors;
  }
  EXPECT_EQ(PoseConfig::inference_threads_for(6, 1), 6u);
  EXPECT_EQ(PoseConfig::worker_count_for(12, 32), 12u);
  PoseConfig cfg;
  cfg.inference_threads = 6;
  cfg.workers = 3;
  EXPECT_EQ(cfg.inference_thread_count(), 6u);
  EXPECT_EQ(cfg.worker_count(), 3u);
}

std::multiset<std::string> pose_thread_names() {
  std::multiset<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(e.path() / "comm");
    std::string n;
    std::getline(in, n);
    if (n.starts_with("harlen-pose-")) names.insert(n);
  }
  return names;
}

TEST(InferencePool, StartsExactlyItsNamedThreadsAndEndsThemWithTheLastHandle) {
  for (std::uint32_t n : {0u, 1u}) {
    auto none = InferencePool::create(n);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->threads(), 1u);
    EXPECT_EQ(none->pool(), nullptr);
    EXPECT_TRUE(pose_thread_names().empty());
  }
  {
    auto pool = InferencePool::create(3);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->threads(), 3u);
    const InferencePool copy = *pool;
    EXPECT_EQ(copy.pool(), pool->pool());
    EXPECT_EQ(pose_thread_names(), (std::multiset<std::string>{"harlen-pose-0", "harlen-pose-1", "harlen-pose-2"}));
  }
  EXPECT_TRUE(pose_thread_names().empty());
}

// The voluntary context switches of each pool thread, by name, taken once
// every pool thread is asleep (a thread just woken, or just done with a loop,
// counts its switch only when it blocks again).
std::map<std::string, long> pool_thread_wakeups() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::map<std::string, long> out;
    bool asleep = true;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(e.path() / "comm");
      std::string n;
      std::getline(comm, n);
      if (!n.starts_with("harlen-pose-")) continue;
      std::ifstream status(e.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:")) asleep = asleep && line.find("S (sleeping)") != std::string::npos;
        if (line.starts_with("voluntary_ctxt_switches:")) out[n] = std::stol(line.substr(24));
      }
    }
    if (asleep || std::chrono::steady_clock::now() > deadline) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The wake-ups once each pool thread has more than `before` had, or as they
// stand after 20 s.
std::map<std::string, long> pool_thread_wakeups_past(const std::map<std::string, long>& before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    auto now = pool_thread_wakeups();
    bool all = now.size() == before.size();
    for (const auto& [name, n] : before) all = all && now.contains(name) && now.at(name) > n;
    if (all || std::chrono::steady_clock::now() > deadline) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<float> zeros(std::size_t n) { return std::vector<float>(n, 0.0f); }

TEST(Network, RunsChecksTheInputLengthAndKeepsTheSessionUsable) {
  const auto bytes = read_bytes(pose_model_dir() / "pose.onnx");
  auto net = Network::load("rtmpose-m-halpe26", bytes, {1, 3, 256, 192});
  ASSERT_TRUE(net) << net.error().to_string();
  auto session = net->session();
  ASSERT_TRUE(session) << session.error().to_string();
  EXPECT_EQ(session->threads(), 1u);

  const std::size_t n = 3 * 256 * 192;
  auto bad = session->run(zeros(n - 1));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::Model);
  EXPECT_EQ(bad.error().to_string(), "model `rtmpose-m-halpe26`: Shape product must be equal to data length");

  auto good = session->run(zeros(n));
  ASSERT_TRUE(good) << good.error().to_string();
  ASSERT_EQ(good->size(), 2u);  // in the model's output order
  EXPECT_EQ((*good)[0].shape, (std::vector<std::int64_t>{1, 26, 384}));
  EXPECT_EQ((*good)[1].shape, (std::vector<std::int64_t>{1, 26, 512}));
  EXPECT_FLOAT_EQ((*good)[0].data[40], 0.9f);
  EXPECT_FLOAT_EQ((*good)[1].data[60], 0.7f);
}

TEST(Network, ForksShareTheModelAndStartWithoutThePool) {
  const auto bytes = read_bytes(pose_model_dir() / "detector.onnx");
  auto net = Network::load("yolox-tiny", bytes, {1, 3, 416, 416});
  ASSERT_TRUE(net) << net.error().to_string();
  auto s = net->session();
  ASSERT_TRUE(s);
  auto pool = InferencePool::create(2);
  ASSERT_TRUE(pool);
  s->set_pool(*pool);
  EXPECT_EQ(s->threads(), 2u);
  EXPECT_TRUE(s->has_pool());
  auto f = s->fork();
  ASSERT_TRUE(f) << f.error().to_string();
  EXPECT_FALSE(f->has_pool());
  EXPECT_EQ(f->threads(), 1u);
  EXPECT_EQ(f->name(), "yolox-tiny");

  // The fork runs on its own thread only; the pooled session spreads over
  // the pool's threads.
  const auto in = zeros(3 * 416 * 416);
  const auto before = pool_thread_wakeups();
  ASSERT_EQ(before.size(), 2u);
  auto b = f->run(in);
  EXPECT_EQ(pool_thread_wakeups(), before);
  auto a = s->run(in);
  ASSERT_TRUE(a && b);
  const auto after = pool_thread_wakeups_past(before);
  for (const auto& [name, n] : before) EXPECT_GT(after.at(name), n) << name;
  EXPECT_EQ((*a)[0].data, (*b)[0].data);
  // A handle without a pool removes the installed one.
  s->set_pool(InferencePool{});
  EXPECT_FALSE(s->has_pool());
  EXPECT_EQ(s->threads(), 1u);
}

// The load imports the model once and keeps that import as a spare; making
// sessions and forks imports nothing; a session's first run takes the spare
// or imports, and a dropped session gives its import back.
TEST(Network, ImportsOnlyForSessionsThatRunAndReusesGivenBackImports) {
  using harlen::pose::runtime::model_imports;
  const auto bytes = read_bytes(pose_model_dir() / "detector.onnx");
  const auto start = model_imports();
  auto net = Network::load("yolox-tiny", bytes, {1, 3, 416, 416});
  ASSERT_TRUE(net) << net.error().to_string();
  EXPECT_EQ(model_imports() - start, 1u);
  auto base = net->session();
  ASSERT_TRUE(base);
  std::vector<harlen::pose::runtime::Session> forks;
  for (int i = 0; i < 4; ++i) {
    auto f = base->fork();
    ASSERT_TRUE(f) << f.error().to_string();
    forks.push_back(std::move(*f));
  }
  EXPECT_EQ(model_imports() - start, 1u);

  const auto in = zeros(3 * 416 * 416);
  ASSERT_TRUE(forks[0].run(in));  // takes the load's import
  EXPECT_EQ(model_imports() - start, 1u);
  ASSERT_TRUE(forks[1].run(in));
  ASSERT_TRUE(forks[1].run(in));
  EXPECT_EQ(model_imports() - start, 2u);
  forks.erase(forks.begin());  // gives its import back
  auto again = forks[1].run(in);
  ASSERT_TRUE(again);
  EXPECT_EQ(model_imports() - start, 2u);
  EXPECT_EQ((*again)[0].data, (*forks[0].run(in))[0].data);
}

TEST(Network, RefusesBytesThatAreNoUsableModel) {
  const auto good = read_bytes(pose_model_dir() / "detector.onnx");
  std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {'n', 'o', 't', ' ', 'a', 'n', ' ', 'o', 'n', 'n', 'x'},
      std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)),
  };
  // A model whose node reads a value nothing defines.
  onnx::ModelProto m;
  ASSERT_TRUE(m.ParseFromArray(good.data(), int(good.size())));
  m.mutable_graph()->mutable_node(1)->set_input(0, "nowhere");
  std::string s = m.SerializeAsString();
  bad.emplace_back(s.begin(), s.end());
  // A weight whose data does not fit its dimensions.
  ASSERT_TRUE(m.ParseFromArray(good.data(), int(good.size())));
  m.mutable_graph()->mutable_initializer(3)->add_dims(7);
  s = m.SerializeAsString();
  bad.emplace_back(s.begin(), s.end());
  // A weight kept in an outside file is never opened.
  ASSERT_TRUE(m.ParseFromArray(good.data(), int(good.size())));
  m.mutable_graph()->mutable_initializer(3)->set_data_location(onnx::TensorProto::EXTERNAL);
  s = m.SerializeAsString();
  bad.emplace_back(s.begin(), s.end());

  for (std::size_t i = 0; i < bad.size(); ++i) {
    auto net = Network::load("yolox-tiny", bad[i], {1, 3, 416, 416});
    ASSERT_FALSE(net) << i;
    EXPECT_EQ(net.error().kind(), Error::Kind::Model) << i;
    EXPECT_TRUE(net.error().to_string().starts_with("model `yolox-tiny`: ")) << net.error().to_string();
  }
}

// Graphs that are well formed but ask for absurd sizes at the input shape:
// each is refused with a model error, before any memory is given to it.
TEST(Network, RefusesGraphsWhoseSizesAreFarPastAnyModel) {
  const auto conv = read_bytes(pose_model_dir() / "conv_no_kernel_shape.onnx");
  const auto split = read_bytes(pose_model_dir() / "split_input.onnx");
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* base;
    std::function<void(onnx::GraphProto&)> change;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a convolution padded by millions", &conv,
       [](onnx::GraphProto& g) {
         for (auto& a : *g.mutable_node(0)->mutable_attribute()) {
           if (a.name() == "pads") {
             a.clear_ints();
             for (const int p : {1, 4169727, 1, 4169727}) a.add_ints(p);
           }
         }
       },
       "values at the input shape"},
      {"part sizes past any count", &split,
       [](onnx::GraphProto& g) {
         for (auto& t : *g.mutable_initializer()) {
           if (t.name() == "parts") {
             t.clear_raw_data();
             t.clear_int64_data();
             t.add_int64_data(std::numeric_limits<std::int64_t>::max());
             t.add_int64_data(2);
           }
         }
       },
       ""},
  };
  for (const auto& c : cases) {
    onnx::ModelProto m;
    ASSERT_TRUE(m.ParseFromArray(c.base->data(), int(c.base->size())));
    c.change(*m.mutable_graph());
    const std::string s = m.SerializeAsString();
    const std::vector<std::uint8_t> bytes(s.begin(), s.end());
    const auto rewritten = harlen::pose::runtime::normalise_model(bytes, {1, 3, 8, 8});
    ASSERT_TRUE(rewritten) << c.what;
    // Sizes no tensor could have are not written into the graph as its own.
    onnx::ModelProto out;
    ASSERT_TRUE(out.ParseFromString(rewritten->bytes));
    for (const auto& n : out.graph().node()) {
      for (const auto& a : n.attribute()) {
        for (const auto v : a.ints()) {
          EXPECT_TRUE(v > -(std::int64_t(1) << 32) && v < (std::int64_t(1) << 32)) << c.what << ": " << a.name() << " " << v;
        }
      }
    }
    auto net = Network::load("form", bytes, {1, 3, 8, 8});
    ASSERT_FALSE(net) << c.what;
    EXPECT_EQ(net.error().kind(), Error::Kind::Model) << c.what;
    EXPECT_NE(net.error().to_string().find(c.says), std::string::npos) << net.error().to_string();
  }
}

struct FormResult {
  bool loaded = false;
  bool right = false;
  std::string why;
};

FormResult run_form(const std::string& name) {
  const auto dir = pose_model_dir();
  FormResult r;
  auto net = Network::load(name, read_bytes(dir / (name + ".onnx")), {1, 3, 8, 8});
  if (!net) {
    r.why = net.error().to_string();
    return r;
  }
  auto s = net->session();
  if (!s) return r;
  auto out = s->run(read_floats(dir / (name + ".in")));
  if (!out) {
    r.why = out.error().to_string();
    return r;
  }
  r.loaded = true;
  r.right = true;
  for (std::size_t i = 0;; ++i) {
    const auto path = dir / (name + ".out" + std::to_string(i));
    if (!std::filesystem::exists(path)) {
      r.right = r.right && i == out->size();
      break;
    }
    const auto want = read_floats(path);
    if (i >= out->size() || (*out)[i].data.size() != want.size()) {
      r.right = false;
      break;
    }
    for (std::size_t k = 0; k < want.size(); ++k) {
      if (!(std::fabs((*out)[i].data[k] - want[k]) <= 1e-4f)) r.right = false;
    }
  }
  return r;
}

TEST(ModelRewrite, FormsTheImporterWouldRefuseOrMiscomputeRunRight) {
  for (const std::string name : {"conv_no_kernel_shape", "clip_inputs", "clip_max_only", "split_input", "pow_add", "reduce_l2_div_last", "reduce_l2_div_plane"}) {
    const auto r = run_form(name);
    EXPECT_TRUE(r.loaded) << name << ": " << r.why;
    EXPECT_TRUE(r.right) << name;
  }
}

// Each form as the runtime reads it unrewritten: refused or wrong.
bool runs_right_unrewritten(const std::string& name) {
  const auto dir = pose_model_dir();
  try {
    const auto bytes = read_bytes(dir / (name + ".onnx"));
    cv::dnn::Net net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto in = read_floats(dir / (name + ".in"));
    const int dims[4] = {1, 3, 8, 8};
    net.setInput(cv::Mat(4, dims, CV_32F, in.data()));
    std::vector<cv::Mat> outs;
    net.forward(outs, net.getUnconnectedOutLayersNames());
    for (std::size_t i = 0; i < outs.size(); ++i) {
      const auto want = read_floats(dir / (name + ".out" + std::to_string(i)));
      if (outs[i].total() != want.size()) return false;
      for (std::size_t k = 0; k < want.size(); ++k) {
        if (!(std::fabs(outs[i].ptr<float>()[k] - want[k]) <= 1e-4f)) return false;
      }
    }
    return !outs.empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

// What OpenCV 4.6 refuses or miscomputes: the forms the rewrite handles as
// the exporter wrote them, and the forms still wrong after it (layer
// normalisation: refused, and spelled out in reductions its scale still
// fails, as the importer cannot multiply by a constant along the last axis).
// A runtime upgrade that gets one of them right shows here.
TEST(ModelRewrite, RecordsTheFormsTheRuntimeGetsWrong) {
  for (const std::string name : {"conv_no_kernel_shape", "clip_inputs", "split_input", "pow_add",
                                 "reduce_l2_div_last", "reduce_l2_div_plane", "layer_norm"}) {
    EXPECT_FALSE(runs_right_unrewritten(name)) << name << " now runs right as written";
  }
  const auto r = run_form("layer_norm");
  EXPECT_FALSE(r.loaded && r.right) << "layer_norm now loads and computes right";
}

TEST(ModelRewrite, FixesTheInputAndKeepsTheOutputs) {
  const auto bytes = read_bytes(pose_model_dir() / "conv_no_kernel_shape.onnx");
  auto n = harlen::pose::runtime::normalise_model(bytes, {1, 3, 8, 8});
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(n->input_name, "x");
  EXPECT_EQ(n->output_names, std::vector<std::string>{"y"});
  EXPECT_EQ(n->rewrites, 1u);
  onnx::ModelProto m;
  ASSERT_TRUE(m.ParseFromString(n->bytes));
  const auto& conv = m.graph().node(0);
  ASSERT_EQ(conv.attribute_size(), 2);
  EXPECT_EQ(conv.attribute(1).name(), "kernel_shape");
  EXPECT_EQ(conv.attribute(1).ints_size(), 2);
  EXPECT_EQ(conv.attribute(1).ints(0), 3);
  const auto& in = m.graph().input(0).type().tensor_type();
  EXPECT_EQ(in.elem_type(), onnx::TensorProto::FLOAT);
  ASSERT_EQ(in.shape().dim_size(), 4);
  EXPECT_EQ(in.shape().dim(2).dim_value(), 8);
}

}  // namespace
