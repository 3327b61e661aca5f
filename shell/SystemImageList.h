#pragma once

#include "core/IdList.h"

#include <QIcon>
#include <QString>

namespace shell {

enum TPTIconSize { ptisSmall = 0, ptisLarge = 1 };
enum : unsigned { SHGFI_LARGEICON = 0, SHGFI_SMALLICON = 1, SHGFI_OPENICON = 2 };
enum { OverlayShare = 0, OverlayLink = 1 };

// One shared small and one shared large image list: an icon index means the
// same picture in both; index 0 is "not yet known" and draws nothing. Icons
// come from the theme by MIME type, with QStyle's own pictures as fallback
// (there is no icon theme under CI).
class SystemImageList {
public:
  static SystemImageList& instance();
  int indexForKey(const QString& key);
  QIcon icon(int index) const;
  QPixmap pixmap(int index, TPTIconSize size) const;
  // The icon with the share (0) or link (1) overlay drawn over it.
  QIcon iconWithOverlay(int index, int overlay) const;
  int count() const { return static_cast<int>(m_icons.size()); }

private:
  SystemImageList();
  QIcon makeIcon(const QString& key) const;
  QList<QString> m_keys;
  QList<QIcon> m_icons;
};

int PTIdListIconIndex(const IdList& absIdList, unsigned flags);
int PTSystemImageListSize(TPTIconSize size); // pixel size of the list

} // namespace shell
