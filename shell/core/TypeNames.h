#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

namespace shell {

// The type name shown for a file (by its name alone) or a folder: the
// comment of its MIME type, as QMimeDatabase answers it by the name.
QString typeNameOf(const QByteArray& fileName, bool folder);

// A plain hash of bytes for maps keyed by names: Qt's own is a keyed hash,
// slow for many small keys.
struct BytesHash {
  using is_transparent = void; // a view finds its name without a copy
  size_t operator()(QByteArrayView b) const
  {
    return std::hash<std::string_view>{}(
        std::string_view(b.constData(), static_cast<size_t>(b.size())));
  }
};

} // namespace shell
