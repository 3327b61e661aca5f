/*
 * Checks the push channel builders. ChannelValues from defaults(), altered by caseValues, go
 * through BuildIEChannelFile, BuildPCChannelFile, BuildNetcasterScript and the link builders. The
 * output is compared byte for byte with files under tests/push/golden, or it is parsed back:
 * channel files with readXml, links and picture addresses by resolving them as a browser would
 * against the document or channel file, and script literals by a small reader that follows
 * JavaScript string rules. The escaping helpers, the number and schedule fallbacks, and the order
 * and messages of FindMissingValue are tested directly.
 */
#include "TestEnvironment.h"
#include "XmlCheck.h"

#include "push/ChannelBuilder.h"
#include "push/PushAddresses.h"
#include "push/WizardFlow.h"

#include "common/PathUtils.h"

#include <QApplication>
#include <QFile>
#include <QUrl>
#include <QtTest>

using namespace push;

namespace {

// The document the links are inserted into. Link targets and the Netcaster card address are made
// relative to it, and linksOpenTheChannelFiles resolves them against its file URL.
const QString documentPath = QStringLiteral("/home/user/web/index.htm");

// The fields as the wizard fills them, with the PointCast upload address
// (which has no usable default) given.
ChannelValues defaults()
{
  ChannelValues v;
  v.ieFile = QStringLiteral("file:///home/user/tandril/htmlfiles/iechannel.cdf");
  v.pcFile = QStringLiteral("file:///home/user/tandril/htmlfiles/pcchannel.cdf");
  v.ieIcon = MakerChannelIcon;
  v.iePicture = MakerChannelPicture;
  v.netscapePicture = MakerChannelIcon;
  v.pcSelf = QStringLiteral("http://www.example.org/channels/pcchannel.cdf");
  v.commonTitle = QStringLiteral("Velmish Software");
  v.commonUrl = MakerHomePage;
  v.description = QStringLiteral("The makers of the Tandril Professional Web Editor");
  return v;
}

// Returns defaults() altered for a named case. Any name not listed, "defaults" among them, gets
// the defaults unchanged. The names are also the first part of the golden file names.
ChannelValues caseValues(const QString& name)
{
  ChannelValues v = defaults();
  if (name == "empty-title") {
    // The blank title and padded URL check trimming, since channelFilesAreXml expects HREF to
    // equal the trimmed commonUrl.
    v.commonTitle = QStringLiteral("   ");
    v.commonUrl = QStringLiteral("  http://www.example.com/news/  ");
  } else if (name == "empty-description") {
    v.description = QStringLiteral("  ");
  } else if (name == "empty-hours") {
    // A null schedule, which hoursFallBackTo24 shows is written as 24 hours.
    v.pcSchedule = QString();
  } else if (name == "empty-icon") {
    v.netscapePicture = QStringLiteral(" ");
  } else if (name == "local-pictures") {
    // Local pictures beside the channel file are referred to relative to
    // it; the Netcaster card relative to the document.
    v.ieFile = QStringLiteral("file:///home/user/web/iechannel.cdf");
    v.ieIcon = QStringLiteral("file:///home/user/web/img/x.ico");
    v.iePicture = QStringLiteral("/home/user/web/img/button.gif");
    v.netscapePicture = QStringLiteral("file:///home/user/web/img/x.ico");
    // The update index and the typed download depth, display mode and hours give the script and
    // schedule lines set values; numbersInTheScript shows how they map.
    v.netscapeUpdateIndex = 0;
    v.netscapeDownload = QStringLiteral("3");
    v.netscapeDisplay = QStringLiteral("full");
    v.pcSchedule = QStringLiteral("12");
  }
  return v;
}

// On a missing file this returns a readable message as the content, so the comparison fails
// showing which golden file is absent instead of comparing against nothing.
QByteArray golden(const QString& file)
{
  QFile f(TestEnvironment::sourceDir() + "/tests/push/golden/" + file);
  if (!f.open(QIODevice::ReadOnly))
    return "missing golden file " + file.toUtf8();
  return f.readAll();
}

// Chooses the builder by format name; any name other than "ie", "pc" or "script" yields the links.
QString build(const QString& format, const ChannelValues& v)
{
  if (format == "ie")
    return BuildIEChannelFile(v);
  if (format == "pc")
    return BuildPCChannelFile(v);
  if (format == "script")
    return BuildNetcasterScript(v, NetcasterCardAddress(v, documentPath));
  // The links as inserted with all three viewers chosen.
  return BuildIELink(LinkTarget(documentPath, v.ieFile)) +
         BuildPCLink(LinkTarget(documentPath, v.pcFile)) + BuildNetcasterLink();
}

} // namespace

// The channel files, the Netcaster script and the links, byte for byte.
class ChannelBuilderTest : public QObject {
  Q_OBJECT

private slots:
  void formats_data()
  {
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("file");
    const QStringList formats{"ie", "pc", "script", "links"};
    const QStringList exts{"cdf", "pc.cdf", "js", "htm"};
    // Only case and format pairs that have a golden file become rows. For example "empty-title"
    // with "pc" looks for "empty-title.pc.cdf", and a pair without a file is not checked at all.
    for (const QString c : {"defaults", "empty-title", "empty-description", "empty-hours",
                            "empty-icon", "local-pictures"}) {
      for (int i = 0; i < formats.size(); ++i) {
        const QString file = c + "." + exts[i];
        if (QFile::exists(TestEnvironment::sourceDir() + "/tests/push/golden/" + file))
          QTest::newRow(qPrintable(file)) << c << formats[i] << file;
      }
    }
  }
  void formats()
  {
    QFETCH(QString, values);
    QFETCH(QString, format);
    QFETCH(QString, file);
    // Comparing UTF-8 bytes also checks the encoding and every CR LF pair.
    QCOMPARE(build(format, caseValues(values)).toUtf8(), golden(file));
  }

  // The shape the viewers rely on, independent of the golden files.
  void fileEndings()
  {
    const ChannelValues v = defaults();
    const QString ie = BuildIEChannelFile(v);
    // Six CR LF pairs and six line feeds in all prove that every line feed belongs to a CR LF.
    // This file ends with its closing tag and no line break, while the other channel file ends
    // with one.
    QVERIFY(ie.endsWith("\r\n</CHANNEL>"));
    QCOMPARE(ie.count("\r\n"), 6);
    QCOMPARE(ie.count('\n'), 6); // no bare line feeds
    const QString pc = BuildPCChannelFile(v);
    QVERIFY(pc.endsWith("</CHANNEL>\r\n"));
    QCOMPARE(pc.count("\r\n"), 19);
    // An empty card address is enough here, because only line endings and the tab before the else
    // are counted.
    const QString script = BuildNetcasterScript(v, QString());
    QCOMPARE(script.count("\r\n"), 114);
    QCOMPARE(script.count('\n'), 114);
    QVERIFY(script.endsWith("</SCRIPT>\r\n"));
    QVERIFY(script.contains("\r\n\t}\telse {\r\n"));
  }

  // Both channel files are well formed XML, whatever the fields hold, and
  // a parser finds the item's attributes.
  void channelFilesAreXml_data()
  {
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    // An empty title or description in a row keeps the case's own value; only a non-empty one
    // replaces it.
    QTest::newRow("defaults") << "defaults"
                              << ""
                              << "";
    QTest::newRow("empty description") << "empty-description"
                                       << ""
                                       << "";
    QTest::newRow("empty title") << "empty-title"
                                 << ""
                                 << "";
    QTest::newRow("markup in the fields") << "defaults"
                                          << "Tom & \"Jerry\" <news>"
                                          << "a < b > c & 'd'";
  }
  void channelFilesAreXml()
  {
    QFETCH(QString, values);
    QFETCH(QString, title);
    QFETCH(QString, description);
    ChannelValues v = caseValues(values);
    if (!title.isEmpty())
      v.commonTitle = title;
    if (!description.isEmpty())
      v.description = description;
    const XmlRead ie = readXml(BuildIEChannelFile(v).toUtf8(), "CHANNEL");
    QVERIFY2(ie.error.isEmpty(), qPrintable(ie.error));
    // HREF is compared with the trimmed URL, so the padded address of "empty-title" must come out
    // without its blanks.
    QCOMPARE(ie.attributes.value("HREF").toString(), v.commonUrl.trimmed());
    const XmlRead pc = readXml(BuildPCChannelFile(v).toUtf8(), "ITEM");
    QVERIFY2(pc.error.isEmpty(), qPrintable(pc.error));
    // found is checked for ITEM, since a missing element would leave empty attributes that could
    // match by chance.
    QVERIFY(pc.found);
    QCOMPARE(pc.attributes.value("HREF").toString(), v.commonUrl.trimmed());
    QCOMPARE(pc.attributes.value("Precache").toString(), QString("Yes"));
    if (!title.isEmpty())
      QCOMPARE(pc.attributes.value("Title").toString(), title);
  }

  // A typed text with a hazard for a script, in every field the head script
  // carries: each literal reads back as typed, and the script ends only at
  // its own end tags.
  void scriptValuesReadBack_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::newRow("apostrophe") << "Bob's news";
    QTest::newRow("double quote") << "the \"best\" one";
    QTest::newRow("backslash") << "C:\\web\\";
    QTest::newRow("line break") << "two\r\nlines\nhere";
    QTest::newRow("end of script") << "x</script><b>y</SCRIPT >";
    QTest::newRow("comment and script start") << "<!--<script>";
  }
  void scriptValuesReadBack()
  {
    QFETCH(QString, typed);
    // The literal after an opening, read as JavaScript reads it.
    const auto literalAfter = [](const QString& script, const QString& opening) {
      qsizetype i = script.indexOf(opening);
      if (i < 0)
        return QStringLiteral("<missing>");
      i += opening.size();
      const QChar quote = opening.back();
      QString value;
      for (; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (c == quote)
          return value;
        if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029))
          break;
        // An ordinary character is kept as it is; so is a backslash at the very end of the script,
        // which then ends unterminated.
        if (c != u'\\' || ++i >= script.size()) {
          value += c;
          continue;
        }
        const QChar e = script.at(i);
        if (e == u'n')
          value += u'\n';
        else if (e == u'r')
          value += u'\r';
        else if (e == u'u') {
          // The four characters after u are read as hex, so 2028 gives U+2028. Adding four here,
          // plus the loop's own step, moves past them.
          value += QChar(char16_t(script.mid(i + 1, 4).toUShort(nullptr, 16)));
          i += 4;
        } else
          value += e;
      }
      return QStringLiteral("<unterminated>");
    };
    // Counts each "</script" in any letter case, which is where an HTML parser ends a script
    // block.
    const auto ends = [](const QString& html) {
      return html.count("</script", Qt::CaseInsensitive);
    };

    ChannelValues v = defaults();
    v.commonTitle = typed;
    v.commonUrl = typed;
    v.description = typed;
    v.netscapeDisplay = typed;
    const QString script = BuildNetcasterScript(v, typed);
    // The count must equal that of a harmless script, so the typed end tags never close the script
    // early.
    QCOMPARE(ends(script), ends(BuildNetcasterScript(defaults(), MakerHomePage)));
    // The address and name are compared with ChannelAddress and ChannelName, which decide those
    // values. The description must be the trimmed text, and the mode and card address must be
    // exactly as typed.
    QCOMPARE(literalAfter(script, "var chanURL = '"), ChannelAddress(v));
    QCOMPARE(literalAfter(script, "var chanName = \""), ChannelName(v));
    QCOMPARE(literalAfter(script, "var chanDesc = \""), typed.trimmed());
    QCOMPARE(literalAfter(script, "var chanMode=\""), typed);
    QCOMPARE(literalAfter(script, "var chanCardURL ='"), typed);
  }

  // A control character typed or pasted into any field that reaches a
  // channel file is left out: both files stay well formed XML and the rest
  // of the value is kept. The head script leaves out the same and escapes
  // what XML keeps but a script must not hold raw.
  void controlCharactersLeftOut_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("script"); // the value in the head script
    // kept is the value after XML escaping and in the parsed channel file; script is the text
    // expected inside the script's string literals.
    QTest::newRow("start of heading") << "T\x01X"
                                      << "TX"
                                      << "TX";
    QTest::newRow("vertical tab and escape") << "a\x0b\x1b b"
                                             << "a b"
                                             << "a b";
    // The NUL is added as a QChar because inside a C string literal it would end the string.
    QTest::newRow("a nul") << QString("m") + QChar(0) + "n"
                           << "mn"
                           << "mn";
    QTest::newRow("not characters at all") << QString("n") + QChar(0xFFFE) + QChar(0xFFFF) + "o"
                                           << "no"
                                           << "no";
    QTest::newRow("a lone surrogate") << QString("p") + QChar(0xD800) + "q"
                                      << "pq"
                                      << "pq";
    // A valid surrogate pair forms one character outside the BMP and is kept whole; only a lone
    // surrogate is dropped.
    QTest::newRow("a pair is one character")
        << QString::fromUtf8("r\U0001F600s") << QString::fromUtf8("r\U0001F600s")
        << QString::fromUtf8("r\U0001F600s");
    QTest::newRow("delete and a C1 control") << QString("d") + QChar(0x7F) + QChar(0x85) + "e"
                                             << QString("d") + QChar(0x7F) + QChar(0x85) + "e"
                                             << "d\\u007f\\u0085e";
    QTest::newRow("line and paragraph separators")
        << QString("f") + QChar(0x2028) + QChar(0x2029) + "g"
        << QString("f") + QChar(0x2028) + QChar(0x2029) + "g"
        << "f\\u2028\\u2029g";
  }
  void controlCharactersLeftOut()
  {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, script);
    QCOMPARE(XmlEscaped(typed), kept);
    ChannelValues v = defaults();
    v.commonTitle = typed;
    v.description = typed;
    // The typed text goes into every field that reaches a channel file, with URL fields built
    // around it, so each place where it is written is checked for well-formed output.
    v.commonUrl = "http://www.example.com/" + typed;
    v.ieIcon = "http://www.example.com/i" + typed + ".ico";
    v.iePicture = "http://www.example.com/p" + typed + ".gif";
    v.pcSelf = "http://www.example.com/s" + typed + ".cdf";
    v.pcSchedule = "2" + typed;
    for (const QString& file : {BuildIEChannelFile(v), BuildPCChannelFile(v)}) {
      const XmlRead read = readXml(file.toUtf8(), "CHANNEL");
      QVERIFY2(read.error.isEmpty(), qPrintable(read.error + "\n" + file));
    }
    // The Title and HREF read back show that the rest of the value survives once the control
    // characters are dropped.
    const XmlRead item = readXml(BuildPCChannelFile(v).toUtf8(), "ITEM");
    QCOMPARE(item.attributes.value("Title").toString(), kept);
    QCOMPARE(item.attributes.value("HREF").toString(), "http://www.example.com/" + kept);
    const QString head = BuildNetcasterScript(v, QString());
    QVERIFY(head.contains("var chanName = \"" + script + "\";\r\n"));
    QVERIFY(head.contains("var chanDesc = \"" + script + "\";\r\n"));
    // Scans every UTF-16 unit of the script. Only tab, CR and LF may be below 0x20, and none may
    // be 0x7F to 0x9F, U+2028, U+2029, U+FFFE or U+FFFF. A failure prints the offending unit in
    // hex.
    for (const QChar c : head) {
      const char16_t u = c.unicode();
      QVERIFY2((u >= 0x20 || u == '\t' || u == '\r' || u == '\n') && (u < 0x7F || u > 0x9F) &&
                   u != 0x2028 && u != 0x2029 && u != 0xFFFE && u != 0xFFFF,
               qPrintable(QString::number(u, 16)));
    }
  }

  // The subscription links, read as a browser reads them against the
  // document's address, open the channel files written: folders and names
  // with "#", "%", blanks, "?", ":" or letters beyond ASCII included.
  void linksOpenTheChannelFiles_data()
  {
    QTest::addColumn<QString>("channelFile");
    QTest::newRow("wizard default") << "file:///home/user/tandril/htmlfiles/iechannel.cdf";
    QTest::newRow("blank and hash in a folder") << "file:///home/user/x y#1/ie.cdf";
    QTest::newRow("percent in the name") << "file:///home/user/web/pc 50%.cdf";
    QTest::newRow("an escape already") << "file:///home/user/web/a%20b.cdf";
    QTest::newRow("question mark and colon") << "file:///home/user/web/q?a:b.cdf";
    QTest::newRow("beyond ASCII") << QString::fromUtf8("file:///home/user/caf\u00e9/\u65e5.cdf");
    QTest::newRow("a path, not a URL") << "/home/user/web/pc 50%.cdf";
    QTest::newRow("below the document") << "file:///home/user/web/ch #2/ie.cdf";
    QTest::newRow("backslash in a name") << "/home/user/web/a\\b.cdf";
    QTest::newRow("backslash in a folder") << "file:///home/user/x\\y/ie.cdf";
    QTest::newRow("bar in a name") << "file:///home/user/web/a|b.cdf";
    QTest::newRow("a path beside the document") << "/home/user/web/pc.cdf";
    // Even quoted and padded with blanks, the input must give a path under /home/user ending in
    // .cdf.
    QTest::newRow("blanks and quotes around it") << " \"/home/user/web/pc #3.cdf\" ";
  }
  void linksOpenTheChannelFiles()
  {
    QFETCH(QString, channelFile);
    const QUrl document = QUrl::fromLocalFile(documentPath);
    // ChannelFilePath gives the local path the file is written to; each link must lead back to
    // exactly that path.
    const QString written = ChannelFilePath(channelFile);
    QVERIFY(written.startsWith("/home/user/") && written.endsWith(".cdf"));
    for (const QString& link : {BuildIELink(LinkTarget(documentPath, channelFile)),
                                BuildPCLink(LinkTarget(documentPath, channelFile))}) {
      // Takes the raw attribute text between the first <A HREF=" and the next double quote.
      const QString attribute = link.section("<A HREF=\"", 1).section('"', 0, 0);
      QString href = attribute;
      // &amp; is undone last, so an escaped "&amp;lt;" becomes "&lt;" rather than "<".
      href.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
      // Every character must be printable ASCII other than a blank, so blanks and letters beyond
      // ASCII must arrive percent-encoded.
      for (const QChar c : href)
        QVERIFY2(c.unicode() > ' ' && c.unicode() < 0x7f, qPrintable(href));
      // Strict mode rejects a percent sign not followed by two hex digits, as a bare "50%" would
      // be.
      const QUrl target(href, QUrl::StrictMode);
      QVERIFY2(target.isValid(), qPrintable(target.errorString()));
      const QUrl opened = document.resolved(target);
      // A "#" or "?" left raw in a folder or name would turn into a fragment or query and leave
      // the path short.
      QVERIFY(!opened.hasFragment() && !opened.hasQuery());
      QCOMPARE(opened.toLocalFile(), written);
      QVERIFY2(!href.startsWith('/'), qPrintable(href)); // relative, so it survives an upload
    }
  }

  // Local pictures: the channel file's logos lead from the channel file,
  // the Netcaster card from the document, to the picture whatever its name
  // holds; an address on a server stays as typed.
  void localPicturesLinked_data()
  {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("file"); // "" for an address kept as typed
    QTest::newRow("hash and blank in a folder") << "file:///home/user/web/img #1/x.ico"
                                                << "/home/user/web/img #1/x.ico";
    QTest::newRow("percent and backslash, a path") << "/home/user/x\\y/b 50%.gif"
                                                   << "/home/user/x\\y/b 50%.gif";
    QTest::newRow("beyond ASCII") << QString::fromUtf8("/home/user/web/\u65e5 ?.gif")
                                  << QString::fromUtf8("/home/user/web/\u65e5 ?.gif");
    QTest::newRow("on a server") << "http://www.example.com/a b/x.ico?s=1#f"
                                 << "";
  }
  void localPicturesLinked()
  {
    QFETCH(QString, picture);
    QFETCH(QString, file);
    ChannelValues v = defaults();
    // The channel file lies in a subfolder below the document, so its logos and the card are
    // resolved from different bases.
    v.ieFile = QStringLiteral("file:///home/user/web/ch/iechannel.cdf");
    v.ieIcon = picture;
    v.iePicture = picture;
    v.netscapePicture = picture;
    const QString cdf = BuildIEChannelFile(v);
    QCOMPARE(readXml(cdf.toUtf8(), "CHANNEL").error, QString());
    // Sections one and two after each <LOGO HREF=" give the first and second logo addresses, each
    // cut at the closing quote.
    const QStringList logos = {cdf.section("<LOGO HREF=\"", 1, 1).section('"', 0, 0),
                               cdf.section("<LOGO HREF=\"", 2, 2).section('"', 0, 0)};
    const QString card = NetcasterCardAddress(v, documentPath);
    const QList<std::pair<QString, QUrl>> links = {
        {logos.at(0), QUrl::fromLocalFile("/home/user/web/ch/iechannel.cdf")},
        {logos.at(1), QUrl::fromLocalFile("/home/user/web/ch/iechannel.cdf")},
        {card, QUrl::fromLocalFile(documentPath)}};
    for (const auto& [written, base] : links) {
      QString href = written;
      // &apos; is undone here as well, since XmlEscaped writes apostrophes that way; &amp; comes
      // last for the reason given in the links test.
      href.replace("&apos;", "'")
          .replace("&quot;", "\"")
          .replace("&lt;", "<")
          .replace("&gt;", ">")
          .replace("&amp;", "&");
      // A server address, with its blank, query and fragment, must be written exactly as typed and
      // not turned relative.
      if (file.isEmpty()) {
        QCOMPARE(href, picture);
        continue;
      }
      const QUrl target(href, QUrl::StrictMode);
      // The address must have no scheme, and resolved against its own base it must reach the
      // picture's local file.
      QVERIFY2(target.isValid() && target.isRelative(), qPrintable(href));
      QCOMPARE(base.resolved(target).toLocalFile(), file);
    }
  }

  // A description of only blanks and a tab counts as none: the Abstract line is dropped, giving 18
  // CR LF pairs against 19 in fileEndings, and the script's description is empty.
  void pointCastWithoutDescriptionHasNoAbstract()
  {
    ChannelValues v = defaults();
    v.description = QStringLiteral(" \t ");
    const QString pc = BuildPCChannelFile(v);
    QCOMPARE(pc.count("\r\n"), 18);
    QVERIFY(!pc.contains("Abstract"));
    QVERIFY(BuildNetcasterScript(v, QString()).contains("var chanDesc = \"\";\r\n"));
  }

  void numbersInTheScript_data()
  {
    QTest::addColumn<QString>("depth");
    QTest::addColumn<int>("update");
    QTest::addColumn<QString>("depthLine");
    QTest::addColumn<QString>("intervalLine");
    // The rows show the mapping. Update indexes 0, 1, 2 and 3 give intervals 3, 4, 5 and 6, and -1
    // gives 5. A depth of whole digits is kept, while an empty, blank, decimal or pasted value
    // falls back to 1.
    QTest::newRow("as typed") << "4" << 0 << "var chanDepth =4;"
                              << "var chanIntervalTime = 3;";
    QTest::newRow("hour") << "99" << 1 << "var chanDepth =99;"
                          << "var chanIntervalTime = 4;";
    QTest::newRow("week") << "1" << 3 << "var chanDepth =1;"
                          << "var chanIntervalTime = 6;";
    QTest::newRow("empty depth") << "" << 2 << "var chanDepth =1;"
                                 << "var chanIntervalTime = 5;";
    QTest::newRow("blank depth") << "  " << 2 << "var chanDepth =1;"
                                 << "var chanIntervalTime = 5;";
    QTest::newRow("pasted text") << "2;alert(1)" << 2 << "var chanDepth =1;"
                                 << "var chanIntervalTime = 5;";
    QTest::newRow("decimal") << "1.5" << 2 << "var chanDepth =1;"
                             << "var chanIntervalTime = 5;";
    QTest::newRow("no choice") << "2" << -1 << "var chanDepth =2;"
                               << "var chanIntervalTime = 5;";
  }
  void numbersInTheScript()
  {
    QFETCH(QString, depth);
    QFETCH(int, update);
    QFETCH(QString, depthLine);
    QFETCH(QString, intervalLine);
    ChannelValues v = defaults();
    v.netscapeDownload = depth;
    v.netscapeUpdateIndex = update;
    // Lines are split on CR LF and counted from zero, so index 5 is the sixth line of the script.
    const QStringList lines = BuildNetcasterScript(v, QString()).split("\r\n");
    QCOMPARE(lines.at(7), depthLine);
    QCOMPARE(lines.at(5), intervalLine);
  }

  void hoursFallBackTo24_data()
  {
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << ""
                           << "\tFrequency = \"24\"";
    QTest::newRow("blank") << "   "
                           << "\tFrequency = \"24\"";
    // A typed number of hours, even one above a day, is written unchanged.
    QTest::newRow("typed") << "744"
                           << "\tFrequency = \"744\"";
  }
  void hoursFallBackTo24()
  {
    QFETCH(QString, hours);
    QFETCH(QString, line);
    ChannelValues v = defaults();
    v.pcSchedule = hours;
    QVERIFY(BuildPCChannelFile(v).split("\r\n").contains(line));
  }

  // Values land escaped for their place; ordinary ones come out unchanged.
  void escaping_data()
  {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("js");
    QTest::addColumn<QString>("html");
    QTest::newRow("ordinary") << "http://www.example.com/a/b.htm"
                              << "http://www.example.com/a/b.htm"
                              << "http://www.example.com/a/b.htm"
                              << "http://www.example.com/a/b.htm";
    // Each row shows one rule. XML and HTML escape &; XML also escapes both quotes, HTML only the
    // double quote. The JavaScript form backslash-escapes quotes, backslashes, line breaks and
    // "</". Line breaks stay raw in XML and HTML.
    QTest::newRow("query") << "a.cgi?x=1&y=2"
                           << "a.cgi?x=1&amp;y=2"
                           << "a.cgi?x=1&y=2"
                           << "a.cgi?x=1&amp;y=2";
    QTest::newRow("quotes") << "Tom's \"best\""
                            << "Tom&apos;s &quot;best&quot;"
                            << "Tom\\'s \\\"best\\\""
                            << "Tom's &quot;best&quot;";
    QTest::newRow("backslash") << "C:\\web"
                               << "C:\\web"
                               << "C:\\\\web"
                               << "C:\\web";
    QTest::newRow("markup") << "<b>x</script>"
                            << "&lt;b&gt;x&lt;/script&gt;"
                            << "<b>x<\\/script>"
                            << "&lt;b&gt;x&lt;/script&gt;";
    QTest::newRow("line break") << "a\r\nb"
                                << "a\r\nb"
                                << "a\\r\\nb"
                                << "a\r\nb";
  }
  void escaping()
  {
    QFETCH(QString, in);
    QFETCH(QString, xml);
    QFETCH(QString, js);
    QFETCH(QString, html);
    QCOMPARE(XmlEscaped(in), xml);
    QCOMPARE(JsStringEscaped(in), js);
    QCOMPARE(HtmlAttributeEscaped(in), html);
  }

  void valuesAreEscapedWhereTheyLand()
  {
    ChannelValues v = defaults();
    v.commonTitle = QStringLiteral("Tom's \"News\" & more");
    v.description = QStringLiteral("It's <new>");
    v.commonUrl = QStringLiteral("http://www.example.com/?a=1&b='2'");
    QVERIFY(BuildIEChannelFile(v).contains(
        "\t<TITLE>Tom&apos;s &quot;News&quot; &amp; more</TITLE>\r\n"));
    QVERIFY(BuildIEChannelFile(v).contains(
        "\tHREF=\"http://www.example.com/?a=1&amp;b=&apos;2&apos;\" >\r\n"));
    QVERIFY(BuildPCChannelFile(v).contains("\tAbstract = \"It&apos;s &lt;new&gt;\"\r\n"));
    const QString script = BuildNetcasterScript(v, QString());
    // chanURL is in single quotes and chanName in double ones, yet both escape both kinds of
    // quote; & and < stay raw in the script.
    QVERIFY(script.contains("var chanURL = 'http://www.example.com/?a=1&b=\\'2\\'';\r\n"));
    QVERIFY(script.contains("var chanName = \"Tom\\'s \\\"News\\\" & more\";\r\n"));
    QVERIFY(script.contains("var chanDesc = \"It\\'s <new>\";\r\n"));
    // BuildIELink escapes the link target it is given for an HTML attribute.
    QVERIFY(BuildIELink("a \"b\".cdf").contains("<A HREF=\"a &quot;b&quot;.cdf\">"));
  }

  void missingValues_data()
  {
    QTest::addColumn<int>("generator");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("page");
    const QString ie = "To generate the Internet Explorer Channel Information, the ";
    const QString pc = "To generate the PointCast Channel Information, the ";
    const QString ns = "To generate the Netscape Netcaster Channel Information, the ";
    // Enum values go into the data as int, since the test columns hold int.
    const int IE = int(Generator::IE), PC = int(Generator::PointCast),
              NS = int(Generator::Netscape);
    QTest::newRow("ie file empty")
        << IE << "ieFile"
        << "" << true << ie + "Channel File must be entered." << int(Page::IE);
    QTest::newRow("ie file http://") << IE << "ieFile"
                                     << "http://" << false << "" << 0;
    QTest::newRow("ie file blanks")
        << IE << "ieFile"
        << "   " << true << ie + "Channel File must be entered." << int(Page::IE);
    QTest::newRow("ie url http://")
        << IE << "commonUrl"
        << "http://" << true << ie + "Channel URL must be entered." << int(Page::Common);
    QTest::newRow("ie url padded")
        << IE << "commonUrl"
        << "  http://  " << true << ie + "Channel URL must be entered." << int(Page::Common);
    QTest::newRow("ie url blank") << IE << "commonUrl"
                                  << "   " << true << ie + "Channel URL must be entered."
                                  << int(Page::Common);
    QTest::newRow("ie url HTTP://") << IE << "commonUrl"
                                    << "HTTP://" << false << "" << 0;
    QTest::newRow("ie icon") << IE << "ieIcon"
                             << "http://" << true << ie + "icon to use must be entered."
                             << int(Page::IE);
    QTest::newRow("ie picture") << IE << "iePicture"
                                << "" << true << ie + "picture to use must be entered."
                                << int(Page::IE);
    QTest::newRow("pc file") << PC << "pcFile"
                             << "" << true << pc + "Channel File must be entered."
                             << int(Page::PointCast);
    QTest::newRow("pc file blanks")
        << PC << "pcFile"
        << " " << true << pc + "Channel File must be entered." << int(Page::PointCast);
    QTest::newRow("pc url") << PC << "commonUrl"
                            << "http://" << true << pc + "Channel URL must be entered."
                            << int(Page::Common);
    QTest::newRow("pc self") << PC << "pcSelf"
                             << "http://" << true
                             << pc + "location where you will upload the PointCast Channel File "
                                     "on your server must be entered."
                             << int(Page::PointCast);
    QTest::newRow("ns url") << NS << "commonUrl"
                            << "" << true << ns + "Channel URL must be entered."
                            << int(Page::Common);
    // The Netscape generator does not check the icon, so an empty one is not reported.
    QTest::newRow("ns ignores ie icon") << NS << "ieIcon"
                                        << "" << false << "" << 0;
  }
  void missingValues()
  {
    QFETCH(int, generator);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, missing);
    QFETCH(QString, message);
    QFETCH(int, page);
    ChannelValues v = defaults();
    // The named field is the only one changed; the rest keep their defaults so that no other check
    // fires first.
    if (field == "ieFile")
      v.ieFile = value;
    else if (field == "commonUrl")
      v.commonUrl = value;
    else if (field == "ieIcon")
      v.ieIcon = value;
    else if (field == "iePicture")
      v.iePicture = value;
    else if (field == "pcFile")
      v.pcFile = value;
    else if (field == "pcSelf")
      v.pcSelf = value;
    // Gives an empty optional when nothing is missing; otherwise the first missing field with its
    // message and the wizard page to return to.
    const auto found = FindMissingValue(Generator(generator), v);
    QCOMPARE(found.has_value(), missing);
    if (found) {
      QCOMPARE(found->message, message);
      QCOMPARE(int(found->page), page);
    }
  }

  // The checks stop at the first missing value in their order.
  void checksStopAtTheFirst()
  {
    // Three fields are missing at once. Filling them one by one shows the check order: channel
    // file, then URL, then icon.
    ChannelValues v = defaults();
    v.ieFile.clear();
    v.commonUrl = "http://";
    v.ieIcon.clear();
    QCOMPARE(FindMissingValue(Generator::IE, v)->field, Field::IEFile);
    v.ieFile = "x";
    QCOMPARE(FindMissingValue(Generator::IE, v)->field, Field::CommonUrl);
    v.commonUrl = "http://a";
    QCOMPARE(FindMissingValue(Generator::IE, v)->field, Field::IEIcon);
  }
};

VELMISH_TEST_MAIN(ChannelBuilderTest)
#include "ChannelBuilderTest.moc"
