/*
 * Reads an ASCII DXF drawing into a list of entities and renders it onto a white picture. Lexer
 * splits the text into group-code and value pairs, and parse runs a small state machine over
 * sections and entities, collecting lines, circles, arcs, polylines and text into a Drawing along
 * with any header extents. frameOf picks the box to show and a scale that makes the longer side
 * kDxfLongSide pixels. decodeDxf paints the entities with QPainter, clipping segments first, and
 * copies the pixels into an Rgb. dxfInfo runs the same parse and frame without drawing, so it
 * reports the size decodeDxf renders at.
 */
#include "Dxf.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velm {

namespace {

// The limits keep memory and drawing time bounded; entities and vertices beyond them are quietly
// dropped.
constexpr size_t kMaxEntities = 200000;
constexpr size_t kMaxVertices = 1000000;
constexpr size_t kMaxText = 256;
constexpr int kMaxTextsDrawn = 5000; // text is by far the slowest to draw

struct Point {
  double x = 0, y = 0;
};

// points holds two ends for Line, one centre or anchor for Circle, Arc and Text, and any number
// for Poly. Angles are in degrees, and colour 7 is drawn black.
struct Entity {
  enum Kind { Line, Circle, Arc, Poly, Text } kind = Line;
  int colour = 7;
  std::vector<Point> points;
  double radius = 0, start = 0, end = 360;
  bool closed = false;
  std::string text;
  double height = 1, rotation = 0;
};

struct Drawing {
  bool complete = false; // the closing EOF was seen
  bool haveMin = false, haveMax = false;
  Point extMin, extMax;
  std::vector<Entity> entities;
  size_t vertices = 0;
};

struct Pair {
  int code;
  std::string value;
};

// Group code / value pairs, one per two lines.
class Lexer {
public:
  // Keeps raw pointers into the caller's buffer, which must outlive the lexer.
  Lexer(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  // Reads a code line and a value line. It fails at the end of the data, on a code that is not
  // wholly numeric, or on one outside -5..1071; any failure ends parsing, and the rest of the file
  // is ignored.
  bool next(Pair& pair)
  {
    std::string codeLine;
    if (!line(codeLine) || !line(pair.value))
      return false;
    char* stop = nullptr;
    const long code = std::strtol(codeLine.c_str(), &stop, 10);
    if (stop == codeLine.c_str() || *stop || code < -5 || code > 1071)
      return false;
    pair.code = int(code);
    return true;
  }

private:
  // Splits on '\n', strips a trailing CR, spaces and tabs, and leading spaces and tabs, and keeps
  // at most 4096 bytes. A last line without a newline is still returned.
  bool line(std::string& out)
  {
    if (p_ >= end_)
      return false;
    const uint8_t* start = p_;
    while (p_ < end_ && *p_ != '\n')
      ++p_;
    const uint8_t* stop = p_;
    if (p_ < end_)
      ++p_;
    while (stop > start && (stop[-1] == '\r' || stop[-1] == ' ' || stop[-1] == '\t'))
      --stop;
    while (start < stop && (*start == ' ' || *start == '\t'))
      ++start;
    out.assign(reinterpret_cast<const char*>(start), std::min<size_t>(size_t(stop - start), 4096));
    return true;
  }
  const uint8_t* p_;
  const uint8_t* end_;
};

// Accepts a leading number even with trailing text ("3.5x" gives 3.5), but rejects no digits,
// infinities, NaN and magnitudes of 1e15 or more.
bool number(const std::string& s, double& v)
{
  char* stop = nullptr;
  v = std::strtod(s.c_str(), &stop);
  return stop != s.c_str() && std::isfinite(v) && std::fabs(v) < 1e15;
}

// Returns 1 once any SECTION has been seen, even with no entities; binary DXF is refused as
// unsupported before any lexing.
int16_t parse(const uint8_t* data, size_t size, Drawing& d)
{
  static const char binary[] = "AutoCAD Binary DXF";
  if (size >= sizeof binary - 1 && std::memcmp(data, binary, sizeof binary - 1) == 0)
    return VELM_ERR_UNSUPPORTED;
  Lexer lex(data, size);
  Pair pair;
  std::string section;
  std::string headerVar;
  bool sawSection = false;
  bool inEntity = false;
  bool inPolyline = false; // POLYLINE ... VERTEX ... SEQEND
  Entity current;
  std::string type;

  // Commits the entity being read when the next code 0 arrives. VERTEX and POLYLINE stay open for
  // SEQEND, and shapes lacking required data are dropped, such as an arc of radius 0 or text with
  // an empty string.
  auto flush = [&]() {
    if (!inEntity)
      return;
    inEntity = false;
    if (type == "VERTEX")
      return; // already added to the open polyline
    if (type == "POLYLINE") {
      inPolyline = true;
      return; // completed by SEQEND
    }
    if (d.entities.size() >= kMaxEntities)
      return;
    const bool ok =
        (current.kind == Entity::Line && current.points.size() == 2) ||
        ((current.kind == Entity::Circle || current.kind == Entity::Arc) &&
         current.points.size() == 1 && current.radius > 0) ||
        (current.kind == Entity::Poly && current.points.size() >= 2) ||
        (current.kind == Entity::Text && current.points.size() == 1 && !current.text.empty());
    if (ok)
      d.entities.push_back(std::move(current));
  };

  while (lex.next(pair)) {
    const int c = pair.code;
    const std::string& v = pair.value;
    if (c == 0) {
      if (v == "SECTION") {
        flush();
        sawSection = true;
        section.clear();
        continue;
      }
      if (v == "ENDSEC" || v == "EOF") {
        flush();
        // A polyline still open when its section ends is kept if it has at least two points.
        if (inPolyline && d.entities.size() < kMaxEntities && current.points.size() >= 2)
          d.entities.push_back(std::move(current));
        inPolyline = false;
        section.clear();
        if (v == "EOF") {
          d.complete = true;
          break;
        }
        continue;
      }
      // Code-0 entries in other sections, such as tables or blocks, are ignored.
      if (section == "ENTITIES") {
        flush();
        type = v;
        // A VERTEX keeps current as the open polyline, so its 10/20 codes append points to it.
        if (inPolyline && v == "VERTEX") {
          inEntity = true;
          continue;
        }
        if (inPolyline) {
          // SEQEND (or anything else) closes the polyline.
          inPolyline = false;
          if (d.entities.size() < kMaxEntities && current.points.size() >= 2)
            d.entities.push_back(std::move(current));
          if (v == "SEQEND")
            continue;
        }
        // Unknown entity types leave inEntity false, so their codes are skipped until the next
        // code 0.
        current = Entity();
        inEntity = true;
        if (v == "LINE")
          current.kind = Entity::Line, current.points.resize(2);
        else if (v == "CIRCLE")
          current.kind = Entity::Circle, current.points.resize(1);
        else if (v == "ARC")
          current.kind = Entity::Arc, current.points.resize(1);
        else if (v == "LWPOLYLINE" || v == "POLYLINE")
          current.kind = Entity::Poly;
        else if (v == "TEXT" || v == "MTEXT")
          current.kind = Entity::Text, current.points.resize(1);
        else
          inEntity = false; // entities not drawn
      }
      continue;
    }
    // The section name is the first code 2 after SECTION; later code 2 values inside the section
    // do not replace it.
    if (c == 2 && section.empty() && sawSection) {
      section = v;
      continue;
    }
    if (section == "HEADER") {
      double x;
      if (c == 9)
        headerVar = v;
      else if ((c == 10 || c == 20) && number(v, x)) {
        // The reference is only written through for $EXTMIN or $EXTMAX, and have is set when the y
        // value (code 20) arrives.
        Point& p = headerVar == "$EXTMIN" ? d.extMin : d.extMax;
        if (headerVar == "$EXTMIN" || headerVar == "$EXTMAX") {
          (c == 10 ? p.x : p.y) = x;
          if (c == 20)
            (headerVar == "$EXTMIN" ? d.haveMin : d.haveMax) = true;
        }
      }
      continue;
    }
    if (!inEntity)
      continue;
    double x;
    if (c == 62) {
      current.colour = std::abs(std::atoi(v.c_str()));
      continue;
    }
    // LWPOLYLINE carries its own 10/20 pairs, and each VERTEX entity adds one more. Each 10 starts
    // a new point, and a 20 with no point before it is ignored.
    if (current.kind == Entity::Poly) {
      // The 10/20 of an old-style POLYLINE itself is a dummy point, not a
      // vertex; its vertices follow as VERTEX entities.
      if (type != "POLYLINE") {
        if (c == 10 && number(v, x) && d.vertices < kMaxVertices) {
          current.points.push_back({x, 0});
          ++d.vertices;
        } else if (c == 20 && number(v, x) && !current.points.empty()) {
          current.points.back().y = x;
        }
      }
      // Bit 1 of flag 70 closes the polyline; a VERTEX's own 70 flags are ignored.
      if (c == 70 && type != "VERTEX")
        current.closed = std::atoi(v.c_str()) & 1;
      continue;
    }
    const bool round = current.kind == Entity::Circle || current.kind == Entity::Arc;
    const bool text = current.kind == Entity::Text;
    if (c == 1) {
      if (text)
        current.text = v.substr(0, kMaxText);
      continue;
    }
    if (!number(v, x))
      continue;
    switch (c) {
    case 10:
      // points[0] exists here because every non-Poly kind was resized to at least one point.
      current.points[0].x = x;
      break;
    case 20:
      current.points[0].y = x;
      break;
    case 11:
    case 21:
      if (current.kind == Entity::Line)
        (c == 11 ? current.points[1].x : current.points[1].y) = x;
      break;
    case 40:
    case 50:
    case 51: {
      // Circles and arcs: radius, start and end angle; text: height and
      // rotation.
      double Entity::*field = nullptr;
      if (round)
        field = c == 40 ? &Entity::radius : c == 50 ? &Entity::start : &Entity::end;
      else if (text && c != 51)
        field = c == 40 ? &Entity::height : &Entity::rotation;
      if (field)
        current.*field = x;
      break;
    }
    }
  }
  flush();
  if (inPolyline && d.entities.size() < kMaxEntities && current.points.size() >= 2)
    d.entities.push_back(std::move(current));
  if (!sawSection)
    return VELM_ERR_SIGNATURE;
  return 1;
}

// The box in drawing units, the scale in pixels per unit, and the picture size in pixels.
struct Frame {
  double minX, minY, maxX, maxY, scale;
  int32_t w, h;
};

// Extents from the header, else from what is drawn.
int16_t frameOf(const Drawing& d, Frame& f)
{
  bool have = d.haveMin && d.haveMax && d.extMax.x >= d.extMin.x && d.extMax.y >= d.extMin.y &&
              (d.extMax.x > d.extMin.x || d.extMax.y > d.extMin.y);
  if (have) {
    f.minX = d.extMin.x;
    f.minY = d.extMin.y;
    f.maxX = d.extMax.x;
    f.maxY = d.extMax.y;
  } else {
    f.minX = f.minY = HUGE_VAL;
    f.maxX = f.maxY = -HUGE_VAL;
    auto add = [&](double x, double y) {
      f.minX = std::min(f.minX, x);
      f.maxX = std::max(f.maxX, x);
      f.minY = std::min(f.minY, y);
      f.maxY = std::max(f.maxY, y);
    };
    for (const Entity& e : d.entities) {
      if (e.kind == Entity::Circle || e.kind == Entity::Arc) {
        add(e.points[0].x - e.radius, e.points[0].y - e.radius);
        add(e.points[0].x + e.radius, e.points[0].y + e.radius);
      } else {
        for (const Point& p : e.points)
          add(p.x, p.y);
      }
    }
    // Only reached without usable header extents; with them, an empty drawing still gives a white
    // picture.
    if (d.entities.empty())
      return VELM_ERR_NOPICTURE;
  }
  double ew = f.maxX - f.minX, eh = f.maxY - f.minY;
  if (!std::isfinite(ew) || !std::isfinite(eh))
    return VELM_ERR_TOO_LARGE;
  // A single point becomes a 1×1-unit box, so the scale stays finite.
  if (ew <= 0 && eh <= 0) {
    ew = eh = 1;
    f.maxX = f.minX + 1;
    f.maxY = f.minY + 1;
  }
  const double longer = std::max(ew, eh);
  // For example, a box 100 × 50 gives scale 639 / 100 = 6.39, w = 639 + 1 = 640 and h =
  // lround(319.5) + 1 = 321.
  f.scale = (kDxfLongSide - 1) / longer;
  f.w = std::max<int32_t>(1, int32_t(std::lround(ew * f.scale)) + 1);
  f.h = std::max<int32_t>(1, int32_t(std::lround(eh * f.scale)) + 1);
  return 1;
}

QColor aciColour(int index)
{
  // Any index outside 1..9, including 7 and 0, is drawn black.
  static const QRgb table[10] = {0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF,
                                 0x0000FF, 0xFF00FF, 0x000000, 0x808080, 0xC0C0C0};
  // 7 is white on a dark screen and black on paper; this picture is paper.
  return QColor(index >= 1 && index <= 9 ? table[index] : 0x000000);
}

// Liang-Barsky clipping to a box around the picture, so that far-away
// coordinates never reach the rasteriser.
bool clip(double& x0, double& y0, double& x1, double& y1, double lo, double hiX, double hiY)
{
  // Each of the four box sides narrows the range [t0, t1] of the segment that lies inside. The
  // endpoints are rewritten to that part, and false means nothing is left.
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - lo, hiX - x0, y0 - lo, hiY - y0};
  for (int i = 0; i < 4; ++i) {
    // A segment parallel to a side and outside it cannot be inside at all.
    if (p[i] == 0) {
      if (q[i] < 0)
        return false;
    } else {
      const double t = q[i] / p[i];
      if (p[i] < 0)
        t0 = std::max(t0, t);
      else
        t1 = std::min(t1, t);
    }
  }
  if (t0 > t1)
    return false;
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
  x1 = x0 + t1 * dx;
  y1 = y0 + t1 * dy;
  x0 = ax;
  y0 = ay;
  return true;
}

} // namespace

namespace {

// Reads the drawing and the frame it is drawn in.
int16_t parseFramed(const uint8_t* data, size_t size, Drawing& d, Frame& f)
{
  const int16_t r = parse(data, size, d);
  return r < 1 ? r : frameOf(d, f);
}

} // namespace

int16_t dxfInfo(const uint8_t* data, size_t size, int32_t& width, int32_t& height)
{
  Drawing d;
  Frame f;
  const int16_t r = parseFramed(data, size, d, f);
  if (r < 1)
    return r;
  width = f.w;
  height = f.h;
  return 1;
}

int16_t decodeDxf(const uint8_t* data, size_t size, Rgb& out)
{
  Drawing d;
  Frame f;
  int16_t r = parseFramed(data, size, d, f);
  if (r < 1)
    return r;
  QImage image(f.w, f.h, QImage::Format_RGB32);
  if (image.isNull())
    return VELM_ERR_MEMORY;
  image.fill(Qt::white);
  // A missing application or a plain QCoreApplication both give false, and then texts are skipped.
  const bool canWrite = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // DXF y grows upward, while image rows grow downward, so maxY maps to row 0.
    auto px = [&](double x) { return (x - f.minX) * f.scale; };
    auto py = [&](double y) { return (f.maxY - y) * f.scale; };
    // The clip box extends 16 pixels past each edge so that lines crossing the border are still
    // drawn to the edge.
    const double lo = -16, hiX = f.w + 16, hiY = f.h + 16;
    int textsDrawn = 0;
    auto segment = [&](double x0, double y0, double x1, double y1) {
      if (clip(x0, y0, x1, y1, lo, hiX, hiY))
        painter.drawLine(QPointF(x0, y0), QPointF(x1, y1));
    };
    for (const Entity& e : d.entities) {
      // A pen width of 0 is Qt's cosmetic one-pixel pen.
      painter.setPen(QPen(aciColour(e.colour), 0));
      switch (e.kind) {
      case Entity::Line:
        segment(px(e.points[0].x), py(e.points[0].y), px(e.points[1].x), py(e.points[1].y));
        break;
      case Entity::Poly:
        for (size_t i = 1; i < e.points.size(); ++i)
          segment(px(e.points[i - 1].x), py(e.points[i - 1].y), px(e.points[i].x),
                  py(e.points[i].y));
        if (e.closed)
          segment(px(e.points.back().x), py(e.points.back().y), px(e.points[0].x),
                  py(e.points[0].y));
        break;
      case Entity::Circle:
      case Entity::Arc: {
        const double cx = px(e.points[0].x), cy = py(e.points[0].y), rr = e.radius * f.scale;
        // Beyond this the shape is either invisible or a near-straight line
        // far bigger than the picture; both are left out.
        if (rr > 1e6 || std::fabs(cx) > 1e6 || std::fabs(cy) > 1e6)
          break;
        const QRectF box(cx - rr, cy - rr, 2 * rr, 2 * rr);
        if (e.kind == Entity::Circle) {
          painter.drawEllipse(box);
        } else {
          // For example, start 350 and end 10 give fmod(-340, 360) = -340 + 360 = 20 degrees.
          // Equal start and end give a full circle, and Qt takes angles in sixteenths of a degree.
          double span = std::fmod(e.end - e.start, 360.0);
          if (span <= 0)
            span += 360;
          painter.drawArc(box, int(std::lround(std::fmod(e.start, 360.0) * 16)),
                          int(std::lround(span * 16)));
        }
        break;
      }
      case Entity::Text: {
        if (!canWrite || textsDrawn >= kMaxTextsDrawn)
          break; // fonts need the program's GUI application
        // Counted before the position checks, so texts skipped as off-picture still count toward
        // the limit.
        ++textsDrawn;
        const double x = px(e.points[0].x), y = py(e.points[0].y);
        const double size = e.height * f.scale;
        if (std::fabs(x) > 1e5 || std::fabs(y) > 1e5 || !(size >= 1))
          break;
        QFont font;
        // The pixel size is capped at 2 × 640 = 1280.
        font.setPixelSize(int(std::min(size, 2.0 * kDxfLongSide)));
        painter.save();
        painter.setFont(font);
        painter.translate(x, y);
        // DXF rotation is counter-clockwise, while QPainter rotates clockwise on a y-down picture,
        // so the sign is flipped.
        painter.rotate(-std::fmod(e.rotation, 360.0));
        painter.drawText(QPointF(0, 0), QString::fromLatin1(e.text.c_str()));
        painter.restore();
        break;
      }
      }
    }
  }
  // Allocated only after drawing has succeeded.
  r = out.alloc(f.w, f.h);
  if (r < 1)
    return r;
  // A drawing cut short is still shown, with the error.
  r = d.complete ? 1 : VELM_ERR_TRUNCATED;
  // Each QRgb is split into red, green and blue bytes, three per output pixel.
  for (int32_t y = 0; y < f.h; ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uint8_t* o = out.row(y);
    for (int32_t x = 0; x < f.w; ++x, o += 3) {
      o[0] = uint8_t(qRed(s[x]));
      o[1] = uint8_t(qGreen(s[x]));
      o[2] = uint8_t(qBlue(s[x]));
    }
  }
  return r;
}

} // namespace velm
