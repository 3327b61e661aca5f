/*
 * Tests a settings store that keeps registry-like keys and values in a file in the registry export
 * text format, and the RegIniFile and Registry wrappers over it. Most tests give the store a new
 * file from freshFile. Many then read a copy with a new SettingsStore, to show what reached the
 * file rather than what is held in memory. The tests cover name case, ordering, typed values,
 * escaping, damaged files with numbered backups, locks, symbolic links, file owners, other writers
 * and peak memory. The same binary also runs as the writer child for the two-process race: main
 * checks for kWriterFlag before any test setup.
 */
#include "NotARegularFile.h"
#include "OtherProcess.h"
#include "TestEnvironment.h"

#include "platform/SettingsFile.h"
#include "platform/SettingsStore.h"
#include "platform/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::RegIniFile;
using platform::Registry;
using platform::RegistryError;
using platform::SettingsStore;

namespace {

// The key most tests write under.
const QString kPicker = QStringLiteral("Software\\Velmish\\Color Picker");
// First argument that makes this binary run runWriter instead of the tests; the race test passes
// it followed by the file path, a name prefix and a count.
const char* const kWriterFlag = "--registry-writer";

// A file that cannot be opened reads as empty bytes.
QByteArray fileBytes(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A write of path by another process that may not make it: as root the
// process runs as a fixture user, otherwise folder is made read-only for it.
// The error the write gave; *status is 0 when the write was refused, 1 when
// it was made, 2 when the process could not become the fixture user.
QByteArray writeRefusedElsewhere(const QString& path, const QString& folder, int* status)
{
  // The lambda runs in another process; the header comment's status codes are what it returns, and
  // the text it puts in error comes back as the output.
  const otherprocess::ChildAnswer answer = otherprocess::inChild([&](QByteArray& error) {
    // As root, the process gives up root for the fixture user; the group is changed first, because
    // after setuid a non-root process may no longer change it.
    if (::geteuid() == 0) {
      ::chmod(QFile::encodeName(TestEnvironment::root()).constData(), 0755);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        return 2;
    } else {
      ::chmod(QFile::encodeName(folder).constData(), 0500);
    }
    // lastError is taken whether or not the write failed; the caller checks its wording.
    SettingsStore store(path);
    const bool ok = store.writeString("Software", "a", "b");
    error = store.lastError().toUtf8();
    return ok ? 1 : 0;
  });
  ::chmod(QFile::encodeName(TestEnvironment::root()).constData(), 0700);
  *status = answer.status;
  return answer.output;
}

// What work holds at most beyond what was held before, from the kernel's
// peak of resident memory; -1 where that peak cannot be reset. Memory the
// allocator kept from before is given back first, so it cannot hide growth.
template <typename Work> qint64 peakGrowth(const Work& work)
{
  // Finds a line such as "VmHWM:  2048 kB", takes the first number after the name and scales kB to
  // bytes: 2048 gives 2,097,152. Gives -1 if the file or line is missing.
  const auto field = [](const char* name) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
      return qint64(-1);
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith(name))
        return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong() * 1024;
    return qint64(-1);
  };
  ::malloc_trim(0);
  // Writing "5" to clear_refs resets the kernel's resident peak to the current size. Where that is
  // refused, -1 makes the callers skip.
  QFile reset("/proc/self/clear_refs");
  if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
    return -1;
  reset.close();
  // Taken after the reset, so peak minus this is what the work added at its height.
  const qint64 before = field("VmRSS:");
  work();
  // The growth is measured from the high-water mark, not the size after the work, so memory freed
  // before returning still counts.
  return field("VmHWM:") - before;
}

// Writes the bytes in full, truncating anything already at the path.
void putFile(const QString& path, const QByteArray& bytes)
{
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(bytes), bytes.size());
}

// Child mode: waits for a line on stdin, then writes <count> values named
// <prefix><n> into one key shared with the other writer.
int runWriter(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  if (argc < 5)
    return 2;
  SettingsStore store(QString::fromLocal8Bit(argv[2]));
  const QString prefix = QString::fromLocal8Bit(argv[3]);
  const int count = std::atoi(argv[4]);
  std::string line;
  std::getline(std::cin, line);
  for (int i = 0; i < count; ++i)
    if (!store.writeString(QStringLiteral("Software\\Velmish\\Race"), prefix + QString::number(i),
                           QStringLiteral("value %1").arg(i)))
      return 1;
  return 0;
}

} // namespace

class RegistryTest : public QObject {
  Q_OBJECT

  int m_files = 0;
  // Each call gives a new numbered path under the test root. m_files is also used to number
  // folders in the link tests, so numbers never repeat within a run.
  QString freshFile()
  {
    return TestEnvironment::root() + QStringLiteral("/store%1.reg").arg(++m_files);
  }

private slots:
  // File times move by the kernel's coarse tick (up to 10 ms, more on a
  // loaded machine), so a same-size rewrite soon after a read can keep every
  // stamp: such a read must not be trusted by its stamps alone.
  void recentChangesAreCheckedByTheirBytes_data()
  {
    // 99 ms before the read is still too recent to trust and 100 ms is not, so the window ends at
    // 100 ms. A change dated after the read counts as recent.
    QTest::addColumn<qint64>("changedMsBeforeRead");
    QTest::addColumn<bool>("checked");
    QTest::newRow("in the same instant") << qint64(0) << true;
    QTest::newRow("within one tick") << qint64(4) << true;
    QTest::newRow("within a slow tick") << qint64(10) << true;
    QTest::newRow("just inside the window") << qint64(99) << true;
    QTest::newRow("at the window's end") << qint64(100) << false;
    QTest::newRow("long before") << qint64(60000) << false;
    QTest::newRow("after the read (clock set back)") << qint64(-5000) << true;
  }

  void recentChangesAreCheckedByTheirBytes()
  {
    QFETCH(qint64, changedMsBeforeRead);
    QFETCH(bool, checked);
    // A fixed read time in nanoseconds; each row's change time is that time minus its milliseconds
    // times 1,000,000, so 99 ms gives 99,000,000 ns earlier.
    const qint64 read = qint64(1700000000) * 1000000000LL;
    QCOMPARE(platform::SettingsFile::changeTooRecentToTrust(read - changedMsBeforeRead * 1000000LL,
                                                              read),
             checked);
  }

  void namesCompareWithoutCaseButKeepIt()
  {
    SettingsStore store(freshFile());
    QVERIFY(store.writeString(kPicker, "Last file", "websafe.pal"));
    // The second write reaches the same key and value in another case: it replaces the value but
    // keeps the first-written spelling of both names.
    QVERIFY(store.writeString(kPicker.toUpper(), "Last File", "mine.pal"));
    QCOMPARE(store.valueNames(kPicker), QStringList{"Last file"});
    QCOMPARE(store.readString(kPicker, "LAST FILE").value(), QString("mine.pal"));
    QCOMPARE(store.subkeys("software\\velmish"), QStringList{"Color Picker"});
    QVERIFY(store.keyExists("SOFTWARE\\VELMISH\\color picker"));
  }

  void blanksBelongToNames_data()
  {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("other");
    QTest::newRow("trailing") << "Show "
                              << "Show";
    QTest::newRow("leading") << " Arrow Key Movement"
                             << "Arrow Key Movement";
    QTest::newRow("both") << " x "
                          << "x";
  }
  void blanksBelongToNames()
  {
    QFETCH(QString, written);
    QFETCH(QString, other);
    SettingsStore store(freshFile());
    // A leading backslash makes the path start at the root; section "" means the wrapper's own
    // key.
    RegIniFile ini("\\" + kPicker, store);
    ini.WriteString("", written, "true");
    QVERIFY(ini.ValueExists("", written));
    QVERIFY(!ini.ValueExists("", other));
    QCOMPARE(ini.ReadString("", other, "absent"), QString("absent"));
    ini.WriteString("", other, "false");
    // The two names stay distinct and are listed in the order first written.
    QCOMPARE(ini.ReadSection(""), (QStringList{written, other}));
    // Names survive the file intact.
    const QString copy = freshFile();
    // A new store on a copy shows the blanks were written to the file, not just kept in memory.
    QVERIFY(QFile::copy(store.filePath(), copy));
    SettingsStore reread(copy);
    QCOMPARE(reread.valueNames(kPicker), (QStringList{written, other}));
    QCOMPARE(reread.readString(kPicker, written).value(), QString("true"));
  }

  void valueNamesEnumerateInFirstWrittenOrder()
  {
    SettingsStore store(freshFile());
    RegIniFile ini("Software\\Velmish\\Tandril\\Animator", store);
    for (const char* name : {"zeta", "alpha", "Mid", "beta"})
      ini.WriteString("Recent Files", name, "");
    ini.WriteString("Recent Files", "ALPHA", "again"); // keeps its place and spelling
    // Deleting and rewriting a name puts it last with its new spelling, unlike the ALPHA rewrite
    // above.
    ini.DeleteKey("Recent Files", "mid");
    ini.WriteString("Recent Files", "mid", "");
    QCOMPARE(ini.ReadSection("Recent Files"), (QStringList{"zeta", "alpha", "beta", "mid"}));
    // Erasing the section and writing again gives the new order.
    ini.EraseSection("Recent Files");
    QVERIFY(ini.ReadSection("Recent Files").isEmpty());
    ini.WriteString("Recent Files", "beta", "");
    ini.WriteString("Recent Files", "zeta", "");
    QCOMPARE(ini.ReadSection("Recent Files"), (QStringList{"beta", "zeta"}));
  }

  void subkeysListAndEraseWhole()
  {
    SettingsStore store(freshFile());
    RegIniFile ini(kPicker, store);
    ini.WriteInteger("Custom Colours", "0", 255);
    // Warm and its own subkey Deeper give EraseSection a whole subtree to remove.
    ini.WriteInteger("Custom Colours\\Warm", "0", 1);
    ini.WriteInteger("Custom Colours\\Warm\\Deeper", "0", 2);
    ini.WriteInteger("Custom Colours\\cool", "3", 3);
    ini.WriteString("Form Positions\\Color Picker Zoom", "Top", "10");

    // Leading backslash: from the root; true creates the key if it is missing.
    QVERIFY(ini.OpenKey("\\" + kPicker + "\\Custom Colours", true));
    // cool is listed before Warm although Warm was written first; subkeys are not kept in
    // first-written order as value names are.
    QCOMPARE(ini.GetKeyNames(), (QStringList{"cool", "Warm"}));
    QVERIFY(ini.OpenKey("\\" + kPicker, false));
    QCOMPARE(ini.ReadSections(), (QStringList{"Custom Colours", "Form Positions"}));

    // Erasing with a name in another case removes Warm and everything below it, while the parent's
    // own value stays.
    ini.EraseSection("Custom Colours\\WARM");
    QVERIFY(!store.keyExists(kPicker + "\\Custom Colours\\Warm"));
    QVERIFY(!store.keyExists(kPicker + "\\Custom Colours\\Warm\\Deeper"));
    QCOMPARE(ini.ReadInteger("Custom Colours\\Warm\\Deeper", "0", -1), -1);
    QCOMPARE(store.subkeys(kPicker + "\\Custom Colours"), QStringList{"cool"});
    QCOMPARE(ini.ReadInteger("Custom Colours", "0", -1), 255);

    // A subkey that comes back is empty.
    ini.WriteString("Custom Colours\\Warm", "1", "x");
    // The recreated Warm has only its new value; Deeper does not come back.
    QCOMPARE(ini.ReadSection("Custom Colours\\Warm"), QStringList{"1"});
    QVERIFY(store.subkeys(kPicker + "\\Custom Colours\\Warm").isEmpty());

    Registry reg(store);
    QVERIFY(reg.openKey(kPicker, false));
    // deleteKey is relative to the open key and returns false once the key is gone.
    QVERIFY(reg.deleteKey("Custom Colours"));
    QVERIFY(!reg.deleteKey("Custom Colours"));
    QCOMPARE(reg.getKeyNames(), QStringList{"Form Positions"});
  }

  void leadingBackslashStartsFromRoot()
  {
    SettingsStore store(freshFile());
    Registry reg(store);
    QVERIFY(reg.openKey("Software\\Velmish", true));
    QVERIFY(reg.openKey("Color Picker", true)); // relative to the open key
    QCOMPARE(reg.currentPath(), kPicker);
    QVERIFY(reg.openKey("\\Software\\Velmish\\Other", true)); // from the root
    QCOMPARE(reg.currentPath(), QString("Software\\Velmish\\Other"));
    // The relative open created nothing under kPicker.
    QVERIFY(!store.keyExists(kPicker + "\\Software"));
    // A failed open leaves the current path where it was.
    QVERIFY(!reg.openKey("Missing", false));
    QCOMPARE(reg.currentPath(), QString("Software\\Velmish\\Other"));

    reg.writeString("Where", "other");
    RegIniFile ini("\\Software\\Velmish\\Color Picker", store);
    ini.WriteString("\\Software\\Velmish\\Other", "Where", "from the root");
    ini.WriteString("Sub", "Where", "below");
    // The wrapper's root-anchored section reached the same key reg had open, so it overwrote reg's
    // value there; the relative "Sub" went below the wrapper's own key.
    QCOMPARE(reg.readString("Where"), QString("from the root"));
    QCOMPARE(store.readString(kPicker + "\\Sub", "Where").value(), QString("below"));
  }

  void iniWrapperKeepsEveryValueAsText_data()
  {
    QTest::addColumn<QString>("stored"); // empty: no value
    QTest::addColumn<int>("integer");    // read with default -7
    QTest::addColumn<bool>("boolean");   // read with default true
    QTest::newRow("missing") << QString() << -7 << true;
    QTest::newRow("decimal") << "10" << 10 << true;
    QTest::newRow("zero") << "0" << 0 << false;
    QTest::newRow("negative") << "-15" << -15 << true;
    QTest::newRow("leading blank") << " 12" << 12 << true;
    // A "$" prefix marks hexadecimal. "$FFFFFFFF" gives -1 as a 32-bit value, while "4294967296"
    // overflows and falls back to the default. A leading blank is accepted but a trailing one is
    // not. ReadBool comes out false only for "0"; every unparsable row gives the default.
    QTest::newRow("hexadecimal") << "$FF" << 255 << true;
    QTest::newRow("all bits") << "$FFFFFFFF" << -1 << true;
    QTest::newRow("text") << "true" << -7 << true;
    QTest::newRow("too large") << "4294967296" << -7 << true;
    QTest::newRow("trailing blank") << "3 " << -7 << true;
    QTest::newRow("empty") << "" << -7 << true;
  }
  void iniWrapperKeepsEveryValueAsText()
  {
    QFETCH(QString, stored);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    SettingsStore store(freshFile());
    RegIniFile ini(kPicker, store);
    // A null row writes nothing; the "empty" row writes an empty string.
    if (!stored.isNull())
      ini.WriteString("Options", "Value", stored);
    QCOMPARE(ini.ReadInteger("Options", "Value", -7), integer);
    QCOMPARE(ini.ReadBool("Options", "Value", true), boolean);
  }

  void iniWrapperWritesIntegersAndBooleansAsText()
  {
    SettingsStore store(freshFile());
    RegIniFile ini(kPicker, store);
    ini.WriteInteger("", " Arrow Key Movement", 25);
    ini.WriteBool("", "Fade", true);
    ini.WriteBool("", "Other", false);
    // Integers and booleans go in as strings: 25 as "25", true as "1", false as "0".
    QCOMPARE(store.valueType(kPicker, " Arrow Key Movement"), SettingsStore::Type::String);
    QCOMPARE(store.readString(kPicker, " arrow key movement").value(), QString("25"));
    QCOMPARE(store.readString(kPicker, "Fade").value(), QString("1"));
    QCOMPARE(store.readString(kPicker, "Other").value(), QString("0"));
    QCOMPARE(ini.ReadInteger("", " Arrow Key Movement", 10), 25);
    // Without its leading blank the name is a different value, so the default 10 comes back.
    QCOMPARE(ini.ReadInteger("", "Arrow Key Movement", 10), 10);
  }

  void typedValues()
  {
    SettingsStore store(freshFile());
    const QString explorer = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    const QByteArray cols = QByteArray::fromHex("a000300078007800");
    QVERIFY(store.writeBinary(explorer, "DirectoryCols", cols));
    // Stored as a typed integer, unlike the wrapper's text integers.
    QVERIFY(store.writeInteger(explorer, "Count", -2));
    QVERIFY(store.writeString(explorer, "Text", "42"));

    Registry reg(store);
    QVERIFY(reg.openKey(explorer, false));
    QCOMPARE(reg.valueType("DirectoryCols"), SettingsStore::Type::Binary);
    // Reads find the name in any case.
    QCOMPARE(reg.readBinary("directorycols"), cols);
    QCOMPARE(reg.readInteger("Count"), -2);
    // An integer reads back as decimal text and the string "42" reads as an integer. Binary reads
    // only binary values, and the store's readString gives nothing for a binary value.
    QCOMPARE(reg.readString("Count"), QString("-2"));
    QCOMPARE(reg.readInteger("Text"), 42);
    QVERIFY(reg.readBinary("Text").isEmpty()); // not binary: not read
    QVERIFY(!store.readString(explorer, "DirectoryCols"));
    QCOMPARE(reg.readString("Missing"), QString());
    // A missing or binary value makes readInteger throw, while readString gives an empty string.
    QVERIFY_THROWS_EXCEPTION(RegistryError, reg.readInteger("Missing"));
    QVERIFY_THROWS_EXCEPTION(RegistryError, reg.readInteger("DirectoryCols"));

    // Another type under the same name replaces the value in its place.
    QVERIFY(store.writeString(explorer, "COUNT", "now text"));
    // The value keeps its place and its first spelling, "Count", under its new type.
    QCOMPARE(store.valueNames(explorer), (QStringList{"DirectoryCols", "Count", "Text"}));
    QCOMPARE(store.valueType(explorer, "Count"), SettingsStore::Type::String);

    QVERIFY(reg.deleteValue("count"));
    // The second delete finds nothing and returns false.
    QVERIFY(!reg.deleteValue("count"));
    QVERIFY(!reg.valueExists("Count"));
  }

  void fileIsInRegExportSyntax()
  {
    SettingsStore store(freshFile());
    // The expected file shows the format. There is a header and a blank line, then every key on
    // the path in brackets, parents included. Quotes and backslashes are escaped, 10 is written as
    // dword:0000000a, binary as comma-separated hex, and the unnamed value as @. A key with no
    // values is still written.
    QVERIFY(store.writeString("Software\\Velmish", "Name", "a \"b\" c:\\d"));
    QVERIFY(store.writeInteger("Software\\Velmish", "Count", 10));
    QVERIFY(store.writeBinary("Software\\Velmish", "Data", QByteArray("\x00\xff\x10", 3)));
    QVERIFY(store.writeString("Software\\Velmish", "", "default"));
    QVERIFY(store.createKey("Software\\Velmish\\Empty"));
    QCOMPARE(fileBytes(store.filePath()),
             QByteArray("Windows Registry Editor Version 5.00\n"
                        "\n"
                        "[HKEY_CURRENT_USER\\Software]\n"
                        "\n"
                        "[HKEY_CURRENT_USER\\Software\\Velmish]\n"
                        "\"Name\"=\"a \\\"b\\\" c:\\\\d\"\n"
                        "\"Count\"=dword:0000000a\n"
                        "\"Data\"=hex:00,ff,10\n"
                        "@=\"default\"\n"
                        "\n"
                        "[HKEY_CURRENT_USER\\Software\\Velmish\\Empty]\n"));
  }

  void readsAnExportWrittenElsewhere_data()
  {
    QTest::addColumn<QString>("encoding");
    QTest::newRow("UTF-8") << "UTF-8";
    QTest::newRow("UTF-8 with its mark") << "UTF-8 mark";
    QTest::newRow("UTF-16") << "UTF-16";
  }
  void readsAnExportWrittenElsewhere()
  {
    QFETCH(QString, encoding);
    // An export as another program writes it, with CRLF ends, a comment, a hex line continued by a
    // trailing backslash, a dword of all bits and non-ASCII text. It also has a second key that
    // differs from the first only by a trailing blank.
    const QString text =
        QString::fromUtf8("Windows Registry Editor Version 5.00\r\n"
                          "\r\n"
                          "; a comment\r\n"
                          "[HKEY_CURRENT_USER\\Software\\Velmish\\Color Picker]\r\n"
                          "\"Show \"=\"true\"\r\n"
                          "@=\"x\"\r\n"
                          "\"Cols\"=hex:01,02,\\\r\n"
                          "  03,04\r\n"
                          "\"N\"=dword:FFFFFFFF\r\n"
                          "\"Größe\"=\"😀\"\r\n"
                          "[HKEY_CURRENT_USER\\Software\\Velmish\\Color Picker ]\r\n"
                          "\"a\"=\"b\"\r\n");
    QByteArray bytes;
    // UTF-16 little-endian with its FF FE mark, written by hand as the low byte then the high byte
    // of each code unit.
    if (encoding == "UTF-16") {
      bytes = "\xFF\xFE";
      for (QChar c : text)
        bytes += char(c.unicode() & 0xFF), bytes += char(c.unicode() >> 8);
    } else {
      // The second row puts the UTF-8 mark before the text.
      bytes = (encoding == "UTF-8 mark" ? "\xEF\xBB\xBF" : "") + text.toUtf8();
    }
    const QString path = freshFile();
    putFile(path, bytes);
    SettingsStore store(path);
    QCOMPARE(store.readString(kPicker, "Show ").value(), QString("true"));
    QCOMPARE(store.readString(kPicker, "").value(), QString("x"));
    QCOMPARE(store.readBinary(kPicker, "Cols").value(), QByteArray("\x01\x02\x03\x04"));
    QCOMPARE(store.readInteger(kPicker, "N").value(), -1);
    // Case is folded beyond ASCII: Ö in the name finds ö.
    QCOMPARE(store.readString(kPicker, QString::fromUtf8("GRÖßE")).value(), QString::fromUtf8("😀"));
    // The trailing blank makes a separate key, listed after the first.
    QCOMPARE(store.subkeys("Software\\Velmish"), (QStringList{"Color Picker", "Color Picker "}));
    QVERIFY(!store.corrupt());
  }

  void oddTextsRoundTrip_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("quotes") << "say \"hi\""
                            << "\"\"\"";
    QTest::newRow("backslashes") << "C:\\web\\a.gif"
                                 << "\\\\server\\share\\";
    QTest::newRow("line breaks") << "two\nlines"
                                 << "a\r\nb\n\nc\n";
    QTest::newRow("escape look-alikes") << "\\n"
                                        << "\\x41\\\"";
    QTest::newRow("control characters")
        << QString("tab\there") << QString("nul") + QChar(0) + QChar(1) + QChar(0x7f);
    QTest::newRow("non-ASCII") << QString::fromUtf8("Größe – 色") << QString::fromUtf8("é😀ü");
    QTest::newRow("looks like syntax") << "]=[HKEY_CURRENT_USER\\x]"
                                       << "\"=dword:1";
    QTest::newRow("at sign") << "@"
                             << "not the default";
    QTest::newRow("empty") << "empty"
                           << "";
    QTest::newRow("blanks") << "  "
                            << "  ";
    QTest::newRow("byte-order mark first") << QString(QChar(0xFEFF)) + "c"
                                           << QString(QChar(0xFEFF)) + "v";
  }
  void oddTextsRoundTrip()
  {
    QFETCH(QString, name);
    QFETCH(QString, value);
    SettingsStore store(freshFile());
    // Values on both sides show the odd text did not spill into, or swallow, the entries next to
    // it in the file.
    QVERIFY(store.writeString(kPicker, "before", "1"));
    QVERIFY(store.writeString(kPicker, name, value));
    QVERIFY(store.writeString(kPicker, "after", "2"));
    // A copy of the file is read from scratch.
    const QString copy = freshFile();
    QVERIFY(QFile::copy(store.filePath(), copy));
    SettingsStore reread(copy);
    QVERIFY2(!reread.corrupt(), qPrintable(reread.lastError()));
    QCOMPARE(reread.valueNames(kPicker), (QStringList{"before", name, "after"}));
    QCOMPARE(reread.readString(kPicker, name).value(), value);
    QCOMPARE(reread.readString(kPicker, "after").value(), QString("2"));
  }

  // A key whose name begins with U+FEFF is found again once read back.
  void keyNameWithByteOrderMarkIsFoundAgain()
  {
    const QString sub = QString(QChar(0xFEFF)) + "c";
    SettingsStore store(freshFile());
    QVERIFY(store.writeString(kPicker + "\\" + sub + "\\d", "a", "b"));
    const QString copy = freshFile();
    QVERIFY(QFile::copy(store.filePath(), copy));
    SettingsStore reread(copy);
    QVERIFY2(!reread.corrupt(), qPrintable(reread.lastError()));
    QCOMPARE(reread.subkeys(kPicker), QStringList{sub});
    QCOMPARE(reread.readString(kPicker + "\\" + sub + "\\d", "a").value(), QString("b"));
  }

  void keyNamesWithControlCharactersAreRefused()
  {
    SettingsStore store(freshFile());
    // A line break in a key name is refused before anything is written, so no file is made.
    QVERIFY(!store.writeString("Software\\bad\nkey", "a", "b"));
    QVERIFY(!store.lastError().isEmpty());
    QVERIFY(!QFile::exists(store.filePath()));
  }

  void corruptFileIsReportedAndNotClobbered_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("binary garbage") << QByteArray("\x89PNG\r\n\x1a\n\xff\xfe\x00\x01", 12);
    QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\Software]\n\"a\"=\"b\"\n");
    QTest::newRow("open quote") << QByteArray("Windows Registry Editor Version 5.00\n\n"
                                              "[HKEY_CURRENT_USER\\Software]\n\"a\"=\"b\n");
    QTest::newRow("bad dword") << QByteArray("Windows Registry Editor Version 5.00\n\n"
                                             "[HKEY_CURRENT_USER\\Software]\n\"a\"=dword:xyz\n");
    QTest::newRow("bad byte") << QByteArray("Windows Registry Editor Version 5.00\n\n"
                                            "[HKEY_CURRENT_USER\\Software]\n\"a\"=hex:01,1ff\n");
    QTest::newRow("other hive") << QByteArray("Windows Registry Editor Version 5.00\n\n"
                                              "[HKEY_LOCAL_MACHINE\\Software]\n\"a\"=\"b\"\n");
    QTest::newRow("value before key")
        << QByteArray("Windows Registry Editor Version 5.00\n\"a\"=\"b\"\n");
    QTest::newRow("cut short") << QByteArray("Windows Registry Editor Version 5.00\n\n"
                                             "[HKEY_CURRENT_USER\\Software]\n\"a\"=hex:01,\\\n");
    // Text in UTF-16 with its mark, as another editor exports it.
    const auto utf16 = [](const QByteArray& ascii) {
      QByteArray out = "\xFF\xFE";
      for (char c : ascii)
        out += c, out += '\0';
      return out;
    };
    const QByteArray valid =
        utf16("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"
              "\"a\"=\"b\"\r\n");
    // One byte more gives an odd length, so the last UTF-16 unit is incomplete.
    QTest::newRow("UTF-16 cut short in a character") << valid + QByteArray(1, 'x');
    // Three bytes fewer gives an odd length, with the last line cut.
    QTest::newRow("UTF-16 of odd length, cut in its last line") << valid.chopped(3);
    // The two raw bytes after the opening quote are the unpaired surrogate, with nothing to
    // complete them.
    QTest::newRow("UTF-16 with an unpaired surrogate")
        << valid + utf16("\"c\"=\"") + QByteArray("\x00\xD8", 2) + utf16("\"\r\n");
  }
  void corruptFileIsReportedAndNotClobbered()
  {
    QFETCH(QByteArray, bytes);
    const QString path = freshFile();
    putFile(path, bytes);

    SettingsStore store(path);
    // The damage is reported with a warning the first time the file is read.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is damaged"));
    QVERIFY(!store.readString("Software", "a"));
    QVERIFY(store.corrupt());
    QVERIFY(store.lastError().contains(path));

    // Reported once: further reads, even through another object, stay quiet.
    QTest::failOnWarning(QRegularExpression("is damaged"));
    SettingsStore other(path);
    QVERIFY(other.keyExists("Software") == false);
    QVERIFY(other.corrupt());

    // Opening keys and deleting leave the file as it is.
    RegIniFile ini("Software\\Velmish", store);
    // Deleting and erasing on a damaged file do nothing, so the damaged bytes stay and no backup
    // is made.
    ini.DeleteKey("", "a");
    ini.EraseSection("Anything");
    QVERIFY(!store.deleteKey("Software"));
    QCOMPARE(fileBytes(path), bytes);
    QVERIFY(!QFile::exists(path + ".corrupt"));

    // The first value written replaces it, and the damaged file is kept.
    ini.WriteString("", "Fresh", "yes");
    QCOMPARE(fileBytes(path + ".corrupt"), bytes);
    QVERIFY(!store.corrupt());
    QVERIFY(!other.corrupt());
    QCOMPARE(other.readString("Software\\Velmish", "Fresh").value(), QString("yes"));

    // A second damaged file does not replace the first backup.
    putFile(path, bytes);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is damaged"));
    QVERIFY(store.writeString("Software", "b", "c"));
    QCOMPARE(fileBytes(path + ".corrupt"), bytes);
    QCOMPARE(fileBytes(path + ".corrupt.1"), bytes);
    QCOMPARE(store.valueNames("Software"), QStringList{"b"});
  }

  void unwritableFileFailsLoudly()
  {
    // A path under /proc that cannot be created.
    SettingsStore store(QStringLiteral("/proc/velmish-none/registry.reg"));
    QVERIFY(!store.writeString("Software", "a", "b"));
    QVERIFY(!store.lastError().isEmpty());
    RegIniFile ini("Software", store);
    // Where the store returns false, the wrapper throws RegistryError with a message naming the
    // value.
    QVERIFY_THROWS_EXCEPTION(RegistryError, ini.WriteString("", "Top", "1"));
    try {
      ini.WriteInteger("", "Top", 1);
      QFAIL("no exception");
    } catch (const RegistryError& e) {
      QVERIFY(QString::fromUtf8(e.what()).startsWith("Failed to set data for 'Top'"));
    }
    // The wrapper's read still gives the default after the failures.
    QCOMPARE(ini.ReadString("", "Top", "none"), QString("none"));
  }

  void changesByAnotherWriterAreSeen()
  {
    const QString path = freshFile();
    SettingsStore first(path);
    // Two stores on one path: each must pick up the other's writes from the file.
    SettingsStore second(path);
    QVERIFY(first.writeString("Software", "a", "1"));
    QCOMPARE(second.readString("Software", "a").value(), QString("1"));
    // Same size, straight after: still seen.
    QVERIFY(second.writeString("Software", "a", "2"));
    QCOMPARE(first.readString("Software", "a").value(), QString("2"));
    // A file replaced behind the store's back.
    putFile(path,
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=\"3\"\n");
    QCOMPARE(first.readString("Software", "a").value(), QString("3"));
    // Read once the file is old enough for its stamp to be trusted; then
    // another writer puts a file of the same size in its place and sets its
    // old modification time back.
    struct stat before;
    // Both file times are set ten seconds back so the next read is outside the recency window and
    // the stamp is trusted.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    const timespec past[2] = {{before.st_mtim.tv_sec - 10, 0}, {before.st_mtim.tv_sec - 10, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), past, 0), 0);
    QCOMPARE(first.readString("Software", "a").value(), QString("3"));
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    // The new file is given the kept times and renamed over the old one. Size and times match what
    // the store last read, yet "4" is still seen.
    const timespec kept[2] = {before.st_atim, before.st_mtim};
    const QString other = path + ".other";
    putFile(other,
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=\"4\"\n");
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), kept, 0), 0);
    QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
             0);
    QCOMPARE(first.readString("Software", "a").value(), QString("4"));
    // The same, written in place.
    putFile(path,
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=\"5\"\n");
    // The same in place: same size, times set back, and "5" is still read.
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), kept, 0), 0);
    QCOMPARE(first.readString("Software", "a").value(), QString("5"));
  }

  void twoProcessesWritingAtOnceLoseNothing()
  {
    const QString path = freshFile();
    const int count = 50;
    // Kills and reaps a child still running when the test leaves early, for instance after a
    // failed QVERIFY.
    struct Child {
      QProcess process;
      ~Child()
      {
        if (process.state() != QProcess::NotRunning) {
          process.kill();
          process.waitForFinished(5000);
        }
      }
    } a, b;
    // Each child is this binary with kWriterFlag, the shared path, its own prefix and the count;
    // its standard error goes to the test's.
    for (auto [child, prefix] : {std::pair{&a, "A"}, std::pair{&b, "B"}}) {
      child->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      child->process.start(QCoreApplication::applicationFilePath(),
                           {kWriterFlag, path, prefix, QString::number(count)});
      QVERIFY(child->process.waitForStarted(30000));
    }
    // Both start writing together.
    a.process.write("go\n");
    b.process.write("go\n");
    QVERIFY(a.process.waitForBytesWritten(30000));
    QVERIFY(b.process.waitForBytesWritten(30000));
    for (Child* child : {&a, &b}) {
      QVERIFY(child->process.waitForFinished(120000));
      QCOMPARE(child->process.exitStatus(), QProcess::NormalExit);
      QCOMPARE(child->process.exitCode(), 0);
    }
    SettingsStore store(path);
    QVERIFY(!store.corrupt());
    const QStringList names = store.valueNames("Software\\Velmish\\Race");
    // All 2 × 50 = 100 names are present, so neither writer lost the other's values.
    QCOMPARE(names.size(), 2 * count);
    for (int i = 0; i < count; ++i)
      for (const char* prefix : {"A", "B"})
        QCOMPARE(store.readString("Software\\Velmish\\Race", prefix + QString::number(i)).value(),
                 QStringLiteral("value %1").arg(i));
  }
  void beyondKeyLimitsIsDamaged_data()
  {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("valueName");
    const QByteArray header = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER";
    // 513 levels is one past the 512 that keyLimitsHoldForWrites accepts.
    QByteArray levels513;
    for (int i = 0; i < 513; ++i)
      levels513 += "\\a";
    QByteArray levels10000;
    for (int i = 0; i < 10000; ++i)
      levels10000 += "\\a";
    QTest::newRow("513 levels") << levels513 << QByteArray("v");
    QTest::newRow("10,000 levels") << levels10000 << QByteArray("v");
    // 256 characters is one past the 255 written in keyLimitsHoldForWrites.
    QTest::newRow("key name of 256") << "\\Software\\" + QByteArray(256, 'k') << QByteArray("v");
    QByteArray longPath;
    // 165 parts of a backslash plus 200 letters give 165 × 201 = 33,165 characters.
    for (int i = 0; i < 165; ++i)
      longPath += "\\" + QByteArray(200, 'p');
    QTest::newRow("path of 33,165") << longPath << QByteArray("v");
    // 16,384 is one past the 16,383-character value name accepted on write.
    QTest::newRow("value name of 16,384") << QByteArray("\\Software") << QByteArray(16384, 'n');
  }
  void beyondKeyLimitsIsDamaged()
  {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, valueName);
    const QString path = freshFile();
    // One key line and one value line built from the row.
    const QByteArray bytes = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER" + key +
                             "]\n\"" + valueName + "\"=\"x\"\n";
    putFile(path, bytes);
    SettingsStore store(path);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is damaged"));
    QVERIFY(store.corrupt());
    // The error states the limit that was passed.
    QVERIFY2(store.lastError().contains("at most"), qPrintable(store.lastError()));
    // A write replaces it with a small file and keeps the damaged one.
    QVERIFY2(store.writeString("Software\\Velmish", "Fresh", "yes"), qPrintable(store.lastError()));
    // The new file holds only the fresh value, so it is small.
    QVERIFY(QFileInfo(path).size() < 200);
    QCOMPARE(fileBytes(path + ".corrupt"), bytes);
    QCOMPARE(store.readString("Software\\Velmish", "Fresh").value(), QString("yes"));
  }

  void keyLimitsHoldForWrites()
  {
    SettingsStore store(freshFile());
    // Exactly 512 levels of "k" is still allowed.
    const QString deepest = QStringList(512, "k").join('\\');
    QVERIFY2(store.writeString(deepest, "v", "512 levels"), qPrintable(store.lastError()));
    // The longest key name (255) and value name (16,383) accepted.
    QVERIFY(store.writeString("Software\\" + QString(255, 'n'), QString(16383, 'v'), "longest"));
    // Read back from a fresh copy: within the limits, nothing is damaged.
    const QString copy = freshFile();
    QVERIFY(QFile::copy(store.filePath(), copy));
    SettingsStore reread(copy);
    QCOMPARE(reread.readString(deepest, "v").value(), QString("512 levels"));
    QCOMPARE(reread.readString("Software\\" + QString(255, 'n'), QString(16383, 'v')).value(),
             QString("longest"));
    QVERIFY(!reread.corrupt());

    const QByteArray before = fileBytes(store.filePath());
    // One more level is refused with a message naming the count. The later refused writes also
    // leave the file byte for byte as before.
    QVERIFY(!store.writeString(deepest + "\\k", "v", "513 levels"));
    QVERIFY(store.lastError().contains("513 levels"));
    QVERIFY(!store.createKey(deepest + "\\k"));
    QVERIFY(!store.writeString("Software\\" + QString(256, 'n'), "v", "x"));
    QVERIFY(!store.writeString("Software", QString(16384, 'v'), "x"));
    QCOMPARE(fileBytes(store.filePath()), before);
  }

  void leftoverLockDoesNotBlock_data()
  {
    QTest::addColumn<QString>("leftover");
    QTest::newRow("empty lock file") << "empty";
    QTest::newRow("lock file of a dead writer") << "stale";
    QTest::newRow("holder killed while holding it") << "killed";
  }
  void leftoverLockDoesNotBlock()
  {
    QFETCH(QString, leftover);
    const QString path = freshFile();
    const QByteArray lock = QFile::encodeName(path + ".lock");
    // An empty lock file.
    if (leftover == "empty") {
      putFile(path + ".lock", QByteArray());
    } else if (leftover == "stale") {
      // A lock file holding text as a writer might leave it, for a writer that is not running.
      putFile(path + ".lock", "999999\ntandril-host\nsomehost\n");
    } else {
      int ready[2];
      QCOMPARE(::pipe(ready), 0);
      const pid_t child = ::fork();
      // The child opens the lock file, takes an exclusive flock, reports through the pipe and
      // waits to be killed. A failure to lock ends it with exit status 1.
      if (child == 0) {
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
          ::_exit(1);
        [[maybe_unused]] const auto n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
      }
      QVERIFY(child > 0);
      char c = 0;
      // Waiting for the byte ensures the lock was taken before the kill.
      QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
      ::close(ready[0]);
      ::close(ready[1]);
      ::kill(child, SIGKILL);
      int status = 0;
      QCOMPARE(::waitpid(child, &status, 0), child);
    }
    SettingsStore store(path);
    QVERIFY2(store.writeString("Software", "a", "b"), qPrintable(store.lastError()));
    QCOMPARE(store.readString("Software", "a").value(), QString("b"));
  }

  // Rows come from addNotARegularFileRows, each with a kind and the reason expected in the error.
  void notARegularFileIsRefused_data() { addNotARegularFileRows(); }
  void notARegularFileIsRefused()
  {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const QString path = freshFile();
    const QByteArray native = QFile::encodeName(path);
    QVERIFY(makeNotARegularFile(kind, path));

    SettingsStore store(path);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(why));
    // Reading fails, the store counts as damaged, and the warning carries the row's reason.
    QVERIFY(!store.readString("Software", "a"));
    QVERIFY(store.corrupt());
    QVERIFY2(store.lastError().contains(why), qPrintable(store.lastError()));
    // Nothing replaces what is there.
    QVERIFY(!store.writeString("Software", "a", "b"));
    QVERIFY2(store.lastError().contains(why), qPrintable(store.lastError()));
    QVERIFY(!QFile::exists(path + ".corrupt"));
    struct stat st;
    // lstat shows the entry is still the same kind; kinds beginning with '/' are symbolic links.
    QCOMPARE(::lstat(native.constData(), &st), 0);
    if (kind == "fifo")
      QVERIFY(S_ISFIFO(st.st_mode));
    else if (kind.startsWith('/'))
      QVERIFY(S_ISLNK(st.st_mode));
  }

  void permissionErrorIsNamed()
  {
    // A folder the writer may not write: as root that takes another user.
    const QString folder = TestEnvironment::root() + "/readonly";
    // Not writable by the child: writeRefusedElsewhere makes the folder read-only, or runs the
    // write as the fixture user.
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/registry.reg";
    putFile(path, "Windows Registry Editor Version 5.00\n");
    int status = -1;
    const QByteArray error = writeRefusedElsewhere(path, folder, &status);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Status 0 means the write was refused. The error must name the permission problem, not a lock
    // held elsewhere.
    QCOMPARE(status, 0);
    QVERIFY2(error.contains("Permission denied"), error.constData());
    QVERIFY2(!error.contains("locked by another program"), error.constData());
  }

  // The root user's program given a user's own settings file (sudo keeping
  // HOME): the file and its lock stay the user's, with the file's mode less
  // setuid, setgid and sticky. Another user who cannot keep the owner of a
  // file writes nothing and names it.
  void ownerOfTheSettingsIsKept()
  {
    if (::geteuid() != 0)
      QSKIP("Needs root to give files to a fixture user");
    const QString folder = TestEnvironment::root() + "/user";
    QVERIFY(QDir().mkpath(folder));
    // Root writes there with the user's rights: the user must reach it.
    QVERIFY(::chmod(QFile::encodeName(TestEnvironment::root()).constData(), 0711) == 0);
    const QString path = folder + "/registry.reg";
    putFile(path, "Windows Registry Editor Version 5.00\n");
    const QByteArray native = QFile::encodeName(path);
    QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
    // 06640 is setuid and setgid on top of 0640. After the write the mode is 0640, while owner and
    // group stay the fixture user's.
    QVERIFY(::chmod(native.constData(), 06640) == 0);
    QVERIFY(SettingsStore(path).writeString("Software", "a", "b"));
    struct stat st;
    QCOMPARE(::stat(native.constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65534));
    QCOMPARE(int(st.st_mode & 07777), 0640);
    // The lock made beside the file is given to the same user.
    QCOMPARE(::stat(QFile::encodeName(path + ".lock").constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));

    // Root's own file in a folder everyone may write, written by the user.
    const QString shared = TestEnvironment::root() + "/shared";
    QVERIFY(QDir().mkpath(shared));
    // The folder and file are writable by anyone, but the fixture user cannot keep root as the
    // file's owner. So the write is refused, the error names the file and the owner, and the file
    // is unchanged and still root's.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
    const QString rootsFile = shared + "/registry.reg";
    const QByteArray before = "Windows Registry Editor Version 5.00\n";
    putFile(rootsFile, before);
    QVERIFY(::chmod(QFile::encodeName(rootsFile).constData(), 0666) == 0);
    int status = -1;
    const QByteArray error = writeRefusedElsewhere(rootsFile, shared, &status);
    QCOMPARE(status, 0);
    QVERIFY2(error.contains(QFile::encodeName(rootsFile)) && error.contains("owner"),
             error.constData());
    QCOMPARE(fileBytes(rootsFile), before);
    QCOMPARE(::stat(QFile::encodeName(rootsFile).constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(0));
  }

  void unencodableTextIsRefused_data()
  {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // Single surrogates with no partner, which cannot be encoded in the file.
    const QString high = QString(QChar(0xD800));
    const QString low = QString(QChar(0xDC00));
    QTest::newRow("lone high surrogate in the text") << "Software"
                                                     << "v"
                                                     << "a" + high + "b";
    QTest::newRow("lone low surrogate in the text") << "Software"
                                                    << "v" << low;
    QTest::newRow("in the value name") << "Software"
                                       << "v" + high << "text";
    QTest::newRow("in the key name") << "Software\\k" + low << "v"
                                     << "text";
  }
  void unencodableTextIsRefused()
  {
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, value);
    SettingsStore store(freshFile());
    QVERIFY(store.writeString("Software", "before", "1"));
    const QByteArray before = fileBytes(store.filePath());
    // Refused with "cannot be saved", and the file keeps its earlier bytes.
    QVERIFY(!store.writeString(key, name, value));
    QVERIFY2(store.lastError().contains("cannot be saved"), qPrintable(store.lastError()));
    QCOMPARE(fileBytes(store.filePath()), before);
    Registry reg(store);
    QVERIFY(reg.openKey("Software", false));
    // The Registry wrapper throws for the same bad value; it is tried only when the row's key is
    // the one opened.
    if (key == "Software")
      QVERIFY_THROWS_EXCEPTION(RegistryError, reg.writeString(name, value));
    // A valid pair of surrogates is text like any other.
    QVERIFY(store.writeString("Software", "pair", QString::fromUtf8("😀")));
    QCOMPARE(store.readString("Software", "pair").value(), QString::fromUtf8("😀"));
  }

  // The settings path is a symbolic link; what it points at is never
  // written unless it is this user's own regular file read as settings.
  void linkToWhatIsNotOwnSettingsIsNeverWritten_data()
  {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("why");
    QTest::newRow("a copy of a system file") << "system"
                                             << "not read as a valid settings file";
    QTest::newRow("an empty file") << "empty"
                                   << "not read as a valid settings file";
    QTest::newRow("another user's settings file") << "other"
                                                  << "belongs to another user";
    QTest::newRow("a missing file") << "missing"
                                    << "does not exist";
    QTest::newRow("a link to another user's settings file") << "chain"
                                                            << "belongs to another user";
  }
  void linkToWhatIsNotOwnSettingsIsNeverWritten()
  {
    QFETCH(QString, target);
    QFETCH(QString, why);
    // A folder of its own per row, numbered from the same counter as freshFile.
    const QString elsewhere = TestEnvironment::root() + "/elsewhere" + QString::number(++m_files);
    QVERIFY(QDir().mkpath(elsewhere));
    const QString file = elsewhere + "/passwd";
    const QByteArray settings =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=\"b\"\n";
    QByteArray before;
    // Text that is not in the export format.
    if (target == "system")
      before = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
    else if (target == "other" || target == "chain")
      before = settings;
    if (target != "missing") {
      putFile(file, before);
      // 0644, so that the mode checked below can be seen unchanged.
      QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    }
    if (target == "other" || target == "chain") {
      // Giving a file to another user needs root.
      if (::geteuid() != 0)
        QSKIP("only root can give a file to another user");
      QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    }
    QString pointed = file;
    // chain adds a second link, so the settings path reaches the file through two links.
    if (target == "chain") {
      pointed = elsewhere + "/middle";
      QVERIFY(QFile::link(file, pointed));
    }
    const QString path = freshFile();
    // The settings path is a link to the target.
    QVERIFY(QFile::link(pointed, path));

    SettingsStore store(path);
    // Only the system-file copy is parsed and reported as damaged.
    if (target == "system")
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is damaged"));
    QVERIFY(!store.writeString("Software\\Velmish", "Fresh", "yes"));
    // The error names the link, says it is a symbolic link and gives the row's reason.
    QVERIFY2(store.lastError().contains(path) && store.lastError().contains("symbolic link") &&
                 store.lastError().contains(why),
             qPrintable(store.lastError()));
    RegIniFile ini("Software", store);
    QVERIFY_THROWS_EXCEPTION(RegistryError, ini.WriteString("", "Top", "1"));

    // The link and what it points at are as they were, and nothing was made
    // beside either.
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(QFileInfo(path).symLinkTarget(), pointed);
    if (target == "missing") {
      QVERIFY(!QFileInfo::exists(file));
    } else {
      QCOMPARE(fileBytes(file), before);
      // Mode bits unchanged.
      QCOMPARE(QFileInfo(file).permissions() & 0x0777,
               QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup |
                   QFileDevice::ReadOther);
    }
    // No lock, temporary or backup file was made in the target's folder.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             target == "missing" ? QStringList()
             : target == "chain" ? (QStringList{"middle", "passwd"})
                                 : QStringList{"passwd"});
    QVERIFY(!QFileInfo::exists(path + ".corrupt"));
  }

  void linkToOwnSettingsFileIsWrittenAtItsTarget()
  {
    // Settings kept elsewhere (a folder of one's own files) and linked in.
    const QString elsewhere = TestEnvironment::root() + "/mine";
    QVERIFY(QDir().mkpath(elsewhere));
    const QString file = elsewhere + "/registry.reg";
    putFile(file,
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=\"b\"\n");
    const QString path = freshFile();
    QVERIFY(QFile::link(file, path));

    SettingsStore store(path);
    // A link to one's own settings file is followed: the value is written into the target.
    QVERIFY2(store.writeString("Software", "c", "d"), qPrintable(store.lastError()));
    QVERIFY(QFileInfo(path).isSymLink());
    // The link itself stays a link to the same file, and only registry.reg is in the target's
    // folder.
    QCOMPARE(QFileInfo(path).symLinkTarget(), file);
    SettingsStore direct(file);
    QCOMPARE(direct.valueNames("Software"), (QStringList{"a", "c"}));
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"registry.reg"});
  }

  void staleTemporariesAreSweptOnWrite()
  {
    const QString path = freshFile();
    const QString folder = QFileInfo(path).absolutePath();
    const QString name = QFileInfo(path).fileName();
    SettingsStore store(path);
    QVERIFY(store.writeString("Software", "a", "b"));
    // Left by writers killed before their rename.
    const QStringList stale{name + ".tmp.Ab12Cd", name + ".tmp.zzzzzz"};
    for (const QString& s : stale)
      putFile(folder + "/" + s, "Windows Registry Editor Version 5.00\n");
    // Not temporary files of this settings file, or not files.
    const QStringList kept{name + ".tmp.backup1", name + ".tmp.a-b_cd", name + ".backup",
                           "other" + name + ".tmp.Ab12Cd", name + ".tmp.link01"};
    for (const QString& k : kept.first(4))
      putFile(folder + "/" + k, "mine");
    // kept[4] is made a link to kept[3].
    QVERIFY(QFile::link(folder + "/" + kept[3], folder + "/" + kept[4]));

    QVERIFY(store.writeString("Software", "a", "c"));
    for (const QString& s : stale)
      QVERIFY2(!QFileInfo::exists(folder + "/" + s), qPrintable(s));
    for (const QString& k : kept)
      QVERIFY2(QFileInfo(folder + "/" + k).exists(), qPrintable(k));
    // The link's target is untouched, so the sweep neither followed nor removed it.
    QCOMPARE(fileBytes(folder + "/" + kept[3]), QByteArray("mine"));
    // Nothing of the write itself is left behind.
    const QStringList left =
        QDir(folder).entryList({name + ".tmp.*"}, QDir::Files | QDir::System | QDir::Hidden);
    // After the sweep and the write, only the kept names match the pattern.
    QCOMPARE(left,
             (QStringList{name + ".tmp.a-b_cd", name + ".tmp.backup1", name + ".tmp.link01"}));
    QCOMPARE(SettingsStore(path).readString("Software", "a").value(), QString("c"));
  }

  // A key of many values and subkeys, some removed: every other name is
  // still found under any case, in its place.
  void manySiblingsStayFoundAfterRemovals_data()
  {
    QTest::addColumn<QList<int>>("removed");
    QTest::newRow("the first") << QList<int>{0};
    QTest::newRow("one in the middle") << QList<int>{250};
    QTest::newRow("the last") << QList<int>{499};
    QTest::newRow("several, last first") << QList<int>{499, 300, 7, 0};
  }
  void manySiblingsStayFoundAfterRemovals()
  {
    QFETCH(QList<int>, removed);
    const int count = 500;
    // 500 values named Value<i> holding i, then 500 subkeys Key<i> each holding n = i, with
    // numbers in hexadecimal.
    QByteArray bytes =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Many]\n";
    for (int i = 0; i < count; ++i)
      bytes += "\"Value" + QByteArray::number(i) + "\"=dword:" + QByteArray::number(i, 16) + "\n";
    for (int i = 0; i < count; ++i)
      bytes += "[HKEY_CURRENT_USER\\Software\\Many\\Key" + QByteArray::number(i) +
               "]\n\"n\"=dword:" + QByteArray::number(i, 16) + "\n";
    const QString path = freshFile();
    putFile(path, bytes);
    SettingsStore store(path);
    for (int i : removed) {
      // Deleted under names in another case.
      QVERIFY(store.deleteValue("Software\\Many", QStringLiteral("VALUE%1").arg(i)));
      QVERIFY(store.deleteKey(QStringLiteral("Software\\Many\\key%1").arg(i)));
    }
    // Written again after the removals: the new name goes last.
    QVERIFY(store.writeInteger("Software\\Many", QStringLiteral("value%1").arg(removed[0]), -1));

    QStringList names;
    for (int i = 0; i < count; ++i) {
      const bool gone = removed.contains(i);
      // The rewritten name reads -1; other removed names and keys read nothing; every other i
      // reads i under any case.
      QCOMPARE(store.readInteger("Software\\Many", QStringLiteral("vALUE%1").arg(i)),
               gone ? (i == removed[0] ? std::optional<qint32>(-1) : std::nullopt)
                    : std::optional<qint32>(i));
      QCOMPARE(store.readInteger(QStringLiteral("Software\\Many\\KEY%1").arg(i), "N"),
               gone ? std::nullopt : std::optional<qint32>(i));
      if (!gone)
        names << QStringLiteral("Value%1").arg(i);
    }
    names << QStringLiteral("value%1").arg(removed[0]);
    QCOMPARE(store.valueNames("Software\\Many"), names);
    QCOMPARE(store.subkeys("Software\\Many").size(), count - removed.size());
    // Read from scratch, the file holds the same.
    const QString copy = freshFile();
    QVERIFY(QFile::copy(path, copy));
    // A fresh read of a copy lists the same names in the same order.
    QCOMPARE(SettingsStore(copy).valueNames("Software\\Many"), names);
  }

  // The fuzzer's seeds read, and write back what reads the same again.
  void fuzzSeedsReadAndWriteBack()
  {
    // The fuzzer's seed files, read from the source tree.
    const QDir seeds(TestEnvironment::sourceDir() + "/tests/fuzz/platform/corpus_regfile");
    const QStringList files = seeds.entryList(QDir::Files);
    QVERIFY2(!files.isEmpty(), qPrintable(seeds.path()));
    for (const QString& f : files) {
      platform::reg::Tree root;
      QString error;
      QVERIFY2(platform::reg::parse(fileBytes(seeds.filePath(f)), root, error),
               qPrintable(f + ": " + error));
      // After a first serialize, parsing and serializing again must give the same bytes.
      const QByteArray written = platform::reg::serialize(root);
      platform::reg::Tree again;
      QVERIFY2(platform::reg::parse(written, again, error), qPrintable(f + ": " + error));
      QCOMPARE(platform::reg::serialize(again), written);
    }
    // Lines naming the same key or value in another case add to the first.
    platform::reg::Tree tree;
    QString error;
    QVERIFY(
        platform::reg::parse(fileBytes(seeds.filePath("escapes_and_duplicates.reg")), tree, error));
    // Keys are found by their parts, matched ignoring case.
    const platform::reg::Node* a = platform::reg::findKey(tree.root, {"SOFTWARE", "a"});
    QVERIFY(a);
    // What this seed file gives once its repeated names are merged into the first spelling: three
    // values, the first an integer named Name, and one child key.
    QCOMPARE(a->values().size(), size_t(3));
    QCOMPARE(a->values()[0].name(), QString("Name"));
    QCOMPARE(a->values()[0].type(), platform::reg::ValueType::Integer);
    QCOMPARE(a->values()[0].number(), -1);
    QCOMPARE(a->values()[1].data(), QByteArray("\x01\x02\x03\xff"));
    QCOMPARE(a->children().size(), size_t(1));
    QVERIFY(platform::reg::findKey(*a, {"B", "c"}));
  }

  void hugeValueIsHeldInFewCopies()
  {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("memory is not measured under AddressSanitizer");
#endif
    // A 16 MiB string of repeating a to z.
    const qsizetype length = 16 * 1024 * 1024;
    QByteArray bytes =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"Huge\"=\"";
    const qsizetype start = bytes.size();
    bytes.resize(start + length);
    for (qsizetype i = 0; i < length; ++i)
      bytes[start + i] = char('a' + i % 26);
    bytes += "\"\n";
    const QString path = freshFile();
    putFile(path, bytes);
    const double size = double(bytes.size());
    // Released before measuring, so the test's own copy does not count.
    bytes = QByteArray();

    SettingsStore store(path);
    qsizetype read = 0;
    const qint64 readGrowth =
        peakGrowth([&] { read = store.readString("Software", "Huge")->size(); });
    if (readGrowth < 0)
      QSKIP("the peak of resident memory cannot be reset here");
    QCOMPARE(read, length);
    const qint64 writeGrowth =
        peakGrowth([&] { QVERIFY(store.writeString("Software", "Small", "x")); });
    // The write adds one line, "Small" = "x" with quotes and newline, 12 bytes.
    QCOMPARE(QFileInfo(path).size(), qint64(size) + 12);
    // The bytes, the text and the value: a few copies, each two bytes a
    // character in memory, not one per step of the reading.
    QVERIFY2(readGrowth < 7 * size, qPrintable(QString::number(readGrowth / size)));
    QVERIFY2(writeGrowth < 7 * size, qPrintable(QString::number(writeGrowth / size)));
  }

  // A key of many values or many subkeys: reading it, a lookup and a write
  // hold less than four times the file at their peak (each value or key
  // costs a few bytes beside its line, and a write copies no tree).
  void manySiblingsAreHeldInLittleMoreThanTheFile_data()
  {
    QTest::addColumn<bool>("keys");
    QTest::newRow("values") << false;
    QTest::newRow("subkeys") << true;
  }

  void manySiblingsAreHeldInLittleMoreThanTheFile()
  {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("memory is not measured under AddressSanitizer");
#endif
    QFETCH(bool, keys);
    const QString path = freshFile();
    // 300,000 value lines or 300,000 key lines.
    const int count = 300000;
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n");
      for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        f.write(keys ? "\n[HKEY_CURRENT_USER\\Software\\Key" + n + "]\n"
                     : "\"Value" + n + "\"=\"text " + n + "\"\n");
      }
    }
    const double size = double(QFileInfo(path).size());
    // In a child, whose allocator no earlier test has grown.
    const QByteArray result = otherprocess::inChild([&](QByteArray& out) {
      SettingsStore store(path);
      bool ok = false;
      const qint64 growth = peakGrowth([&] {
        const QString last = QString::number(count - 1);
        // The last name, in another case, is looked up; then one write is made.
        ok = (keys ? store.keyExists("software\\KEY" + last)
                   : store.readString("Software", "VALUE" + last) == "text " + last) &&
             store.writeString(keys ? "Software\\Key7" : "Software", "value7", "changed");
      });
      out = ok ? QByteArray::number(growth) : QByteArray("failed");
      return 0;
    }).output;
    QVERIFY2(result != "failed" && !result.isEmpty(), result.constData());
    // A negative result means the peak could not be reset.
    if (result.toLongLong() < 0)
      QSKIP("the peak of resident memory cannot be reset here");
    // Peak growth stays below four times the file's size.
    QVERIFY2(result.toLongLong() < 4 * size,
             qPrintable(QString("%1 times the file").arg(result.toLongLong() / size)));
    SettingsStore reread(path);
    QCOMPARE(reread.readString(keys ? "Software\\key7" : "Software", "VALUE7"),
             QString(keys ? "changed" : "changed"));
    // The write replaced Value7 or wrote inside Key7, so the count is unchanged.
    QCOMPARE(keys ? reread.subkeys("Software").size() : reread.valueNames("Software").size(),
             count);
  }
};

int main(int argc, char* argv[])
{
  // Writer mode is chosen before the test environment is installed or QTest sees the arguments;
  // runWriter makes its own QCoreApplication.
  if (argc > 1 && qstrcmp(argv[1], kWriterFlag) == 0)
    return runWriter(argc, argv);
  // Set up before the application object and before any test runs.
  TestEnvironment::install();
  QCoreApplication app(argc, argv);
  RegistryTest tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&tc, argc, argv);
}

#include "RegistryTest.moc"
