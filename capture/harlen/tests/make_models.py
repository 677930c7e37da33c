#!/usr/bin/python3
"""Makes the small ONNX models the body-tracking tests load, with python3-onnx.

Usage: make_models.py OUT_DIR [--backbones]

With --backbones, only detector_backbone.onnx and pose_backbone.onnx are
written: the detector's and the pose model's outputs as above, behind a
stack of convolutions and a linear head of about the real models' sizes
(24 and 66 MB), for the benchmarks of loading and forking.

Written into OUT_DIR:
- detector.onnx: input "images" 1x3x416x416, output "output" 1x3549x85 whose
  values are fixed (rows chosen by the tests, planted below), whatever the
  picture; detector_short.onnx the same with 3548 rows.
- pose.onnx: input "input" 1x3x256x192, outputs "simcc_x" 1x26x384 and
  "simcc_y" 1x26x512 with fixed peaks; pose_one.onnx has only "simcc_x".
- For every graph form in FORMS, NAME.onnx (input "x" 1x3x8x8), NAME.in
  (the input) and NAME.out0, NAME.out1, ... (numpy's outputs), as raw
  little-endian float32.
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OUT = sys.argv[1]
BACKBONES = sys.argv[2:] == ["--backbones"]
os.makedirs(OUT, exist_ok=True)


def save(model, name):
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(OUT, name + ".onnx"))


def backbone(input_name, stages, head, rng):
    """Conv + SiLU stages (channels, convolutions; the first of each halves
    the picture), then a linear head of `head` outputs; gives the nodes,
    the weights and the name of a [1, 3] tensor computed from the head."""
    nodes, inits = [], []
    x, c = input_name, 3
    for s, (cout, n) in enumerate(stages):
        for k in range(n):
            name = "s%d_%d" % (s, k)
            w = (rng.standard_normal((cout, c, 3, 3)) * 0.05).astype(np.float32)
            inits += [numpy_helper.from_array(w, name + "_w"),
                      numpy_helper.from_array(np.zeros(cout, np.float32), name + "_b")]
            stride = 2 if k == 0 else 1
            nodes += [helper.make_node("Conv", [x, name + "_w", name + "_b"], [name + "_c"], kernel_shape=[3, 3],
                                       pads=[1, 1, 1, 1], strides=[stride, stride]),
                      helper.make_node("Sigmoid", [name + "_c"], [name + "_s"]),
                      helper.make_node("Mul", [name + "_c", name + "_s"], [name])]
            x, c = name, cout
    inits += [numpy_helper.from_array(np.array([1, c], dtype=np.int64), "bb_shape"),
              numpy_helper.from_array((rng.standard_normal((c, head)) * 0.01).astype(np.float32), "bb_head"),
              numpy_helper.from_array(np.zeros((head, 3), np.float32), "bb_pick")]
    nodes += [helper.make_node("GlobalAveragePool", [x], ["bb_gap"]),
              helper.make_node("Reshape", ["bb_gap", "bb_shape"], ["bb_flat"]),
              helper.make_node("MatMul", ["bb_flat", "bb_head"], ["bb_lin"]),
              helper.make_node("MatMul", ["bb_lin", "bb_pick"], ["bb_out"])]
    return nodes, inits, "bb_out"


def constant_outputs(input_name, input_shape, outputs, opset=13, stages=None, head=0):
    """A graph whose outputs are the given arrays for any input: the input's
    channel means (or a backbone's result) times 0 plus 1 pick the first row
    of each weight matrix."""
    nodes, inits, source = [], [], "flat"
    if stages:
        nodes, inits, source = backbone(input_name, stages, head, np.random.default_rng(3))
    else:
        nodes = [helper.make_node("GlobalAveragePool", [input_name], ["gap"]),
                 helper.make_node("Reshape", ["gap", "shape_c"], ["flat"])]
    nodes += [
        helper.make_node("Mul", [source, "zero"], ["zeroed"]),
        helper.make_node("Add", ["zeroed", "one"], ["ones"]),
    ]
    inits += [
        numpy_helper.from_array(np.array([1, 3], dtype=np.int64), "shape_c"),
        numpy_helper.from_array(np.array([0.0], dtype=np.float32), "zero"),
        numpy_helper.from_array(np.array([1.0], dtype=np.float32), "one"),
    ]
    outs = []
    for name, value in outputs:
        k = value.size
        w = np.zeros((3, k), dtype=np.float32)
        w[0] = value.reshape(-1)
        inits.append(numpy_helper.from_array(w, name + "_w"))
        inits.append(numpy_helper.from_array(np.array(value.shape, dtype=np.int64), name + "_shape"))
        nodes.append(helper.make_node("MatMul", ["ones", name + "_w"], [name + "_mm"]))
        nodes.append(helper.make_node("Reshape", [name + "_mm", name + "_shape"], [name]))
        outs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, list(value.shape)))
    graph = helper.make_graph(nodes, "fixed", [helper.make_tensor_value_info(
        input_name, TensorProto.FLOAT, input_shape)], outs, inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])


# The detector: stride-8 cell (column 13, row 6) holds a person box of
# 104 x 104 tensor pixels centred at (156, 104), score 0.9 x 1.0; a weaker
# overlapping one in the next cell (suppressed), one below the threshold
# (0.6 x 0.5 = 0.3) and one well apart at stride 32 (score 0.8 x 0.75).
def detector(rows):
    out = np.zeros((1, rows, 85), dtype=np.float32)
    out[0, :, 2:4] = -10.0
    g8 = 52

    def cell(stride_base, grid, col, row, ox, oy, lw, lh, obj, person):
        r = stride_base + row * grid + col
        if r < rows:
            out[0, r, :6] = [ox, oy, lw, lh, obj, person]

    lw = np.log(104.0 / 8.0)
    cell(0, g8, 19, 13, 0.5, 0.0, lw, lw, 0.9, 1.0)     # centre (156, 104)
    cell(0, g8, 20, 13, 0.0, 0.0, lw, lw, 0.7, 1.0)     # centre (160, 104): suppressed
    cell(0, g8, 5, 40, 0.0, 0.0, 1.0, 1.0, 0.6, 0.5)    # score 0.3: skipped
    base32 = g8 * g8 + 26 * 26
    cell(base32, 13, 10, 10, 0.5, 0.5, np.log(2.0), np.log(4.0), 0.8, 0.75)
    return out


def pose_outputs():
    # Keypoint k peaks at x bin 40 + 10k (0.9) and y bin 60 + 12k (0.7);
    # keypoint 25 has maxima 0.1 and -0.3 only.
    sx = np.full((1, 26, 384), -1.0, dtype=np.float32)
    sy = np.full((1, 26, 512), -1.0, dtype=np.float32)
    for k in range(25):
        sx[0, k, 40 + 10 * k] = 0.9
        sy[0, k, 60 + 12 * k] = 0.7
    sx[0, 25, :] = 0.1
    sy[0, 25, :] = -0.3
    return sx, sy


if BACKBONES:
    save(constant_outputs("images", [1, 3, 416, 416], [("output", detector(3549))],
                          stages=[(24, 1), (48, 2), (96, 3), (192, 3), (384, 3)], head=2048), "detector_backbone")
    sx, sy = pose_outputs()
    save(constant_outputs("input", [1, 3, 256, 192], [("simcc_x", sx), ("simcc_y", sy)],
                          stages=[(32, 1), (64, 2), (128, 3), (256, 4), (384, 4)], head=23296), "pose_backbone")
    sys.exit(0)

save(constant_outputs("images", [1, 3, 416, 416], [("output", detector(3549))]), "detector")
save(constant_outputs("images", [1, 3, 416, 416], [("output", detector(3548))]), "detector_short")

sx, sy = pose_outputs()
save(constant_outputs("input", [1, 3, 256, 192], [("simcc_x", sx), ("simcc_y", sy)]), "pose")
save(constant_outputs("input", [1, 3, 256, 192], [("simcc_x", sx)]), "pose_one")

# Graph forms that exporters write, on a 1x3x8x8 input.
rng = np.random.default_rng(7)
x = rng.standard_normal((1, 3, 8, 8)).astype(np.float32)


def conv_ref(x, w, b, pad):
    n, c, h, wd = x.shape
    o, _, kh, kw = w.shape
    xp = np.pad(x, ((0, 0), (0, 0), (pad, pad), (pad, pad)))
    oh, ow = h + 2 * pad - kh + 1, wd + 2 * pad - kw + 1
    y = np.zeros((n, o, oh, ow), dtype=np.float64)
    for i in range(oh):
        for j in range(ow):
            y[0, :, i, j] = np.tensordot(w, xp[0, :, i:i + kh, j:j + kw], axes=([1, 2, 3], [0, 1, 2]))
    return (y + b.reshape(1, -1, 1, 1)).astype(np.float32)


def form(name, nodes, inits, outputs, refs, opset=13):
    graph = helper.make_graph(nodes, name, [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, 8, 8])],
                              [helper.make_tensor_value_info(o, TensorProto.FLOAT, list(r.shape)) for o, r in zip(outputs, refs)],
                              [numpy_helper.from_array(v, k) for k, v in inits.items()])
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)]), name)
    x.tofile(os.path.join(OUT, name + ".in"))
    for i, r in enumerate(refs):
        np.ascontiguousarray(r, dtype=np.float32).tofile(os.path.join(OUT, name + ".out%d" % i))


w = rng.standard_normal((4, 3, 3, 3)).astype(np.float32)
b = rng.standard_normal(4).astype(np.float32)
form("conv_no_kernel_shape", [helper.make_node("Conv", ["x", "w", "b"], ["y"], pads=[1, 1, 1, 1])],
     {"w": w, "b": b}, ["y"], [conv_ref(x, w, b, 1)])

form("clip_inputs", [helper.make_node("Clip", ["x", "lo", "hi"], ["y"])],
     {"lo": np.array(-0.5, dtype=np.float32), "hi": np.array(0.25, dtype=np.float32)}, ["y"],
     [np.clip(x, -0.5, 0.25)])

form("clip_max_only", [helper.make_node("Clip", ["x", "", "hi"], ["y"])],
     {"hi": np.array(0.25, dtype=np.float32)}, ["y"], [np.minimum(x, 0.25)])

form("split_input", [helper.make_node("Split", ["x", "parts"], ["a", "b"], axis=1)],
     {"parts": np.array([1, 2], dtype=np.int64)}, ["a", "b"], [x[:, :1], x[:, 1:]])

# Forms the runtime still refuses or gets wrong, kept to notice an upgrade.
gap = x.mean(axis=(2, 3), keepdims=True)
w1 = rng.standard_normal((3, 3, 1, 1)).astype(np.float32)
b1 = rng.standard_normal(3).astype(np.float32)
se = np.tensordot(gap[0, :, 0, 0], w1[:, :, 0, 0], axes=([0], [1])) + b1
hs = np.clip(0.2 * se + 0.5, 0, 1).reshape(1, 3, 1, 1)
form("hard_sigmoid_gate", [
    helper.make_node("GlobalAveragePool", ["x"], ["g"]),
    helper.make_node("Conv", ["g", "w1", "b1"], ["c"], kernel_shape=[1, 1]),
    helper.make_node("HardSigmoid", ["c"], ["h"]),
    helper.make_node("Mul", ["x", "h"], ["y"])], {"w1": w1, "b1": b1}, ["y"], [x * hs])

mean = x.mean(axis=-1, keepdims=True)
var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
scale = rng.standard_normal(8).astype(np.float32)
bias = rng.standard_normal(8).astype(np.float32)
form("layer_norm", [helper.make_node("LayerNormalization", ["x", "s", "bi"], ["y"], axis=-1, epsilon=1e-5)],
     {"s": scale, "bi": bias}, ["y"], [(x - mean) / np.sqrt(var + 1e-5) * scale + bias], opset=17)

l2 = np.sqrt((x ** 2).sum(axis=1, keepdims=True))
form("reduce_l2_div", [
    helper.make_node("ReduceL2", ["x"], ["n"], axes=[1], keepdims=1),
    helper.make_node("Div", ["x", "n"], ["y"])], {}, ["y"], [x / l2])

hs6 = np.clip(se / 6.0 + 0.5, 0, 1).reshape(1, 3, 1, 1)
form("hard_sigmoid_gate_first", [
    helper.make_node("GlobalAveragePool", ["x"], ["g"]),
    helper.make_node("Conv", ["g", "w1", "b1"], ["c"], kernel_shape=[1, 1]),
    helper.make_node("HardSigmoid", ["c"], ["h"], alpha=1.0 / 6.0),
    helper.make_node("Mul", ["h", "x"], ["y"])], {"w1": w1, "b1": b1}, ["y"], [x * hs6])

l2last = np.sqrt((x ** 2).sum(axis=-1, keepdims=True))
form("reduce_l2_div_last", [
    helper.make_node("ReduceL2", ["x"], ["n"], axes=[-1], keepdims=1),
    helper.make_node("Div", ["x", "n"], ["y"])], {}, ["y"], [x / l2last])
l2all = np.sqrt((x ** 2).sum(axis=(2, 3), keepdims=True))
form("reduce_l2_div_plane", [
    helper.make_node("ReduceL2", ["x"], ["n"], axes=[2, 3], keepdims=1),
    helper.make_node("Div", ["x", "n"], ["y"])], {}, ["y"], [x / l2all])
pw = x ** 2 + 1.0
form("pow_add", [
    helper.make_node("Pow", ["x", "two"], ["p"]),
    helper.make_node("Add", ["p", "one"], ["y"])], {"two": np.array(2.0, dtype=np.float32),
                                                   "one": np.array(1.0, dtype=np.float32)}, ["y"], [pw])
form("sumsq_sqrt_div_last", [
    helper.make_node("ReduceSumSquare", ["x"], ["q"], axes=[-1], keepdims=1),
    helper.make_node("Sqrt", ["q"], ["n"]),
    helper.make_node("Div", ["x", "n"], ["y"])], {}, ["y"], [x / l2last])
form("sumsq_sqrt_div_chan", [
    helper.make_node("ReduceSumSquare", ["x"], ["q"], axes=[1], keepdims=1),
    helper.make_node("Sqrt", ["q"], ["n"]),
    helper.make_node("Div", ["x", "n"], ["y"])], {}, ["y"], [x / l2])
