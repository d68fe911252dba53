#pragma once

#include <cstdint>
#include <cstdlib>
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

// `output` = the mean of `input` over axis 1, the axis kept (size 1) or dropped.
inline std::string meanOverAxisOne(const std::string& input, const std::vector<std::int64_t>& inputShape,
                                   const std::string& output, const std::vector<std::int64_t>& outputShape,
                                   bool keepAxis) {
    std::string axes;
    bytes(axes, 1, "axes");
    integer(axes, 8, 1);
    integer(axes, 20, 7);  // INTS
    std::string keepdims;
    bytes(keepdims, 1, "keepdims");
    integer(keepdims, 3, keepAxis ? 1 : 0);
    integer(keepdims, 20, 2);  // INT
    std::string node;
    bytes(node, 1, input);
    bytes(node, 2, output);
    bytes(node, 3, "mean");
    bytes(node, 4, "ReduceMean");
    bytes(node, 5, axes);
    bytes(node, 5, keepdims);
    std::string graph;
    bytes(graph, 1, node);
    bytes(graph, 2, "g");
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
