// libFuzzer target of the applet tag reader: any bytes as a saved animation
// or page. The reader must not crash, and what it read must build a tag that
// reads again.
#include "animator/AppletTag.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 65536)
    return 0;
  const QString text =
      animator::DecodeSavedText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  animator::ReadContext context;
  context.baseFile = QStringLiteral("/site/pages/index.htm");
  // Every other reference "exists", so frames, captions and files are exercised.
  context.fileExists = [](const QString& path) { return path.size() % 2 == 0; };
  const auto read = animator::ReadAppletTag(text, context);
  if (!read)
    return 0;
  for (int mode = 0; mode < 4; ++mode) {
    const QString tag =
        animator::BuildAppletTag(*read, animator::BuildImageList(*read, mode, context.baseFile));
    if (!animator::ReadAppletTag(tag, context))
      std::abort();
  }
  animator::TagProblem(*read);
  return 0;
}
