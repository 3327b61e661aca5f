#include "NotARegularFile.h"
#include "TestEnvironment.h"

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
#include <iostream>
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

const QString kPicker = QStringLiteral("Software\\Velmish\\Color Picker");
const char* const kWriterFlag = "--registry-writer";

QByteArray fileBytes(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
  QString freshFile()
  {
    return TestEnvironment::root() + QStringLiteral("/store%1.reg").arg(++m_files);
  }

private slots:
  void namesCompareWithoutCaseButKeepIt()
  {
    SettingsStore store(freshFile());
    QVERIFY(store.writeString(kPicker, "Last file", "websafe.pal"));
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
    RegIniFile ini("\\" + kPicker, store);
    ini.WriteString("", written, "true");
    QVERIFY(ini.ValueExists("", written));
    QVERIFY(!ini.ValueExists("", other));
    QCOMPARE(ini.ReadString("", other, "absent"), QString("absent"));
    ini.WriteString("", other, "false");
    QCOMPARE(ini.ReadSection(""), (QStringList{written, other}));
    // Names survive the file intact.
    const QString copy = freshFile();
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
    ini.WriteInteger("Custom Colours\\Warm", "0", 1);
    ini.WriteInteger("Custom Colours\\Warm\\Deeper", "0", 2);
    ini.WriteInteger("Custom Colours\\cool", "3", 3);
    ini.WriteString("Form Positions\\Color Picker Zoom", "Top", "10");

    QVERIFY(ini.OpenKey("\\" + kPicker + "\\Custom Colours", true));
    QCOMPARE(ini.GetKeyNames(), (QStringList{"cool", "Warm"}));
    QVERIFY(ini.OpenKey("\\" + kPicker, false));
    QCOMPARE(ini.ReadSections(), (QStringList{"Custom Colours", "Form Positions"}));

    ini.EraseSection("Custom Colours\\WARM");
    QVERIFY(!store.keyExists(kPicker + "\\Custom Colours\\Warm"));
    QVERIFY(!store.keyExists(kPicker + "\\Custom Colours\\Warm\\Deeper"));
    QCOMPARE(ini.ReadInteger("Custom Colours\\Warm\\Deeper", "0", -1), -1);
    QCOMPARE(store.subkeys(kPicker + "\\Custom Colours"), QStringList{"cool"});
    QCOMPARE(ini.ReadInteger("Custom Colours", "0", -1), 255);

    // A subkey that comes back is empty.
    ini.WriteString("Custom Colours\\Warm", "1", "x");
    QCOMPARE(ini.ReadSection("Custom Colours\\Warm"), QStringList{"1"});
    QVERIFY(store.subkeys(kPicker + "\\Custom Colours\\Warm").isEmpty());

    Registry reg(store);
    QVERIFY(reg.openKey(kPicker, false));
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
    QVERIFY(!store.keyExists(kPicker + "\\Software"));
    QVERIFY(!reg.openKey("Missing", false));
    QCOMPARE(reg.currentPath(), QString("Software\\Velmish\\Other"));

    reg.writeString("Where", "other");
    RegIniFile ini("\\Software\\Velmish\\Color Picker", store);
    ini.WriteString("\\Software\\Velmish\\Other", "Where", "from the root");
    ini.WriteString("Sub", "Where", "below");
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
    QCOMPARE(store.valueType(kPicker, " Arrow Key Movement"), SettingsStore::Type::String);
    QCOMPARE(store.readString(kPicker, " arrow key movement").value(), QString("25"));
    QCOMPARE(store.readString(kPicker, "Fade").value(), QString("1"));
    QCOMPARE(store.readString(kPicker, "Other").value(), QString("0"));
    QCOMPARE(ini.ReadInteger("", " Arrow Key Movement", 10), 25);
    QCOMPARE(ini.ReadInteger("", "Arrow Key Movement", 10), 10);
  }

  void typedValues()
  {
    SettingsStore store(freshFile());
    const QString explorer = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    const QByteArray cols = QByteArray::fromHex("a000300078007800");
    QVERIFY(store.writeBinary(explorer, "DirectoryCols", cols));
    QVERIFY(store.writeInteger(explorer, "Count", -2));
    QVERIFY(store.writeString(explorer, "Text", "42"));

    Registry reg(store);
    QVERIFY(reg.openKey(explorer, false));
    QCOMPARE(reg.valueType("DirectoryCols"), SettingsStore::Type::Binary);
    QCOMPARE(reg.readBinary("directorycols"), cols);
    QCOMPARE(reg.readInteger("Count"), -2);
    QCOMPARE(reg.readString("Count"), QString("-2"));
    QCOMPARE(reg.readInteger("Text"), 42);
    QVERIFY(reg.readBinary("Text").isEmpty()); // not binary: not read
    QVERIFY(!store.readString(explorer, "DirectoryCols"));
    QCOMPARE(reg.readString("Missing"), QString());
    QVERIFY_THROWS_EXCEPTION(RegistryError, reg.readInteger("Missing"));
    QVERIFY_THROWS_EXCEPTION(RegistryError, reg.readInteger("DirectoryCols"));

    // Another type under the same name replaces the value in its place.
    QVERIFY(store.writeString(explorer, "COUNT", "now text"));
    QCOMPARE(store.valueNames(explorer), (QStringList{"DirectoryCols", "Count", "Text"}));
    QCOMPARE(store.valueType(explorer, "Count"), SettingsStore::Type::String);

    QVERIFY(reg.deleteValue("count"));
    QVERIFY(!reg.deleteValue("count"));
    QVERIFY(!reg.valueExists("Count"));
  }

  void fileIsInRegExportSyntax()
  {
    SettingsStore store(freshFile());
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

  void readsAnExportWrittenElsewhere()
  {
    const QString path = freshFile();
    putFile(path, "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                  "\r\n"
                  "; a comment\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Velmish\\Color Picker]\r\n"
                  "\"Show \"=\"true\"\r\n"
                  "@=\"x\"\r\n"
                  "\"Cols\"=hex:01,02,\\\r\n"
                  "  03,04\r\n"
                  "\"N\"=dword:FFFFFFFF\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Velmish\\Color Picker ]\r\n"
                  "\"a\"=\"b\"\r\n");
    SettingsStore store(path);
    QCOMPARE(store.readString(kPicker, "Show ").value(), QString("true"));
    QCOMPARE(store.readString(kPicker, "").value(), QString("x"));
    QCOMPARE(store.readBinary(kPicker, "Cols").value(), QByteArray("\x01\x02\x03\x04"));
    QCOMPARE(store.readInteger(kPicker, "N").value(), -1);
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
  }
  void oddTextsRoundTrip()
  {
    QFETCH(QString, name);
    QFETCH(QString, value);
    SettingsStore store(freshFile());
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

  void keyNamesWithControlCharactersAreRefused()
  {
    SettingsStore store(freshFile());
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
  }
  void corruptFileIsReportedAndNotClobbered()
  {
    QFETCH(QByteArray, bytes);
    const QString path = freshFile();
    putFile(path, bytes);

    SettingsStore store(path);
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
    SettingsStore store(QStringLiteral("/proc/velmish-none/registry.reg"));
    QVERIFY(!store.writeString("Software", "a", "b"));
    QVERIFY(!store.lastError().isEmpty());
    RegIniFile ini("Software", store);
    QVERIFY_THROWS_EXCEPTION(RegistryError, ini.WriteString("", "Top", "1"));
    try {
      ini.WriteInteger("", "Top", 1);
      QFAIL("no exception");
    } catch (const RegistryError& e) {
      QVERIFY(QString::fromUtf8(e.what()).startsWith("Failed to set data for 'Top'"));
    }
    QCOMPARE(ini.ReadString("", "Top", "none"), QString("none"));
  }

  void changesByAnotherWriterAreSeen()
  {
    const QString path = freshFile();
    SettingsStore first(path);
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
  }

  void twoProcessesWritingAtOnceLoseNothing()
  {
    const QString path = freshFile();
    const int count = 50;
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
    QByteArray levels513;
    for (int i = 0; i < 513; ++i)
      levels513 += "\\a";
    QByteArray levels10000;
    for (int i = 0; i < 10000; ++i)
      levels10000 += "\\a";
    QTest::newRow("513 levels") << levels513 << QByteArray("v");
    QTest::newRow("10,000 levels") << levels10000 << QByteArray("v");
    QTest::newRow("key name of 256") << "\\Software\\" + QByteArray(256, 'k') << QByteArray("v");
    QByteArray longPath;
    for (int i = 0; i < 165; ++i)
      longPath += "\\" + QByteArray(200, 'p');
    QTest::newRow("path of 33,165") << longPath << QByteArray("v");
    QTest::newRow("value name of 16,384") << QByteArray("\\Software") << QByteArray(16384, 'n');
  }
  void beyondKeyLimitsIsDamaged()
  {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, valueName);
    const QString path = freshFile();
    const QByteArray bytes = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER" + key +
                             "]\n\"" + valueName + "\"=\"x\"\n";
    putFile(path, bytes);
    SettingsStore store(path);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is damaged"));
    QVERIFY(store.corrupt());
    QVERIFY2(store.lastError().contains("at most"), qPrintable(store.lastError()));
    // A write replaces it with a small file and keeps the damaged one.
    QVERIFY2(store.writeString("Software\\Velmish", "Fresh", "yes"), qPrintable(store.lastError()));
    QVERIFY(QFileInfo(path).size() < 200);
    QCOMPARE(fileBytes(path + ".corrupt"), bytes);
    QCOMPARE(store.readString("Software\\Velmish", "Fresh").value(), QString("yes"));
  }

  void keyLimitsHoldForWrites()
  {
    SettingsStore store(freshFile());
    const QString deepest = QStringList(512, "k").join('\\');
    QVERIFY2(store.writeString(deepest, "v", "512 levels"), qPrintable(store.lastError()));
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
    if (leftover == "empty") {
      putFile(path + ".lock", QByteArray());
    } else if (leftover == "stale") {
      putFile(path + ".lock", "999999\ntandril-host\nsomehost\n");
    } else {
      int ready[2];
      QCOMPARE(::pipe(ready), 0);
      const pid_t child = ::fork();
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
    QVERIFY(!store.readString("Software", "a"));
    QVERIFY(store.corrupt());
    QVERIFY2(store.lastError().contains(why), qPrintable(store.lastError()));
    // Nothing replaces what is there.
    QVERIFY(!store.writeString("Software", "a", "b"));
    QVERIFY2(store.lastError().contains(why), qPrintable(store.lastError()));
    QVERIFY(!QFile::exists(path + ".corrupt"));
    struct stat st;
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
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/registry.reg";
    putFile(path, "Windows Registry Editor Version 5.00\n");
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::geteuid() == 0) {
        ::chmod(QFile::encodeName(TestEnvironment::root()).constData(), 0755);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
          ::_exit(2);
      } else {
        ::chmod(QFile::encodeName(folder).constData(), 0500);
      }
      SettingsStore store(path);
      const bool ok = store.writeString("Software", "a", "b");
      const QByteArray text = store.lastError().toUtf8();
      [[maybe_unused]] const auto n = ::write(pipeFds[1], text.constData(), size_t(text.size()));
      ::_exit(ok ? 1 : 0);
    }
    QVERIFY(child > 0);
    ::close(pipeFds[1]);
    QByteArray error;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
      error.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(TestEnvironment::root()).constData(), 0700);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY2(error.contains("Permission denied"), error.constData());
    QVERIFY2(!error.contains("locked by another program"), error.constData());
  }

  void unencodableTextIsRefused_data()
  {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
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
    QVERIFY(!store.writeString(key, name, value));
    QVERIFY2(store.lastError().contains("cannot be saved"), qPrintable(store.lastError()));
    QCOMPARE(fileBytes(store.filePath()), before);
    Registry reg(store);
    QVERIFY(reg.openKey("Software", false));
    if (key == "Software")
      QVERIFY_THROWS_EXCEPTION(RegistryError, reg.writeString(name, value));
    // A valid pair of surrogates is text like any other.
    QVERIFY(store.writeString("Software", "pair", QString::fromUtf8("😀")));
    QCOMPARE(store.readString("Software", "pair").value(), QString::fromUtf8("😀"));
  }
};

int main(int argc, char* argv[])
{
  if (argc > 1 && qstrcmp(argv[1], kWriterFlag) == 0)
    return runWriter(argc, argv);
  TestEnvironment::install();
  QCoreApplication app(argc, argv);
  RegistryTest tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&tc, argc, argv);
}

#include "RegistryTest.moc"
