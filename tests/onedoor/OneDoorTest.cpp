// No program writes in a user's path by its own call: every open for
// writing, every folder held, made, renamed or removed goes through the
// platform's writer and walk (platform/UserFiles.h, platform/filecore/),
// which walks the path itself and judges each link. This reads the
// sources and names every call outside platform/ that does it alone, but
// for the few named below with the reason why.
#include "TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

struct Rule {
  const char* name;
  QRegularExpression call; // ends at the opening parenthesis when arguments count
  // When set, the call is one only if its arguments match this.
  QRegularExpression arguments = {};
};

// Identifiers before a match that make it a member call (".open(" of a
// QFile opened read-only, ".truncate(" of a string) are excluded where the
// system call alone is meant.
const QString notMember = QStringLiteral("(?<![\\w.>])(?:::)?");

const std::vector<Rule>& rules()
{
  static const std::vector<Rule> all = {
      {"open for writing or a folder held",
       QRegularExpression(notMember + "(?:open|openat|open64|openat64|openat2)\\s*\\("),
       QRegularExpression("\\bO_(?:WRONLY|RDWR|CREAT|TRUNC|APPEND|DIRECTORY|PATH|TMPFILE)\\b")},
      {"fopen for writing", QRegularExpression(notMember + "(?:fopen|fopen64|freopen)\\s*\\("),
       QRegularExpression("\"[^\"]*[wa+][^\"]*\"")},
      {"make a folder or node",
       QRegularExpression("(?<!\\w)(?:mkdir|mkdirat|mkdtemp|mkstemp|mkostemp|mkfifo|mkfifoat|"
                          "mknod|mknodat|mkpath)\\s*\\(")},
      {"rename", QRegularExpression("(?<!\\w)(?:rename|renameat|renameat2)\\s*\\(")},
      {"remove",
       QRegularExpression("(?<!\\w)(?:unlink|unlinkat|rmdir|rmpath|removeRecursively)\\s*\\(|"
                          "\\bQFile::(?:remove|moveToTrash)\\s*\\(|\\bQDir\\([^()]*\\)\\s*\\."
                          "\\s*remove\\s*\\(")},
      {"make a link or a copy",
       QRegularExpression(notMember + "(?:symlink|symlinkat|link|linkat)\\s*\\(|\\bQFile::(?:link|"
                                      "copy)\\s*\\(")},
      {"truncate", QRegularExpression(notMember + "(?:truncate|ftruncate)\\s*\\(")},
      // The writer's own entries for a folder held by descriptor: the
      // descriptor must come from the platform's walk, not a caller's open.
      {"the writer handed a descriptor",
       QRegularExpression("\\b(?:writeUserFileAt|replaceInFolder|makeHeldFolder|sweepLeftovers)"
                          "\\s*\\(|\\bfilecore::(?:writeAt|makeHeldFolder|removeTree|sweep|"
                          "resolve)\\b")},
      {"QSaveFile", QRegularExpression("\\bQSaveFile\\b")},
      {"QFile opened for writing",
       QRegularExpression("\\b(?:QIODevice|QIODeviceBase|QFile)::(?:WriteOnly|ReadWrite|Append|"
                          "Truncate|NewOnly)\\b")},
      {"standard library writes",
       QRegularExpression("\\bstd::(?:ofstream|fstream|filesystem::(?:remove|remove_all|rename|"
                          "create_directory|create_directories|copy|copy_file|create_symlink|"
                          "resize_file))\\b")},
  };
  return all;
}

// The source with comments and the insides of string and character
// literals blanked (newlines kept, so lines still count); literals stays
// with comments blanked only, for arguments that are strings.
void blank(const QString& source, QString* code, QString* literals)
{
  *code = source;
  *literals = source;
  const qsizetype n = source.size();
  qsizetype i = 0;
  const auto clear = [&](QString* s, qsizetype from, qsizetype to) {
    for (qsizetype k = from; k < to && k < n; ++k)
      if ((*s)[k] != QLatin1Char('\n'))
        (*s)[k] = QLatin1Char(' ');
  };
  while (i < n) {
    const QChar c = source[i];
    const QChar next = i + 1 < n ? source[i + 1] : QChar();
    if (c == '/' && next == '/') {
      const qsizetype end = source.indexOf('\n', i);
      const qsizetype to = end < 0 ? n : end;
      clear(code, i, to);
      clear(literals, i, to);
      i = to;
    } else if (c == '/' && next == '*') {
      const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
      const qsizetype to = end < 0 ? n : end + 2;
      clear(code, i, to);
      clear(literals, i, to);
      i = to;
    } else if (c == 'R' && next == '"' &&
               (i == 0 || !(source[i - 1].isLetterOrNumber() || source[i - 1] == '_'))) {
      const qsizetype open = source.indexOf('(', i + 2);
      if (open < 0)
        break;
      const QString close = ')' + source.mid(i + 2, open - i - 2) + '"';
      const qsizetype end = source.indexOf(close, open);
      const qsizetype to = end < 0 ? n : end + close.size();
      clear(code, i + 1, to);
      i = to;
    } else if (c == '"' || (c == '\'' && !(i > 0 && source[i - 1].isDigit()))) {
      qsizetype k = i + 1;
      while (k < n && source[k] != c && source[k] != '\n')
        k += source[k] == '\\' ? 2 : 1;
      clear(code, i + 1, k);
      i = k + 1;
    } else {
      ++i;
    }
  }
}

// The text from an opening parenthesis to its match.
QString argumentsAt(const QString& text, qsizetype open)
{
  int depth = 0;
  for (qsizetype k = open; k < text.size(); ++k) {
    if (text[k] == '(')
      ++depth;
    else if (text[k] == ')' && --depth == 0)
      return text.mid(open, k - open + 1);
  }
  return text.mid(open);
}

struct Finding {
  QString rule;
  int line = 0;
  QString text;
};

QList<Finding> findingsIn(const QString& source)
{
  QString code;
  QString literals;
  blank(source, &code, &literals);
  QList<Finding> found;
  for (const Rule& rule : rules()) {
    for (auto it = rule.call.globalMatch(code); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      if (rule.arguments.isValid() && !rule.arguments.pattern().isEmpty()) {
        const qsizetype open = m.capturedEnd() - 1;
        const QString& where =
            QLatin1String(rule.name) == QLatin1String("fopen for writing") ? literals : code;
        if (!rule.arguments.match(argumentsAt(where, open)).hasMatch())
          continue;
      }
      const int line = int(code.left(m.capturedStart()).count('\n')) + 1;
      const qsizetype from = source.lastIndexOf('\n', m.capturedStart()) + 1;
      const qsizetype to = source.indexOf('\n', m.capturedStart());
      found.append(
          {QLatin1String(rule.name), line, source.mid(from, to < 0 ? -1 : to - from).trimmed()});
    }
  }
  return found;
}

struct Exception {
  const char* path; // a file, or a folder ending in "/"
  const char* rule; // a rule's name, or "*" for every rule
  const char* why;
};

// Outside platform/, these alone may act in a path by their own call.
const std::vector<Exception>& exceptions()
{
  static const std::vector<Exception> all = {
      {"platform/", "*", "the writer and the walk themselves"},
      {"tests/", "*", "tests make and remove their own fixtures in their own temporary folders"},
      {"bench/", "*", "benchmarks, run by hand in their own temporary folders, never shipped"},
      {"jsk/make_example_pages.cpp", "*", "a build tool writing into the build tree"},
      {"imagelib/outside/crde96v1/Eps.cpp", "*",
       "works in a private folder it makes with mkdtemp in the private temporary folder"},
      {"buttonsmith/WorkFolder.cpp", "*",
       "the program's private work folder in the private temporary folder"},
      {"buttonsmith/TForm1.cpp", "QFile opened for writing", "a QBuffer in memory, no file"},
      {"buttonsmith/TForm1.cpp", "remove", "work files in its private work folder"},
      {"host/HostService.cpp", "QFile opened for writing",
       "the log file named on the command line"},
  };
  return all;
}

bool excepted(const QString& file, const QString& rule)
{
  for (const Exception& e : exceptions()) {
    const QString path = QLatin1String(e.path);
    const bool here = path.endsWith('/') ? file.startsWith(path) : file == path;
    if (here && (QLatin1String(e.rule) == QLatin1String("*") || rule == QLatin1String(e.rule)))
      return true;
  }
  return false;
}

} // namespace

class OneDoorTest : public QObject {
  Q_OBJECT

private slots:
  // The reader of sources itself: what counts as acting in a path by one's
  // own call, and what only looks like it.
  void recognisesCalls_data()
  {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("rule"); // empty: nothing found
    QTest::newRow("open for writing") << "int fd = ::open(p, O_WRONLY | O_CREAT, 0644);"
                                      << "open for writing or a folder held";
    QTest::newRow("a folder held by path") << "open(path,\n O_PATH | O_DIRECTORY)"
                                           << "open for writing or a folder held";
    QTest::newRow("openat in a folder") << "openat(dir, name, O_RDWR)"
                                        << "open for writing or a folder held";
    QTest::newRow("open to read") << "const int fd = ::open(p, O_RDONLY | O_CLOEXEC);"
                                  << "";
    QTest::newRow("QFile read") << "file.open(QIODevice::ReadOnly)"
                                << "";
    QTest::newRow("QFile write") << "file.open(QIODevice::WriteOnly)"
                                 << "QFile opened for writing";
    QTest::newRow("fopen to append") << "FILE* f = fopen(name, \"a\");"
                                     << "fopen for writing";
    QTest::newRow("fopen to read") << "FILE* f = std::fopen(name, \"re\");"
                                   << "";
    QTest::newRow("mkpath") << "QDir().mkpath(folder)"
                            << "make a folder or node";
    QTest::newRow("mkdir") << "::mkdir(p, 0700)"
                           << "make a folder or node";
    QTest::newRow("rename") << "QFile::rename(a, b)"
                            << "rename";
    QTest::newRow("renameat2") << "renameat2(AT_FDCWD, a, AT_FDCWD, b, 0)"
                               << "rename";
    QTest::newRow("unlink") << "::unlink(p);"
                            << "remove";
    QTest::newRow("QFile::remove") << "QFile::remove(p);"
                                   << "remove";
    QTest::newRow("QSaveFile") << "QSaveFile out(path);"
                               << "QSaveFile";
    QTest::newRow("symlink") << "symlink(target, link)"
                             << "make a link or a copy";
    QTest::newRow("the writer in a folder opened alone")
        << "platform::writeUserFileAt(dirfd, name, fill);"
        << "the writer handed a descriptor";
    QTest::newRow("a string's remove") << "text.remove(0, 1);"
                                       << "";
    QTest::newRow("a string's truncate") << "name.truncate(cut);"
                                         << "";
    QTest::newRow("a method named open") << "HRESULT TPTContextMenu::open()"
                                         << "";
    QTest::newRow("in a string") << "s = \"window.open('x'); unlink(y)\";"
                                 << "";
    QTest::newRow("in a comment") << "// QDir().mkpath(x)\n/* ::rename(a, b) */"
                                  << "";
    QTest::newRow("in a raw string") << "s = R\"(QFile::remove(p))\";"
                                     << "";
  }
  void recognisesCalls()
  {
    QFETCH(QString, source);
    QFETCH(QString, rule);
    const QList<Finding> found = findingsIn(source);
    if (rule.isEmpty()) {
      QVERIFY2(found.isEmpty(), qPrintable(found.isEmpty() ? QString() : found.first().rule));
      return;
    }
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().rule, rule);
  }

  // Every source of the suite outside the platform's writer and walk.
  void noSideDoors()
  {
    const QString root = TestEnvironment::sourceDir();
    QVERIFY2(QFileInfo(root + "/platform/UserFiles.h").isFile(), qPrintable(root));
    QStringList doors;
    int read = 0;
    QDirIterator it(root, {"*.cpp", "*.h", "*.c", "*.hpp", "*.cc"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString file = QDir(root).relativeFilePath(path);
      // Build trees and the repository's own records are not sources.
      if (file.startsWith('.') || file.startsWith(QLatin1String("build")) ||
          QFileInfo::exists(root + "/" + file.section('/', 0, 0) + "/CMakeCache.txt"))
        continue;
      QFile f(path);
      QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
      ++read;
      for (const Finding& found : findingsIn(QString::fromUtf8(f.readAll())))
        if (!excepted(file, found.rule))
          doors << QStringLiteral("%1:%2: %3: %4")
                       .arg(file)
                       .arg(found.line)
                       .arg(found.rule, found.text);
    }
    QVERIFY2(read > 100, "the sources were not found");
    QVERIFY2(doors.isEmpty(),
             qPrintable("Acting in a path outside the platform's writer and walk:\n" +
                        doors.join('\n')));
  }
};

VELMISH_TEST_MAIN(OneDoorTest)
#include "OneDoorTest.moc"
