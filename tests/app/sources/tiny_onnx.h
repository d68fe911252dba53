#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Writes small ONNX files by hand (the protobuf wire format of the few messages a one-node
// graph needs), so model loading can be tested without model weights on the machine.
namespace orvane::tiny_onnx {

inline void varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

inline void integer(std::string& out, int field, std::int64_t v) {
    varint(out, static_cast<std::uint64_t>(field) << 3);
    varint(out, static_cast<std::uint64_t>(v));
}

inline void bytes(std::string& out, int field, const std::string& b) {
    varint(out, (static_cast<std::uint64_t>(field) << 3) | 2);
    varint(out, b.size());
    out += b;
}

// A float tensor's name and shape (ValueInfoProto).
inline std::string floatTensor(const std::string& name, const std::vector<std::int64_t>& dims) {
    std::string shape;
    for (std::int64_t d : dims) {
        std::string dim;
        integer(dim, 1, d);
        bytes(shape, 1, dim);
    }
    std::string tensorType;
    integer(tensorType, 1, 1);  // FLOAT
    bytes(tensorType, 2, shape);
    std::string type;
    bytes(type, 1, tensorType);
    std::string info;
    bytes(info, 1, name);
    bytes(info, 2, type);
    return info;
}

// An attribute of a node: a list of integers, or one integer.
inline std::string intsAttribute(const std::string& name, const std::vector<std::int64_t>& values) {
    std::string attribute;
    bytes(attribute, 1, name);
    for (std::int64_t v : values) integer(attribute, 8, v);
    integer(attribute, 20, 7);  // INTS
    return attribute;
}

inline std::string intAttribute(const std::string& name, std::int64_t value) {
    std::string attribute;
    bytes(attribute, 1, name);
    integer(attribute, 3, value);
    integer(attribute, 20, 2);  // INT
    return attribute;
}

// A node (NodeProto) of `op` with its inputs, outputs and attributes.
inline std::string node(const std::string& op, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, const std::vector<std::string>& attributes = {}) {
    std::string out;
    for (const auto& name : inputs) bytes(out, 1, name);
    for (const auto& name : outputs) bytes(out, 2, name);
    bytes(out, 3, outputs.empty() ? op : outputs.front() + "_node");
    bytes(out, 4, op);
    for (const auto& attribute : attributes) bytes(out, 5, attribute);
    return out;
}

// A constant float tensor (TensorProto) with its values as raw little-endian bytes.
inline std::string floatInitializer(const std::string& name, const std::vector<std::int64_t>& dims,
                                    const std::vector<float>& values) {
    std::string tensor;
    for (std::int64_t d : dims) integer(tensor, 1, d);
    integer(tensor, 2, 1);  // FLOAT
    bytes(tensor, 8, name);
    std::string raw(values.size() * sizeof(float), '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof bits);
        for (int k = 0; k < 4; ++k) raw[i * 4 + static_cast<std::size_t>(k)] = static_cast<char>(bits >> (8 * k));
    }
    bytes(tensor, 9, raw);
    return tensor;
}

// A model of one graph: its nodes in order, constant tensors, one float input and one output.
inline std::string graphModel(const std::vector<std::string>& nodes, const std::vector<std::string>& initializers,
                              const std::string& input, const std::vector<std::int64_t>& inputShape,
                              const std::string& output, const std::vector<std::int64_t>& outputShape) {
    std::string graph;
    for (const auto& n : nodes) bytes(graph, 1, n);
    bytes(graph, 2, "g");
    for (const auto& t : initializers) bytes(graph, 5, t);
    bytes(graph, 11, floatTensor(input, inputShape));
    bytes(graph, 12, floatTensor(output, outputShape));
    std::string opset;
    bytes(opset, 1, "");
    integer(opset, 2, 13);
    std::string model;
    integer(model, 1, 7);  // IR version
    bytes(model, 2, "orvane-tests");
    bytes(model, 7, graph);
    bytes(model, 8, opset);
    return model;
}

// `output` = the mean of `input` over axis 1, the axis kept (size 1) or dropped.
inline std::string meanOverAxisOne(const std::string& input, const std::vector<std::int64_t>& inputShape,
                                   const std::string& output, const std::vector<std::int64_t>& outputShape,
                                   bool keepAxis) {
    return graphModel({node("ReduceMean", {input}, {output},
                            {intsAttribute("axes", {1}), intAttribute("keepdims", keepAxis ? 1 : 0)})},
                      {}, input, inputShape, output, outputShape);
}

// A network the reader takes that runs on no picture wider than 5: each row of pixels of
// x = [1, 3, h, w] times a constant 5 × 7 matrix.
inline std::string rowsTimesMatrixModel() {
    return graphModel({node("MatMul", {"x", "w"}, {"y"})},
                      {floatInitializer("w", {5, 7}, std::vector<float>(35, 0.5f))}, "x", {1, 3, 5, 5}, "y",
                      {1, 3, 5, 7});
}

// y = mean of x over its channels, keeping the dimension: [1, 3, h, w] → [1, 1, h, w].
inline std::string channelMeanModel(std::int64_t height, std::int64_t width) {
    return meanOverAxisOne("x", {1, 3, height, width}, "y", {1, 1, height, width}, true);
}

inline void write(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "orvane-vision-XXXXXX").string();
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        path_ = mkdtemp(buffer.data()) ? std::filesystem::path(buffer.data()) : std::filesystem::path();
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace orvane::tiny_onnx
