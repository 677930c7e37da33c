// The load-time rewrite of ONNX models (see the header).

#include "harlen/pose/onnx_graph.hpp"

#include <onnx.pb.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace harlen::pose::runtime {

namespace {

using onnx::AttributeProto;
using onnx::NodeProto;
using onnx::TensorProto;

// No tensor of a model we run has more elements than this.
constexpr std::uint64_t kMaxElements = std::uint64_t(1) << 31;

// A tensor without dimensions is a scalar and counts 1; a zero dimension gives 0. The limit is
// applied after each factor: 65536 x 65536 is 2^32, above 2^31, and is refused. The cap also keeps
// count times element size (at most 8) far from overflowing in check_tensor.
std::optional<std::uint64_t> element_count(const TensorProto& t) {
  std::uint64_t n = 1;
  for (const auto d : t.dims()) {
    if (d < 0) return std::nullopt;
    if (__builtin_mul_overflow(n, std::uint64_t(d), &n) || n > kMaxElements) return std::nullopt;
  }
  return n;
}

// Bytes per element for the fixed-size types; 0 for the others.
std::size_t element_size(int type) {
  switch (type) {
    case TensorProto::FLOAT: case TensorProto::INT32: case TensorProto::UINT32: return 4;
    case TensorProto::UINT8: case TensorProto::INT8: case TensorProto::BOOL: return 1;
    case TensorProto::UINT16: case TensorProto::INT16: case TensorProto::FLOAT16: case TensorProto::BFLOAT16: return 2;
    case TensorProto::INT64: case TensorProto::DOUBLE: case TensorProto::UINT64: return 8;
    default: return 0;
  }
}

// Why a constant tensor cannot be read, or nothing when its data fits.
std::optional<std::string> check_tensor(const TensorProto& t) {
  // The model arrives as bytes in memory, so data kept in another file could not be checked
  // against the dimensions.
  if (t.data_location() == TensorProto::EXTERNAL || t.external_data_size() > 0) {
    return fmt::format("tensor `{}` keeps its data in an outside file", t.name());
  }
  const auto n = element_count(t);
  if (!n) return fmt::format("tensor `{}` has invalid dimensions", t.name());
  const int type = t.data_type();
  const std::size_t es = element_size(type);
  // Must come before the test below, since element_size gives 0 for strings too. Their data is not
  // counted, and values_of has no case for them.
  if (type == TensorProto::STRING) return std::nullopt;
  if (es == 0) return fmt::format("tensor `{}` has an unknown element type {}", t.name(), type);
  if (t.has_raw_data()) {
    // A FLOAT tensor of 2 x 3 must hold exactly 24 raw bytes. values_of relies on this equality
    // when it copies by offset.
    if (t.raw_data().size() != *n * es) {
      return fmt::format("tensor `{}` holds {} bytes for {} values", t.name(), t.raw_data().size(), *n);
    }
    return std::nullopt;
  }
  std::uint64_t have = 0;
  switch (type) {
    case TensorProto::FLOAT: have = std::uint64_t(t.float_data_size()); break;
    case TensorProto::INT64: have = std::uint64_t(t.int64_data_size()); break;
    case TensorProto::DOUBLE: have = std::uint64_t(t.double_data_size()); break;
    case TensorProto::UINT32: case TensorProto::UINT64: have = std::uint64_t(t.uint64_data_size()); break;
    // The ONNX format stores INT32, the 8-bit and 16-bit integers, BOOL and both 16-bit float
    // types in int32_data, one entry per value.
    default: have = std::uint64_t(t.int32_data_size()); break;
  }
  if (have != *n) return fmt::format("tensor `{}` holds {} values for {}", t.name(), have, *n);
  return std::nullopt;
}

// The values of a checked constant as doubles (FLOAT, DOUBLE, INT32, INT64).
std::optional<std::vector<double>> values_of(const TensorProto& t) {
  const auto n = element_count(t);
  if (!n) return std::nullopt;
  std::vector<double> out;
  out.reserve(*n);
  const bool raw = t.has_raw_data();
  const char* r = t.raw_data().data();
  for (std::uint64_t i = 0; i < *n; ++i) {
    switch (t.data_type()) {
      case TensorProto::FLOAT: {
        float v;
        // Raw data is a byte string without guaranteed alignment for the type, hence memcpy and
        // not a pointer cast.
        if (raw) std::memcpy(&v, r + i * 4, 4); else v = t.float_data(int(i));
        out.push_back(v);
        break;
      }
      case TensorProto::DOUBLE: {
        double v;
        if (raw) std::memcpy(&v, r + i * 8, 8); else v = t.double_data(int(i));
        out.push_back(v);
        break;
      }
      case TensorProto::INT32: {
        std::int32_t v;
        if (raw) std::memcpy(&v, r + i * 4, 4); else v = t.int32_data(int(i));
        out.push_back(v);
        break;
      }
      case TensorProto::INT64: {
        std::int64_t v;
        if (raw) std::memcpy(&v, r + i * 8, 8); else v = t.int64_data(int(i));
        out.push_back(double(v));
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

bool has_attribute(const NodeProto& n, std::string_view name) {
  for (const auto& a : n.attribute()) {
    if (a.name() == name) return true;
  }
  return false;
}

// Checks the graph and rewrites its nodes in a single pass, in node order. constants_ points into
// the graph's own messages, so the graph must outlive the object and no initializer or Constant
// node may be removed while it works.
class Rewriter {
 public:
  explicit Rewriter(onnx::GraphProto& g) : g_(g) {}

  std::optional<std::string> run(std::size_t& rewrites) {
    // Each tensor is checked before it enters constants_, so what `constant` returns can go to
    // values_of.
    for (const auto& t : g_.initializer()) {
      if (auto why = check_tensor(t)) return why;
      constants_[t.name()] = &t;
    }
    std::unordered_set<std::string> defined;
    for (const auto& i : g_.input()) defined.insert(i.name());
    for (const auto& t : g_.initializer()) defined.insert(t.name());
    for (int index = 0; index < g_.node_size(); ++index) {
      NodeProto& node = *g_.mutable_node(index);
      for (const auto& in : node.input()) {
        // `defined` holds only what earlier nodes and the graph inputs supply, so this also
        // refuses cycles and nodes out of order. An empty name marks an omitted optional input.
        if (!in.empty() && !defined.contains(in)) {
          return fmt::format("node `{}` ({}) reads `{}`, which nothing defines", node.name(), node.op_type(), in);
        }
      }
      for (const auto& a : node.attribute()) {
        if (a.has_t()) {
          if (auto why = check_tensor(a.t())) return why;
        }
        for (const auto& t : a.tensors()) {
          if (auto why = check_tensor(t)) return why;
        }
      }
      // A Constant node's tensor becomes known here, before any later node that reads it is
      // rewritten. Other attribute forms of a constant are not recorded, and rewrites that depend
      // on them leave the node as it is.
      if (node.op_type() == "Constant" && node.output_size() == 1) {
        for (const auto& a : node.attribute()) {
          if (a.name() == "value" && a.has_t()) constants_[node.output(0)] = &a.t();
        }
      }
      // Runs before the outputs are recorded, because a rewrite may rename them. Operators of
      // other domains may share a name but not a meaning, so they are left alone.
      if (node.domain().empty() || node.domain() == "ai.onnx") rewrites += rewrite(node, index);
      for (const auto& out : node.output()) {
        if (!out.empty()) defined.insert(out);
      }
      // A ReduceL2 node now outputs an intermediate name, and its added node supplies the original
      // one. Without this, later readers of the original name would be refused as undefined.
      if (!added_.empty() && added_.back().first == index) {
        for (const auto& out : added_.back().second.output()) defined.insert(out);
      }
    }
    for (const auto& o : g_.output()) {
      if (!defined.contains(o.name())) return fmt::format("graph output `{}` is defined nowhere", o.name());
    }
    // Added nodes go right after the node they complete; swapping elements
    // moves no node, so nothing read above is disturbed.
    auto& nodes = *g_.mutable_node();
    // Going from the last insertion to the first keeps the remaining recorded indexes valid. With
    // nodes A, B, C and S to follow index 0, S is appended at 3, swapped to 2 and then to 1,
    // giving A, S, B, C.
    for (auto it = added_.rbegin(); it != added_.rend(); ++it) {
      *nodes.Add() = std::move(it->second);
      for (int i = nodes.size() - 1; i > it->first + 1; --i) nodes.SwapElements(i, i - 1);
    }
    return std::nullopt;
  }

 private:
  const TensorProto* constant(const std::string& name) const {
    const auto it = constants_.find(name);
    return it == constants_.end() ? nullptr : it->second;
  }

  // Returns 1 when the node was changed and 0 when it was left for the importer. `op` refers to
  // the node's own string and changes with set_op_type, so each branch that sets the type must
  // return without testing `op` again.
  std::size_t rewrite(NodeProto& node, int index) {
    const auto& op = node.op_type();
    if ((op == "Conv" || op == "ConvTranspose") && !has_attribute(node, "kernel_shape") && node.input_size() >= 2) {
      const TensorProto* w = constant(node.input(1));
      if (!w || w->dims_size() < 3) return 0;
      auto* a = node.add_attribute();
      a->set_name("kernel_shape");
      a->set_type(AttributeProto::INTS);
      // The first two weight dimensions are channel counts and the rest is the kernel: weights of
      // 64 x 3 x 7 x 7 give kernel_shape 7, 7. Fewer than three dimensions would leave no kernel
      // size.
      for (int i = 2; i < w->dims_size(); ++i) a->add_ints(w->dims(i));
      return 1;
    }
    if (op == "Clip" && node.input_size() > 1) {
      // Both bounds are gathered before the node is touched, so a bound that is not a single
      // constant returns 0 with the node intact.
      std::optional<float> bound[2];
      for (int i = 1; i < node.input_size() && i < 3; ++i) {
        if (node.input(i).empty()) continue;
        const TensorProto* t = constant(node.input(i));
        if (!t) return 0;
        const auto v = values_of(*t);
        if (!v || v->size() != 1) return 0;
        bound[i - 1] = float((*v)[0]);
      }
      const char* names[2] = {"min", "max"};
      for (int i = 0; i < 2; ++i) {
        // A bound that was omitted stays without an attribute. Inputs x, an empty name and a
        // constant 6 become the one input x with max = 6.
        if (!bound[i] || has_attribute(node, names[i])) continue;
        auto* a = node.add_attribute();
        a->set_name(names[i]);
        a->set_type(AttributeProto::FLOAT);
        a->set_f(*bound[i]);
      }
      while (node.input_size() > 1) node.mutable_input()->RemoveLast();
      return 1;
    }
    if (op == "Pow" && node.input_size() == 2) {
      const TensorProto* t = constant(node.input(1));
      if (!t) return 0;
      const auto v = values_of(*t);
      // Only a single exponent of exactly 2 qualifies, since x * x equals x^2 for it alone.
      if (!v || v->size() != 1 || (*v)[0] != 2.0) return 0;
      node.set_op_type("Mul");
      node.set_input(1, node.input(0));
      return 1;
    }
    if (op == "ReduceL2" && node.input_size() == 1 && node.output_size() == 1) {
      // sqrt(ReduceSumSquare(x)): the importer's ReduceL2 feeds a broadcast
      // division wrongly.
      NodeProto sqrt;
      sqrt.set_op_type("Sqrt");
      sqrt.set_name(node.name() + "/sqrt");
      // The original output name moves to the added Sqrt, so later nodes and graph outputs need no
      // change. Axes and keepdims stay as attributes on the first node, where ReduceSumSquare
      // reads them the same way. For 3 and 4 the first node gives 25 and the second 5.
      const std::string squares = node.output(0) + "/sum_square";
      sqrt.add_input(squares);
      sqrt.add_output(node.output(0));
      node.set_op_type("ReduceSumSquare");
      node.set_output(0, squares);
      added_.emplace_back(index, std::move(sqrt));
      return 1;
    }
    if (op == "Split" && node.input_size() == 2 && !has_attribute(node, "split")) {
      // An empty name means no sizes were given; dropping the input leaves the equal split that is
      // the operator's default.
      if (node.input(1).empty()) {
        node.mutable_input()->RemoveLast();
        return 1;
      }
      const TensorProto* t = constant(node.input(1));
      if (!t) return 0;
      const auto v = values_of(*t);
      if (!v) return 0;
      // Part sizes are whole counts no tensor exceeds; anything else is
      // left for the importer to refuse.
      for (const double d : *v) {
        // The negated form also catches NaN, for which both comparisons are false. The range test
        // makes the later cast to int64 well defined; sizes 2 and 2 pass, 1.5 or -1 do not.
        if (!(d >= 0 && d <= double(kMaxElements)) || d != std::floor(d)) return 0;
      }
      auto* a = node.add_attribute();
      a->set_name("split");
      a->set_type(AttributeProto::INTS);
      for (const double d : *v) a->add_ints(std::int64_t(d));
      node.mutable_input()->RemoveLast();
      return 1;
    }
    return 0;
  }

  onnx::GraphProto& g_;
  // Filled from initializers and Constant nodes; the pointers are not owned.
  std::unordered_map<std::string, const TensorProto*> constants_;
  // New nodes with the index of the node each must follow, in rising index order because `run`
  // visits the nodes in order. The insertion loop depends on that order.
  std::vector<std::pair<int, NodeProto>> added_;
};

}  // namespace

std::expected<NormalisedModel, std::string> normalise_model(std::span<const std::uint8_t> bytes,
                                                           std::array<std::uint32_t, 4> input_shape) {
  // ParseFromArray takes the length as an int, so a larger size would not survive the cast.
  if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) {
    return std::unexpected("model of more than 2 GiB");
  }
  onnx::ModelProto model;
  // Empty bytes are tested apart because protobuf parses them successfully as a message with
  // nothing set.
  if (bytes.empty() || !model.ParseFromArray(bytes.data(), int(bytes.size()))) {
    return std::unexpected("not an ONNX model");
  }
  if (!model.has_graph()) return std::unexpected("ONNX model without a graph");
  auto& g = *model.mutable_graph();
  if (g.node_size() == 0) return std::unexpected("ONNX model without nodes");
  if (g.output_size() == 0) return std::unexpected("ONNX model without outputs");

  // The first input that is not a constant is the picture.
  std::unordered_set<std::string> init;
  // ONNX models may list their initializers among the graph inputs as well, so those names must be
  // skipped.
  for (const auto& t : g.initializer()) init.insert(t.name());
  onnx::ValueInfoProto* input = nullptr;
  for (auto& i : *g.mutable_input()) {
    if (!init.contains(i.name())) {
      input = &i;
      break;
    }
  }
  if (!input || input->name().empty()) return std::unexpected("ONNX model without an input");

  NormalisedModel out;
  out.input_name = input->name();
  for (const auto& o : g.output()) out.output_names.push_back(o.name());
  Rewriter rw(g);
  // The output names were copied before this and still hold, as no rewrite changes the name under
  // which a result is finally available. `input` stays valid too, since only nodes are edited.
  if (auto why = rw.run(out.rewrites)) return std::unexpected(*why);

  auto* tensor = input->mutable_type()->mutable_tensor_type();
  tensor->set_elem_type(TensorProto::FLOAT);
  auto* shape = tensor->mutable_shape();
  // Symbolic or different dimensions are dropped, so the written model carries exactly the shape
  // the caller asked for.
  shape->clear_dim();
  for (const auto d : input_shape) shape->add_dim()->set_dim_value(d);

  if (!model.SerializeToString(&out.bytes)) return std::unexpected("ONNX model cannot be written back");
  return out;
}

}  // namespace harlen::pose::runtime
