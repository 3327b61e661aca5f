#pragma once

#include "platform/LocalServer.h"

#include <QPointer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

// A clock for the socket servers of this process that moves only when the
// test moves it: pauses and idle limits run by steps, never by waiting.
class SteppedClock : public platform::ipc::ServerClock {
public:
  SteppedClock() { platform::ipc::ServerClock::set(this); }
  ~SteppedClock() override { platform::ipc::ServerClock::set(nullptr); }
  SteppedClock(const SteppedClock&) = delete;
  SteppedClock& operator=(const SteppedClock&) = delete;

  qint64 now() override { return m_now; }
  void after(qint64 ms, QObject* context, std::function<void()> f) override
  {
    m_due.push_back({m_now + std::max<qint64>(0, ms), m_serial++, context, std::move(f)});
  }

  // Moves time on by ms, running in order what falls due on the way. Code
  // that keeps asking to be called again at the same moment (a check that
  // finds its time not yet come when it has) would hold the test for ever:
  // that fails the test instead.
  void advance(qint64 ms)
  {
    const qint64 end = m_now + ms;
    int atSameMoment = 0;
    for (;;) {
      auto first = std::min_element(m_due.begin(), m_due.end(), [](const Due& a, const Due& b) {
        return a.at != b.at ? a.at < b.at : a.serial < b.serial;
      });
      if (first == m_due.end() || first->at > end)
        break;
      Due due = std::move(*first);
      m_due.erase(first);
      atSameMoment = due.at > m_now ? 0 : atSameMoment + 1;
      if (atSameMoment > maxCallsAtOneMoment) {
        QTest::qFail("calls keep falling due at the same moment of the stepped clock", __FILE__,
                     __LINE__);
        m_due.clear();
        break;
      }
      m_now = std::max(m_now, due.at);
      if (due.context)
        due.f();
    }
    m_now = end;
  }

  // Calls waiting to fall due whose receiver still exists.
  int waiting() const
  {
    return int(std::count_if(m_due.begin(), m_due.end(),
                             [](const Due& d) { return !d.context.isNull(); }));
  }

  // More than this many calls at one moment is code that asks again and
  // again without time moving.
  static constexpr int maxCallsAtOneMoment = 100000;

private:
  struct Due {
    qint64 at;
    qint64 serial;
    QPointer<QObject> context;
    std::function<void()> f;
  };
  std::vector<Due> m_due;
  qint64 m_now = 1000000;
  qint64 m_serial = 0;
};
