#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvani {

// A nested array or object of a settings member as the reader meets it, written out again in the
// file's own form. Where an object repeats a key, the last value wins and stands where the key
// first stood, at every depth, as JSON readers such as Python's keep it. Built and written out
// without recursion, in time linear in its size, so that no depth of nesting and no number of
// repeated keys can hold start-up up.
class NestedJson {
 public:
  // Opens an array ('[') or an object ('{') inside the one open, or as the value itself.
  void open(char bracket);
  // The key of the next member of the open object, as JSON text.
  void key(std::string json_key);
  // A value that holds nothing nested, as JSON text.
  void scalar(std::string json_value);
  // Closes the innermost open array or object; true when that was the value itself.
  bool close();
  // The whole value as JSON text; then it is empty for the next.
  std::string take_text();

 private:
  struct Node {
    std::string text;  // of a scalar
    char bracket = 0;  // of an array or an object
    std::vector<std::size_t> children;
    std::vector<std::string> keys;  // of an object, one a child
  };
  // Puts a node into the open container, or makes it the root.
  void place(std::size_t node);

  std::vector<Node> nodes_;
  std::vector<std::size_t> open_;
  std::string pending_key_;
  // Where each key of each object stands among its children, by node and key.
  std::unordered_map<std::string, std::size_t> slots_;
};

}  // namespace sorvani
