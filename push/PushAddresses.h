#pragma once

#include <QString>

// The web addresses the wizard offers or writes that are not the user's:
// the maker's channel icon, button picture and home page, the example
// address under the PointCast upload field, the server of the three "Add
// Channel" button images, and the browser maker's Netcaster download page.
// All lie on reserved example domains.
namespace push {

inline const QString MakerServer = QStringLiteral("http://www.example.com");
inline const QString MakerChannelIcon = MakerServer + QStringLiteral("/push/channel.ico");
inline const QString MakerChannelPicture = MakerServer + QStringLiteral("/push/channel.gif");
inline const QString MakerHomePage = MakerServer + QStringLiteral("/");
inline const QString ExamplePointCastAddress =
    QStringLiteral("http://www.example.org/channels/pcchannel.cdf");

inline const QString ButtonServer = MakerServer;
inline const QString IEButtonImage = ButtonServer + QStringLiteral("/push/addiech.gif");
inline const QString PointCastButtonImage = ButtonServer + QStringLiteral("/push/addptch.gif");
inline const QString NetcasterButtonImage = ButtonServer + QStringLiteral("/push/addnsch.gif");

inline const QString NetcasterDownloadPage =
    QStringLiteral("http://www.example.net/netcaster/download.html");

} // namespace push
