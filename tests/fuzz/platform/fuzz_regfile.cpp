// Drives the settings-file reader with any bytes. What it accepts must stay
// within the key limits, must read back the same after it is written, and
// its index must agree with its ordered lists.
#include "platform/RegFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

int depthOf(const platform::reg::Node& root)
{
  // Iterative, as the writer is: the fuzzer must not find our own stack.
  int deepest = 0;
  std::vector<std::pair<const platform::reg::Node*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (const platform::reg::Node& c : node->children())
      stack.push_back({&c, depth + 1});
  }
  return deepest;
}

// Every value and subkey is found through the index at its own place, by
// its name in another case too, and still after one of them is removed.
void checkIndex(const platform::reg::Node& node)
{
  using platform::reg::Node;
  for (size_t i = 0; i < node.values().size(); ++i) {
    const QString name = node.values()[i].name();
    if (node.valueIndex(name) != qsizetype(i) ||
        node.valueIndex(name.toCaseFolded()) != node.valueIndex(name))
      std::abort();
  }
  for (size_t j = 0; j < node.children().size(); ++j)
    if (node.child(node.children()[j].name()) != &node.children()[j])
      std::abort();
  if (!node.values().empty()) {
    Node copy = node;
    const QString first = node.values().front().name();
    if (!copy.removeValue(first) || copy.value(first))
      std::abort();
    for (size_t i = 0; i < copy.values().size(); ++i)
      if (copy.valueIndex(copy.values()[i].name()) != qsizetype(i))
        std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  platform::reg::Tree tree;
  QString error;
  if (!platform::reg::parse(bytes, tree, error)) {
    if (error.isEmpty())
      std::abort(); // a refusal always says why
    return 0;
  }
  if (depthOf(tree.root) > platform::reg::maxKeyDepth)
    std::abort();
  std::vector<const platform::reg::Node*> nodes{&tree.root};
  while (!nodes.empty()) {
    const platform::reg::Node* node = nodes.back();
    nodes.pop_back();
    checkIndex(*node);
    for (const platform::reg::Node& c : node->children())
      nodes.push_back(&c);
  }
  // Written and read again, the tree writes the same bytes.
  const QByteArray written = platform::reg::serialize(tree);
  platform::reg::Tree again;
  if (!platform::reg::parse(written, again, error))
    std::abort();
  if (platform::reg::serialize(again) != written)
    std::abort();
  return 0;
}
