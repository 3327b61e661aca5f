// Drives the settings-file reader with any bytes. What it accepts must stay
// within the key limits and must read back the same after it is written.
#include "platform/RegFormat.h"

#include <cstdint>
#include <cstdlib>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  platform::reg::Node root;
  QString error;
  if (!platform::reg::parse(bytes, root, error)) {
    if (error.isEmpty())
      std::abort(); // a refusal always says why
    return 0;
  }
  if (depthOf(root) > platform::reg::maxKeyDepth)
    std::abort();
  // Written and read again, the tree writes the same bytes.
  const QByteArray written = platform::reg::serialize(root);
  platform::reg::Node again;
  if (!platform::reg::parse(written, again, error))
    std::abort();
  if (platform::reg::serialize(again) != written)
    std::abort();
  return 0;
}
