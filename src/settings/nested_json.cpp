/*
 * Builds JSON from a run of open, key, scalar and close calls, as a flat list of nodes linked by
 * index, and then writes it out. Keys and scalars are copied verbatim, so they must arrive already
 * quoted and escaped.
 */
#include "settings/nested_json.h"

#include <utility>

namespace sorvani {

void NestedJson::open(char bracket) {
  nodes_.emplace_back().bracket = bracket;
  // Placed before it is pushed, or it would become its own child.
  place(nodes_.size() - 1);
  open_.push_back(nodes_.size() - 1);
}

void NestedJson::key(std::string json_key) { pending_key_ = std::move(json_key); }

void NestedJson::scalar(std::string json_value) {
  nodes_.emplace_back().text = std::move(json_value);
  place(nodes_.size() - 1);
}

// True once the root closes; needs an open container.
bool NestedJson::close() {
  open_.pop_back();
  return open_.empty();
}

void NestedJson::place(std::size_t node) {
  if (open_.empty()) return;  // the root, node 0
  const std::size_t parent = open_.back();
  Node& container = nodes_[parent];
  if (container.bracket == '[') {
    container.children.push_back(node);
    return;
  }
  // Key "a" in node 3 gives 3, NUL, "a": digits hold no NUL, so containers never share a slot.
  std::string slot = std::to_string(parent);
  slot += '\0';
  slot += pending_key_;
  const auto [found, added] = slots_.try_emplace(std::move(slot), container.children.size());
  if (added) {
    container.keys.push_back(std::move(pending_key_));
    container.children.push_back(node);
  } else {
    // A repeated key keeps its first position but takes the latest value.
    container.children[found->second] = node;
  }
}

// Keeps its own stack, so deep nesting cannot exhaust the call stack.
std::string NestedJson::take_text() {
  std::string out;
  // Each step: a node, and how many of its children are written.
  std::vector<std::pair<std::size_t, std::size_t>> path;
  if (!nodes_.empty()) path.emplace_back(0, 0);
  while (!path.empty()) {
    auto& [node, written] = path.back();
    const Node& at = nodes_[node];
    if (at.bracket == 0) {
      out += at.text;
      path.pop_back();
      continue;
    }
    if (written == 0) out += at.bracket;
    if (written == at.children.size()) {
      out += at.bracket == '{' ? '}' : ']';
      path.pop_back();
      continue;
    }
    if (written > 0) out += ", ";
    if (at.bracket == '{') {
      out += at.keys[written];
      out += ": ";
    }
    // Counted before the push, which may reallocate `path` and leave `written` dangling.
    const std::size_t child = at.children[written++];
    path.emplace_back(child, 0);
  }
  nodes_.clear();
  slots_.clear();
  return out;
}

}  // namespace sorvani
