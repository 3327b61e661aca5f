#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {

// Late-bound automation between processes (stands in for COM). A server
// registers a programmatic identifier ("Tandril4.Plugin") in the runtime
// folder; a client creates an object by that identifier and calls methods by
// name. Method names match without regard to case. Arguments are strings,
// integers or booleans; by-reference arguments come back updated.

class AutomationError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class AutomationObject {
public:
  // Connects to the server that registered progId; throws AutomationError
  // when none runs.
  static std::shared_ptr<AutomationObject> create(const QString& progId);
  ~AutomationObject();

  static constexpr int defaultTimeoutMs = 30000;
  static constexpr int noTimeout = -1; // for calls that wait on the user

  // Blocks in a nested event loop that excludes user input (windows still
  // repaint). A call of "forcesave", "opennewfile" or "TDRL_CREATENEWDOC",
  // which may wait on the user, never times out unless given a time-out of
  // its own. Throws AutomationError on an unknown method, a dead
  // server, a time-out or a malformed reply. Arguments are updated in place when the server changed
  // them (by-reference arguments).
  QVariant call(const QString& method, QVariantList& args, int timeoutMs = defaultTimeoutMs);

  // A time-out given on its own. A class rather than a plain int, so that an
  // empty argument list written as {} means the default time-out, not 0 ms.
  struct Timeout {
    constexpr Timeout(int ms = defaultTimeoutMs) : ms(ms) {}
    int ms;
  };
  QVariant call(const QString& method, Timeout timeout = {});

  QString progId() const;

private:
  struct Impl;
  explicit AutomationObject(std::unique_ptr<Impl> impl);
  // One sending of the call over the connection held now, and its answer.
  QVariant callOnce(const QString& method, QVariantList& args, int timeoutMs,
                    const QString& context);
  std::unique_ptr<Impl> d;
};

class AutomationServer : public QObject {
  Q_OBJECT
public:
  // A text result longer than this (a whole page) is encoded apart: once
  // for every caller that asks for the same text while it is unchanged (the
  // same shared string), and in steps of encodeStepLength characters, one
  // per turn of the server's clock, so other callers are answered between
  // them.
  static constexpr qsizetype sharedTextLength = 64 * 1024;
  static constexpr qsizetype encodeStepLength = 256 * 1024;

  // A method gets the arguments by reference; what it leaves in them goes
  // back to the caller. Throwing std::exception answers with its text as an
  // error.
  using Method = std::function<QVariant(QVariantList& args)>;

  explicit AutomationServer(const QString& progId, QObject* parent = nullptr);
  ~AutomationServer() override;

  void addMethod(const QString& name, Method method); // case-insensitive name
  // Sees every call as it arrives: the name as the caller spelled it and the
  // arguments before the method runs (unknown methods too).
  using Observer = std::function<void(const QString& name, const QVariantList& args)>;
  void setCallObserver(Observer observer);
  bool start(); // false (and errorString()) when it cannot listen
  QString errorString() const { return m_error; }

private:
  struct Impl;
  std::unique_ptr<Impl> d;
  QString m_error;
};

} // namespace platform
