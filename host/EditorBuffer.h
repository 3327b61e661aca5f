#pragma once

#include "HostDocument.h"
#include "LineIndex.h"

#include <QObject>

#include <optional>
#include <vector>

// The page shown in the window: its text exactly as it came (line ends
// included), the selection, the lines and the undo steps. The tools' calls
// and the user's input both act on it directly and at once; the page view
// only draws what of it can be seen, so that no call waits for a layout of
// the page or of a line, however long.
class EditorBuffer : public QObject, public DocumentBuffer {
  Q_OBJECT
public:
  explicit EditorBuffer(QObject* parent = nullptr);

  // --- the tools' and the document's side ---
  QString text() const override { return m_text; }
  void setText(const QString& text) override; // cursor to the start, unmodified, no undo
  int selectionStart() const override { return std::min(m_anchor, m_position); }
  int selectionLength() const override { return std::abs(m_position - m_anchor); }
  void setSelection(int start, int length) override; // clamped to the text
  void insert(int pos, const QString& text) override;
  void replaceSelection(const QString& text) override;
  void replaceAll(const QString& text) override;
  bool isModified() const override { return !m_clean || *m_clean != m_done; }
  void setModified(bool modified) override;

  // --- the user's side ---
  enum class EditKind {
    Typing,   // typed characters: one after another undo as one step
    Deleting, // Backspace or Delete: the same
    Other,    // paste, cut, drop, Enter, an input method's text
  };
  const QString& page() const { return m_text; }
  const LineIndex& lines() const { return m_lines; }
  int anchor() const { return m_anchor; }
  int position() const { return m_position; } // where the cursor stands
  // The user's selection: both ends moved off the middle of a "\r\n" pair
  // (to the "\r"); ends typing's run of one undo step.
  void select(int anchor, int position);
  // Puts text where [from, to) was (both moved off the middle of a "\r\n"),
  // its line ends made the page's own; the cursor ends after it.
  void userEdit(int from, int to, const QString& text, EditKind kind);
  QString selectedText() const; // line ends as "\n"

  bool canUndo() const { return m_done > 0; }
  bool canRedo() const { return m_done < m_steps.size(); }
  void undo();
  void redo();

  // The page's own line end: "\r\n" when it has one, else the first line
  // end it has ("\r" or "\n"), else "\n".
  QString lineEnd() const;
  // Where a cursor may stand: between two clusters of characters shown as
  // one (a letter and its marks, a flag, an emoji with its skin tone or
  // joined to others, a "\r\n" pair); otherwise moved back.
  int snapped(int pos) const;
  // One such cluster on or back.
  int nextPosition(int pos) const;
  int previousPosition(int pos) const;
  // What Backspace takes: one character back (a surrogate pair or a "\r\n"
  // whole), so that a mark typed last goes alone.
  int previousCharacter(int pos) const;
  // The start of the next word (or the line's end) and the start of this or
  // the previous word (or the line's start).
  int nextWord(int pos) const;
  int previousWord(int pos) const;

  // Stored undo steps take at most this many characters; the oldest go.
  static constexpr qint64 undoCharsLimit = 64 * 1024 * 1024;
  void setUndoCharsLimit(qint64 limit) { m_undoCharsLimit = limit; }

signals:
  // The text changed: `added` characters at from where `removed` were.
  void edited(int from, int removed, int added);
  // Every change of the text, a new text too, with the text itself: for
  // whoever is told what changed (a screen reader).
  void replaced(int from, const QString& removed, const QString& added);
  void textReset(); // a new text (open, new, close)
  void selectionChanged();
  void modificationChanged(bool modified);

private:
  struct Step {
    int at;
    QString removed;
    QString added;
    int anchorBefore, positionBefore;
    int anchorAfter, positionAfter;
    EditKind kind;
  };
  // Replaces [from, from + removed.size()) by added and records the step.
  void apply(int from, int removedLength, const QString& added, int anchorAfter, int positionAfter,
             EditKind kind);
  // removed is what the page holds at from (taken once, by the caller, for
  // the undo step): a second copy of a large selection costs as much again.
  void replaceText(int from, const QString& removed, const QString& added);
  void moveSelection(int anchor, int position);
  void emitModified(bool before);
  void trimSteps();
  // Off the middle of a "\r\n" pair or of a surrogate pair.
  int unitSnapped(int pos) const;
  // A position at or before pos where a cluster surely starts, near it.
  int clusterScanStart(int pos) const;

  QString m_text;
  LineIndex m_lines;
  int m_anchor = 0;
  int m_position = 0;
  std::vector<Step> m_steps;
  size_t m_done = 0;                 // steps [0, m_done) are in the text
  std::optional<size_t> m_clean = 0; // m_done when last unmodified
  qint64 m_stepChars = 0;
  bool m_mergeOpen = false; // the last step may take the next typing
  qint64 m_undoCharsLimit = undoCharsLimit;
};
