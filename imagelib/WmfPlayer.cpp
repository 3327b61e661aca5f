/*
 * Parses a Windows metafile from bytes and replays its records through a QPainter that records
 * into a QPicture. PlayWmf reads an optional placeable header and the 18-byte standard header,
 * then takes the picture size from the placeable bounds at 96 pixels per inch or, failing that,
 * from a first walk over the records for the window extent. It then makes a Player and feeds it
 * each record's parameters through a bounds-checked Params view. Player keeps the current drawing
 * state, a stack of saved states and a table of object slots that create records fill and that
 * select and delete records use. ReadWmfFile loads a whole file within size limits and hands it to
 * PlayWmf.
 */
#include "imagelib/WmfPlayer.h"
#include "platform/WholeFile.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QtEndian>

#include <cerrno>

#include <optional>
#include <variant>
#include <vector>

namespace {

// The first four bytes must hold this value, read little-endian, before the 22-byte placeable
// header is taken.
constexpr quint32 kPlaceableKey = 0x9AC6CDD7;

// Record functions played.
enum : quint16 {
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_SETBKMODE = 0x0102,
  META_SETPOLYFILLMODE = 0x0106,
  META_RESTOREDC = 0x0127,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_DELETEOBJECT = 0x01F0,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_ELLIPSE = 0x0418,
  META_RECTANGLE = 0x041B,
  META_SETPIXEL = 0x041F,
  META_TEXTOUT = 0x0521,
  META_POLYPOLYGON = 0x0538,
  META_ROUNDRECT = 0x061C,
  META_EXTTEXTOUT = 0x0A32,
  META_DIBSTRETCHBLT = 0x0B41,
  META_STRETCHDIB = 0x0F43,
};

// Records that make an object of a kind not played: they still take a slot.
bool createsOtherObject(quint16 f)
{
  // Each of these gets an Other placeholder, because add() fills the first empty slot. Skipping
  // them would shift the index of every later object, and later select records would pick the
  // wrong one.
  return f == 0x00F7 /* palette */ || f == 0x01F9 /* pattern brush */ ||
         f == 0x0142 /* DIB pattern brush */ || f == 0x06FF /* region */;
}

QColor colourRef(quint32 c)
{
  // The low byte is red, then green, then blue: 0x00FF8000 gives red 0, green 128, blue 255.
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Bounds-checked little-endian reads from one record's parameters.
class Params {
public:
  Params(const uchar* p, qsizetype size) : m_p(p), m_size(size) {}
  qsizetype size() const { return m_size; }
  bool has(qsizetype offset, qsizetype bytes) const
  {
    // Offsets count from the start of the parameters, after the record's 6-byte header. In 6 bytes
    // of parameters, 2 bytes at offset 4 pass and 2 bytes at offset 5 fail.
    return offset >= 0 && bytes >= 0 && offset + bytes <= m_size;
  }
  qint16 s16(qsizetype offset) const
  {
    // A read past the end gives 0 instead of failing, so a short record plays with zero
    // coordinates. Only the counted point and text records check their lengths and report damage.
    return has(offset, 2) ? qFromLittleEndian<qint16>(m_p + offset) : 0;
  }
  quint16 u16(qsizetype offset) const { return quint16(s16(offset)); }
  quint32 u32(qsizetype offset) const
  {
    return has(offset, 4) ? qFromLittleEndian<quint32>(m_p + offset) : 0;
  }
  QByteArray bytes(qsizetype offset, qsizetype n) const
  {
    return has(offset, n) ? QByteArray(reinterpret_cast<const char*>(m_p + offset), n)
                          : QByteArray();
  }

private:
  const uchar* m_p;
  qsizetype m_size;
};

// Selecting this object changes nothing, but it holds its slot until a delete record frees it.
struct Other {};
using Object = std::variant<QPen, QBrush, QFont, Other>;

// The state a SAVEDC copies and a RESTOREDC brings back. It includes the window origin and extent
// that applyWindow turns into the painter's transform.
struct DcState {
  // In Qt, width 0 is the cosmetic one-pixel pen, so default lines stay one pixel wide under any
  // window scaling.
  QPen pen = QPen(Qt::black, 0);
  QBrush brush = QBrush(Qt::white);
  QFont font;
  QColor textColour = Qt::black;
  QColor bkColour = Qt::white;
  bool opaque = true;
  Qt::FillRule fill = Qt::OddEvenFill;
  quint16 textAlign = 0;
  QPoint position;
  QPoint org;
  QSize ext;
};

// A DIB as a record carries it, made a BMP file for Qt's reader.
QImage dibImage(const QByteArray& dib)
{
  // 16 bytes is the least from which both the header size and, for a 12-byte header, its bit count
  // at offset 10 can be read.
  if (dib.size() < 16)
    return QImage();
  const auto* d = reinterpret_cast<const uchar*>(dib.constData());
  const quint32 headerSize = qFromLittleEndian<quint32>(d);
  if (headerSize < 12 || headerSize > quint32(dib.size()))
    return QImage();
  // Counts the colour table entries between the header and the pixels so the pixel offset can be
  // written. A 40-byte header at 8 bits with 0 at offset 32 gives 256 entries of 4 bytes, so the
  // offset is 14 + 40 + 1024 = 1078.
  quint32 colours = 0;
  quint32 entry = 4;
  // A 12-byte header has 3-byte entries and no count field, so its table is taken as full for its
  // depth.
  if (headerSize == 12) {
    const quint16 bits = qFromLittleEndian<quint16>(d + 10);
    entry = 3;
    colours = bits <= 8 ? (1u << bits) : 0;
  } else if (dib.size() >= 36) {
    const quint16 bits = qFromLittleEndian<quint16>(d + 14);
    colours = qFromLittleEndian<quint32>(d + 32);
    if (colours == 0 && bits <= 8)
      colours = 1u << bits;
    if (colours > 256)
      return QImage();
    // Three masks follow a 40-byte header with this compression; they are counted as three more
    // 4-byte entries.
    if (headerSize == 40 && qFromLittleEndian<quint32>(d + 16) == 3 /* bit fields */)
      colours += 3;
  }
  const quint64 offset = 14ull + headerSize + quint64(colours) * entry;
  // Prepends a 14-byte file header: the 'BM' mark, the total size at offset 2 and the pixel offset
  // at offset 10, with the rest left zero.
  QByteArray file(14, '\0');
  auto* f = reinterpret_cast<uchar*>(file.data());
  f[0] = 'B';
  f[1] = 'M';
  qToLittleEndian<quint32>(quint32(14 + dib.size()), f + 2);
  qToLittleEndian<quint32>(quint32(std::min<quint64>(offset, 0xFFFFFFFFu)), f + 10);
  file += dib;
  return QImage::fromData(file, "BMP");
}

// Replays records onto one painter. The painter's transform maps window units onto the picture's
// pixels, and each shape takes its pen, brush and background from m_dc through prepare.
class Player {
public:
  Player(QPainter& p, const QSize& size) : m_p(p), m_size(size) {}

  void setWindow(const QPoint& org, const QSize& ext)
  {
    m_dc.org = org;
    m_dc.ext = ext;
    applyWindow();
  }

  // Returns false only for counted records whose counts run past the record; PlayWmf reports that
  // as damage. Unknown functions reach default and return true.
  bool play(quint16 function, const Params& a)
  {
    switch (function) {
    case META_SAVEDC:
      // Saves are capped at 1024, so a long run of SAVEDC records cannot grow the stack without
      // bound. Further saves are ignored, while restores still pop.
      if (m_saved.size() < 1024)
        m_saved.push_back(m_dc);
      break;
    case META_RESTOREDC:
      if (!m_saved.empty()) {
        m_dc = m_saved.back();
        m_saved.pop_back();
        // The restored state carries its own origin and extent, so the transform has to be
        // rebuilt.
        applyWindow();
      }
      break;
    case META_SETBKMODE:
      // Only mode 2 is opaque; any other value means transparent.
      m_dc.opaque = a.u16(0) == 2;
      break;
    case META_SETPOLYFILLMODE:
      m_dc.fill = a.u16(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill;
      break;
    case META_SETTEXTALIGN:
      m_dc.textAlign = a.u16(0);
      break;
    case META_SETBKCOLOR:
      m_dc.bkColour = colourRef(a.u32(0));
      break;
    case META_SETTEXTCOLOR:
      m_dc.textColour = colourRef(a.u32(0));
      break;
    case META_SETWINDOWORG:
      // Coordinates are stored y first and then x, so offset 2 holds x and offset 0 holds y.
      m_dc.org = QPoint(a.s16(2), a.s16(0));
      applyWindow();
      break;
    case META_SETWINDOWEXT:
      m_dc.ext = QSize(a.s16(2), a.s16(0));
      applyWindow();
      break;
    case META_MOVETO:
      m_dc.position = QPoint(a.s16(2), a.s16(0));
      break;
    case META_LINETO: {
      const QPoint to(a.s16(2), a.s16(0));
      // A line is never filled, so prepare clears the brush.
      prepare(false);
      m_p.drawLine(m_dc.position, to);
      m_dc.position = to;
      break;
    }
    case META_SETPIXEL:
      // The pixel's colour is in the record, at offset 0, with y at 4 and x at 6, so the pen and
      // brush state is not used.
      m_p.fillRect(QRect(a.s16(6), a.s16(4), 1, 1), colourRef(a.u32(0)));
      break;
    case META_RECTANGLE:
      prepare(true);
      m_p.drawRect(box(a, 0));
      break;
    case META_ELLIPSE:
      prepare(true);
      m_p.drawEllipse(box(a, 0));
      break;
    case META_ROUNDRECT:
      prepare(true);
      // The corner ellipse's width and height are halved into Qt's radii, and the box follows them
      // at offset 4.
      m_p.drawRoundedRect(box(a, 4), a.s16(2) / 2.0, a.s16(0) / 2.0);
      break;
    case META_POLYGON:
    case META_POLYLINE: {
      const int n = a.s16(0);
      // A count n needs 4n bytes of x,y pairs after the 2-byte count; a negative or overlong count
      // fails the whole file.
      if (n < 0 || !a.has(2, qsizetype(n) * 4))
        return false;
      const QPolygon poly = points(a, 2, n);
      prepare(function == META_POLYGON);
      if (function == META_POLYGON)
        m_p.drawPolygon(poly, m_dc.fill);
      else
        m_p.drawPolyline(poly);
      break;
    }
    case META_POLYPOLYGON: {
      const int polys = a.s16(0);
      if (polys < 0 || !a.has(2, qsizetype(polys) * 2))
        return false;
      // The layout is the polygon count, then one point count per polygon, then all the points in
      // turn. at walks the points as each polygon's count is used up.
      qsizetype at = 2 + qsizetype(polys) * 2;
      QPainterPath path;
      path.setFillRule(m_dc.fill);
      for (int i = 0; i < polys; ++i) {
        const int n = a.s16(2 + i * 2);
        if (n < 0 || !a.has(at, qsizetype(n) * 4))
          return false;
        QPolygon poly = points(a, at, n);
        // Each polygon is closed back to its first point so the pen also draws the closing edge.
        if (!poly.isEmpty())
          poly << poly.first();
        path.addPolygon(poly);
        at += qsizetype(n) * 4;
      }
      prepare(true);
      m_p.drawPath(path);
      break;
    }
    case META_TEXTOUT: {
      const int n = a.s16(0);
      if (n < 0 || !a.has(2, n))
        return false;
      // The string is padded to an even length, and y and x follow it: a 5-byte string puts y at
      // 2+5+1 = 8 and x at 10.
      const qsizetype after = 2 + n + (n % 2);
      text(QPoint(a.s16(after + 2), a.s16(after)), a.bytes(2, n));
      break;
    }
    case META_EXTTEXTOUT: {
      const QPoint at(a.s16(2), a.s16(0));
      const int n = a.s16(4);
      const quint16 options = a.u16(6);
      // When option bit 0x0002 or 0x0004 is set, 8 more bytes come before the string, so it starts
      // at 16 instead of 8.
      const qsizetype from = (options & 0x0006) ? 16 : 8;
      if (n < 0 || !a.has(from, n))
        return false;
      text(at, a.bytes(from, n));
      break;
    }
    case META_STRETCHDIB: {
      // Both rectangles are stored as height, width, y, x, with the destination after the source;
      // the DIB takes the rest of the record from offset 22.
      const QRect src(a.s16(12), a.s16(10), a.s16(8), a.s16(6));
      const QRect dst(a.s16(20), a.s16(18), a.s16(16), a.s16(14));
      blit(dst, src, a.bytes(22, a.size() - 22));
      break;
    }
    case META_DIBSTRETCHBLT: {
      if (a.size() <= 20) // a pattern fill without a bitmap
        break;
      const QRect src(a.s16(10), a.s16(8), a.s16(6), a.s16(4));
      const QRect dst(a.s16(18), a.s16(16), a.s16(14), a.s16(12));
      blit(dst, src, a.bytes(20, a.size() - 20));
      break;
    }
    case META_SELECTOBJECT: {
      // An index out of range or an emptied slot is ignored, leaving the current pen, brush and
      // font. An Other object selects nothing.
      const int i = a.u16(0);
      if (i < int(m_objects.size()) && m_objects[size_t(i)]) {
        const Object& o = *m_objects[size_t(i)];
        if (auto* pen = std::get_if<QPen>(&o))
          m_dc.pen = *pen;
        else if (auto* brush = std::get_if<QBrush>(&o))
          m_dc.brush = *brush;
        else if (auto* font = std::get_if<QFont>(&o))
          m_dc.font = *font;
      }
      break;
    }
    case META_DELETEOBJECT: {
      const int i = a.u16(0);
      // Deleting empties the slot, so the next create record reuses it.
      if (i < int(m_objects.size()))
        m_objects[size_t(i)].reset();
      break;
    }
    case META_CREATEPENINDIRECT: {
      // The low four bits pick the style: 5 maps to NoPen, and 6 or above falls back to solid.
      const int style = a.u16(0) & 0x0F;
      QPen pen(colourRef(a.u32(6)), std::max<int>(a.s16(2), 0));
      // Widths 0 and 1 are drawn cosmetic, one pixel at any scale; wider pens scale with the
      // window transform.
      pen.setCosmetic(a.s16(2) <= 1);
      static const Qt::PenStyle styles[] = {Qt::SolidLine,   Qt::DashLine,       Qt::DotLine,
                                            Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen};
      pen.setStyle(style < 6 ? styles[style] : Qt::SolidLine);
      add(pen);
      break;
    }
    case META_CREATEBRUSHINDIRECT: {
      const quint16 style = a.u16(0);
      const QColor c = colourRef(a.u32(2));
      static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                               Qt::FDiagPattern, Qt::BDiagPattern,
                                               Qt::CrossPattern, Qt::DiagCrossPattern};
      const quint16 hatch = a.u16(6);
      // Style 1 gives a hollow brush. Style 2 gives a hatched brush whose hatch index picks the
      // pattern, with solid for an index out of range. Any other style gives a solid brush.
      if (style == 1)
        add(QBrush(Qt::NoBrush));
      else if (style == 2)
        add(QBrush(c, hatch < 6 ? hatches[hatch] : Qt::SolidPattern));
      else
        add(QBrush(c));
      break;
    }
    case META_CREATEFONTINDIRECT: {
      QFont font;
      const int height = a.s16(0);
      // The sign of the height is dropped and the result clamped to 1..4000 pixels, so a height of
      // 0 becomes 1.
      font.setPixelSize(std::clamp(std::abs(height), 1, 4000));
      font.setWeight(a.s16(8) >= 600 ? QFont::Bold : QFont::Normal);
      // The italic, underline and strike-out flags are the first three of the eight bytes at
      // offset 10. The face name follows at 18, up to 32 bytes, cut at its first NUL.
      const QByteArray rest = a.bytes(10, std::min<qsizetype>(a.size() - 10, 8));
      font.setItalic(rest.size() > 0 && rest[0] != 0);
      font.setUnderline(rest.size() > 1 && rest[1] != 0);
      font.setStrikeOut(rest.size() > 2 && rest[2] != 0);
      QByteArray face = a.bytes(18, std::min<qsizetype>(a.size() - 18, 32));
      face.truncate(face.indexOf('\0') < 0 ? face.size() : face.indexOf('\0'));
      if (!face.isEmpty())
        font.setFamily(QString::fromLatin1(face));
      // Escapement is held on the player, not in m_dc, so save and restore records leave it as it
      // is. text() rotates by it in tenths of a degree.
      m_escapement = a.s16(4);
      add(font);
      break;
    }
    default:
      if (createsOtherObject(function))
        add(Other{});
      break;
    }
    return true;
  }

  // Must run before play: add() never grows the table, so the header's object count fixes how many
  // slots there are, and creates past that count are dropped.
  void setObjectCount(int n) { m_objects.resize(size_t(n)); }

private:
  void applyWindow()
  {
    QTransform t;
    // A zero extent falls back to the picture size, so the scale is 1 instead of a division by
    // zero. Points are first moved by the negated origin and then scaled: a 1000x500 extent on a
    // 500x250 picture scales by 0.5.
    const double ew = m_dc.ext.width() ? m_dc.ext.width() : m_size.width();
    const double eh = m_dc.ext.height() ? m_dc.ext.height() : m_size.height();
    t.scale(m_size.width() / ew, m_size.height() / eh);
    t.translate(-m_dc.org.x(), -m_dc.org.y());
    m_p.setTransform(t);
  }

  void prepare(bool filled)
  {
    m_p.setPen(m_dc.pen);
    m_p.setBrush(filled ? m_dc.brush : QBrush(Qt::NoBrush));
    m_p.setBackgroundMode(m_dc.opaque ? Qt::OpaqueMode : Qt::TransparentMode);
    m_p.setBackground(m_dc.bkColour);
  }

  static QRect box(const Params& a, qsizetype at)
  {
    // Rectangle records list bottom, right, top, left. min and max put reversed corners in order,
    // and the -1 makes right and bottom exclusive: left 0, top 0, right 10, bottom 5 give a 10x5
    // QRect.
    const int bottom = a.s16(at), right = a.s16(at + 2), top = a.s16(at + 4), left = a.s16(at + 6);
    return QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                 QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
  }

  static QPolygon points(const Params& a, qsizetype at, int n)
  {
    QPolygon poly;
    poly.reserve(n);
    for (int i = 0; i < n; ++i)
      poly << QPoint(a.s16(at + i * 4), a.s16(at + i * 4 + 2));
    return poly;
  }

  void add(const Object& o)
  {
    // Takes the lowest empty slot, matching the indexes that select and delete records use; with
    // no empty slot the object is dropped.
    for (auto& slot : m_objects) {
      if (!slot) {
        slot = o;
        return;
      }
    }
  }

  void text(const QPoint& at, const QByteArray& bytes)
  {
    // Each byte becomes one Latin-1 character.
    const QString s = QString::fromLatin1(bytes);
    m_p.save();
    m_p.setFont(m_dc.font);
    const QFontMetrics fm(m_dc.font);
    m_p.translate(at);
    m_p.rotate(-m_escapement / 10.0);
    const int w = fm.horizontalAdvance(s);
    int x = 0;
    // (textAlign & 6) == 6 centres the string on the point, and bit 2 alone puts its right end
    // there; otherwise its left end is there. Vertically the default puts the top at the point,
    // 0x18 the baseline, and 0x08 alone the bottom.
    if ((m_dc.textAlign & 0x0006) == 6)
      x = -w / 2;
    else if (m_dc.textAlign & 0x0002)
      x = -w;
    int y = fm.ascent(); // top
    if ((m_dc.textAlign & 0x0018) == 0x0018)
      y = 0; // baseline
    else if (m_dc.textAlign & 0x0008)
      y = -fm.descent(); // bottom
    // In opaque mode a box as wide as the text's advance and as tall as its line is filled with
    // the background colour first.
    if (m_dc.opaque)
      m_p.fillRect(QRect(x, y - fm.ascent(), w, fm.height()), m_dc.bkColour);
    m_p.setPen(m_dc.textColour);
    m_p.drawText(x, y, s);
    m_p.restore();
  }

  void blit(const QRect& dst, const QRect& src, const QByteArray& dib)
  {
    // A DIB that Qt cannot read is skipped without failing the file. Both rectangles are
    // normalised because the signed fields can give negative sizes.
    const QImage image = dibImage(dib);
    if (image.isNull())
      return;
    m_p.drawImage(QRectF(dst.normalized()), image, QRectF(src.normalized()));
  }

  QPainter& m_p;
  QSize m_size;
  DcState m_dc;
  std::vector<DcState> m_saved;
  // One optional per slot; an empty one is free.
  std::vector<std::optional<Object>> m_objects;
  int m_escapement = 0;
};

} // namespace

bool PlayWmf(const QByteArray& data, QPicture& drawing, QSize& size, QString& error)
{
  const auto* d = reinterpret_cast<const uchar*>(data.constData());
  const qsizetype n = data.size();
  qsizetype at = 0;
  bool placeable = false;
  QRect bounds;
  int inch = 0;
  // The placeable header is 22 bytes, with the bounds at 6..13 and units per inch at 14; the
  // standard header starts after it.
  if (n >= 22 && qFromLittleEndian<quint32>(d) == kPlaceableKey) {
    placeable = true;
    const int left = qFromLittleEndian<qint16>(d + 6), top = qFromLittleEndian<qint16>(d + 8),
              right = qFromLittleEndian<qint16>(d + 10), bottom = qFromLittleEndian<qint16>(d + 12);
    bounds = QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                   QSize(std::abs(right - left), std::abs(bottom - top)));
    inch = qFromLittleEndian<quint16>(d + 14);
    at = 22;
  }
  if (n - at < 18) {
    error = "the file is too short for a metafile";
    return false;
  }
  const quint16 type = qFromLittleEndian<quint16>(d + at);
  const quint16 headerWords = qFromLittleEndian<quint16>(d + at + 2);
  const quint16 objects = qFromLittleEndian<quint16>(d + at + 10);
  // The standard header must have type 1 or 2 and a size of 9 words; its object count sits at
  // offset 10.
  if ((type != 1 && type != 2) || headerWords != 9) {
    error = "the file is not a Windows metafile";
    return false;
  }
  at += 18;
  const qsizetype firstRecord = at;

  // The picture's size: the placeable header's, else the first window
  // extent, one pixel per unit.
  QPoint org = bounds.topLeft();
  QSize ext = bounds.size();
  if (placeable && inch > 0) {
    // Bounds in the header's units become 96-per-inch pixels: 2880 units at 1440 per inch give
    // 192. The qint64 keeps the product from overflowing.
    size = QSize(int(qint64(bounds.width()) * 96 / inch), int(qint64(bounds.height()) * 96 / inch));
  } else {
    bool haveExt = false;
    // A first walk that only reads window records. The first extent wins, and the origin is the
    // last one seen before the walk stops. A bad record length only ends this walk; the playing
    // loop reports it.
    for (qsizetype r = at; r + 6 <= n;) {
      const quint32 words = qFromLittleEndian<quint32>(d + r);
      const quint16 f = qFromLittleEndian<quint16>(d + r + 4);
      if (words < 3 || quint64(words) * 2 > quint64(n - r) || f == META_EOF)
        break;
      if (f == META_SETWINDOWEXT && words >= 5 && !haveExt) {
        ext = QSize(qFromLittleEndian<qint16>(d + r + 8), qFromLittleEndian<qint16>(d + r + 6));
        haveExt = true;
      } else if (f == META_SETWINDOWORG && words >= 5) {
        org = QPoint(qFromLittleEndian<qint16>(d + r + 8), qFromLittleEndian<qint16>(d + r + 6));
      }
      r += qsizetype(words) * 2;
    }
    // A negative extent flips the drawing, so the picture size takes its absolute value.
    size = QSize(std::abs(ext.width()), std::abs(ext.height()));
  }
  if (size.width() < 1 || size.height() < 1) {
    error = "the metafile gives no picture size";
    return false;
  }
  if (size.width() > WmfMaxSide || size.height() > WmfMaxSide)
    size.scale(WmfMaxSide, WmfMaxSide, Qt::KeepAspectRatio);

  drawing = QPicture();
  QPainter p(&drawing);
  p.setClipRect(QRect(QPoint(0, 0), size));
  Player player(p, size);
  player.setObjectCount(objects);
  // The window is set before any record is played, so a file that never sets its origin or extent
  // still maps onto size.
  player.setWindow(org, ext);
  for (at = firstRecord; at + 6 <= n;) {
    const quint32 words = qFromLittleEndian<quint32>(d + at);
    const quint16 f = qFromLittleEndian<quint16>(d + at + 4);
    if (f == META_EOF)
      break;
    // Unlike the first walk, a bad record length here fails the whole read.
    if (words < 3 || quint64(words) * 2 > quint64(n - at)) {
      error = "the metafile is damaged";
      return false;
    }
    // Params excludes the 6-byte size-and-function header, so parameter offsets start at 0.
    if (!player.play(f, Params(d + at + 6, qsizetype(words) * 2 - 6))) {
      error = "the metafile is damaged";
      return false;
    }
    at += qsizetype(words) * 2;
  }
  // Ends the recording so the QPicture holds the finished drawing.
  p.end();
  return true;
}

bool ReadWmfFile(const QString& fileName, QPicture& drawing, QSize& size, QString& error)
{
  // Only a regular file of sane size: a FIFO would hang the read.
  static_assert(WmfMaxBytes <= platform::maxWholeFileSize);
  QByteArray bytes;
  int errorCode = 0;
  if (!platform::readWholeFile(fileName, bytes, &error, &errorCode)) {
    // EFBIG from readWholeFile gives the same message as the WmfMaxBytes check.
    error = errorCode == EFBIG ? QStringLiteral("the file is too large")
                               : platform::wholeFileFailure(errorCode);
    return false;
  }
  if (bytes.size() > WmfMaxBytes) {
    error = "the file is too large";
    return false;
  }
  return PlayWmf(bytes, drawing, size, error);
}
