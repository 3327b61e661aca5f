// The item id list array reader on another program's bytes: it either
// refuses the block or gives lists that lie inside it and build back into a
// block that reads the same.
#include <shell/core/ShellBlocks.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto cida = shell::ReadIdListArrayBlock(bytes);
  if (cida) {
    const QByteArray again = shell::BuildIdListArrayBlock(cida->parent, cida->items);
    const auto back = shell::ReadIdListArrayBlock(again);
    if (!back || back->items.size() != cida->items.size() || !(back->parent == cida->parent))
      std::abort();
    for (size_t i = 0; i < back->items.size(); ++i)
      if (!(back->items[i] == cida->items[i]))
        std::abort();
  }
  if (const auto names = shell::ReadDropFilesBlock(bytes)) {
    const auto back = shell::ReadDropFilesBlock(shell::BuildDropFilesBlock(*names));
    if (!back || *back != *names)
      std::abort();
  }
  return 0;
}
