// Fill, sort and refresh of the shell list against QFileSystemModel on the
// same warm folder, printed as ratios (ours / QFileSystemModel: at most 1.0
// is the goal). The folder lives in a private temporary folder. Each sort
// is also checked: the list's order must be the folder's own compare, and
// how far it agrees with QFileSystemModel's order is printed.
#include <shell/ShellList.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include <algorithm>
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

double row(const char* what, double ours, double theirs)
{
  const double ratio = theirs > 0 ? ours / theirs : 0.0;
  std::printf("%-16s shell list %9.1f ms   QFileSystemModel %9.1f ms   ratio %.2f\n", what, ours,
              theirs, ratio);
  return ratio;
}

// The goal for every sort, loaded machine included.
constexpr double kSortGoal = 0.8;
// Whether the list's rows are in the order the folder's own compare gives,
// pair by pair (the list sorts by keys; they must agree with it).
bool sortedByFolder(TPTShellList& list, int column, bool descending)
{
  ShellFolderPtr folder = list.shellFolder();
  for (int r = 1; r < list.count(); ++r) {
    const short order = compareOrder(
        folder->CompareIDs(column, list.ItemData(r - 1)->RelIdList, list.ItemData(r)->RelIdList));
    if (descending ? order < 0 : order > 0) {
      std::printf("  out of order at row %d: %s before %s\n", r,
                  qPrintable(list.ItemData(r - 1)->DisplayName()),
                  qPrintable(list.ItemData(r)->DisplayName()));
      return false;
    }
  }
  return true;
}

// How far the two ascending orders agree; they differ only where the two
// break ties differently (QFileSystemModel compares names naturally and
// times to the millisecond).
void orderAgreement(TPTShellList& list, QFileSystemModel& model, const QModelIndex& root)
{
  const int n = std::min(list.count(), model.rowCount(root));
  int same = 0, firstDiff = -1;
  for (int r = 0; r < n; ++r) {
    if (list.ItemData(r)->DisplayName() == model.index(r, 0, root).data().toString())
      ++same;
    else if (firstDiff < 0)
      firstDiff = r;
  }
  std::printf("  same row in both orders: %d of %d", same, n);
  if (firstDiff >= 0)
    std::printf(" (first difference at row %d: %s / %s)", firstDiff,
                qPrintable(list.ItemData(firstDiff)->DisplayName()),
                qPrintable(model.index(firstDiff, 0, root).data().toString()));
  std::printf("\n");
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

  // What QFileSystemModel already holds after its fill: reading every type
  // text and icon of it now costs next to nothing when the fill fetched them.
  t.restart();
  for (int r = 0; r < model.rowCount(root); ++r) {
    model.index(r, 2, root).data();
    model.index(r, 0, root).data(Qt::DecorationRole);
  }
  std::printf("(QFileSystemModel: all type texts and icons read after its fill in %.1f ms)\n",
              ms(t));

  const char* names[] = {"sort by name", "sort by size", "sort by type", "sort by modified"};
  bool allSorted = true;
  double worstSort = 0;
  for (int c = 0; c < 4; ++c) {
    t.restart();
    list.SetSortColumn(-(c + 1));
    const double first = ms(t);
    allSorted &= sortedByFolder(list, c, true);
    t.restart();
    list.SetSortColumn(c + 1);
    const double again = ms(t);
    allSorted &= sortedByFolder(list, c, false);
    t.restart();
    model.sort(c, Qt::DescendingOrder);
    model.sort(c, Qt::AscendingOrder);
    const double theirs = ms(t) / 2;
    worstSort = std::max(worstSort, row(names[c], (first + again) / 2, theirs));
    if (c == 2) {
      // Both read the types while they fill (ours with the other details of
      // each entry): like with like, fill and sort together too.
      std::printf("  %-14s first %.1f ms, again %.1f ms\n", "", first, again);
      row("fill+type sort", ourFill + first, theirFill + theirs);
    }
    orderAgreement(list, model, root);
  }
  std::printf("every order as the folder's compare answers it: %s\n", allSorted ? "yes" : "NO");
  std::printf("every sort at most %.2f of QFileSystemModel's time: %s (worst %.2f)\n", kSortGoal,
              worstSort <= kSortGoal ? "yes" : "NO", worstSort);

  // 100 files change: 50 go, 50 come.
  QStringList gone, come;
  for (int i = 0; i < 50; ++i) {
    gone.append(QStringLiteral("file%1.%2")
                    .arg(i * 7, 5, 10, QLatin1Char('0'))
                    .arg((i * 7) % 3 ? "txt" : "gif"));
    come.append(QStringLiteral("new%1.txt").arg(i));
    QFile::remove(path + '/' + gone.last());
    QFile f(path + '/' + come.last());
    f.open(QIODevice::WriteOnly);
  }
  t.restart();
  list.UpdateItems();
  const double ourRefresh = ms(t);
  // QFileSystemModel learns of the changes from its watcher and gathers on
  // its own thread (which may start while ours runs): its time runs until
  // every change shows.
  t.restart();
  waitFor([&] {
    for (const QString& n : come)
      if (!model.index(path + '/' + n).isValid())
        return false;
    for (const QString& n : gone)
      if (model.index(path + '/' + n).isValid())
        return false;
    return true;
  });
  const double theirRefresh = ms(t);
  row("refresh", ourRefresh, theirRefresh);
  QStringList ours, theirs;
  for (int r = 0; r < list.count(); ++r)
    ours.append(list.ItemData(r)->DisplayName());
  for (int r = 0; r < model.rowCount(root); ++r)
    theirs.append(model.index(r, 0, root).data().toString());
  ours.sort();
  theirs.sort();
  std::printf("items listed: %d (QFileSystemModel %d), the same names: %s\n", list.count(),
              model.rowCount(root), ours == theirs ? "yes" : "NO");
  return 0;
}
