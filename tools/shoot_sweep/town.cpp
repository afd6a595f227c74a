#include "town.h"

#include <array>

namespace {

constexpr double kStreetLevel = 1.5, kStoreyHeight = 2.8;
constexpr Color kWhite{242, 238, 228}, kIron{38, 42, 46};
constexpr std::array<Color, 10> kPlaster{{{186, 62, 48},
                                          {232, 182, 74},
                                          {104, 146, 182},
                                          {236, 226, 204},
                                          {214, 118, 62},
                                          {122, 154, 124},
                                          {226, 164, 146},
                                          {142, 60, 50},
                                          {240, 208, 128},
                                          {70, 102, 140}}};

// One of a row of things, each with the plot of ground that it stands on.
struct Plot {
  // The plots are `spacing` wide on average.
  Plot(double along, double spacing) {
    const auto edge = [spacing](int plot) { return (plot + 0.4 * pick(plot, 0)) * spacing; };
    number = cellOf(along / spacing);
    if (along < edge(number)) --number;
    halfWidth = (edge(number + 1) - edge(number)) / 2;
    x = along - edge(number) - halfWidth;
  }

  double trait(int which) const { return pick(number, which); }
  // Neighbours never share one.
  Color colour(int which) const { return kPlaster[(number * 3 + cellOf(trait(which) * 3) + 1000) % kPlaster.size()]; }

  int number;
  double halfWidth;
  double x;  // From its middle.
};

bool isIn(double x, double halfWidth, double y, double bottom, double top) {
  return std::abs(x) < halfWidth && y > bottom && y < top;
}

// Courses of stones or tiles of one size, each a little different.
Color paintCourses(Color colour, double x, double y, double width, double height) {
  const int course = cellOf(y / height);
  const double across = x / width + course * 0.5;
  const bool isJoint = fraction(y / height) < 0.16 || fraction(across) < 0.06;
  return colour * (isJoint ? 0.68 : 0.86 + 0.28 * pick(cellOf(across), course));
}

// From the middle of its sill.
Paint paintWindow(double x, double y, double shine) {
  if (isIn(x, 0.6, y, -0.12, 0)) return Color{84, 76, 72};
  if (!isIn(x, 0.54, y, 0, 1.6)) return std::nullopt;
  if (!isIn(x, 0.44, y, 0.1, 1.5) || std::abs(x) < 0.035 || std::abs(y - 1.05) < 0.035) return kWhite;
  return mix({26, 34, 46}, {136, 166, 196}, shine * shine * (0.3 + y / 2)) * (y > 1.36 ? 0.6 : 1);
}

Color paintShop(const Plot& plot, double y, Color wall) {
  const double front = plot.halfWidth - 0.6;
  const bool hasAwning = plot.trait(6) < 0.6;
  if (hasAwning && isIn(plot.x, front + 0.2, y, 2.05, 2.7))
    return (fraction(plot.x * 1.4) < 0.5 ? kWhite : kPlaster[cellOf(plot.trait(7) * 3)]) * (y < 2.25 ? 0.8 : 1);
  if (!isIn(plot.x, front, y, std::abs(plot.x) < 0.6 ? 0 : 0.6, 2.3)) return wall * 0.85;
  if (fraction(plot.x / 1.2 + 0.54) < 0.08) return kWhite * 0.8;
  return mix({24, 26, 32}, {150, 116, 70}, 0.2 + noise(plot.x * 2 + plot.number, y * 2, 2));
}

Color paintFacade(const Plot& plot, double y, double top) {
  const Color wall = plot.colour(1) * (0.97 + 0.1 * noise(plot.x * 0.8 + plot.number * 9, y * 0.4, 4));
  if (std::abs(plot.x) > plot.halfWidth - 0.07) return wall * 0.45;
  if (y < kStoreyHeight) return paintShop(plot, y, wall);
  if (y < kStoreyHeight + 0.15) return kWhite * 0.9;

  const int storey = cellOf(y / kStoreyHeight), bays = cellOf(plot.halfWidth * 1.1);
  const double bayWidth = (2 * plot.halfWidth - 0.5) / bays, bay = plot.x / bayWidth + bays / 2.0;
  const double sill = y - storey * kStoreyHeight - 0.7;
  if (y > top) return paintWindow(plot.x * 1.2, (y - top - 0.5) * 1.2, 0.5).value_or(wall);
  if (bay < 0 || bay > bays) return wall;
  return paintWindow((fraction(bay) - 0.5) * bayWidth, sill, pick(plot.number * 8 + cellOf(bay), storey))
      .value_or(wall);
}

// `y` is above the eaves. A roof that slopes towards the viewer, with a dormer and a chimney.
Paint paintRoof(const Plot& plot, double y) {
  constexpr double kRidge = 2.9;
  const Color tiles = plot.trait(4) < 0.65 ? Color{172, 84, 56} : Color{76, 78, 88};
  const double dormerTop = 2.4 - std::abs(plot.x) * 0.7;
  if (isIn(plot.x, 0.75, y, 0.5, dormerTop)) return paintWindow(plot.x * 1.3, (y - 0.7) * 1.4, 0.6).value_or(kWhite);
  if (y < 0.18) return kWhite;
  if (y < kRidge) return paintCourses(tiles, plot.x, y, 0.3, 0.26) * (isIn(plot.x - 0.4, 0.75, y, 0.4, 1.8) ? 0.7 : 1);
  if (isIn(plot.x - (plot.trait(5) - 0.5) * 4, 0.35, y, 0, kRidge + 1.1))
    return paintCourses({140, 84, 68}, plot.x, y, 0.3, 0.2);
  return std::nullopt;
}

Paint paintTree(const Plot& plot, double y) {
  const double radius = 1.7 + plot.trait(11), height = y - 2.4 - radius;
  if (std::abs(plot.x) > radius * 1.4) return std::nullopt;
  const double leaves = noise(plot.x * 1.3 + plot.number * 5, y * 1.5, 4);
  if (std::hypot(plot.x, height) < radius * (1 + 0.5 * leaves))
    return mix({22, 48, 26}, {134, 168, 66},
               0.42 + (height - plot.x) / radius * 0.25 + noise(plot.x * 3, y * 3, 3) * 0.8);
  return isIn(plot.x, 0.15, height, -9, 0) ? Paint({62, 48, 38}) : std::nullopt;
}

Paint paintLamp(double x, double y) {
  if (isIn(x, 0.1 + (y - 3.6) * 0.25, y, 3.6, 4.05)) return Color{250, 240, 204};
  return isIn(x, 0.06, y, 0, 3.6) || isIn(x, (4.35 - y) * 0.9, y, 4.05, 4.35) ? Paint(kIron) : std::nullopt;
}

}  // namespace

Paint paintBoats(double along, double up) {
  const Plot plot(along + 9, 17);
  const double size = 0.7 + 0.3 * plot.trait(21), heading = plot.trait(22) < 0.5 ? 1 : -1;
  const double x = plot.x * heading / size, y = up / size, deck = 0.72 + 0.02 * (x + 1) * (x + 1);
  if (y < deck && x > -2.9 - 0.3 * y && x < 2.4 + 1.1 * y) {
    const Color hull = y < 0.12 ? kIron : y > deck - 0.16 ? kWhite : plot.colour(23);
    return hull * (0.62 + 0.4 * y / deck);
  }
  if (y < deck) return std::nullopt;
  if (plot.trait(24) < 0.4) {
    if (isIn(fraction(x / 0.65) - 0.5, 0.36, y, 1.45, 1.95) && std::abs(x + 0.65) < 0.65) return Color{40, 56, 72};
    if (isIn(x + 0.65, 1, y, 2.15, 2.27) || isIn(x + 0.3, 0.03, y, 2.2, 3.6)) return kIron;
    return isIn(x + 0.65, 0.85, y, 0, 2.15) || isIn(x - 0.8, 0.8, y, 0, 1.25) ? Paint(kWhite * 0.95) : std::nullopt;
  }
  if (isIn(x - 0.4, 0.05, y, 0, 8) || isIn(x + 1.1, 1.5, y, 1.35, 1.45)) return Color{112, 84, 56};
  const double seam = fraction(y * 1.1) < 0.04 ? 0.9 : 1,
               mainsail = (0.3 - x) / (2.9 * std::sqrt(std::max(7.8 - y, 0.0) / 6.3));
  if (isIn(mainsail - 0.5, 0.5, y + (0.3 - x) * 0.5, 0, 7.8) && y > 1.5) return kWhite * seam * (0.84 + 0.2 * mainsail);
  const double jib = (x - 0.6) / ((7 - y) * 0.46);
  return isIn(jib - 0.5, 0.5, y, 1.4, 7) ? Paint(kWhite * seam * (1.03 - 0.18 * jib)) : std::nullopt;
}

Paint paintQuay(double along, double up) {
  if (up < kStreetLevel) {
    if (fraction(along / 4.3) < 0.06) return Color{66, 52, 42};
    return mix({44, 54, 42}, paintCourses({164, 154, 138}, along, up, 1.1, 0.38), 0.15 + up * 1.5);
  }
  const Plot plot(along, 9);
  return plot.trait(10) < 0.36 ? paintTree(plot, up - kStreetLevel) : paintLamp(plot.x, up - kStreetLevel);
}

Paint paintHouses(double along, double up) {
  const Plot plot(along, 7);
  const double y = up - kStreetLevel, eaves = (2 + cellOf(plot.trait(2) * 2.6)) * kStoreyHeight + 0.3;
  const double style = plot.trait(3), inward = plot.halfWidth - std::abs(plot.x);
  if (style < 0.4)
    return y > eaves ? paintRoof(plot, y - eaves) : paintFacade(plot, y, eaves) * (y > eaves - 0.4 ? 0.65 : 1);

  const bool isStepped = style > 0.8;
  const double gable = eaves + 1.15 * (isStepped ? (cellOf(inward / 0.7) + 0.6) * 0.7 : inward);
  if (y > gable) return std::nullopt;
  if (y > gable - 0.25) return kWhite;
  return paintFacade(plot, y, eaves) * (y > gable - 0.55 && !isStepped ? 0.72 : 1);
}

Paint paintChurch(double along, double up) {
  constexpr double kTowerTop = 24, kSpireTop = 35, kHalfWidth = 2.9;
  const double x = along + 14, shade = x > 1.3 ? 0.7 : 1;
  if (isIn(x - 14, 12, up, 0, 19.5)) return paintCourses({82, 88, 98}, x, up, 0.5, 0.4);
  if (isIn(x, 0.07, up, kSpireTop - 1, kSpireTop + 1.6) || isIn(x, 0.5, up, kSpireTop + 0.8, kSpireTop + 0.95))
    return kIron;
  if (isIn(x, (kHalfWidth + 0.3) * (kSpireTop - up) / (kSpireTop - kTowerTop), up, kTowerTop, kSpireTop))
    return Color{96, 164, 142} * (x > (kSpireTop - up) * 0.12 ? 0.68 : 1) * (1 + 0.2 * noise(x * 3, up / 2, 2));
  if (!isIn(x, kHalfWidth, up, 0, kTowerTop)) return std::nullopt;

  const double clockX = x + 0.8, clockY = up - 21.3, fromClock = std::hypot(clockX, clockY);
  if (isIn(clockX, 0.08, clockY, 0, 1) || isIn(clockX - 0.35, 0.35, clockY, -0.08, 0.08)) return kIron;
  if (fromClock < 1.35) return fromClock < 1.17 ? kWhite : kIron;
  if (isIn(std::abs(clockX) - 0.7, 0.4, up, 16.5, 19)) return kIron;
  return (up > kTowerTop - 0.5 ? kWhite : paintCourses({204, 184, 156}, x, up, 0.9, 0.45)) * shade;
}
