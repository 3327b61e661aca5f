// The locator's "Pidl" stream: whatever the bytes, the parse either fails
// cleanly or gives a list whose walk stays inside it and that writes back to
// the same bytes.
#include <shell/core/ShellLocator.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  shell::PidlStream s;
  if (!shell::parsePidlStream(bytes, s, nullptr))
    return 0;
  if (s.kind == 0) {
    const int n = s.list.count();
    qsizetype total = 2;
    for (int i = 0; i < n; ++i)
      total += 2 + s.list.itemData(i).size();
    if (total != s.list.size() || s.list.bytes() != bytes.mid(5))
      std::abort();
    if (n > 0 && s.list.payload(0) != s.list.itemData(0).mid(1))
      std::abort();
    if (n > 1 && s.list.rest(1).count() != n - 1)
      std::abort();
    shell::TPTIdListArray walker(s.list);
    if (n > 0 && walker.WithoutLast(1).count() != n - 1)
      std::abort();
  }
  return 0;
}
