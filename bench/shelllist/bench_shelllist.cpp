// Fill, sort and refresh of the shell list against QFileSystemModel on the
// same warm folder, printed as ratios (ours / QFileSystemModel: at most 1.0
// is the goal). The folder lives in a private temporary folder.
#include <shell/ShellList.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include <cstdio>

using namespace shell;

namespace {
double ms(QElapsedTimer& t)
{
  return t.nsecsElapsed() / 1e6;
}

// Runs the event loop until `done` holds (QFileSystemModel works on a thread
// of its own and reports through queued signals).
template <typename F> void waitFor(F done)
{
  while (!done())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void row(const char* what, double ours, double theirs)
{
  std::printf("%-16s shell list %9.1f ms   QFileSystemModel %9.1f ms   ratio %.2f\n", what, ours,
              theirs, theirs > 0 ? ours / theirs : 0.0);
}
} // namespace

int main(int argc, char* argv[])
{
  QApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/folder");
  QDir().mkpath(path);
  for (int i = 0; i < files; ++i) {
    QFile f(
        path +
        QStringLiteral("/file%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(i % 3 ? "txt" : "gif"));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray((i * 37) % 5000, 'x'));
  }

  TPTShellList list;
  list.Options &= ~ptsloDynamicRefresh;
  TPTShellLocator loc;
  loc.SetPath(path);
  list.SetFolder(&loc); // warms the folder

  QElapsedTimer t;
  t.start();
  list.RefreshList();
  const double ourFill = ms(t);

  QFileSystemModel model;
  t.restart();
  const QModelIndex root = model.setRootPath(path);
  waitFor([&] { return model.rowCount(root) >= files; });
  const double theirFill = ms(t);
  row("fill", ourFill, theirFill);

  const char* names[] = {"sort by name", "sort by size", "sort by type", "sort by modified"};
  for (int c = 0; c < 4; ++c) {
    t.restart();
    list.SetSortColumn(-(c + 1));
    list.SetSortColumn(c + 1);
    const double ours = ms(t) / 2;
    t.restart();
    model.sort(c, Qt::DescendingOrder);
    model.sort(c, Qt::AscendingOrder);
    const double theirs = ms(t) / 2;
    row(names[c], ours, theirs);
  }

  // 100 files change: 50 go, 50 come.
  for (int i = 0; i < 50; ++i) {
    QFile::remove(path + QStringLiteral("/file%1.%2")
                             .arg(i * 7, 5, 10, QLatin1Char('0'))
                             .arg((i * 7) % 3 ? "txt" : "gif"));
    QFile f(path + QStringLiteral("/new%1.txt").arg(i));
    f.open(QIODevice::WriteOnly);
  }
  t.restart();
  list.UpdateItems();
  const double ourRefresh = ms(t);
  t.restart();
  waitFor([&] {
    return model.index(path + QStringLiteral("/new49.txt")).isValid() &&
           !model.index(path + QStringLiteral("/file00000.gif")).isValid();
  });
  const double theirRefresh = ms(t);
  row("refresh", ourRefresh, theirRefresh);
  std::printf("items listed: %d (QFileSystemModel %d)\n", list.count(), model.rowCount(root));
  return 0;
}
