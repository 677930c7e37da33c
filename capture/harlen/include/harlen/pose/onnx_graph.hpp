#pragma once
// The load-time rewrite of an ONNX model before OpenCV imports it.
//
// OpenCV 4.6's importer refuses or miscomputes some forms that exporters
// write; where a graph can say the same thing in a form it reads right, the
// rewrite does so:
// - a Conv (or ConvTranspose) without `kernel_shape` gets it from its weight;
// - a Clip with constant min/max inputs gets them as the attributes `min`
//   and `max` (the importer refuses the inputs);
// - a Split with a constant `split` input gets it as the attribute `split`
//   (the importer otherwise splits evenly);
// - a Pow by the constant 2 becomes x * x (the importer's Pow followed by
//   an Add of a constant computes wrong values);
// - a ReduceL2 becomes Sqrt(ReduceSumSquare) (the importer's ReduceL2
//   followed by a broadcast division computes wrong values, or is refused
//   over several axes);
// - the first input is declared as 32-bit float of the fixed input shape.
// It also refuses a model whose graph does not hang together (an input of a
// node defined nowhere, a constant whose data does not fit its dimensions),
// so that such bytes never reach the importer.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace harlen::pose::runtime {

struct NormalisedModel {
  std::string bytes;       // the rewritten model
  std::string input_name;  // the input the shape was fixed on
  std::vector<std::string> output_names;  // in the model's order
  std::size_t rewrites = 0;
};

// The rewritten model, or why the bytes are not a usable ONNX model.
std::expected<NormalisedModel, std::string> normalise_model(std::span<const std::uint8_t> bytes,
                                                           std::array<std::uint32_t, 4> input_shape);

}  // namespace harlen::pose::runtime
