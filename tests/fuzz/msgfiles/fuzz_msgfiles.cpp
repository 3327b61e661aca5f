// libFuzzer target: the two message-file readers (".SCM" and ".CMS") on
// arbitrary bytes. A malformed number is refused by exception; anything
// else must neither crash nor leak.

#include "imagelib/MessageFiles.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  TMessageFont font;
  int speed = 0;
  TColor background = 0;
  try {
    QString message;
    ParseScrollText(DecodeMessageFileText(bytes), font, speed, message, background);
  } catch (const EMessageFileError&) {
  }
  try {
    QStringList lines;
    ParseCreditBytes(bytes, font, speed, background, lines);
    if (lines.size() > qsizetype(size))
      __builtin_trap();
  } catch (const EMessageFileError&) {
  }
  return 0;
}
