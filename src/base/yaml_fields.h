// Decoding YAML mappings into pre-filled records with errors that name the key path
// ("thresholds.latency_warn_ms", "targets[2].port"), so a technician sees which value is
// wrong rather than only a line and column. Header-only: only the layers that read YAML
// (templates, configuration) include it, and they link yaml-cpp themselves.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::yaml {

/// What a value of type T must look like, for error texts.
template <class T>
constexpr const char* KindOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (std::is_integral_v<T>) {
    return "an integer";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "a number";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "a text";
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return "a list of texts";
  } else {
    return "a value of another type";
  }
}

/// Throws yaml-cpp's representation error at `node`'s position with "<path>: <what>".
[[noreturn]] inline void Throw(const YAML::Node& node, const std::string& path,
                               const std::string& what) {
  throw YAML::RepresentationException(node.Mark(), path.empty() ? what : path + ": " + what);
}

/// A mapping of the document with its key path ("" for the document itself). Reading a key
/// that is absent or null leaves the target as it is.
class Fields {
 public:
  /// Throws "<path>: expected a mapping" when `node` is present, not null and no mapping.
  Fields(YAML::Node node, std::string path) : node_(std::move(node)), path_(std::move(path)) {
    if (node_ && !node_.IsNull() && !node_.IsMap()) Throw(node_, What(), "expected a mapping");
  }

  /// The path of `key` inside this mapping.
  std::string PathOf(const std::string& key) const {
    return path_.empty() ? key : path_ + "." + key;
  }

  /// Sets `out` from the key. Error: "<path>.<key>: expected <kind>".
  template <class T>
  void Set(const char* key, T& out) const {
    const YAML::Node v = Get(key);
    if (!v || v.IsNull()) return;
    try {
      out = v.as<T>();
    } catch (const YAML::Exception&) {
      Throw(v, PathOf(key), std::string("expected ") + KindOf<T>());
    }
  }

  /// Replaces `out` with the items of the list under `key`, each read by
  /// `read(item_node, item_path)` where the item path is "<path>.<key>[<index>]".
  template <class T, class F>
  void SetList(const char* key, std::vector<T>& out, F read) const {
    const YAML::Node v = Get(key);
    if (!v || v.IsNull()) return;
    const std::string path = PathOf(key);
    if (!v.IsSequence()) Throw(v, path, "expected a list");
    out.clear();
    size_t i = 0;
    for (const YAML::Node& item : v)
      out.push_back(read(item, path + "[" + std::to_string(i++) + "]"));
  }

  /// The mapping under `key` (absent or null: an empty one).
  Fields Map(const char* key) const { return Fields(Get(key), PathOf(key)); }

  /// True when the key is present with a value other than null.
  bool Has(const char* key) const {
    const YAML::Node v = Get(key);
    return v && !v.IsNull();
  }

  /// Throws "<path>.<key>: <what>" at the key's value.
  [[noreturn]] void Fail(const char* key, const std::string& what) const {
    Throw(Get(key), PathOf(key), what);
  }

 private:
  YAML::Node Get(const char* key) const {
    if (!node_ || !node_.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    return node_[key];
  }
  std::string What() const { return path_.empty() ? "document" : path_; }

  YAML::Node node_;
  std::string path_;
};

/// A scalar list item as T. Error: "<path>: expected <kind>".
template <class T>
T As(const YAML::Node& node, const std::string& path) {
  try {
    return node.as<T>();
  } catch (const YAML::Exception&) {
    Throw(node, path, std::string("expected ") + KindOf<T>());
  }
}

}  // namespace corvane::yaml
