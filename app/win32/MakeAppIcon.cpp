// Writes the application icon: one 64 x 64 image, 32 bits per pixel (BGRA), in .ico form.
// The picture is a pen tablet with its stylus and a download arrow, drawn with 4 x 4
// supersampling for smooth edges. Usage: MakeAppIcon <output.ico>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {
constexpr int kSize = 64;
constexpr int kSamples = 4;

struct Colour {
  double r, g, b, a;
};

// Signed distance to a rounded rectangle (negative inside).
double RoundedRect(double x, double y, double x0, double y0, double x1, double y1, double r) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  const double dx = std::max(std::fabs(x - cx) - hx, 0.0);
  const double dy = std::max(std::fabs(y - cy) - hy, 0.0);
  const double outside = std::sqrt(dx * dx + dy * dy);
  const double inside = std::min(std::max(std::fabs(x - cx) - hx, std::fabs(y - cy) - hy), 0.0);
  return outside + inside - r;
}

// Distance from a point to a segment.
double Segment(double x, double y, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  const double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  const double px = ax + t * vx - x, py = ay + t * vy - y;
  return std::sqrt(px * px + py * py);
}

bool InTriangle(double x, double y, double ax, double ay, double bx, double by, double cx,
                double cy) {
  const double d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
  const double d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
  const double d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

// The colour of one sample point, painted from back to front.
Colour Sample(double x, double y) {
  Colour c{0, 0, 0, 0};
  auto over = [&c](Colour top) {
    const double a = top.a + c.a * (1 - top.a);
    if (a <= 0)
      return;
    c.r = (top.r * top.a + c.r * c.a * (1 - top.a)) / a;
    c.g = (top.g * top.a + c.g * c.a * (1 - top.a)) / a;
    c.b = (top.b * top.a + c.b * c.a * (1 - top.a)) / a;
    c.a = a;
  };
  if (RoundedRect(x, y, 3, 9, 61, 55, 7) < 0)
    over({0.16, 0.22, 0.33, 1});  // body
  if (RoundedRect(x, y, 9, 15, 55, 49, 3) < 0)
    over({0.27, 0.45, 0.70, 1});  // surface
  if (std::fabs(x - 32) < 5 && y > 18 && y < 33)
    over({1, 1, 1, 0.95});  // arrow shaft
  if (InTriangle(x, y, 22, 31, 42, 31, 32, 43))
    over({1, 1, 1, 0.95});  // arrow head
  if (Segment(x, y, 44, 58, 60, 6) < 3.2)
    over({1.0, 1.0, 0.26, 1});  // stylus
  if (Segment(x, y, 44, 58, 45.2, 54) < 1.6)
    over({0.10, 0.10, 0.10, 1});  // its tip
  return c;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeAppIcon <output.ico>\n");
    return 2;
  }
  std::vector<uint8_t> pixels(kSize * kSize * 4);   // BGRA, bottom row first
  std::vector<uint8_t> mask(kSize * kSize / 8, 0);  // AND mask: all zero, alpha decides
  for (int row = 0; row < kSize; ++row) {
    for (int col = 0; col < kSize; ++col) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Colour s = Sample(col + (sx + 0.5) / kSamples, row + (sy + 0.5) / kSamples);
          r += s.r * s.a;
          g += s.g * s.a;
          b += s.b * s.a;
          a += s.a;
        }
      }
      uint8_t* p = &pixels[((kSize - 1 - row) * kSize + col) * 4];
      const double n = kSamples * kSamples;
      auto byte = [](double v) {
        return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
      };
      p[0] = byte(a > 0 ? b / a : 0);
      p[1] = byte(a > 0 ? g / a : 0);
      p[2] = byte(a > 0 ? r / a : 0);
      p[3] = byte(a / n);
    }
  }
  std::vector<uint8_t> out;
  auto put16 = [&out](unsigned v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const uint32_t imageBytes = 40 + pixels.size() + mask.size();
  put16(0);  // icon directory: reserved, type 1 (icon), one image
  put16(1);
  put16(1);
  out.push_back(kSize);  // directory entry
  out.push_back(kSize);
  out.push_back(0);  // no palette
  out.push_back(0);
  put16(1);   // planes
  put16(32);  // bits per pixel
  put32(imageBytes);
  put32(6 + 16);  // offset of the image
  put32(40);      // BITMAPINFOHEADER
  put32(kSize);
  put32(kSize * 2);  // colour rows and mask rows
  put16(1);
  put16(32);
  put32(0);  // BI_RGB
  put32(pixels.size() + mask.size());
  put32(0);
  put32(0);
  put32(0);
  put32(0);
  out.insert(out.end(), pixels.begin(), pixels.end());
  out.insert(out.end(), mask.begin(), mask.end());

  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && ok ? 0 : 1;
}
